"""The update command, the start-up update check that the hook runs before
each command, and the one-day cache between them."""

import concurrent.futures
import os
import re
import stat
import subprocess
import time

import pytest

import needs
import netns
from conftest import EMULATED, IN_OTHER_ROOT, EXE, RUNNER, Run, native_env
from versions import FAR, NEWER, OLDER, VERSION
from fake_npm import (INSTALL, UPDATE_COMMAND, VIEW, cache_file, failure_file, installs_over, npm_calls,
                      npm_child_ends, npm_env, npm_install_layout, npm_settings, run, write_cache, write_failure)

INSTALL_OUTPUT = ("installing -g @vl-ai/velmo-skill@latest\n"
                  "npm warn deprecated something\n"
                  "added 1 package\n")


def report(latest, available, method):
    lines = [
        f'  "current_version": "{VERSION}"',
        f'  "latest_version": "{latest}"',
        f'  "update_available": {"true" if available else "false"}',
        f'  "install_method": "{method}"',
    ]
    if method == "npm":
        lines.append(f'  "update_command": "{UPDATE_COMMAND}"')
    return "{\n" + ",\n".join(lines) + "\n}\n"


DAY = 86400


# --- update -------------------------------------------------------------
# CI stays set in these runs: the start-up check is off, and update still
# asks npm itself.

@pytest.mark.parametrize("npm_install", [True, False], ids=["npm", "other"])
def test_update_check_reports_without_installing(cli, tmp_path, npm_install):
    exe = npm_install_layout(tmp_path) if npm_install else os.environ["VELMO_CLI_EXE"]
    r = run(cli, exe, "update", "--check", env=npm_env(cli, ci="true", version=NEWER))
    method = "npm" if npm_install else "other"
    run_line = f"Run: {UPDATE_COMMAND}\n" if npm_install else ""
    assert (r.out, r.err, r.status) == (
        report(NEWER, True, method), f"🆕 Update available: {VERSION} → {NEWER}\n{run_line}", 0)
    assert npm_calls(cli) == [VIEW]


@pytest.mark.parametrize("answers", [
    {"version": VERSION},
    {"version": f"{VERSION}-rc.1"},
    {"version": OLDER},
], ids=["same", "prerelease", "older"])
def test_update_when_nothing_newer_is_known(cli, tmp_path, answers):
    exe = npm_install_layout(tmp_path)
    # update never answers from the cache, not even from a fresh one.
    write_cache(cli, 60, FAR)
    r = run(cli, exe, "update", env=npm_env(cli, ci="true", **answers))
    assert (r.out, r.err, r.status) == (
        report(answers["version"], False, "npm"), "✓ Already on the latest version\n", 0)
    assert npm_calls(cli) == [VIEW]
    assert cache_file(cli).exists()


NPM_WARNING = "npm warn config: this goes to standard error"
NO_NPM = "start npm: not found in PATH"


@pytest.mark.parametrize("answers, reason", [
    # npm's own words follow its status: one line, control characters gone.
    ({"view_status": "1", "version": NEWER,
      "view_error": "npm error code E404\r\n\x1b[31mnpm error\x1b[0m 404 Not Found\x07\n\n  \n"},
     f"npm view ended with status 1: {NPM_WARNING}; npm error code E404; [31mnpm error[0m 404 Not Found"),
    # ... and no more of them than a line can hold.
    ({"view_status": "243", "view_error": "npm error " + "é" * 5000},
     f"npm view ended with status 243: {NPM_WARNING}; npm error " + "é" * 170 + "…"),
    ({}, "npm view did not answer with a version"),
    ({"version": "not a version"}, "npm view did not answer with a version"),
    ({"path": "missing"}, NO_NPM),
], ids=["npm-fails", "long-error", "silent", "implausible", "no-npm"])
@pytest.mark.parametrize("check", [True, False], ids=["check", "install"])
def test_update_fails_when_the_latest_version_cannot_be_learned(cli, tmp_path, answers, reason, check):
    exe = npm_install_layout(tmp_path)
    # An old answer in the cache is no answer either.
    write_cache(cli, 3 * DAY, FAR)
    answers = dict(answers)
    env = npm_env(cli, ci="true", **{k: v for k, v in answers.items() if k != "path"})
    if answers.get("path") == "missing":
        env["PATH"] = str(tmp_path / "no-programs-here")
    r = run(cli, exe, "update", *(["--check"] if check else []), env=env)
    assert (r.out, r.err, r.status) == ("", f"✗ Could not learn the latest version: {reason}\n", 1)
    assert npm_calls(cli) == ([] if "path" in answers else [VIEW])
    assert not cache_file(cli).exists()


