"""The program among hostile or unlucky surroundings: a program planted in
the current folder, npm answers that are endless or carry control sequences,
pipes and devices where state files should be, and standard output that
cannot be written."""

import os
import stat
import subprocess
from pathlib import Path

import pytest

from conftest import EXE, RUNNER
from fake_npm import FAKES, INSTALL, VIEW, cache_file, installs_over, npm_calls, npm_env, npm_install_layout, run

PLANTED_MARK = "planted-ran"


def script(path, body):
    path.write_text("#!/bin/sh\n" + body)
    path.chmod(0o755)


def no_programs(tmp_path):
    """A PATH entry with no program in it, so that no real npm of the
    machine is ever asked."""
    empty = tmp_path / "no-programs"
    empty.mkdir(exist_ok=True)
    return str(empty)


def report(latest, available, method="npm"):
    lines = ['  "current_version": "0.1.2"', f'  "latest_version": "{latest}"',
             f'  "update_available": {"true" if available else "false"}', f'  "install_method": "{method}"']
    if method == "npm":
        lines.append('  "update_command": "npm install -g @vl-ai/velmo-skill@latest"')
    return "{\n" + ",\n".join(lines) + "\n}\n"


# --- programs from the current folder -------------------------------------

@pytest.mark.posix_only("a shell script planted as npm; the Windows search is the Windows layer's")
@pytest.mark.parametrize("path", [".:{fakes}:/usr/bin:/bin", "/nowhere::{fakes}:/usr/bin:/bin",
                                  "work:{fakes}:/usr/bin:/bin"],
                         ids=["dot", "empty", "relative"])
def test_npm_planted_in_the_current_folder_never_runs(cli, tmp_path, path):
    # The run starts in the home folder (the cli fixture's working folder).
    for folder in (cli.home, cli.home / "work"):
        folder.mkdir(exist_ok=True)
        script(folder / "npm", f'/usr/bin/touch "$HOME/{PLANTED_MARK}"\necho 9.9.9\n')
        script(folder / "sh", f'/usr/bin/touch "$HOME/{PLANTED_MARK}"\n')
    exe = npm_install_layout(tmp_path)
    env = npm_env(cli, version="0.1.3", **installs_over(cli, exe))
    env["PATH"] = path.format(fakes=FAKES)
    # The start-up check (view, then install -g) and the update command.
    r = run(cli, exe, "update", env=env)
    assert r.out == report("0.1.3", True)
    assert r.err.endswith("✓ Updated successfully to 0.1.3\n") and r.status == 0
    assert npm_calls(cli) == [VIEW, INSTALL, VIEW, INSTALL]
    assert not (cli.home / PLANTED_MARK).exists()


def test_package_manager_starts_in_the_configuration_folder(cli, tmp_path):
    # The managers read settings from the folder they start in (a .npmrc or
    # .yarnrc of an untrusted checkout); the run starts in the home folder
    # here, and each call of the manager starts in the configuration folder.
    folders = tmp_path / "folders.txt"
    exe = npm_install_layout(tmp_path)
    env = npm_env(cli, version="0.1.3", cwd_log=cli.path(folders), **installs_over(cli, exe))
    r = run(cli, exe, "update", env=env)
    assert r.status == 0, r.err
    assert npm_calls(cli) == [VIEW, INSTALL, VIEW, INSTALL]
    config = cli.path(cli.home / ".config" / "velmo-cli")
    assert [line.rstrip("\\/") for line in folders.read_text().splitlines()] == [config] * 4


@pytest.mark.posix_only("a shell script planted as npm")
@pytest.mark.parametrize("path", [".:{none}", "/usr/local/bin::{none}"], ids=["dot", "empty"])
def test_only_a_planted_npm_means_no_npm(cli, tmp_path, path):
    script(cli.home / "npm", f'/usr/bin/touch "$HOME/{PLANTED_MARK}"\necho 9.9.9\n')
    r = cli("update", "--check", env={"PATH": path.format(none=no_programs(tmp_path))})
    assert (r.out, r.err, r.status) == (
        "", "✗ Could not learn the latest version: start npm: not found in PATH\n", 1)
    assert not (cli.home / PLANTED_MARK).exists()


# --- what npm answers ---------------------------------------------------------

