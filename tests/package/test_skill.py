"""The agent skill must be true of the program: its front matter follows the
Agent Skills convention, every command line it shows runs on this program's
command tree, and its command reference names every command and option."""

import os
import re
import shlex
import subprocess
from pathlib import Path

import pytest

from helptree import command_tree

SKILL_DIR = Path(__file__).resolve().parents[2] / "skill" / "velmo-skill"
SKILL_FILES = [SKILL_DIR / "SKILL.md", *sorted((SKILL_DIR / "references").rglob("*.md"))]
TOP_WORDS = ("auth", "music", "install", "update", "version", "completion", "help")


# Options every command takes that the help leaves out on purpose, with
# whether each takes a value; the fixture checks that the program takes them.
HIDDEN_OPTIONS = {"--proxy": True}


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    home = tmp_path_factory.mktemp("home")
    commands = command_tree(os.environ["VELMO_CLI_EXE"], home)
    for option, takes_value in HIDDEN_OPTIONS.items():
        run = subprocess.run([os.environ["VELMO_CLI_EXE"], option, *([""] if takes_value else []), "version"],
                             env={"HOME": str(home), "CI": "true", "PATH": "/usr/bin:/bin"}, capture_output=True)
        assert run.returncode == 0, (option, run.stderr)
        for command in commands.values():
            command.options[option] = takes_value
    return commands


def front_matter(text):
    """The front matter's keys and values, and the body after it."""
    m = re.match(r"---\n(.*?)\n---\n(.*)", text, re.S)
    assert m, "SKILL.md must open with front matter between --- lines"
    fields = {}
    for line in m.group(1).splitlines():
        key, sep, value = line.partition(":")
        assert sep and re.fullmatch(r"[a-z-]+", key), f"not a 'key: value' line: {line!r}"
        fields[key] = value.strip()
    return fields, m.group(2)


def test_front_matter_and_size():
    fields, body = front_matter((SKILL_DIR / "SKILL.md").read_text(encoding="utf-8"))
    assert set(fields) <= {"name", "description", "license", "compatibility", "metadata", "allowed-tools"}
    name, description = fields.get("name", ""), fields.get("description", "")
    assert name == SKILL_DIR.name == "velmo-skill"
    assert re.fullmatch(r"[a-z0-9]+(-[a-z0-9]+)*", name) and len(name) <= 64
    # One plain YAML scalar: a value that YAML would read as something else
    # (a quote, a mapping, a comment) would change the description.
    assert 0 < len(description) <= 1024
    assert not re.search(r"^[\"'&*!|>%@`{\[]|: | #", description), description
    for word in ("song", "chart", "recommend", "playlist", "statistics"):
        assert word in description.lower(), word
    assert len(body.splitlines()) < 500
    for ref in re.findall(r"`(references/[^`]+)`", body):
        assert (SKILL_DIR / ref).is_file(), ref


def command_lines(text):
    """Every command line the text shows: lines of code blocks and inline
    code that start with velmo-cli, and headings that show a command line;
    inline code that starts with a top-level command word names a command
    (marked "&"), and inline code that starts with a dash names an option
    (marked "*")."""
    found = []
    in_block = False
    for line in text.splitlines():
        if line.lstrip().startswith("```"):
            in_block = not in_block
            continue
        stripped = line.strip()
        if in_block or line.startswith("    ") and not line.lstrip().startswith(("-", "|")):
            if stripped.startswith("velmo-cli "):
                found.append(stripped)
            continue
        heading = re.match(r"#+ (velmo-cli( (-|%s).*)?)$" % "|".join(TOP_WORDS), line)
        if heading:
            found.append(heading.group(1))
        for span in re.findall(r"`([^`]+)`", line):
            if span.startswith("velmo-cli"):
                found.append(span)
            elif span.split()[0] in TOP_WORDS:
                found.append("velmo-cli & " + span)  # a command's name
            elif span.startswith("-") and re.fullmatch(r"--?[\w-]+", span.split()[0].split("=")[0]):
                found.append("velmo-cli * " + span)
    return found


def problems(line, tree):
    """What is wrong with one shown command line; empty when it runs as shown."""
    words = shlex.split(line.split(" # ")[0].split("   #")[0])
    assert words[0] == "velmo-cli"
    words = words[1:]
    if words[:1] == ["*"]:  # an option alone: it must exist on some command
        name = words[1].split("=")[0]
        return [] if any(name in c.options for c in tree.values()) else [f"no command has {name}"]
    named = words[:1] == ["&"]
    if named:
        words = words[1:]
    # Options that every command takes may stand before the command's words.
    path, leading = (), []
    while words:
        if words[0] in tree[path].subcommands:
            path += (words.pop(0),)
        elif words[0].split("=")[0] in tree[path].options and words[0] not in ("-h", "--help"):
            leading.append(words.pop(0))
            if tree[path].options[leading[-1]] and "=" not in leading[-1] and words:
                leading.append(words.pop(0))
        else:
            break
    words = leading + words
    cmd = tree[path]
    if named and not any(w.startswith("-") for w in words):
        return [f"{' '.join(path)} has no command {words[0]!r}"] if words else []
    found, positional = [], []
    while words:
        word = words.pop(0)
        if word.startswith("-") and len(word) > 1:
            name = word.split("=")[0]
            if name not in cmd.options:
                found.append(f"{' '.join(path) or 'velmo-cli'} has no option {name}")
            elif cmd.options[name] and "=" not in word:
                if not words:
                    found.append(f"{name} lacks its value")
                else:
                    words.pop(0)
        else:
            positional.append(word)
    if "--help" in line or re.search(r"(^| )-h( |$)", line):
        return found  # a help request needs no arguments
    if cmd.subcommands:
        # A group shown with a placeholder stands for one of its commands.
        if positional and not (len(positional) == 1 and re.fullmatch(r"<[^>]+>", positional[0])):
            found.append(f"{' '.join(path)} has no command {positional[0]!r}")
        return found
    required = [a for a in cmd.args if a.startswith("<") or "|" in a]
    optional = [a for a in cmd.args if a not in required]
    if not len(required) <= len(positional) <= len(required) + len(optional):
        found.append(f"{' '.join(path)} takes {cmd.args}, shown with {positional}")
    for usage_word, given in zip(cmd.args, positional):
        choices = usage_word.strip("[]").split("|")
        if len(choices) > 1 and given not in choices and not re.fullmatch(r"<[^>]+>", given):
            found.append(f"{' '.join(path)}: {given!r} is not one of {choices}")
    return found