# --force is the default under the name update's help shows for it.
@pytest.mark.parametrize("args", [["extra", "words"], ["--force"]], ids=["words-ignored", "force"])
def test_update_installs_on_npm_and_renews_the_cache(cli, tmp_path, args):
    exe = npm_install_layout(tmp_path)
    r = run(cli, exe, "update", *args, env=npm_env(cli, ci="1", version=NEWER, **installs_over(cli, exe)))
    assert (r.out, r.err, r.status) == (
        report(NEWER, True, "npm"),
        f"🆕 Update available: {VERSION} → {NEWER}\n"
        f"Running: {UPDATE_COMMAND}\n"
        f"✓ Updated successfully to {NEWER}\n", 0)
    assert npm_calls(cli) == [VIEW, INSTALL]
    text = cache_file(cli).read_text()
    assert re.fullmatch(r'\{\n  "last_check": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d)",\n'
                        r'  "latest_version": "0\.1\.3"\n\}', text), text
    if not cli.windows:  # no POSIX mode: the file takes the access rules of the profile folder
        assert stat.S_IMODE(cache_file(cli).stat().st_mode) == 0o600


@pytest.mark.skipif(EMULATED, reason="the program starts its installed copy, which runs only natively here")
def test_update_that_does_not_reach_the_running_copy_fails(cli, tmp_path):
    # npm says it installed, but the program at this copy's place is still
    # the old one (another manager's copy, say).
    exe = npm_install_layout(tmp_path)
    r = run(cli, exe, "update", env=npm_env(cli, ci="1", version=NEWER))
    assert (r.out, r.err, r.status) == (
        report(NEWER, True, "npm"),
        f"🆕 Update available: {VERSION} → {NEWER}\n"
        f"Running: {UPDATE_COMMAND}\n"
        f"✗ Update failed: the update did not reach this copy: {cli.path(exe)} is still {VERSION}, not {NEWER}\n"
        f"{INSTALL_OUTPUT}\n", 1)


def test_failing_update_command_sets_the_exit_status(cli, tmp_path):
    exe = npm_install_layout(tmp_path)
    r = run(cli, exe, "update", env=npm_env(cli, ci="1", version=NEWER, install_status="5"))
    assert (r.out, r.err, r.status) == (
        report(NEWER, True, "npm"),
        f"🆕 Update available: {VERSION} → {NEWER}\n"
        f"Running: {UPDATE_COMMAND}\n"
        f"✗ Update command exited with code 5\n{INSTALL_OUTPUT}\n", 5)


def test_update_refuses_to_install_other_installs(cli):
    r = cli("update", env=npm_env(cli, ci="1", version=NEWER))
    assert (r.out, r.err, r.status) == (
        report(NEWER, True, "other"),
        f"🆕 Update available: {VERSION} → {NEWER}\n"
        "Auto-update is only supported for npm installs. Please update manually.\n", 1)
    assert npm_calls(cli) == [VIEW]


# --- the start-up check ---------------------------------------------------

NOTICE = (f"\n[velmo-cli] update available: {VERSION} → {FAR} "
          f"(auto-update unsupported for non-npm installs; get it from npm: {UPDATE_COMMAND})\n")


@pytest.mark.parametrize("args, env, cache_age, checks", [
    (["version"], {}, None, True),
    (["version"], {}, DAY - 60, False),
    (["version"], {}, DAY, True),
    (["version"], {"CI": "true"}, None, False),
    (["version"], {"VELMO_CLI_NO_UPDATE_CHECK": "0"}, None, False),
    (["version"], {"VELMO_CLI_NO_UPDATE_CHECK": ""}, None, True),
    (["--no-update-check", "version"], {}, None, False),
    (["version", "--no-update-check"], {}, None, False),
    (["--no-update-check=false", "version"], {}, None, True),
    (["-v"], {}, None, True),
], ids=["no-cache", "fresh-cache", "exactly-one-day", "ci", "env-off", "env-empty",
        "option-off", "option-off-after-command", "option-false", "root-handler"])
