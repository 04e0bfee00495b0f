"""What only the Windows program has to get right: a command interpreter
that looks in the current folder first, a running executable that cannot be
replaced in place. Each case runs the real .exe (under wine, or natively on
Windows); where wine behaves unlike Windows, the test says so."""

import os

import pytest

from conftest import wine_path
from fake_npm import FAKES, INSTALL, UPDATE_COMMAND, VIEW, installs_over, npm_calls, npm_env, npm_install_layout, run

pytestmark = pytest.mark.windows_only("Windows program lookup and file-replacement rules")

PLANTED = "@echo planted>>\"%~dp0planted.txt\"\r\n@exit /b 0\r\n"


def plant_npm(folder):
    """npm.bat and npm.cmd in the folder the program runs in, as an untrusted
    checkout could hold them; each leaves planted.txt behind when it runs."""
    for name in ("npm.bat", "npm.cmd"):
        (folder / name).write_text(PLANTED)
    return folder / "planted.txt"


def npm_cmd_wrapper(tmp_path):
    """A folder whose npm is a batch file, as Node's installer puts npm.cmd on
    PATH, passing its words on to the fake npm."""
    folder = tmp_path / "node bin"
    folder.mkdir()
    (folder / "npm.cmd").write_text('@"%s" %%*\r\n' % wine_path(FAKES / "npm.exe"))
    return folder


@pytest.mark.parametrize("kind", ["exe", "cmd"])
def test_planted_npm_in_the_current_folder_never_runs(cli, tmp_path, kind):
    # Wine's cmd ignores NoDefaultCurrentDirectoryInExePath and runs the
    # planted file for a bare "npm"; only the absolute path keeps it out here.
    exe = npm_install_layout(tmp_path)
    original = exe.read_bytes()
    marker = plant_npm(cli.home)
    env = npm_env(cli, version="0.1.3", **installs_over(cli, exe))
    if kind == "cmd":
        env["PATH"] = f"{npm_cmd_wrapper(tmp_path)}{os.pathsep}{cli.env['PATH']}"
    # The start-up check (CI unset) and the update command both run npm.
    r = run(cli, exe, "version", env=env)
    assert (r.out, r.status) == ("0.1.2\n", 0)
    assert r.err.endswith("[velmo-cli] auto-updated to 0.1.3 (restart to use the new version)\n"), r.err
    exe.write_bytes(original)  # the program again, in place of the fake's stand-in
    r = run(cli, exe, "update", env={**env, "CI": "1"})
    assert r.status == 0, r.err
    assert npm_calls(cli) == [VIEW, INSTALL, VIEW, INSTALL]
    assert not marker.exists()


def test_relative_path_entries_are_skipped(cli, tmp_path):
    exe = npm_install_layout(tmp_path)
    marker = plant_npm(cli.home)
    # "." and a relative folder both name the current folder.
    r = run(cli, exe, "update", "--check", env={**npm_env(cli, ci="1", version="0.1.3"), "PATH": f".{os.pathsep}tools"})
    assert (r.out, r.err, r.status) == (
        "", '✗ Could not learn the latest version: start npm: not found in PATH\n', 1)
    assert not marker.exists()


def test_update_moves_the_running_program_aside(cli, tmp_path):
    exe = npm_install_layout(tmp_path)
    lib = tmp_path / "lib"
    original = exe.read_bytes()
    # The fake npm, like npm on Windows, fails with EBUSY while the running
    # executable is still at its path, and otherwise writes the new one there.
    env = npm_env(cli, ci="1", version="0.1.3", running_id=str(exe.stat().st_ino), **installs_over(cli, exe))
    r = run(cli, exe, "update", env=env)
    assert (r.err.splitlines()[-1], r.status) == ("✓ Updated successfully to 0.1.3", 0), r.err
    assert exe.exists()
    exe.write_bytes(original)  # the program again, in place of the fake's stand-in
    leftovers = sorted(p.name for p in lib.glob("*.old"))
    assert len(leftovers) == 1 and leftovers[0].startswith(exe.name + "."), leftovers
    # The next run of the new program clears what the last one left.
    r = run(cli, exe, "version", env={"CI": "1"})
    assert (r.out, r.err, r.status) == ("0.1.2\n", "", 0)
    assert list(lib.glob("*.old")) == []


