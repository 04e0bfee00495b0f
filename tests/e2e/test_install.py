"""install: copying SKILL.md and its references from the program's package
folder into the agent platforms' skills folders under the home folder."""

import os
import shutil
from pathlib import Path

import pytest

from fake_npm import npm_install_layout, package_dir, run

NO_PLATFORM = ("No platform specified. Use --all or specify platforms:\n"
               "  --claude     Install to Claude skills\n"
               "  --mavis     Install to Mavis skills\n"
               "  --hermes     Install to Hermes skills\n"
               "  --openclaw   Install to Openclaw skills\n"
               "  --codex      Install to Codex skills\n"
               "  --workbuddy  Install to Workbuddy skills\n"
               "  --all        Install to all platforms\n")
PLATFORMS = ["claude", "mavis", "hermes", "openclaw", "codex", "workbuddy"]


@pytest.fixture
def pkg(tmp_path):
    """The package folder with the program in bin/, SKILL.md and a references
    tree; returns (executable, package folder)."""
    exe = npm_install_layout(tmp_path)
    pkg = package_dir(tmp_path)
    (pkg / "references" / "api").mkdir(parents=True)
    (pkg / "references" / "guide.md").write_text("guide\n")
    (pkg / "references" / "api" / "search.md").write_text("search\n")
    return exe, pkg


def skills(cli, *names):
    """Creates the skills folders of the named platforms."""
    for name in names:
        (cli.home / f".{name}" / "skills").mkdir(parents=True)


def skill_dir(cli, name):
    return cli.home / f".{name}" / "skills" / "velmo-skill"


def shown(cli, path, *below):
    """A path as the program prints it."""
    return cli.sep.join([cli.path(path), *below])


def installed(cli, name):
    d = skill_dir(cli, name)
    return (f"Installed SKILL.md to {shown(cli, d, 'SKILL.md')}\n"
            f"Installed references to {shown(cli, d, 'references')}\n")


def skipped(cli, name):
    return f"Skipping {name}: directory {shown(cli, cli.home / f'.{name}' / 'skills')} does not exist\n"


def tree(path):
    return {str(p.relative_to(path)): p.read_text() for p in sorted(path.rglob("*")) if p.is_file()}


def test_without_options_lists_them_and_creates_nothing(cli, pkg):
    skills(cli, "claude")
    r = run(cli, pkg[0], "install")
    assert (r.out, r.err, r.status) == (NO_PLATFORM, "", 0)
    assert not skill_dir(cli, "claude").exists()


@pytest.mark.parametrize("args", [["install"], ["install", "--all"]])
def test_without_skill_md(cli, tmp_path, args):
    (tmp_path / "bare").mkdir()
    exe = tmp_path / "bare" / Path(os.environ["VELMO_CLI_EXE"]).name
    shutil.copy2(os.environ["VELMO_CLI_EXE"], exe)
    skills(cli, "claude")
    r = run(cli, exe, *args)
    assert (r.out, r.err, r.status) == ("", "SKILL.md not found\n", 1)
    assert not skill_dir(cli, "claude").exists()


def test_all_handles_each_platform_once_in_order(cli, pkg):
    exe, src = pkg
    skills(cli, "claude", "codex")
    (cli.home / ".hermes").mkdir()
    (cli.home / ".hermes" / "skills").write_text("a file, not a folder")
    r = run(cli, exe, "install", "--claude", "--all", "ignored-word")
    assert (r.out, r.err, r.status) == (
        installed(cli, "claude") + skipped(cli, "mavis") + skipped(cli, "hermes")
        + skipped(cli, "openclaw") + installed(cli, "codex") + skipped(cli, "workbuddy"), "", 0)
    want = {"SKILL.md": "# velmo skill\n", "references/guide.md": "guide\n",
            "references/api/search.md": "search\n"}
    assert tree(skill_dir(cli, "claude")) == want
    assert tree(skill_dir(cli, "codex")) == want
    assert not (cli.home / ".mavis").exists()
    assert (cli.home / ".hermes" / "skills").is_file()


def test_chosen_platforms_in_fixed_order(cli, pkg):
    skills(cli, *PLATFORMS)
    r = run(cli, pkg[0], "install", "--codex", "--claude")
    assert (r.out, r.err, r.status) == (installed(cli, "claude") + installed(cli, "codex"), "", 0)


def test_reinstall_overwrites_and_keeps_extra_files(cli, pkg):
    exe, src = pkg
    skills(cli, "claude")
    assert run(cli, exe, "install", "--claude").status == 0
    (src / "SKILL.md").write_text("v2")
    (src / "references" / "api" / "search.md").write_text("s2")
    (src / "references" / "guide.md").unlink()
    (skill_dir(cli, "claude") / "references" / "mine.md").write_text("mine")
    r = run(cli, exe, "install", "--claude")
    assert (r.out, r.err, r.status) == (installed(cli, "claude"), "", 0)
    assert tree(skill_dir(cli, "claude")) == {
        "SKILL.md": "v2", "references/api/search.md": "s2",
        "references/guide.md": "guide\n", "references/mine.md": "mine"}


@pytest.mark.posix_only("symbolic links made on the host are plain files to the Windows program")
def test_nearest_skill_md_wins_and_links_are_followed(cli, tmp_path, pkg):
    exe, src = pkg
    (exe.parent / "SKILL.md").write_text("beside the program")
    links = tmp_path / "links"
    links.mkdir()
    (links / "SKILL.md").write_text("beside the link")
    (links / exe.name).symlink_to(exe)
    skills(cli, "claude")
    r = run(cli, links / exe.name, "install", "--claude")
    # No references folder beside the SKILL.md found, so no references line.
    d = skill_dir(cli, "claude")
    assert (r.out, r.err, r.status) == (f"Installed SKILL.md to {shown(cli, d, 'SKILL.md')}\n", "", 0)
    assert tree(d) == {"SKILL.md": "beside the program"}