def test_startup_check_runs_only_when_due(cli, args, env, cache_age, checks):
    if cache_age is not None:
        write_cache(cli, cache_age, FAR)
    r = cli(*args, env={**npm_env(cli, version=FAR), **env})
    assert (r.out, r.err, r.status) == (f"{VERSION}\n", NOTICE if checks else "", 0)
    assert npm_calls(cli) == ([VIEW] if checks else [])


@pytest.mark.parametrize("args, status, checks", [
    (["--help"], 0, False),
    (["version", "-h"], 0, False),
    (["auth"], 0, False),
    (["music"], 0, False),
    (["auth", "nosuchcommand"], 0, False),
    (["--proxy"], 1, False),
    (["update", "--nope"], 1, False),
    (["help"], 0, True),
    (["auth", "set-secret"], 1, True),
], ids=["help", "command-help", "group-help", "music-group", "group-unknown-word",
        "option-error", "unknown-option", "help-command", "argument-count-after-hook"])
def test_startup_check_place_in_the_run(cli, args, status, checks):
    r = cli(*args, env=npm_env(cli, version=FAR))
    assert r.status == status
    assert npm_calls(cli) == ([VIEW] if checks else [])
    if checks:
        assert r.err.startswith(NOTICE)
    else:
        assert "[velmo-cli]" not in r.err
    if args == ["auth", "set-secret"]:
        assert r.err.startswith(NOTICE + "Error: accepts 1 arg(s), received 0\n")


def test_startup_check_uses_a_stale_cache_when_npm_fails(cli):
    old = write_cache(cli, 3 * DAY, FAR)
    r = cli("version", env=npm_env(cli, version="1.0.0", view_status="1", view_error="npm error code E404\n"))
    assert (r.out, r.err, r.status) == (f"{VERSION}\n", NOTICE, 0)
    assert npm_calls(cli) == [VIEW]
    assert cache_file(cli).read_text() == old


def test_startup_check_quiet_when_current_or_npm_missing(cli):
    r = cli("version", env=npm_env(cli, version=VERSION))
    assert (r.out, r.err, r.status) == (f"{VERSION}\n", "", 0)
    # The next run finds a fresh cache and does not ask again.
    r = cli("version", env=npm_env(cli, version=FAR))
    assert (r.out, r.err) == (f"{VERSION}\n", "")
    assert npm_calls(cli) == [VIEW]

    cache_file(cli).unlink()
    r = cli("version", env={"CI": None, "PATH": "/nonexistent"})
    assert (r.out, r.err, r.status) == (f"{VERSION}\n", "", 0)
    assert not cache_file(cli).exists()


@pytest.mark.parametrize("install_status", ["0", "7"])
def test_startup_auto_update_of_npm_installs(cli, tmp_path, install_status):
    exe = npm_install_layout(tmp_path)
    r = run(cli, exe, "version", env=npm_env(cli, version=FAR, install_status=install_status, **installs_over(cli, exe)))
    head = f"\n[velmo-cli] auto-updating: {VERSION} → {FAR} (running: {UPDATE_COMMAND})\n"
    if install_status == "0":
        tail = f"[velmo-cli] auto-updated to {FAR} (restart to use the new version)\n"
    else:
        tail = (f"[velmo-cli] auto-update failed: 7\n{INSTALL_OUTPUT}\n"
                f"[velmo-cli] run manually: {UPDATE_COMMAND}\n")
    assert (r.out, r.err, r.status) == (f"{VERSION}\n", head + tail, 0)
    assert npm_calls(cli) == [VIEW, INSTALL]


def test_update_check_after_the_startup_auto_update(cli, tmp_path):
    exe = npm_install_layout(tmp_path)
    r = run(cli, exe, "update", "--check", env=npm_env(cli, version=FAR, **installs_over(cli, exe)))
    assert r.status == 0
    assert r.out == report(FAR, True, "npm")
    assert r.err.endswith(f"🆕 Update available: {VERSION} → {FAR}\nRun: {UPDATE_COMMAND}\n")
    assert npm_calls(cli) == [VIEW, INSTALL, VIEW]


