"""The program's command tree as its help output shows it: every command
path with its options and its usage line, read by running the program."""

import os
import re
import subprocess
from dataclasses import dataclass, field

FLAG_LINE = re.compile(r"^\s+(?:-(\w), )?--([\w-]+)(?: (\w+))?(?:\s{2,}|$)")


@dataclass
class Command:
    path: tuple
    args: list = field(default_factory=list)        # argument words of the usage line
    subcommands: list = field(default_factory=list)
    options: dict = field(default_factory=dict)     # "--name" or "-n" -> takes a value


def _sections(text):
    out, name = {}, None
    for line in text.splitlines():
        if line and not line.startswith(" ") and line.endswith(":"):
            name = line[:-1]
            out[name] = []
        elif name is not None:
            if not line.strip():
                name = None
            else:
                out[name].append(line)
    return out


def _help(exe, path, env):
    r = subprocess.run([exe, *path, "--help"], capture_output=True, text=True, env=env, timeout=30)
    assert r.returncode == 0 and r.stderr == "", (path, r.stderr)
    return r.stdout


def command_tree(exe, home):
    """Every command reachable from the root, keyed by its path of words."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home), "CI": "1"}
    tree = {}
    todo = [()]
    while todo:
        path = todo.pop()
        sec = _sections(_help(exe, path, env))
        cmd = Command(path)
        usage = sec["Usage"][0].split()
        assert usage[:1 + len(path)] == ["velmo-cli", *path], usage
        for line in sec.get("Available Commands", []):
            cmd.subcommands.append(line.split()[0])
            todo.append(path + (line.split()[0],))
        # A group's usage line shows "[command]" for its commands.
        skip = ("[flags]", "[command]") if cmd.subcommands else ("[flags]",)
        cmd.args = [w for w in usage[1 + len(path):] if w not in skip]
        for line in sec.get("Flags", []) + sec.get("Global Flags", []):
            m = FLAG_LINE.match(line)
            assert m, line
            short, long_name, kind = m.groups()
            cmd.options["--" + long_name] = kind is not None
            if short:
                cmd.options["-" + short] = kind is not None
        tree[path] = cmd
    return tree