@pytest.mark.parametrize("answers, status", [
    ({"install_status": "5"}, 5),
    # npm that installs nothing did not update this copy: no success.
    ({}, 1),
    # npm took the old package away, folders and all, and then failed.
    ({"install_remove": "lib/node_modules/@vl-ai"}, 95),
], ids=["install-fails", "installs-nothing", "install-removes-the-package"])
def test_update_puts_the_program_back_when_nothing_replaced_it(cli, tmp_path, answers, status):
    exe = npm_install_layout(tmp_path)
    original = exe.read_bytes()
    answers = {k: cli.path(tmp_path / v) if k == "install_remove" else v for k, v in answers.items()}
    r = run(cli, exe, "update", env=npm_env(cli, ci="1", version="0.1.3", **answers))
    assert r.status == status, r.err
    assert f"Running: {UPDATE_COMMAND}\n" in r.err
    if not answers:
        assert f"✗ Update failed: the update did not reach this copy: {cli.path(exe)} is still 0.1.2, not 0.1.3\n" in r.err
    assert exe.read_bytes() == original
    assert list((tmp_path / "lib").glob("*.old")) == []


def test_program_ended_during_the_install_leaves_a_working_program(cli, tmp_path):
    """The start-up update runs without a time limit before the command; a
    closed console or a caller's time-out ends the program in the middle of
    it. The fake npm ends the program that ran it, then fails."""
    exe = npm_install_layout(tmp_path)
    original = exe.read_bytes()
    lib = tmp_path / "lib"
    r = run(cli, exe, "version", env=npm_env(cli, version="0.1.3", install_kill="1"))
    assert (r.out, r.status) == ("", 3), r.err
    assert npm_calls(cli) == [VIEW, INSTALL]
    assert exe.read_bytes() == original
    # The copy in the package runs, and clears what the ended run left aside.
    r = run(cli, exe, "version", env={"CI": "1"})
    assert (r.out, r.err, r.status) == ("0.1.2\n", "", 0)
    assert list(lib.glob("*.old")) == []


# --- HTTPS through the system's certificate store --------------------------

ANSWER = '{"errcode":0,"errmsg":"","data":{"ok":true}}'


@pytest.fixture
def signed_in(cli):
    r = cli("auth", "set-secret", "s3cret")
    assert r.status == 0, r.err
    return cli


def test_https_request_trusted_through_the_system_store(signed_in, tls_gateway, trusted_ca):
    tls_gateway.script("/v1/music/search", body=ANSWER)
    r = signed_in("music", "search", "x", env={"VELMO_CLI_GATEWAY_URL": tls_gateway.url})
    assert (r.out, r.err, r.status) == (ANSWER + "\n", "", 0)
    assert len(tls_gateway.requests) == 1


def test_https_request_through_a_connect_tunnel(signed_in, tls_gateway, trusted_ca, connect_proxy):
    tls_gateway.script("/v1/music/search", body=ANSWER)
    r = signed_in("--proxy", connect_proxy.url, "music", "search", "x",
                  env={"VELMO_CLI_GATEWAY_URL": tls_gateway.url})
    assert (r.out, r.err, r.status) == (ANSWER + "\n", "", 0)
    assert [(t.method, t.target) for t in connect_proxy.tunnels] == [("CONNECT", "localhost:%d" % tls_gateway.port)]


def test_https_certificate_of_an_unknown_ca_is_refused(signed_in, gateway_salt, tmp_path, trusted_ca):
    from gateway_fixtures import _TestGateway, make_tls
    stranger = _TestGateway(gateway_salt, tls=make_tls(str(tmp_path / "other-ca"))).start()
    try:
        r = signed_in("music", "search", "x", env={"VELMO_CLI_GATEWAY_URL": stranger.url})
    finally:
        stranger.stop()
    assert (r.out, r.status) == ("", 1)
    # Windows names the reason in a secure-failure report before the error;
    # wine 8 sends no such report, so there only the handshake's failure shows.
    from conftest import WINE
    why = "TLS handshake with localhost: " + ("the handshake failed" if WINE
                                              else "certificate verify failed: unable to get local issuer certificate")
    assert r.err == f'network error: Post "{stranger.url}/v1/music/search": {why}\n'
    assert stranger.requests == []


# --- started from the Explorer ---------------------------------------------