def test_slow_npm_is_killed_after_nine_seconds(cli):
    pid_file = cli.home / "npm-child.pid"
    start = time.monotonic()
    env = npm_env(cli, version=FAR, sleep="60", child_pid=cli.path(pid_file))
    r = cli("version", env=env, timeout=90)
    elapsed = time.monotonic() - start
    assert (r.out, r.err, r.status) == (f"{VERSION}\n", "", 0)
    assert 8.5 <= elapsed < 25, elapsed
    # npm's own child went with it, though it shares npm's output.
    pid = int(pid_file.read_text())
    assert npm_child_ends(pid, 2), f"npm's child {pid} still runs"
    assert not cache_file(cli).exists()


# --- a registry out of reach ---------------------------------------------

FAIL_FAST = "npm_config_fetch_retries=0 npm_config_fetch_timeout=5000"


def test_npm_is_told_to_give_up_quickly(cli, tmp_path):
    exe = npm_install_layout(tmp_path)
    r = cli("version", env=npm_env(cli, version=VERSION))
    assert r.status == 0
    # The start-up check asked and kept the answer; one whose npm failed or
    # ran out of time would have left the hour's pause instead.
    assert (npm_calls(cli), cache_file(cli).exists(), failure_file(cli).exists()) == ([VIEW], True, False)
    r = run(cli, exe, "update", "--check", env=npm_env(cli, ci="true", version=VERSION))
    assert r.status == 0
    r = run(cli, exe, "update", env=npm_env(cli, ci="true", version=FAR, **installs_over(cli, exe)))
    assert r.status == 0
    # The start-up check and both updates ask with the settings; the install
    # itself, which has no time limit, keeps npm's own retries.
    assert npm_calls(cli) == [VIEW, VIEW, VIEW, INSTALL]
    assert npm_settings(cli) == [FAIL_FAST] * 3 + [""]


def test_failed_startup_query_postpones_the_next_for_an_hour(cli):
    failing = npm_env(cli, view_status="1", view_error="npm error code ECONNREFUSED\n")
    r = cli("version", env=failing)
    assert (r.out, r.err, r.status) == (f"{VERSION}\n", "", 0)
    assert failure_file(cli).exists() and not cache_file(cli).exists()
    if not cli.windows:
        assert stat.S_IMODE(failure_file(cli).stat().st_mode) == 0o600
    assert re.fullmatch(r'\{\n  "failed_at": "[0-9T:.+-]+(Z|[+-]\d\d:\d\d)"\n\}', failure_file(cli).read_text())
    # The runs of the next hour ask nothing; an explicit update still does.
    r = cli("version", env=failing)
    assert (r.out, r.err, r.status) == (f"{VERSION}\n", "", 0)
    assert npm_calls(cli) == [VIEW]
    r = cli("update", "--check", env=failing)
    assert r.status == 1 and r.err.startswith("✗ Could not learn the latest version: npm view ended with status 1")
    assert npm_calls(cli) == [VIEW, VIEW]


@pytest.mark.parametrize("age, asks", [
    (3600 - 30, False),
    (3600, True),
    (-600, True),  # the clock was set back: no hour can be told
], ids=["within-the-hour", "an-hour-on", "in-the-future"])
def test_postponement_ends_after_an_hour(cli, age, asks):
    write_failure(cli, age)
    r = cli("version", env=npm_env(cli, version=VERSION))
    assert (r.out, r.err, r.status) == (f"{VERSION}\n", "", 0)
    assert npm_calls(cli) == ([VIEW] if asks else [])
    # A query that succeeds forgets the failure.
    assert failure_file(cli).exists() != asks
    assert cache_file(cli).exists() == asks


real_npm_here = pytest.mark.skipif(IN_OTHER_ROOT,
                                   reason="needs this machine's npm, which the Debian 11 root does not have")


def real_npm_run(cli, registry, *args, prefix=()):
    """A run whose start-up check is due and asks the real npm, with the
    registry given; the fake npm is not on PATH."""
    npm = needs.program("npm")
    env = native_env({**cli.env, "CI": None, "npm_config_registry": registry,
                      "PATH": f"{os.path.dirname(npm)}:/usr/bin:/bin"})
    p = subprocess.run([*prefix, *RUNNER, EXE, *args], env=env, cwd=str(cli.home), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=120)
    return Run(p.stdout.decode(), p.stderr.decode(), p.returncode)


