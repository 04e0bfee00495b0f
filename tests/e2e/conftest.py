"""Shared fixtures for the end-to-end suite: each test runs the real
executable as an agent would, in a temporary home folder, and compares exact
standard output, standard error and exit status.

The same tests run against the Linux executable and against the Windows
executable under wine (scripts/test-windows.sh). What a test may use:

- ``cli(*args, env={...})`` runs the program and returns ``.out``, ``.err``
  and ``.status``. ``env`` is added to the base environment; a value of None
  removes a variable. Give paths as ordinary host paths: under wine HOME
  becomes USERPROFILE (and HOME), TMPDIR becomes TEMP and TMP, and the
  folders in PATH become Windows folders (the system folders stay after them).
- ``cli.home``: the temporary home folder (a pathlib.Path on the host).
- ``cli.path(p)``: the path as the program sees and prints it: ``str(p)`` on
  Linux, ``Z:\\tmp\\...`` under wine. Use it to build expected messages.
- ``cli.sep``: the program's path separator, "/" or "\\".
- ``cli.windows``: True when the program under test is the Windows one, under
  wine or natively (``os.name == "nt"``: the suite runs there as it is, with
  VELMO_CLI_EXE naming the .exe).
- ``program_dir(folder)``: a folder whose ``velmo-cli`` runs the program
  under test, for shells that find it on PATH.
- VELMO_CLI_RUNNER (a command line, split like a shell's words) goes in
  front of every run of the Linux program: ``qemu-aarch64`` for the arm64
  build (scripts/test-arm64.sh), the Debian 11 root's entry for the run
  inside it (scripts/test-debian11.sh). Tests that start a copy of the
  program use ``RUNNER`` too.
- ``@pytest.mark.posix_only("reason")``: the test cannot work against the
  Windows program (POSIX permissions, a shell script standing in for a
  program, a test CA the Windows store does not know); under wine it is
  skipped with that reason, never deleted.
- ``@pytest.mark.windows_only("reason")``: the reverse.
"""

import os
import shlex
import shutil
import subprocess
from dataclasses import dataclass
from pathlib import Path, PureWindowsPath

import pytest

import needs
import versions  # noqa: F401  (tells the fake gateway the build's version first)

EXE = os.environ.get("VELMO_CLI_EXE", "")
RUNNER = shlex.split(os.environ.get("VELMO_CLI_RUNNER", ""))
# The program of another machine, run by qemu's user-mode emulation. A copy
# of it that the program itself starts cannot run here: this machine has no
# binfmt handler that would send it to qemu.
EMULATED = bool(RUNNER) and os.path.basename(RUNNER[0]).startswith("qemu-")
# The program inside another root (the Debian 11 one): it sees that root's
# /etc and programs, not this machine's npm nor a network namespace's hosts.
IN_OTHER_ROOT = bool(RUNNER) and os.path.basename(RUNNER[0]) == "in_root.sh"
# The Windows program, run natively on Windows or, elsewhere, under wine with
# the launcher built beside it.
WINDOWS = EXE.lower().endswith(".exe") or os.name == "nt"
WINE = WINDOWS and os.name != "nt"
WINE64 = os.environ.get("VELMO_WINE64", "/usr/lib/wine/wine64")
LAUNCHER = os.environ.get("VELMO_WINE_LAUNCHER", str(Path(EXE).with_name("wine-launch.exe")))
# Wine's own search path: the command interpreter and the system programs.
WINE_SYSTEM_PATH = r"C:\windows\system32;C:\windows"
# Variables that wine replaces with its own values instead of passing them on.
WINE_OVERRIDDEN = ("USERPROFILE", "TEMP", "TMP", "PATH", "HOME")


def pytest_configure(config):
    config.addinivalue_line("markers", "posix_only(reason): skipped against the Windows program")
    config.addinivalue_line("markers", "windows_only(reason): skipped against the POSIX program")


def pytest_collection_modifyitems(config, items):
    for item in items:
        for name, skip in (("posix_only", WINDOWS), ("windows_only", not WINDOWS)):
            mark = item.get_closest_marker(name)
            if mark is not None and skip:
                why = mark.args[0] if mark.args else mark.kwargs.get("reason", "")
                where = "Windows" if name == "posix_only" else "POSIX"
                item.add_marker(pytest.mark.skip(reason=f"not on {where}: {why}"))


def wine_path(p):
    """The Windows form of a host path as wine maps it (drive Z: is /)."""
    s = str(p)
    if not s.startswith("/"):
        return s.replace("/", "\\")
    return "Z:" + s.replace("/", "\\")


def wine_env():
    """What wine itself needs; nothing of the host's environment reaches the
    program beyond what a test gives, as on Linux."""
    return {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.environ.get("HOME", "/root"),
        "WINEPREFIX": os.environ.get("WINEPREFIX", str(Path(EXE).resolve().parent / "wine-prefix")),
        "WINEDEBUG": "-all",
        # No .NET or browser engine: a fresh prefix boots in seconds.
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        # Non-ASCII arguments reach the program intact only with a UTF-8 locale.
        "LANG": "C.UTF-8",
    }


