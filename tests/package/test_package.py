"""The published form, proven with the real npm: the package tarball, npm's
Windows shims for its command, and on Linux a global install from a local
registry, the skill copy, and self-update through that registry.

Run by scripts/test-package.sh, which builds two packages of the same
program, VELMO_PACKAGE (this build's version) and VELMO_PACKAGE_NEXT (a
higher version), and passes the Linux build as VELMO_CLI_EXE; and makes the
release twice, VELMO_RELEASE here and VELMO_RELEASE_AGAIN from a copy of the
sources at another path, with the salt VELMO_RELEASE_SALT."""

import base64
import concurrent.futures
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tarfile
import time
import urllib.request
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
TOOLS = REPO / "tools" / "npm" / "node_modules"
SKILL = REPO / "skill" / "velmo-skill"
EXE = Path(os.environ.get("VELMO_CLI_EXE", ""))
PACKAGE = os.environ.get("VELMO_PACKAGE", "")
PACKAGE_NEXT = os.environ.get("VELMO_PACKAGE_NEXT", "")
# The release command's tarball, the one it made again from a copy of the
# sources at another path, the integrity it printed, and the salt both were
# built with.
RELEASE = os.environ.get("VELMO_RELEASE", "")
RELEASE_AGAIN = os.environ.get("VELMO_RELEASE_AGAIN", "")
RELEASE_INTEGRITY = os.environ.get("VELMO_RELEASE_INTEGRITY", "")
RELEASE_SALT = os.environ.get("VELMO_RELEASE_SALT", "")
NAME = "@vl-ai/velmo-skill"
UPDATE_COMMAND = f"npm install -g {NAME}@latest"
# The shell script of the package's command, inside the Windows program's
# header: Linux and macOS shells run it when the kernel refuses the file. Its
# first line lies over bytes 0 to 59, the rest over the DOS stub from 0x40.
SHELL_SCRIPT = ((0, b'MZ=$0;while Z=`readlink "$MZ"`;do [ "${Z%%/*}" ]||MZ=;: \'\n'),
                (0x40, b'\';MZ=${MZ%/*}/$Z;done;exec "$MZ-$(uname)-$(uname -m)" "$@"\n'))
# The programs beside it, by the names `uname` and `uname -m` give.
LINUX_NATIVE = {"x86_64": "velmo-cli.exe-Linux-x86_64", "aarch64": "velmo-cli.exe-Linux-aarch64"}


def with_shell_script(windows_program):
    data = bytearray(windows_program)
    for offset, text in SHELL_SCRIPT:
        data[offset:offset + len(text)] = text
    return bytes(data)


def tar_files(tgz):
    with tarfile.open(tgz) as t:
        return {m.name: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}


def version_of(tgz):
    return json.loads(tar_files(tgz)["package/package.json"])["version"]


# --- the tarball -------------------------------------------------------------

def test_tarball_holds_the_programs_and_the_skill():
    files = tar_files(PACKAGE)
    skill = {"package/" + str(p.relative_to(SKILL)): p.read_bytes() for p in SKILL.rglob("*") if p.is_file()}
    assert set(files) == {"package/package.json", "package/README.md", "package/install.js",
                          "package/bin/velmo-cli.exe", "package/bin/velmo-cli.exe-Linux-x86_64",
                          "package/bin/velmo-cli.exe-Linux-aarch64", "package/bin/velmo-cli.exe-Darwin-arm64",
                          "package/bin/velmo-cli.exe-Darwin-x86_64", *skill}
    assert all(files[k] == v for k, v in skill.items())
    assert files["package/bin/velmo-cli.exe-Linux-x86_64"] == EXE.read_bytes()
    assert files["package/bin/velmo-cli.exe-Linux-aarch64"] == (REPO / "build-arm64" / "velmo-cli").read_bytes()
    for arch in ("arm64", "x86_64"):
        built = (REPO / f"build-macos-{arch}" / "velmo-cli").read_bytes()
        assert files[f"package/bin/velmo-cli.exe-Darwin-{arch}"] == built
    # The Windows program, but for the shell script in the header bytes that
    # Windows does not read.
    exe = files["package/bin/velmo-cli.exe"]
    assert exe == with_shell_script((REPO / "build-win" / "velmo-cli.exe").read_bytes())
    meta = json.loads(files["package/package.json"])
    build_version = (EXE.parent / "generated" / "version.txt").read_text().strip()
    assert (meta["name"], meta["version"], meta["bin"]) == (NAME, build_version, {"velmo-cli": "bin/velmo-cli.exe"})
    assert (meta["os"], meta["cpu"]) == (["win32", "linux", "darwin"], ["x64", "arm64"])
    # The install script is the only JavaScript, and it runs at install time.
    assert meta["scripts"] == {"postinstall": "node install.js"}
    assert version_of(PACKAGE_NEXT) != build_version