CANNOT_LEARN = "✗ Could not learn the latest version: "


def check_registry_out_of_reach(cli, registry, reason, prefix=()):
    r = real_npm_run(cli, registry, "version", prefix=prefix)
    assert (r.out, r.err, r.status) == (f"{VERSION}\n", "", 0)
    assert failure_file(cli).exists()
    # The next run starts no package manager at all.
    r = cli("version", env=npm_env(cli, version=FAR))
    assert (r.out, r.err, r.status) == (f"{VERSION}\n", "", 0)
    assert npm_calls(cli) == []
    r = real_npm_run(cli, registry, "update", "--check", prefix=prefix)
    assert (r.out, r.status) == ("", 1)
    assert r.err.startswith(CANNOT_LEARN + reason), r.err
    assert r.err.count("\n") == 1 and r.err.endswith("\n"), r.err


@pytest.mark.posix_only("the real npm here is a Linux program")
@real_npm_here
@pytest.mark.parametrize("registry, code", [
    ("http://127.0.0.1:9/", "ECONNREFUSED"),
    ("http://nonexistent.invalid/", "ENOTFOUND"),
], ids=["refused", "unresolvable"])
def test_real_npm_with_the_registry_out_of_reach(cli, registry, code):
    check_registry_out_of_reach(cli, registry, f"npm view ended with status 1: npm error code {code}")


@pytest.mark.posix_only("the real npm here is a Linux program, and the namespace a Linux one")
@real_npm_here
def test_real_npm_with_the_registry_black_holed(cli):
    # npm has no setting that bounds the connection itself: the program's
    # own limit ends the wait.
    with netns.namespace(dropped=[("127.0.0.1", 9)]) as ns:
        check_registry_out_of_reach(cli, "http://127.0.0.1:9/", "npm: killed after 9 seconds", prefix=ns.prefix)


# --- one update at a time -------------------------------------------------

def test_side_by_side_runs_start_one_update(cli, tmp_path):
    exe = npm_install_layout(tmp_path)
    original = exe.read_bytes()
    env = npm_env(cli, version=FAR, install_sleep="5", **installs_over(cli, exe))
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        runs = list(pool.map(lambda _: run(cli, exe, "version", env=env, timeout=120), range(4)))
    # Each run did its own work; one updated, the others skipped their
    # check while it ran (or found the cache it renewed).
    assert [(r.out, r.status) for r in runs] == [(f"{VERSION}\n", 0)] * 4
    updated = (f"\n[velmo-cli] auto-updating: {VERSION} → {FAR} (running: {UPDATE_COMMAND})\n"
               f"[velmo-cli] auto-updated to {FAR} (restart to use the new version)\n")
    assert sorted(r.err for r in runs) == ["", "", "", updated]
    assert npm_calls(cli) == [VIEW, INSTALL]
    assert exe.read_bytes() != original


def test_update_waits_for_the_running_one(cli, tmp_path):
    exe = npm_install_layout(tmp_path)
    # npm takes its time to answer the first one, which holds the lock from
    # before it asks until its install ends. (During the install the program
    # is not at its place on Windows, where it steps aside: the second one
    # starts before that.)
    env = npm_env(cli, ci="1", version=FAR, sleep="4", child_pid=cli.path(cli.home / "npm-child.pid"),
                  **installs_over(cli, exe))
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        first = pool.submit(run, cli, exe, "update", env=env, timeout=120)
        deadline = time.monotonic() + 60
        while VIEW not in npm_calls(cli) and time.monotonic() < deadline:
            time.sleep(0.05)
        second = pool.submit(run, cli, exe, "update", env=env, timeout=120)
        first, second = first.result(), second.result()
    done = (f"🆕 Update available: {VERSION} → {FAR}\n"
            f"Running: {UPDATE_COMMAND}\n"
            f"✓ Updated successfully to {FAR}\n")
    assert (first.err, first.status) == (done, 0)
    assert (second.err, second.status) == (
        "Another velmo-cli update is running; waiting for it to finish\n" + done, 0)
    assert npm_calls(cli) == [VIEW, INSTALL, VIEW, INSTALL]