@pytest.fixture(scope="session", autouse=True)
def wine_server():
    """A persistent wine server for the whole session, started with all its
    output discarded; otherwise wine's helper processes inherit the first
    captured run's pipes and every run waits for them."""
    if not WINE or os.environ.get("VELMO_WINESERVER_RUNNING"):
        yield
        return
    env = wine_env()
    Path(env["WINEPREFIX"]).mkdir(parents=True, exist_ok=True)
    quiet = dict(env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server = shutil.which("wineserver") or "wineserver"
    subprocess.run([server, "-k"], **quiet)
    subprocess.run([server, "-w"], **quiet)
    subprocess.Popen([server, "-p"], **quiet).wait()
    subprocess.run([WINE64, "cmd", "/c", "exit"], timeout=300, **quiet)
    yield
    subprocess.run([server, "-k"], **quiet)


def windows_names(env):
    """HOME and TMPDIR as the Windows program reads them: USERPROFILE, TEMP
    and TMP follow them unless a test sets those itself."""
    wanted = dict(env)
    if "TMPDIR" in wanted:
        for name in ("TEMP", "TMP"):
            wanted.setdefault(name, wanted["TMPDIR"])
    if "HOME" in wanted:
        wanted.setdefault("USERPROFILE", wanted["HOME"])
    return wanted


def native_env(env):
    """The environment for a program run directly (on Linux, or the .exe on
    Windows, which also needs its system folders to start)."""
    if os.name == "nt":
        env = windows_names(env)
        env.setdefault("SystemRoot", os.environ.get("SystemRoot", r"C:\Windows"))
    return {k: v for k, v in env.items() if v is not None}


@dataclass
class Run:
    out: str
    err: str
    status: int


class Cli:
    windows = WINDOWS

    def __init__(self, home):
        self.home = home
        self.sep = "\\" if WINDOWS else "/"
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "TMPDIR": str(home / "tmp"),
            "LANG": "C.UTF-8",
            "CI": "true",
        }
        (home / "tmp").mkdir(exist_ok=True)

    def path(self, p):
        return wine_path(p) if WINE else str(p)

    def __call__(self, *args, env=None, timeout=60):
        full_env = dict(self.env)
        if env:
            full_env.update(env)
        if WINE:
            command, full_env = self._wine_command(args, full_env)
        else:
            command = [*RUNNER, EXE, *args]
            full_env = native_env(full_env)
        p = subprocess.run(
            command,
            env=full_env,
            cwd=str(self.home),
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=timeout,
        )
        return Run(p.stdout.decode("utf-8"), p.stderr.decode("utf-8"), p.returncode)

    def _wine_command(self, args, env):
        """The launcher sets what wine would not pass on; every other
        variable goes through wine unchanged."""
        wanted = windows_names(env)
        # wine itself runs with the host's PATH and HOME; the program gets the
        # test's values through the launcher.
        out = wine_env()
        unset = []
        for name, value in wanted.items():
            if name == "TMPDIR":
                continue
            if name in WINE_OVERRIDDEN:
                if value is None:
                    unset.append(name)
                elif name == "PATH":
                    dirs = [wine_path(d) for d in value.split(":") if d]
                    out["VELMO_WINE_SET_PATH"] = ";".join(dirs + [WINE_SYSTEM_PATH])
                else:
                    out["VELMO_WINE_SET_" + name] = wine_path(value) if value.startswith("/") else value
            elif value is not None:
                out[name] = value
            else:
                out.pop(name, None)
                unset.append(name)
        out["VELMO_WINE_UNSET"] = ";".join(unset)
        out["VELMO_WINE_EXE"] = wine_path(Path(EXE).resolve())
        return [WINE64, LAUNCHER, *args], out


def program_dir(folder):
    """The program's own folder, or, when it runs through RUNNER, a folder
    made inside the given one with a ``velmo-cli`` script that starts it so."""
    if not RUNNER:
        return os.path.dirname(EXE)
    folder = Path(folder) / "program"
    folder.mkdir(exist_ok=True)
    script = folder / "velmo-cli"
    script.write_text("#!/bin/sh\nexec %s \"$@\"\n" % shlex.join([*RUNNER, EXE]))
    script.chmod(0o755)
    return str(folder)


@pytest.fixture
def cli(tmp_path):
    if not EXE:
        pytest.fail("VELMO_CLI_EXE is not set")
    home = tmp_path / "home"
    home.mkdir()
    return Cli(home)


@pytest.fixture(scope="session")
def trusted_ca(gateway_tls):
    """For the Windows program, the suite's CA in the machine's Root store for
    the rest of the session: it knows no SSL_CERT_FILE and trusts what the
    system trusts. Changing that store needs an administrator on Windows;
    without one, the test is skipped, and fails under CI. Nothing to do for
    the POSIX program."""
    if not WINDOWS:
        yield gateway_tls
        return
    tool = str(Path(EXE).resolve().with_name("win-trust-ca.exe"))
    ca = wine_path(gateway_tls.ca) if WINE else gateway_tls.ca
    command = [WINE64, tool] if WINE else [tool]
    quiet = dict(env=wine_env() if WINE else None, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    if subprocess.run(command + ["add", ca], **quiet).returncode != 0:
        needs.missing("the right to add the test CA to the machine's Root store", "run as an administrator")
    yield gateway_tls
    subprocess.run(command + ["remove", ca], **quiet)


# The fake gateway's fixtures: gateway, tls_gateway, gateway_tls, connect_proxy.
from gateway_fixtures import connect_proxy, gateway, gateway_salt, gateway_tls, hashed_ca_folder, tls_gateway  # noqa: E402,F401
