"""Helpers for tests that put the fake npm first on the PATH, run a copy of
the program from an npm-style package folder, or prepare the update cache.

The POSIX program finds the script tests/fakes/npm; the Windows program
cannot start a script through its #! line, so under wine it finds npm.exe
(tests/win/fake_npm.cpp), built beside it in its own folder, which answers
to the same FAKE_NPM_* variables."""

import datetime
import json
import shutil
import subprocess
import time
from pathlib import Path

import os

from conftest import EXE, RUNNER, WINDOWS, WINE, WINE64, Run, native_env, wine_env, wine_path

if WINDOWS:
    FAKES = Path(EXE).resolve().parent / "fake-npm"
else:
    FAKES = Path(__file__).resolve().parent.parent / "fakes"
UPDATE_COMMAND = "npm install -g @vl-ai/velmo-skill@latest"
VIEW = ["view", "@vl-ai/velmo-skill", "version"]
INSTALL = ["install", "-g", "@vl-ai/velmo-skill@latest"]


def npm_env(cli, ci=None, **answers):
    """Environment for a run with the fake npm: CI unset unless given, and
    FAKE_NPM_<NAME> for each answer (version, view_status, view_error,
    install_status, sleep, child_pid; the Windows fake also install_copy,
    install_remove, install_kill and running_id). A path among the answers is
    given as cli.path(...)."""
    env = {
        "PATH": f"{FAKES}{os.pathsep}{cli.env['PATH']}",
        "CI": ci,
        "FAKE_NPM_LOG": cli.path(cli.home / "npm-calls.jsonl"),
        "FAKE_NPM_SETTINGS_LOG": cli.path(cli.home / "npm-settings.log"),
    }
    for name, value in answers.items():
        env["FAKE_NPM_" + name.upper()] = value
    return env


def npm_calls(cli):
    log = cli.home / "npm-calls.jsonl"
    if not log.exists():
        return []
    return [json.loads(line) for line in log.read_text().splitlines()]


def npm_child_ends(pid, seconds):
    """Whether the process that the fake npm started (its id as the fake
    wrote it) has ended, or ends within the given time."""
    if WINDOWS:
        probe = [str(FAKES / "npm.exe"), "fake-npm-wait", str(pid), str(int(seconds * 1000))]
        if WINE:
            probe = [WINE64] + probe
        return subprocess.run(probe, env=wine_env() if WINE else None, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=seconds + 30).returncode == 0
    deadline = time.monotonic() + seconds
    while True:
        try:
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except FileNotFoundError:
            return True
        if state in ("Z", "X"):
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.05)


def cache_file(cli):
    return cli.home / ".config" / "velmo-cli" / "update_check.json"


def write_cache(cli, age_seconds, version):
    """A cache whose last check lies age_seconds back, in local time with a
    fraction of a second, as the program writes it."""
    when = datetime.datetime.now(datetime.timezone.utc).astimezone() - datetime.timedelta(seconds=age_seconds)
    path = cache_file(cli)
    path.parent.mkdir(parents=True, exist_ok=True)
    text = json.dumps({"last_check": when.isoformat(timespec="microseconds"), "latest_version": version}, indent=2)
    path.write_text(text)
    return text


def failure_file(cli):
    return cli.home / ".config" / "velmo-cli" / "update_check_failed.json"


def write_failure(cli, age_seconds):
    """A failed start-up query age_seconds back (negative: in the future)."""
    when = datetime.datetime.now(datetime.timezone.utc).astimezone() - datetime.timedelta(seconds=age_seconds)
    path = failure_file(cli)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"failed_at": when.isoformat(timespec="microseconds")}, indent=2))


def npm_settings(cli):
    """The npm_config_fetch* variables each call of the fake npm saw, a line
    per call."""
    log = cli.home / "npm-settings.log"
    return log.read_text().splitlines() if log.exists() else []


def package_dir(root):
    return Path(root) / "lib" / "node_modules" / "@vl-ai" / "velmo-skill"


def npm_install_layout(root):
    """A copy of the program where a global npm install puts it, with
    SKILL.md in the package folder above it. Returns the executable."""
    pkg = package_dir(root)
    (pkg / "bin").mkdir(parents=True)
    (pkg / "SKILL.md").write_text("# velmo skill\n")
    exe = pkg / "bin" / Path(EXE).name
    shutil.copy2(EXE, exe)
    return exe


def installs_over(cli, exe):
    """The answer that makes `npm install` put a new version at exe: a copy
    of the fake npm, which reports $FAKE_NPM_VERSION as its version."""
    fake = FAKES / ("npm.exe" if WINDOWS else "npm")
    return {"install_copy": f"{cli.path(fake)}|{cli.path(exe)}"}


def run(cli, exe, *args, env=None, timeout=60):
    """Like cli(...), with another copy of the executable."""
    full_env = dict(cli.env)
    if env:
        full_env.update(env)
    if WINE:
        command, full_env = cli._wine_command(args, full_env)
        full_env["VELMO_WINE_EXE"] = wine_path(exe)
    else:
        command = [*RUNNER, str(exe), *args]
        full_env = native_env(full_env)
    p = subprocess.run(
        command,
        env=full_env,
        cwd=str(cli.home),
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=timeout,
    )
    return Run(p.stdout.decode("utf-8"), p.stderr.decode("utf-8"), p.returncode)