@pytest.mark.posix_only("npm stand-ins written as shell scripts")
@pytest.mark.parametrize("view, reason", [
    ("exec yes 0.1.3", "npm: output longer than 65536 bytes"),                  # endless
    (r"printf '\033]0;owned\007\033[2J0.1.3\n'", "npm view did not answer with a version"),  # control sequences
    ("printf '0.1.3\\n0.1.4\\n'", "npm view did not answer with a version"),    # more than one line
    ("head -c 70000 /dev/zero | tr '\\0' 9", "npm: output longer than 65536 bytes"),  # one long word past 64 KiB
], ids=["endless", "escapes", "two-lines", "long"])
def test_implausible_npm_answer_is_a_failed_query(cli, tmp_path, view, reason):
    npm_dir = tmp_path / "npm-bin"
    npm_dir.mkdir()
    script(npm_dir / "npm", view + "\n")
    r = cli("update", "--check", env={"PATH": f"{npm_dir}:/usr/bin:/bin"}, timeout=20)
    assert (r.out, r.err, r.status) == ("", f"✗ Could not learn the latest version: {reason}\n", 1)
    assert not cache_file(cli).exists()


@pytest.mark.posix_only("npm stand-ins written as shell scripts")
@pytest.mark.parametrize("startup", [False, True], ids=["update", "startup"])
def test_failed_install_output_reaches_the_terminal_without_control_characters(cli, tmp_path, startup):
    npm_dir = tmp_path / "npm-bin"
    npm_dir.mkdir()
    script(npm_dir / "npm", 'if [ "$1" = view ]; then echo 0.1.3; exit 0; fi\n'
                            r"printf '\033[31mERR!\033[0m disk\r\n\033]0;title\007done\tnow\n' >&2" "\nexit 3\n")
    exe = npm_install_layout(tmp_path)
    env = {"PATH": f"{npm_dir}:/usr/bin:/bin", "CI": None if startup else "1"}
    r = run(cli, exe, "version" if startup else "update", env=env)
    shown = "[31mERR![0m disk\n]0;titledone\tnow\n"
    if startup:
        assert r.err == ("\n[velmo-cli] auto-updating: 0.1.2 → 0.1.3 (running: npm install -g @vl-ai/velmo-skill@latest)\n"
                         f"[velmo-cli] auto-update failed: 3\n{shown}\n"
                         "[velmo-cli] run manually: npm install -g @vl-ai/velmo-skill@latest\n")
        assert (r.out, r.status) == ("0.1.2\n", 0)
    else:
        assert r.err.endswith(f"✗ Update command exited with code 3\n{shown}\n") and r.status == 3


# --- state files that are not files -------------------------------------------

@pytest.mark.posix_only("FIFOs and device links")
@pytest.mark.parametrize("make", ["fifo", "dev-zero"])
def test_state_files_that_are_not_regular_files_read_as_unreadable(cli, tmp_path, make):
    config = cli.home / ".config" / "velmo-cli"
    config.mkdir(parents=True)
    for name in ("update_check.json", "qrcode.json"):
        if make == "fifo":
            os.mkfifo(config / name)
        else:
            os.symlink("/dev/zero", config / name)
    # The start-up check reads update_check.json; without npm it learns nothing.
    r = cli("version", env={"CI": None, "PATH": no_programs(tmp_path)}, timeout=10)
    assert (r.out, r.err, r.status) == ("0.1.2\n", "", 0)
    r = cli("auth", "status", timeout=10)
    assert (r.out, r.err, r.status) == ('{"logged_in": false}\n', "", 0)
    # auth.json exists, so the user counts as logged in; its record is unreadable.
    (config / "auth.json").symlink_to("/dev/zero") if make == "dev-zero" else os.mkfifo(config / "auth.json")
    r = cli("auth", "status", timeout=10)
    assert (r.out, r.err, r.status) == ('{"logged_in": true}\n', "", 0)
    r = cli("music", "recent", timeout=10)
    assert (r.out, r.err, r.status) == ("", "not logged in: auth file not found: please login first\n", 1)


# --- a configuration folder that cannot be made ---------------------------------

def test_every_run_makes_the_configuration_folder(cli):
    # Even one that saves nothing: the update lock and the package manager's
    # starting folder live there.
    r = cli("version")
    assert (r.out, r.err, r.status) == ("0.1.2\n", "", 0)
    assert (cli.home / ".config" / "velmo-cli").is_dir()