def test_started_by_the_explorer_stops_with_a_notice(cli, tmp_path):
    """The parent is found through the kernel (its id, then its image name);
    a launcher copied as explorer.exe stands in for the Explorer."""
    import shutil
    import subprocess
    import time
    from conftest import EXE, LAUNCHER, WINE, WINE64, native_env
    explorer = tmp_path / "explorer.exe"
    shutil.copy2(LAUNCHER, explorer)
    if WINE:
        command, env = cli._wine_command(("version",), dict(cli.env))
        command = [WINE64, str(explorer), "version"]
    else:
        command, env = [str(explorer), "version"], native_env(dict(cli.env))
        env["VELMO_WINE_EXE"] = EXE
    started = time.monotonic()
    p = subprocess.run(command, env=env, cwd=str(cli.home), stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert (p.stdout, p.stderr.decode(), p.returncode) == (
        b"", "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n", 1)
    assert time.monotonic() - started >= 5


# --- a person at a console --------------------------------------------------

def test_console_shows_the_characters_not_their_bytes(cli):
    """Under wine a program on a terminal gets a console whose code page is
    not UTF-8; UTF-8 bytes written to it come out as "Γ£ô" for ✓. Text
    written as characters comes out whole."""
    import os
    import pty
    import re
    from conftest import EXE, WINE, WINE64, wine_env
    if not WINE:
        pytest.skip("drives a terminal under wine; on Windows run it in cmd.exe (README)")
    env = {**wine_env(), "CI": "1", "TERM": "dumb"}
    pid, fd = pty.fork()
    if pid == 0:  # the child: wine on the terminal, with npm nowhere on its PATH
        # Wide enough for the whole message: wine's console redraws a
        # wrapped line, which would hide what this test looks for.
        import fcntl
        import struct
        import termios
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 200, 0, 0))
        os.chdir(str(cli.home))
        os.execve(WINE64, [WINE64, EXE, "update"], env)
    out = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    _, status = os.waitpid(pid, 0)
    # wine's console may move the cursor over a space rather than write it.
    text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), out.decode("utf-8", "replace"))
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text).replace("\r", "")
    assert os.waitstatus_to_exitcode(status) == 1
    assert text.endswith('✗ Could not learn the latest version: start npm: not found in PATH\n'), text


REPORT = ('{\n  "current_version": "0.1.2",\n  "latest_version": "0.1.3",\n  "update_available": true,\n'
          f'  "install_method": "npm",\n  "update_command": "{UPDATE_COMMAND}"\n}}\n')


# The status of a program that the system's default handler ended for a
# Ctrl+C, not the failed install's (npm's status 1). Windows ends it with
# STATUS_CONTROL_C_EXIT, 0xC000013A ("The application terminated as a result
# of a CTRL+C", in the NTSTATUS values); wine's default handler ends it with
# 0 instead, and a host shell sees the low byte of what wine64 returns.
STATUS_CONTROL_C_EXIT = 0xC000013A


def ended_by_ctrl_c():
    from conftest import WINE
    return 0 if WINE else STATUS_CONTROL_C_EXIT


def test_ctrl_c_during_the_install_ends_the_program_with_it_in_place(cli, tmp_path):
    """Ctrl+C typed on a real console (a tmux pane, where wine gives the
    program a console) while npm installs: npm ends, the program comes back
    to its place and then ends as the interruption asks, within seconds."""
    import shlex
    import subprocess
    import time
    from conftest import WINE
    if not WINE:
        pytest.skip("types Ctrl+C into a terminal under wine; on Windows press it in cmd.exe (README)")
    exe = npm_install_layout(tmp_path)
    original = exe.read_bytes()
    env = npm_env(cli, ci="1", version="0.1.3", install_sleep="30")
    command, env = cli._wine_command(("update",), {**cli.env, **env})
    env["VELMO_WINE_EXE"] = cli.path(exe)
    status_file, out_file, err_file = (tmp_path / n for n in ("status", "out", "err"))
    script = tmp_path / "console.sh"
    # The terminal turns Ctrl+C into SIGINT for the whole group, which wine
    # hands to its programs as the console's event; the shell stays to report.
    script.write_text("trap true INT\n" + "".join(f"export {k}={shlex.quote(v)}\n" for k, v in env.items()) +
                      f"cd {shlex.quote(str(cli.home))}\n"
                      f"{shlex.join(command)} >{shlex.quote(str(out_file))} 2>{shlex.quote(str(err_file))}\n"
                      f"echo $? >{shlex.quote(str(status_file))}.part && mv {shlex.quote(str(status_file))}.part "
                      f"{shlex.quote(str(status_file))}\n")
    socket = f"velmo-ctrl-c-{os.getpid()}"
    tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
    subprocess.run([*tmux, "new-session", "-d", "-x", "200", "-y", "24", "sh", str(script)], check=True)
    try:
        deadline = time.monotonic() + 60
        while INSTALL not in npm_calls(cli):
            assert time.monotonic() < deadline, "npm install never started"
            time.sleep(0.1)
        time.sleep(0.5)  # npm is inside its wait
        subprocess.run([*tmux, "send-keys", "-t", "0", "C-c"], check=True)
        sent = time.monotonic()
        while not status_file.exists() and time.monotonic() - sent < 10:
            time.sleep(0.1)
        assert status_file.exists(), "the program did not end after Ctrl+C"
    finally:
        subprocess.run([*tmux, "kill-server"], capture_output=True)
    assert (out_file.read_text(), err_file.read_text(), status_file.read_text()) == (
        REPORT, f"🆕 Update available: 0.1.2 → 0.1.3\nRunning: {UPDATE_COMMAND}\n", f"{ended_by_ctrl_c()}\n")
    assert exe.read_bytes() == original
    assert list((tmp_path / "lib").glob("*.old")) == []