@pytest.mark.posix_only("exact error texts of POSIX file operations")
def test_failures_go_on_with_the_next_platform(cli, pkg):
    exe, src = pkg
    skills(cli, *PLATFORMS)
    # claude: the skill folder's name is taken by a file.
    skill_dir(cli, "claude").write_text("x")
    # hermes: a folder stands where a reference file goes; the copy stops
    # there and keeps what it copied before.
    (skill_dir(cli, "hermes") / "references" / "guide.md").mkdir(parents=True)
    r = run(cli, exe, "install", "--claude", "--hermes", "--codex")
    h = skill_dir(cli, "hermes")
    assert (r.out, r.err, r.status) == (
        f"Installed SKILL.md to {h}/SKILL.md\n" + installed(cli, "codex"),
        f"Failed to create directory {skill_dir(cli, 'claude')}: "
        f"mkdir {skill_dir(cli, 'claude')}: not a directory\n"
        f"Failed to copy references to hermes: rename {h}/references/guide.md: is a directory\n", 1)
    assert tree(h) == {"SKILL.md": "# velmo skill\n", "references/api/search.md": "search\n"}


@pytest.mark.posix_only("exact error texts of POSIX file operations")
def test_folder_named_skill_md_fails_every_platform(cli, pkg):
    exe, src = pkg
    (exe.parent / "SKILL.md").mkdir()
    skills(cli, "claude", "mavis")
    r = run(cli, exe, "install", "--all")
    found = exe.parent / "SKILL.md"
    assert r.out == "".join(skipped(cli, p) for p in ["hermes", "openclaw", "codex", "workbuddy"])
    assert r.err == (f"Failed to install to claude: read {found}: is a directory\n"
                     f"Failed to install to mavis: read {found}: is a directory\n")
    assert r.status == 1


# The status is 1 when any platform asked for failed, and 0 when each was
# copied or skipped for want of its skills folder.
def test_the_status_tells_whether_every_platform_asked_for_was_copied(cli, pkg):
    exe, src = pkg
    skills(cli, "claude", "codex")
    r = run(cli, exe, "install", "--mavis", "--hermes")
    assert (r.out, r.err, r.status) == (skipped(cli, "mavis") + skipped(cli, "hermes"), "", 0)
    skill_dir(cli, "claude").write_text("a file where the skill folder goes")
    r = run(cli, exe, "install", "--claude", "--codex")
    assert (r.out, r.status) == (installed(cli, "codex"), 1)
    assert r.err.startswith("Failed to create directory %s: " % cli.path(skill_dir(cli, "claude")))
    assert r.err.count("\n") == 1


@pytest.mark.posix_only("symbolic links and FIFOs made with POSIX calls")
def test_links_and_special_files_are_never_followed(cli, pkg):
    exe, src = pkg
    private = cli.home / "private.key"
    private.write_text("key")
    private.chmod(0o600)
    (src / "references" / "key.md").symlink_to(private)
    skills(cli, "claude", "mavis")
    # mavis: its SKILL.md is a link to the user's shell start-up file.
    bashrc = cli.home / ".bashrc"
    bashrc.write_text("rc\n")
    skill_dir(cli, "mavis").mkdir()
    (skill_dir(cli, "mavis") / "SKILL.md").symlink_to(bashrc)
    r = run(cli, exe, "install", "--claude", "--mavis")
    key = src / "references" / "key.md"
    c, m = skill_dir(cli, "claude"), skill_dir(cli, "mavis")
    assert (r.out, r.err, r.status) == (
        f"Installed SKILL.md to {c}/SKILL.md\nInstalled SKILL.md to {m}/SKILL.md\n",
        f"Failed to copy references to claude: read {key}: not a regular file\n"
        f"Failed to copy references to mavis: read {key}: not a regular file\n", 1)
    assert bashrc.read_text() == "rc\n"
    assert not (m / "SKILL.md").is_symlink() and (m / "SKILL.md").read_text() == "# velmo skill\n"
    for d in (c, m):
        assert tree(d) == {"SKILL.md": "# velmo skill\n", "references/api/search.md": "search\n",
                           "references/guide.md": "guide\n"}

    # A FIFO in the references fails the same way instead of hanging.
    key.unlink()
    os.mkfifo(key)
    r = run(cli, exe, "install", "--claude", timeout=10)
    assert r.err == f"Failed to copy references to claude: read {key}: not a regular file\n"


@pytest.mark.posix_only("symbolic links")
def test_skills_folder_link_is_followed_and_skill_folder_link_refused(cli, pkg):
    exe, src = pkg
    # claude: the platform's skills folder lives among dotfiles.
    dotfiles = cli.home / "dotfiles" / "claude-skills"
    dotfiles.mkdir(parents=True)
    (cli.home / ".claude").mkdir()
    (cli.home / ".claude" / "skills").symlink_to(dotfiles)
    # codex: the skill folder itself is a link into the user's documents.
    documents = cli.home / "Documents"
    documents.mkdir()
    skills(cli, "codex")
    skill_dir(cli, "codex").symlink_to(documents)
    r = run(cli, exe, "install", "--claude", "--codex")
    d = skill_dir(cli, "codex")
    assert (r.out, r.err, r.status) == (
        installed(cli, "claude"),
        f"Failed to create directory {d}: mkdir {d}: a link or special file is in the way and is not followed\n", 1)
    assert tree(dotfiles / "velmo-skill") == {"SKILL.md": "# velmo skill\n", "references/api/search.md": "search\n",
                                              "references/guide.md": "guide\n"}
    assert list(documents.iterdir()) == []
