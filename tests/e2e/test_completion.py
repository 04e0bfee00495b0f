"""Completion scripts loaded into real bash, zsh and fish, which ask the
program for candidates through its hidden request command."""

import os
import pty
import select
import subprocess
import time

import pytest

import needs
from conftest import EXE, program_dir


def native_executable():
    try:
        with open(EXE, "rb") as f:
            return f.read(4) == b"\x7fELF" and os.path.basename(EXE) == "velmo-cli"
    except OSError:
        return False


needs_native = pytest.mark.skipif(
    not native_executable(), reason="bash, zsh and fish run the native velmo-cli; they cannot run the Windows build"
)

LINES = ["velmo-cli mu", "velmo-cli music s", "velmo-cli music search --p"]
WANT = {
    "velmo-cli mu": ["music"],
    "velmo-cli music s": ["search", "stats"],
    "velmo-cli music search --p": ["--page"],
}


def shell_env(cli):
    env = dict(cli.env)
    env["PATH"] = program_dir(cli.home.parent) + os.pathsep + env["PATH"]
    return env


def write_script(cli, shell, *extra):
    r = cli("completion", shell, *extra)
    assert r.status == 0 and r.err == ""
    path = cli.home / ("script." + shell)
    path.write_text(r.out)
    return path


def need(shell):
    needs.program(shell)


def test_request_command_protocol(cli):
    r = cli("__complete", "music", "s")
    assert (r.out, r.err, r.status) == ("search\tSearch songs\nstats\tGet listening statistics\n:4\n", "", 0)
    r = cli("__completeNoDesc", "music", "search", "--p")
    assert (r.out, r.err, r.status) == ("--page\n:4\n", "", 0)
    r = cli("__complete", "--no-update-check", "au")
    assert (r.out, r.status) == ("auth\tAuthentication commands\n:4\n", 0)
    r = cli("__complete", "music", "search", "--page", "")
    assert (r.out, r.status) == (":4\n", 0)


BASH_DRIVER = r"""
source "$1"
# Call the function the script registered, as bash does on TAB.
registration=$(complete -p velmo-cli) || exit 3
func=${registration#*-F }; func=${func%% *}
COMP_LINE=$2
COMP_POINT=${#COMP_LINE}
read -r -a COMP_WORDS <<< "$COMP_LINE"
[[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
COMPREPLY=()
"$func" velmo-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


def bash_complete(cli, script, line):
    p = subprocess.run(["bash", "--norc", "--noprofile", "-c", BASH_DRIVER, "bash", str(script), line],
                       env=shell_env(cli), capture_output=True, timeout=30)
    assert p.returncode == 0, p.stderr
    return [l for l in p.stdout.decode().split("\n") if l]


@needs_native
def test_bash(cli):
    need("bash")
    script = write_script(cli, "bash")
    for line in LINES:
        reply = bash_complete(cli, script, line)
        assert [r.split()[0] for r in reply] == WANT[line], line
    # Several candidates are listed with their descriptions in one column.
    assert bash_complete(cli, script, "velmo-cli music s") == ["search  (Search songs)", "stats   (Get listening statistics)"]
    plain = write_script(cli, "bash", "--no-descriptions")
    assert bash_complete(cli, plain, "velmo-cli music s") == ["search", "stats"]
    assert bash_complete(cli, plain, "velmo-cli music search kw ") == []


@needs_native
def test_fish(cli):
    need("fish")
    script = write_script(cli, "fish")

    def complete(path, line):
        p = subprocess.run(["fish", "--no-config", "-c", "source $argv[1]; complete --do-complete=$argv[2]",
                            str(path), line], env=shell_env(cli), capture_output=True, timeout=30)
        assert p.returncode == 0, p.stderr
        return [l for l in p.stdout.decode().split("\n") if l]

    for line in LINES:
        assert [c.split("\t")[0] for c in complete(script, line)] == WANT[line], line
    assert complete(script, "velmo-cli music s") == ["search\tSearch songs", "stats\tGet listening statistics"]
    assert complete(write_script(cli, "fish", "--no-descriptions"), "velmo-cli music s") == ["search", "stats"]


PROMPT = b"zsh-ready> "

ZSH_SETUP = [
    "autoload -Uz compinit && compinit -u -D",
    "source {script}",
    # Record every candidate the completion system is handed.
    'compadd() {{ if (( ${{@[(I)-[OAD]]}} )); then builtin compadd "$@"; return; fi; '
    'local -a __hits; builtin compadd -O __hits "$@"; '
    '(( ${{#__hits}} )) && print -rl -- "${{__hits[@]}}" >> $capture; builtin compadd "$@"; }}',
    "bindkey '^I' complete-word",
]


def zsh_complete(cli, script, lines):
    """Completes each line in one interactive zsh; returns their candidates."""
    captures = [cli.home / ("zsh-capture-%d" % i) for i in range(len(lines))]
    for c in captures:
        c.write_text("")
    env = shell_env(cli)
    env["PS1"] = PROMPT.decode()
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(str(cli.home))
        os.execvpe("zsh", ["zsh", "-f", "-i"], env)
    seen = b""
    deadline = time.time() + 60

    def read_until(done):
        nonlocal seen
        while not done():
            assert time.time() < deadline, "zsh stopped answering: " + seen[-300:].decode(errors="replace")
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                seen += os.read(fd, 65536)

    try:
        # zsh drops typed-ahead input while it starts, so each set-up line
        # waits for the prompt.
        prompts = 1
        read_until(lambda: seen.count(PROMPT) >= prompts)
        for i, setup in enumerate(ZSH_SETUP):
            os.write(fd, setup.format(script=script).encode() + b"\r")
            prompts += 1
            read_until(lambda: seen.count(PROMPT) >= prompts)
        for line, capture in zip(lines, captures):
            # Point the recorder at this line's file, type the line and press
            # TAB. Keys typed while a completion runs can cut it short, so
            # wait for the candidates before erasing the line (^U, which
            # unlike ^C does not interrupt) and leaving a marker.
            os.write(fd, b"capture=" + str(capture).encode() + b"\r")
            prompts += 1
            read_until(lambda: seen.count(PROMPT) >= prompts)
            os.write(fd, line.encode() + b"\t")
            read_until(lambda: capture.read_text() != "")
            os.write(fd, b"\x15print -r __done__ >> $capture\r")
            prompts += 1
            read_until(lambda: "__done__" in capture.read_text())
    finally:
        os.write(fd, b"exit\r")
        os.close(fd)
        os.waitpid(pid, 0)
    results = []
    for capture in captures:
        hits = []
        for c in capture.read_text().split("\n"):
            if c and c != "__done__" and c not in hits:
                hits.append(c)
        results.append(hits)
    return results


@needs_native
def test_zsh(cli):
    need("zsh")
    script = write_script(cli, "zsh")
    assert zsh_complete(cli, script, LINES) == [WANT[line] for line in LINES]
    plain = write_script(cli, "zsh", "--no-descriptions")
    assert zsh_complete(cli, plain, ["velmo-cli music s"]) == [["search", "stats"]]


def test_powershell_script_calls_back_the_request_command(cli):
    # No PowerShell on this machine: check only that the script registers
    # for the program and asks it for candidates.
    r = cli("completion", "powershell")
    assert r.status == 0
    assert "Register-ArgumentCompleter -Native -CommandName 'velmo-cli'" in r.out
    assert "__complete @request" in r.out
    assert "__completeNoDesc @request" in cli("completion", "powershell", "--no-descriptions").out