def test_every_command_line_shown_runs_on_the_program(tree):
    shown = [(f.name, line) for f in SKILL_FILES for line in command_lines(f.read_text(encoding="utf-8"))]
    assert len(shown) > 50
    wrong = [f"{name}: {line}: {p}" for name, line in shown for p in problems(line, tree)]
    assert wrong == []


@pytest.mark.parametrize("line", [
    "velmo-cli music find x",                        # no such command
    "velmo-cli music search x --limit 5",            # no such option
    "velmo-cli music search x --num 5",              # another command's option
    "velmo-cli music search",                        # missing keyword
    "velmo-cli music recommend similar --song",      # option without its value
    "velmo-cli music recommend Similar",             # type outside the choices
    "velmo-cli music favorites now",                 # a word the command would ignore
    "velmo-cli update --force",                      # named in update's help, not an option
    "velmo-cli * --dry-run",                         # an option no command has
    "velmo-cli & auth signin",                       # a command named that does not exist
    "velmo-cli --no-update-check music find",        # no such command, behind a global option
    "velmo-cli --check update",                      # a command's own option before the command
])
def test_checker_catches_untrue_lines(tree, line):
    assert problems(line, tree)


def test_reference_names_every_command_and_option(tree):
    text = (SKILL_DIR / "references" / "commands.md").read_text(encoding="utf-8")
    missing = []
    for path, cmd in tree.items():
        shown = " ".join(("velmo-cli",) + path)
        if shown not in text:
            missing.append(shown)
        for name in cmd.options:
            if not re.search(r"(?<![\w-])" + re.escape(name) + r"(?![\w-])", text):
                missing.append(f"{shown} {name}")
    assert missing == []


def section(text, first, stop):
    """The lines from the one that equals or starts with first up to the line
    before the next one that matches stop."""
    lines = text.splitlines()
    begin = next(i for i, line in enumerate(lines) if line == first or line.startswith(first + " "))
    end = next((i for i in range(begin + 1, len(lines)) if re.match(stop, lines[i])), len(lines))
    return "\n".join(lines[begin:end])


HEADING, ITEM = r"#", r"#|- |$"


def named_options(text):
    return {span for span in re.findall(r"`([^`]+)`", text) if re.fullmatch(r"--?[\w-]+", span)}


def test_install_options_named_are_exactly_installs(tree):
    own = set(tree[("install",)].options) - set(tree[()].options)
    skill = (SKILL_DIR / "SKILL.md").read_text(encoding="utf-8")
    reference = (SKILL_DIR / "references" / "commands.md").read_text(encoding="utf-8")
    assert named_options(section(skill, "- `velmo-cli install`", ITEM)) == own
    assert named_options(section(reference, "## velmo-cli install", HEADING)) == own


def test_options_for_every_command_are_those_every_command_has(tree):
    shared = set.intersection(*(set(c.options) for c in tree.values()))
    reference = (SKILL_DIR / "references" / "commands.md").read_text(encoding="utf-8")
    assert named_options(section(reference, "## Options for every command", HEADING)) == shared


NOT_LOGGED_IN = "not logged in: auth file not found: please login first"


def test_every_music_command_needs_a_login(tree, tmp_path):
    assert f"`{NOT_LOGGED_IN}`" in (SKILL_DIR / "SKILL.md").read_text(encoding="utf-8")
    # Nothing may reach a gateway: a refused loopback port would show as a
    # network error rather than the login message.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(tmp_path), "CI": "1",
           "VELMO_CLI_GATEWAY_URL": "http://127.0.0.1:9"}
    music = [path for path in tree if path[:1] == ("music",) and len(path) == 2]
    assert len(music) == 7
    for path in music:
        # One value per argument word of the usage line: the first choice, or a word.
        args = [a.strip("[]").split("|")[0] if "|" in a else "x" for a in tree[path].args]
        r = subprocess.run([os.environ["VELMO_CLI_EXE"], *path, *args], capture_output=True, text=True,
                           env=env, timeout=30)
        assert (r.stdout, r.stderr, r.returncode) == ("", NOT_LOGGED_IN + "\n", 1), path