@pytest.mark.parametrize("machine, elf_machine, loader", [
    ("x86_64", 62, "ld-linux-x86-64.so.2"),
    ("aarch64", 183, "ld-linux-aarch64.so.1"),
])
def test_linux_programs_need_only_the_c_library(tmp_path, machine, elf_machine, loader):
    program = tmp_path / "velmo-cli"
    program.write_bytes(tar_files(PACKAGE)["package/bin/" + LINUX_NATIVE[machine]])
    head = program.read_bytes()[:20]
    assert head[:5] == b"\x7fELF\x02" and struct.unpack_from("<H", head, 18)[0] == elf_machine
    dump = subprocess.run(["objdump", "-p", str(program)], capture_output=True, text=True, check=True).stdout
    # Before glibc 2.34 threads live in libpthread, a part of the C library.
    assert set(re.findall(r"^\s*NEEDED\s+(\S+)$", dump, re.M)) <= {"libc.so.6", "libpthread.so.0", loader}
    # glibc 2.31 at most, and stripped, as it ships.
    subprocess.run([str(REPO / "scripts" / "check-linux-program.sh"), str(program)], check=True,
                   capture_output=True, text=True)


def test_command_reaches_the_linux_program_without_the_install_script(tmp_path):
    bin_dir = tmp_path / "pkg" / "bin"
    bin_dir.mkdir(parents=True)
    for name in ("velmo-cli.exe", LINUX_NATIVE["x86_64"]):
        (bin_dir / name).write_bytes(tar_files(PACKAGE)["package/bin/" + name])
        (bin_dir / name).chmod(0o755)
    link = tmp_path / "velmo-cli"
    link.symlink_to(bin_dir / "velmo-cli.exe")
    env = {"PATH": f"{tmp_path}:/usr/bin:/bin", "HOME": str(tmp_path), "CI": "1"}
    version = version_of(PACKAGE) + "\n"
    # The kernel refuses the file; the shells and execvp (node's spawn) run
    # its first line, which starts the program beside the link's target.
    for starter in (["bash", "-c", 'velmo-cli "$@"', "bash"], ["sh", "-c", 'exec "$0" "$@"', str(link)],
                    ["node", "-e", "const r = require('child_process').spawnSync('velmo-cli', process.argv.slice(1),"
                                   " {stdio: 'inherit'}); process.exit(r.status ?? 99)", "--"]):
        r = subprocess.run([*starter, "version", "--no-update-check"], env=env, capture_output=True, text=True,
                           timeout=60)
        assert (r.stdout, r.stderr, r.returncode) == (version, "", 0), starter
    # Python's subprocess starts it without a shell, and so cannot.
    with pytest.raises(OSError) as refused:
        subprocess.run([str(link), "version"], env=env, timeout=60)
    assert refused.value.errno == 8  # ENOEXEC


# DLLs that every Windows x64 has in its system folder.
SYSTEM_DLLS = {"kernel32.dll", "ntdll.dll", "msvcrt.dll", "advapi32.dll", "user32.dll", "shell32.dll",
               "ws2_32.dll", "bcrypt.dll", "crypt32.dll", "winhttp.dll", "ole32.dll", "secur32.dll"}


def pe_facts(data):
    """Machine, optional-header magic, subsystem and imported DLL names of a PE file."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[:2] == b"MZ" and data[pe:pe + 4] == b"PE\0\0"
    machine, nsections = struct.unpack_from("<HH", data, pe + 4)
    opt_size = struct.unpack_from("<H", data, pe + 20)[0]
    opt = pe + 24
    magic, subsystem = struct.unpack_from("<H", data, opt)[0], struct.unpack_from("<H", data, opt + 68)[0]
    sections = [struct.unpack_from("<IIII", data, opt + opt_size + 40 * i + 8) for i in range(nsections)]

    def offset(rva):
        for vsize, va, rawsize, rawptr in sections:
            if va <= rva < va + max(vsize, rawsize):
                return rva - va + rawptr
        raise ValueError(hex(rva))

    def cstr(rva):
        o = offset(rva)
        return data[o:data.index(b"\0", o)].decode("ascii")

    dlls = []
    # Ordinary imports (directory 1, 20-byte entries) and delay-loaded ones
    # (directory 13, 32-byte entries): none may be missed.
    for index, size, name_at in ((1, 20, 12), (13, 32, 4)):
        rva = struct.unpack_from("<I", data, opt + 112 + 8 * index)[0]
        while rva:
            entry = offset(rva)
            if data[entry:entry + size] == b"\0" * size:
                break
            dlls.append(cstr(struct.unpack_from("<I", data, entry + name_at)[0]))
            rva += size
    return machine, magic, subsystem, dlls


def test_windows_program_is_a_self_contained_console_program():
    machine, magic, subsystem, dlls = pe_facts(tar_files(PACKAGE)["package/bin/velmo-cli.exe"])
    assert (machine, magic, subsystem) == (0x8664, 0x20B, 3)  # x86-64, PE32+, console
    assert dlls and {d.lower() for d in dlls} <= SYSTEM_DLLS, dlls


def shims_for(target, where):
    """npm's Windows shims for a bin entry, as its own shim writer makes them."""
    script = "require(process.argv[1])(process.argv[2], process.argv[3]).catch(e => { console.error(e); process.exit(1); })"
    subprocess.run(["node", "-e", script, str(TOOLS / "cmd-shim"), str(target), str(where / "velmo-cli")],
                   cwd=where, check=True, timeout=60)
    return {ext: (where / ("velmo-cli" + ext)).read_text() for ext in ("", ".cmd", ".ps1")}