def test_a_configuration_folder_that_cannot_be_made_fails_only_what_saves_state(cli, tmp_path):
    # A file stands where the folder belongs: each run tries to make it and
    # goes on without it as for a new user; only saving state fails.
    (cli.home / ".config").write_text("")
    config = cli.home / ".config" / "velmo-cli"
    folders = tmp_path / "folders.txt"
    for args in (["version"], ["auth", "status"], ["auth", "logout"]):
        r = cli(*args)
        assert (r.status, r.err) == (0, ""), args
    r = cli("auth", "set-secret", "s3cret")
    assert (r.out, r.status) == ("", 1)
    if cli.windows:
        assert r.err.startswith("failed to write auth file: ") and r.err.count("\n") == 1
    else:
        assert r.err == f"failed to write auth file: open {config / 'auth.json'}: not a directory\n"
    r = cli("music", "recent")
    assert (r.out, r.err, r.status) == ("", "not logged in: auth file not found: please login first\n", 1)
    # The update lock cannot be taken, which stops nothing; the package
    # manager starts in the home folder, and no cache or pause is kept.
    env = npm_env(cli, version="0.1.3", cwd_log=cli.path(folders))
    r = cli("version", env=env)
    assert (r.out, r.status) == ("0.1.2\n", 0) and r.err.startswith("\n[velmo-cli] update available: ")
    r = cli("update", "--check", env={**env, "CI": "1"})
    assert (r.out, r.err, r.status) == (report("0.1.3", True, method="other"),
                                        "\U0001F195 Update available: 0.1.2 \u2192 0.1.3\n", 0)
    assert npm_calls(cli) == [VIEW, VIEW]
    assert [line.rstrip("\\/") for line in folders.read_text().splitlines()] == [cli.path(cli.home)] * 2
    assert (cli.home / ".config").is_file()


# --- standard output that cannot be written -----------------------------------

def run_redirected(cli, redirect, *args, env=None, exe=EXE):
    """Runs the program with its standard output redirected by the shell
    (">/dev/full", ">&-"); standard error is captured."""
    full_env = dict(cli.env)
    full_env.update(env or {})
    full_env = {k: v for k, v in full_env.items() if v is not None}
    p = subprocess.run(["/bin/sh", "-c", f'exec "$@" {redirect}', "sh", *RUNNER, str(exe), *args], env=full_env,
                       cwd=str(cli.home), stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    return p.stderr.decode("utf-8"), p.returncode


@pytest.mark.posix_only("/dev/full and a closed descriptor; the Windows console layer checks its own writes")
@pytest.mark.parametrize("redirect", [">/dev/full", ">&-"], ids=["full", "closed"])
def test_output_that_did_not_get_out_is_a_failure(cli, tmp_path, gateway, redirect):
    gateway.script("/v1/music/search", body='{"errcode":0,"data":{"songs":[]}}')
    # npm answers only for update; elsewhere no program is found.
    cases = [
        (["version"], "", no_programs(tmp_path)),
        (["auth", "set-secret", "s3cret"], "", no_programs(tmp_path)),
        (["music", "search", "night"], "", no_programs(tmp_path)),
        (["update", "--check"], "✓ Already on the latest version\n", str(FAKES)),
    ]
    for args, err, path in cases:
        env = {**gateway.env, "PATH": path, "FAKE_NPM_VERSION": "0.1.2"}
        got = run_redirected(cli, redirect, *args, env=env)
        assert got == (err + "failed to write standard output\n", 1), args
    # The secret was still saved: only the report of it was lost.
    assert '"secret": "s3cret"' in (cli.home / ".config" / "velmo-cli" / "auth.json").read_text()
    # With standard output closed, nothing meant for it lands in a file the
    # program opened meanwhile.
    for f in (cli.home / ".config" / "velmo-cli").iterdir():
        assert "0.1.2" not in f.read_text() or f.name == "update_check.json"


@pytest.mark.posix_only("/dev/full and npm written as a shell script")
def test_failure_statuses_are_kept_when_output_fails_too(cli, tmp_path):
    # Nothing meant for standard output: nothing lost, the command's own verdict.
    assert run_redirected(cli, ">/dev/full", "auth", "set-secret", " ") == ("secret cannot be empty\n", 1)
    # update passes on npm's status, also when its report could not be written.
    npm_dir = tmp_path / "npm-bin"
    npm_dir.mkdir()
    script(npm_dir / "npm", 'if [ "$1" = view ]; then echo 0.1.3; exit 0; fi\nexit 5\n')
    exe = npm_install_layout(tmp_path)
    err, status = run_redirected(cli, ">/dev/full", "update", env={"PATH": f"{npm_dir}:/usr/bin:/bin"}, exe=exe)
    assert status == 5 and err.endswith("✗ Update command exited with code 5\n\nfailed to write standard output\n")