def starts_node(shim):
    """Whether the shim's commands name node (node_modules in a path is not
    node); comment lines do not count."""
    commands = [line for line in shim.splitlines()
                if not line.strip().startswith(("#", "REM ", "@REM ", "::"))]
    return re.search(r"\bnode(\.exe)?\b", "\n".join(commands), re.I) is not None


WINE64 = "/usr/lib/wine/wine64"


WINE_ENV = {"PATH": "/usr/bin:/bin", "HOME": os.environ.get("HOME", "/root"), "CI": "1",
            "WINEPREFIX": str(REPO / "build-win" / "wine-prefix"), "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=", "LANG": "C.UTF-8"}


def under_wine(argv, env=None):
    """Runs a Windows command line under wine, in the Windows build's wine
    prefix, with a wine server of its own whose output goes nowhere (wine's
    helpers would otherwise hold the captured pipes open)."""
    env = {**WINE_ENV, **(env or {})}
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "env": env}
    Path(env["WINEPREFIX"]).mkdir(parents=True, exist_ok=True)
    subprocess.run(["wineserver", "-p"], check=True, timeout=60, **quiet)
    try:
        subprocess.run([WINE64, "cmd", "/c", "exit"], timeout=300, **quiet)
        r = subprocess.run([WINE64, *argv], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return r.stdout.decode(), r.stderr.decode(), r.returncode
    finally:
        subprocess.run(["wineserver", "-k"], timeout=60, **quiet)


def wine_path(p):
    return "Z:" + str(p).replace("/", "\\")


def run_cmd_shim(shim, *args):
    """Runs a .cmd file with cmd /c under wine."""
    return under_wine(["cmd", "/c", wine_path(shim), *args])


def test_windows_shims_start_the_program_directly(tmp_path):
    # npm's global layout on Windows: the package under <prefix>\node_modules,
    # the shims in <prefix>.
    pkg = tmp_path / "node_modules" / "@vl-ai" / "velmo-skill"
    for name, data in tar_files(PACKAGE).items():
        dest = pkg / name.removeprefix("package/")
        dest.parent.mkdir(parents=True, exist_ok=True)
        dest.write_bytes(data)
    rel = "node_modules/@vl-ai/velmo-skill/bin/velmo-cli.exe"
    shims = shims_for(pkg / "bin" / "velmo-cli.exe", tmp_path)
    assert shims[".cmd"].splitlines()[-1] == '"%dp0%\\' + rel.replace("/", "\\") + '"   %*'
    assert f'& "$basedir/{rel}"   $args' in shims[".ps1"]
    assert f'exec "$basedir/{rel}"   "$@"' in shims[""]
    assert not any(starts_node(text) for text in shims.values())
    # And Windows' own command interpreter, given the .cmd shim, runs the
    # program (under wine, the test bed at hand).
    assert run_cmd_shim(tmp_path / "velmo-cli.cmd", "version") == (version_of(PACKAGE) + "\n", "", 0)
    # The same writer given a script with a node "#!" line goes through node:
    # the check above would see it.
    script = pkg / "bin" / "tool.js"
    script.write_text("#!/usr/bin/env node\n")
    other = tmp_path / "other"
    other.mkdir()
    assert all(starts_node(text) for text in shims_for(script, other).values())


# --- the real npm against a local registry (Linux) ---------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class World:
    """A local registry with both packages published, and a global npm
    prefix into which the older one is installed."""

    def __init__(self, root):
        self.root = root
        self.prefix = root / "prefix"
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}/"
        self.current, self.next = version_of(PACKAGE), version_of(PACKAGE_NEXT)
        (root / "npmrc").write_text(f"registry={self.url}\n"
                                    # The registry lets anyone publish; npm
                                    # only wants some token to send.
                                    f"//127.0.0.1:{self.port}/:_authToken=local-test-registry\n")
        (root / "global-npmrc").write_text("")
        (root / "verdaccio.yaml").write_text(
            f"storage: {root / 'storage'}\n"
            "uplinks: {}\n"  # no uplinks: it never reaches out
            # A publish sends the tarball (five programs, over 9 MB) as
            # Base64 inside JSON, past verdaccio's default limit of 10 MB;
            # the public registry takes far larger packages.
            "max_body_size: 100mb\n"
            "packages:\n  '**':\n    access: $all\n    publish: $all\n"
            "log: {type: stdout, format: pretty, level: warn}\n")
        self.registry = None

    def env(self, home, **extra):
        npm_dir = os.path.dirname(shutil.which("npm"))
        env = {
            "PATH": f"{self.prefix / 'bin'}:{npm_dir}:/usr/bin:/bin",
            "HOME": str(home),
            "npm_config_userconfig": str(self.root / "npmrc"),
            "npm_config_globalconfig": str(self.root / "global-npmrc"),
            "npm_config_cache": str(self.root / "npm-cache"),
            "npm_config_prefix": str(self.prefix),
            "npm_config_update_notifier": "false",
            "npm_config_fund": "false",
            "npm_config_audit": "false",
        }
        env.update(extra)
        return env

    def start(self):
        log = open(self.root / "verdaccio.log", "wb")
        self.registry = subprocess.Popen(
            ["node", str(TOOLS / "verdaccio" / "bin" / "verdaccio"), "--config", str(self.root / "verdaccio.yaml"),
             "--listen", f"127.0.0.1:{self.port}"], stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 90
        while True:
            try:
                urllib.request.urlopen(self.url + "-/ping", timeout=2).read()
                return
            except OSError:
                if self.registry.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("verdaccio did not start:\n" + (self.root / "verdaccio.log").read_text())
                time.sleep(0.3)

    def stop(self):
        if self.registry and self.registry.poll() is None:
            self.registry.terminate()
            try:
                self.registry.wait(10)
            except subprocess.TimeoutExpired:
                self.registry.kill()
                self.registry.wait()

    def npm(self, *args):
        r = subprocess.run(["npm", *args], env=self.env(self.root), cwd=self.root, capture_output=True, text=True,
                           timeout=300)
        assert r.returncode == 0, (args, r.stdout, r.stderr)
        return r.stdout


@pytest.fixture(scope="module")
def world(tmp_path_factory):
    w = World(tmp_path_factory.mktemp("npm"))
    w.start()
    try:
        w.npm("publish", PACKAGE)
        w.npm("publish", PACKAGE_NEXT)
        w.npm("install", "-g", f"{NAME}@{w.current}")
        yield w
    finally:
        w.stop()


def run(world, home, *args, **env):
    """The installed command as an agent runs it: by name, from PATH."""
    r = subprocess.run(["velmo-cli", *args], env=world.env(home, **env), cwd=home, capture_output=True, timeout=600)
    return r.stdout.decode(), r.stderr.decode(), r.returncode


def report(current, latest, available):
    return ("{\n"
            f'  "current_version": "{current}",\n'
            f'  "latest_version": "{latest}",\n'
            f'  "update_available": {"true" if available else "false"},\n'
            '  "install_method": "npm",\n'
            f'  "update_command": "{UPDATE_COMMAND}"\n'
            "}\n")


def installed(world):
    return world.prefix / "lib" / "node_modules" / "@vl-ai" / "velmo-skill"


def test_command_on_path_is_the_native_program(world, tmp_path):
    on_path = shutil.which("velmo-cli", path=world.env(tmp_path)["PATH"])
    assert on_path == str(world.prefix / "bin" / "velmo-cli")
    real = Path(on_path).resolve()
    assert real == installed(world) / "bin" / "velmo-cli.exe"
    assert real.read_bytes() == EXE.read_bytes()
    # Every program the command starts, seen by the kernel: the one program
    # and nothing else, so no node between the shell and it.
    log = tmp_path / "exec.log"
    r = subprocess.run(["strace", "-f", "-qq", "-e", "trace=execve,execveat", "-o", str(log),
                        "velmo-cli", "--no-update-check", "version"],
                       env=world.env(tmp_path), cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert (r.stdout, r.stderr, r.returncode) == (f"{world.current}\n", "", 0)
    started = re.findall(r'execve(?:at)?\((?:\d+, )?"([^"]+)".*= 0$', log.read_text(), re.M)
    assert started == [on_path]


def test_install_copies_the_packaged_skill(world, tmp_path):
    (tmp_path / ".claude" / "skills").mkdir(parents=True)
    dest = tmp_path / ".claude" / "skills" / "velmo-skill"
    out, err, status = run(world, tmp_path, "install", "--claude", CI="1")
    assert (out, err, status) == (
        f"Installed SKILL.md to {dest / 'SKILL.md'}\nInstalled references to {dest / 'references'}\n", "", 0)
    copied = {p.relative_to(dest) for p in dest.rglob("*") if p.is_file()}
    assert copied == {p.relative_to(SKILL) for p in SKILL.rglob("*") if p.is_file()}
    assert all((dest / p).read_bytes() == (installed(world) / p).read_bytes() for p in copied)


def test_update_check_asks_the_registry(world, tmp_path):
    out, err, status = run(world, tmp_path, "--no-update-check", "update", "--check")
    assert (out, err, status) == (
        report(world.current, world.next, True),
        f"🆕 Update available: {world.current} → {world.next}\nRun: {UPDATE_COMMAND}\n", 0)


def test_startup_check_installs_the_newer_version(world, tmp_path):
    # No cache and no CI: the start-up check asks npm, installs, and says so.
    out, err, status = run(world, tmp_path, "version")
    assert (out, err, status) == (
        f"{world.current}\n",
        f"\n[velmo-cli] auto-updating: {world.current} → {world.next} (running: {UPDATE_COMMAND})\n"
        f"[velmo-cli] auto-updated to {world.next} (restart to use the new version)\n", 0)
    assert run(world, tmp_path, "version") == (f"{world.next}\n", "", 0)
    assert (installed(world) / "bin" / "velmo-cli.exe").read_bytes() != EXE.read_bytes()


def test_update_on_a_current_install(world, tmp_path):
    assert run(world, tmp_path, "--no-update-check", "update") == (
        report(world.next, world.next, False), "✓ Already on the latest version\n", 0)


def test_update_fails_while_the_registry_is_stopped(world, tmp_path):
    world.npm("install", "-g", f"{NAME}@{world.current}")
    # A cache of npm's own that has seen the registry's list of versions but
    # holds no package: with the registry stopped, `npm view` still answers
    # from it, so an update is known, and fetching the update fails.
    # npm's retries would outlast the program's 30-second limit on its query.
    cache = {"npm_config_cache": str(tmp_path / "npm-cache"), "npm_config_fetch_retries": "0"}
    assert run(world, tmp_path, "--no-update-check", "update", "--check", **cache)[2] == 0
    world.stop()
    try:
        out, err, status = run(world, tmp_path, "--no-update-check", "update", **cache)
        # With no cache of npm's own either, the newest version cannot be
        # learned.
        unlearned = run(world, tmp_path, "--no-update-check", "update", "--check",
                        npm_config_cache=str(tmp_path / "empty-npm-cache"), npm_config_fetch_retries="0")
    finally:
        world.start()  # for the tests after this one
    # The update command's output and status are npm's.
    assert out == report(world.current, world.next, True)
    head = (f"🆕 Update available: {world.current} → {world.next}\n"
            f"Running: {UPDATE_COMMAND}\n"
            f"✗ Update command exited with code {status}\n")
    assert status != 0 and err.startswith(head) and err.endswith("\n")
    assert "ECONNREFUSED" in err[len(head):]
    assert run(world, tmp_path, "--no-update-check", "version") == (f"{world.current}\n", "", 0)

    # A version that cannot be learned is a failure that says why in npm's
    # words, never "up to date".
    out, err, status = unlearned
    assert (out, status) == ("", 1)
    assert err.startswith("✗ Could not learn the latest version: npm view ended with status 1: "
                          "npm error code ECONNREFUSED; "), err
    assert err.count("\n") == 1 and len(err.encode()) < 600, err


# --- every package manager against the local registry (Linux) -------------

# Programs that the managers and the command's first line use, without npm:
# a PATH of these alone proves that an install needs no npm.
SYSTEM_TOOLS = ("node", "sh", "readlink", "uname", "dirname", "sed", "env", "cat", "mkdir", "rm", "ln")
BUN = TOOLS / "@oven" / {"aarch64": "bun-linux-aarch64"}.get(os.uname().machine, "bun-linux-x64") / "bin" / "bun"


class Install:
    """A global install of the package made by one manager (npm, pnpm, bun
    or yarn) into folders of its own, from the world's registry, with install
    scripts blocked or allowed."""

    UPDATE = {"npm": UPDATE_COMMAND, "pnpm": f"pnpm add -g {NAME}@latest", "bun": f"bun add -g {NAME}@latest",
              "yarn": f"yarn global add {NAME}@latest"}

    def __init__(self, world, root, manager, scripts):
        self.world, self.root, self.manager, self.scripts = world, root, manager, scripts
        tools = root / "tools"
        tools.mkdir(parents=True)
        # The manager's own command, found on PATH as the program finds it.
        own = {"pnpm": TOOLS / "pnpm" / "bin" / "pnpm.cjs", "bun": BUN, "yarn": TOOLS / "yarn" / "bin" / "yarn.js"}
        if manager in own:
            (tools / manager).symlink_to(own[manager])
        # bun and yarn installs run where npm is not: their version check and
        # update need only their own manager.
        if manager in ("bun", "yarn"):
            for name in SYSTEM_TOOLS:
                (tools / name).symlink_to(shutil.which(name))
            system = str(tools)
        else:
            system = f"{tools}:{os.path.dirname(shutil.which('npm'))}:/usr/bin:/bin"
        home = root / "home"
        self.bin, self.package, extra = {
            "npm": (root / "prefix" / "bin", root / "prefix" / "lib" / "node_modules" / "@vl-ai" / "velmo-skill",
                    {"npm_config_prefix": str(root / "prefix")}),
            "pnpm": (root / "pnpm", root / "pnpm" / "global" / "5" / "node_modules" / "@vl-ai" / "velmo-skill",
                     {"PNPM_HOME": str(root / "pnpm"), "npm_config_store_dir": str(root / "pnpm-store")}),
            "bun": (home / ".bun" / "bin", home / ".bun" / "install" / "global" / "node_modules" / "@vl-ai" / "velmo-skill",
                    {"BUN_INSTALL": str(home / ".bun"), "BUN_CONFIG_REGISTRY": world.url}),
            "yarn": (root / "yarn-prefix" / "bin", root / "yarn" / "global" / "node_modules" / "@vl-ai" / "velmo-skill",
                     {"YARN_GLOBAL_FOLDER": str(root / "yarn" / "global"), "YARN_PREFIX": str(root / "yarn-prefix"),
                      "YARN_CACHE_FOLDER": str(root / "yarn-cache"), "YARN_REGISTRY": world.url}),
        }[manager]
        if not scripts:
            # Updates keep the block too.
            extra.update({"npm_config_ignore_scripts": "true", "YARN_IGNORE_SCRIPTS": "true"})
        elif manager == "pnpm":
            extra["npm_config_only_built_dependencies"] = NAME
        self.base = {**world.env(home), "PATH": f"{self.bin}:{system}", **extra}
        if manager != "npm":
            del self.base["npm_config_prefix"]

    def env(self, home, **extra):
        env = {**self.base, "HOME": str(home), **extra}
        return {k: v for k, v in env.items() if v is not None}

    def install(self, version, check=True):
        wanted = f"{NAME}@{version}"
        allow = {"npm": [], "pnpm": [f"--allow-build={NAME}"], "bun": ["--trust"], "yarn": []}[self.manager]
        block = {"npm": ["--ignore-scripts"], "pnpm": [], "bun": [], "yarn": ["--ignore-scripts"]}[self.manager]
        command = {"npm": ["npm", "install", "-g"], "pnpm": ["pnpm", "add", "-g"], "bun": ["bun", "add", "-g"],
                   "yarn": ["yarn", "global", "add"]}[self.manager]
        argv = [*command, *(allow if self.scripts else block), wanted]
        r = subprocess.run(argv, env=self.env(self.root / "home"), cwd=self.root, capture_output=True, text=True,
                           timeout=300)
        assert r.returncode == 0 or not check, (argv, r.stdout, r.stderr)
        return r

    def run(self, home, *args, **env):
        # By name from PATH through a shell, as an agent starts it: without
        # the install script, Python could not start the command itself.
        r = subprocess.run(["sh", "-c", 'exec velmo-cli "$@"', "sh", *args], env=self.env(home, **env), cwd=home,
                           capture_output=True, timeout=600)
        return r.stdout.decode(), r.stderr.decode(), r.returncode

    def report(self, current, latest, available):
        return report(current, latest, available).replace(UPDATE_COMMAND, self.UPDATE[self.manager])


@pytest.mark.parametrize("scripts", [False, True], ids=["scripts-blocked", "scripts-allowed"])
@pytest.mark.parametrize("manager", ["npm", "pnpm", "bun", "yarn"])
def test_every_manager_installs_and_updates_the_command(world, tmp_path, manager, scripts):
    inst = Install(world, tmp_path / "install", manager, scripts)
    inst.install(world.current)
    home = tmp_path / "home"
    home.mkdir()
    assert inst.run(home, "--no-update-check", "version", CI="1") == (f"{world.current}\n", "", 0)
    # With the install script the command is the Linux program itself;
    # without it, the Windows program whose first line starts it.
    command = (inst.package / "bin" / "velmo-cli.exe").read_bytes()
    first_line = SHELL_SCRIPT[0][1]
    assert command[:4] == b"\x7fELF" if scripts else command[:len(first_line)] == first_line

    # The skill copy, found above the program that runs.
    (home / ".claude" / "skills").mkdir(parents=True)
    out, err, status = inst.run(home, "install", "--claude", CI="1")
    dest = home / ".claude" / "skills" / "velmo-skill"
    assert (err, status) == ("", 0) and (dest / "SKILL.md").read_bytes() == (SKILL / "SKILL.md").read_bytes()

    # The check asks this manager, and names its own command.
    assert inst.run(home, "--no-update-check", "update", "--check", CI="1") == (
        inst.report(world.current, world.next, True),
        f"🆕 Update available: {world.current} → {world.next}\nRun: {Install.UPDATE[manager]}\n", 0)

    # The start-up check updates through the same manager, and the command
    # that runs next is the new version.
    (home / ".config" / "velmo-cli" / "update_check.json").unlink()
    assert inst.run(home, "version", CI=None) == (
        f"{world.current}\n",
        f"\n[velmo-cli] auto-updating: {world.current} → {world.next} (running: {Install.UPDATE[manager]})\n"
        f"[velmo-cli] auto-updated to {world.next} (restart to use the new version)\n", 0)
    assert inst.run(home, "version", CI="1") == (f"{world.next}\n", "", 0)


@pytest.mark.parametrize("manager", ["npm", "pnpm"])
def test_side_by_side_runs_start_one_update(world, tmp_path, manager):
    inst = Install(world, tmp_path / "install", manager, True)
    inst.install(world.current)
    home = tmp_path / "home"
    home.mkdir()
    # Runs of one user started together on a day's first run: one checks and
    # updates, the others skip their check while it runs.
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        runs = list(pool.map(lambda _: inst.run(home, "version", CI=None), range(3)))
    assert [(out, status) for out, _, status in runs] == [(f"{world.current}\n", 0)] * 3
    updated = (f"\n[velmo-cli] auto-updating: {world.current} → {world.next} (running: {Install.UPDATE[manager]})\n"
               f"[velmo-cli] auto-updated to {world.next} (restart to use the new version)\n")
    assert sorted(err for _, err, _ in runs) == ["", "", updated]
    assert inst.run(home, "version", CI="1") == (f"{world.next}\n", "", 0)


def test_install_scripts_run_at_once_leave_the_linux_program(tmp_path):
    # Eight runs of the install script in one package folder at once, its
    # files hard links into a store as pnpm makes them: each run succeeds,
    # the command is the Linux program, the store keeps the Windows program,
    # and no temporary name is left behind.
    store, package = tmp_path / "store", tmp_path / "package"
    for name, data in tar_files(PACKAGE).items():
        name = name.removeprefix("package/")
        for root in (store, package):
            (root / name).parent.mkdir(parents=True, exist_ok=True)
        (store / name).write_bytes(data)
        (store / name).chmod(0o755 if name.startswith("bin/") else 0o644)
        os.link(store / name, package / name)
    windows = (store / "bin" / "velmo-cli.exe").read_bytes()
    # Each waits for the same moment before it runs the script, so that
    # their steps interleave.
    start = int(time.time() * 1000) + 1500
    wait_then_run = f"while (Date.now() < {start}); require('./install.js')"
    scripts = [subprocess.Popen(["node", "-e", wait_then_run], cwd=package, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE) for _ in range(8)]
    results = [(*p.communicate(timeout=60), p.returncode) for p in scripts]
    assert results == [(b"", b"", 0)] * 8
    native = LINUX_NATIVE[os.uname().machine]
    assert os.path.samefile(package / "bin" / "velmo-cli.exe", package / "bin" / native)
    assert (store / "bin" / "velmo-cli.exe").read_bytes() == windows
    assert sorted(p.name for p in (package / "bin").iterdir()) == sorted(p.name for p in (store / "bin").iterdir())


@pytest.mark.parametrize("manager", ["npm", "pnpm"])
def test_concurrent_installs_leave_a_working_command(world, tmp_path, manager):
    # Two installs into one place at once, the install script running in
    # both. Each manager moves the same package folder in both runs and may
    # fail either or both: npm with "ENOTEMPTY" or the install script gone
    # from under it, leaving an empty package folder, and pnpm with the
    # script's folder renamed away. What the install script answers for is
    # that the command works whenever both report success, and the next
    # install mends whatever a failed one left.
    inst = Install(world, tmp_path / "install", manager, True)
    inst.install(world.current)
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        runs = list(pool.map(lambda _: inst.install(world.next, check=False), range(2)))
    out, err, status = inst.run(tmp_path, "--no-update-check", "version", CI="1")
    if all(r.returncode == 0 for r in runs):
        assert (out in (f"{world.current}\n", f"{world.next}\n"), err, status) == (True, "", 0)
    inst.install(world.next)
    assert inst.run(tmp_path, "--no-update-check", "version", CI="1") == (f"{world.next}\n", "", 0)


# --- the release ---------------------------------------------------------------

def test_release_is_the_same_made_elsewhere():
    mine, again = Path(RELEASE).read_bytes(), Path(RELEASE_AGAIN).read_bytes()
    if mine != again:
        def members(tgz):
            with tarfile.open(tgz) as t:
                return {m.name: (oct(m.mode), m.mtime, m.uid, m.uname, m.isfile() and t.extractfile(m).read())
                        for m in t.getmembers()}
        a, b = members(RELEASE), members(RELEASE_AGAIN)
        differ = sorted(n for n in a.keys() | b.keys() if a.get(n) != b.get(n))
        pytest.fail(f"the two releases differ in {differ or 'the compressed bytes only'}")
    assert Path(RELEASE).name == f"vl-ai-velmo-skill-{version_of(RELEASE)}.tgz"
    assert set(tar_files(RELEASE)) == set(tar_files(PACKAGE))


def test_release_integrity_is_the_registrys(tmp_path):
    """What the release command prints is what a user compares: the
    registry's integrity of the published tarball."""
    w = World(tmp_path)
    w.start()
    try:
        w.npm("publish", RELEASE)
        said = w.npm("view", f"{NAME}@{version_of(RELEASE)}", "dist.integrity")
    finally:
        w.stop()
    assert said == RELEASE_INTEGRITY + "\n"


PNG_B64 = base64.b64encode(bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c6360000002000001e221bc330000000049454e44ae426082")).decode()


@pytest.mark.parametrize("program", [*LINUX_NATIVE.values(), "velmo-cli.exe"])
def test_each_released_program_signs_with_the_release_salt(tmp_path, program):
    """A login request from each program of the release reaches a gateway
    that checks signatures with the salt the release was built with."""
    sys.path.insert(0, str(REPO / "tests" / "gateway"))
    from fake_gateway import FakeGateway
    exe = tmp_path / program
    exe.write_bytes(tar_files(RELEASE)["package/bin/" + program])
    exe.chmod(0o755)
    home = tmp_path / "home"
    (home / "tmp").mkdir(parents=True)
    gw = FakeGateway(RELEASE_SALT).start()
    try:
        gw.script("/v1/auth/qrcode", body={"errcode": 0, "data": {"qrcode": "c-1", "qrcode_img": PNG_B64}})
        env = {"VELMO_CLI_GATEWAY_URL": gw.url, "CI": "1"}
        if program == "velmo-cli.exe":
            out, err, status = under_wine([str(REPO / "build-win" / "wine-launch.exe"), "auth", "login"], {
                **env, "VELMO_WINE_EXE": wine_path(exe), "VELMO_WINE_SET_USERPROFILE": wine_path(home),
                "VELMO_WINE_SET_TEMP": wine_path(home / "tmp"), "VELMO_WINE_SET_TMP": wine_path(home / "tmp")})
        else:
            runner = ["qemu-aarch64", "-L", str(REPO / "sysroot" / "bullseye-arm64")] if "aarch64" in program else []
            r = subprocess.run([*runner, str(exe), "auth", "login"], capture_output=True, text=True, timeout=60,
                               env={"PATH": "/usr/bin:/bin", "HOME": str(home), "TMPDIR": str(home / "tmp"), **env})
            out, err, status = r.stdout, r.stderr, r.returncode
    finally:
        gw.stop()
    assert (err, status) == ("", 0)
    assert json.loads(out)["qrcode"] == "c-1"
    assert [(r.path, r.ok) for r in gw.requests] == [("/v1/auth/qrcode", True)]


def test_released_macos_programs_are_as_a_mac_needs_them(tmp_path):
    """No Mac runs them here: each is checked from its bytes (format, CPU,
    minimum version, libraries, code signature) and holds the release salt."""
    args = []
    for arch in ("arm64", "x86_64"):
        (tmp_path / arch).write_bytes(tar_files(RELEASE)[f"package/bin/velmo-cli.exe-Darwin-{arch}"])
        args.append(f"{arch}={tmp_path / arch}")
    subprocess.run([str(REPO / "scripts" / "check-macos-program.py"), RELEASE_SALT, *args], check=True,
                   capture_output=True, text=True)


NO_SALT = ("release.sh: VELMO_SIGNING_SALT is not set; a release is built with the real gateway's signing salt, "
           "taken from the environment\n")


@pytest.mark.parametrize("argv, env, message, status", [
    (["release.sh"], {}, NO_SALT, 1),
    (["release.sh"], {"VELMO_SIGNING_SALT": ""}, NO_SALT, 1),
    (["release.sh"], {"VELMO_SIGNING_SALT": "VelmoDevSalt00000000000000"},
     "release.sh: VELMO_SIGNING_SALT is the development salt, which never ships\n", 1),
    (["release.sh"], {"VELMO_SIGNING_SALT": "Velmo-Salt-000000000000000"},
     "release.sh: VELMO_SIGNING_SALT must be 26 ASCII letters and digits\n", 1),
    (["package.sh", "--linux-arm64", "{tmp}"], {},
     "package.sh: {tmp}/velmo-cli is missing; build it first, or leave it out with --without linux-arm64\n", 1),
    (["package.sh", "--without", "windows"], {}, "package.sh: only linux-arm64 can be left out, not windows\n", 2),
])
def test_release_and_packer_refuse(tmp_path, argv, env, message, status):
    """Before anything is built or packed; the release salt comes from the
    environment alone."""
    argv = [a.format(tmp=tmp_path) for a in argv]
    r = subprocess.run([str(REPO / "scripts" / argv[0]), *argv[1:]], capture_output=True, text=True, timeout=60,
                       env={"PATH": os.environ["PATH"], "HOME": str(tmp_path), **env}, cwd=tmp_path)
    assert (r.stdout, r.stderr, r.returncode) == ("", message.format(tmp=tmp_path), status)


def test_release_names_the_programs_it_lacks(tmp_path):
    """Checked before anything is built: every missing one by name."""
    lacking = ("qemu-aarch64", "npm")
    folder = tmp_path / "bin"
    folder.mkdir()
    for d in os.environ["PATH"].split(os.pathsep):
        for entry in os.scandir(d) if os.path.isdir(d) else ():
            target = folder / entry.name
            if entry.name not in lacking and not target.exists() and os.access(entry.path, os.X_OK):
                target.symlink_to(entry.path)
    env = {"PATH": str(folder), "HOME": str(tmp_path), "VELMO_SIGNING_SALT": "ReleaseTest0123456789abcde"}
    r = subprocess.run([str(REPO / "scripts" / "release.sh")], capture_output=True, text=True, timeout=60, cwd=tmp_path,
                       env=env)
    assert (r.stdout, r.stderr, r.returncode) == (
        "", "release.sh: missing qemu-aarch64 npm: scripts/setup-deps.sh installs them\n", 1)


def test_packer_leaves_the_arm64_program_out_by_name(tmp_path):
    r = subprocess.run([str(REPO / "scripts" / "package.sh"), "--linux", str(EXE.parent),
                        "--windows", str(REPO / "build-win"), "--without", "linux-arm64", "--out", str(tmp_path)],
                       capture_output=True, text=True, timeout=120, check=True)
    files = tar_files(r.stdout.strip())
    assert "package/bin/velmo-cli.exe-Linux-x86_64" in files and "package/bin/velmo-cli.exe-Linux-aarch64" not in files
    # The macOS arm64 program stays.
    assert json.loads(files["package/package.json"])["cpu"] == ["x64", "arm64"]
