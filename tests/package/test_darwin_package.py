"""The package on a Mac, with no Mac at hand: the packer's tarball made from
stand-in builds (scripts that say which program they are), then install.js
under a faked darwin platform on each CPU, and the command's shell script
under a faked `uname`, through the links the package managers make. The
macOS programs themselves are checked from their bytes by
scripts/check-macos-program.py."""

import json
import os
import struct
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
VERSION = "9.8.7"
BUILDS = {"linux": "Linux-x86_64", "linux-arm64": "Linux-aarch64", "macos-arm64": "Darwin-arm64",
          "macos-x86_64": "Darwin-x86_64"}


def run_install_script(folder, platform, arch):
    """install.js in the package folder, under a faked platform and CPU."""
    fake = (f"Object.defineProperty(process, 'platform', {{ value: '{platform}' }});"
            f"Object.defineProperty(process, 'arch', {{ value: '{arch}' }});"
            "require('./install.js')")
    r = subprocess.run(["node", "-e", fake], cwd=folder, capture_output=True, text=True, timeout=60)
    return r.stdout, r.stderr, r.returncode


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    """The unpacked package folder of a tarball packed from stand-ins."""
    root = tmp_path_factory.mktemp("darwin-package")
    args = []
    for build, name in {**BUILDS, "windows": None}.items():
        d = root / "builds" / build
        (d / "generated").mkdir(parents=True)
        (d / "generated" / "version.txt").write_text(VERSION + "\n")
        if name is None:
            # A Windows program's header: "MZ", the PE header's offset at
            # 0x3C, a DOS stub up to it.
            exe = bytearray(b"MZ" + b"\x90" * 0x3A + struct.pack("<I", 0x80) + b"\x0e" * 0x40 + b"PE\0\0" + bytes(64))
            (d / "velmo-cli.exe").write_bytes(exe)
        else:
            answer = VERSION if build == "linux" else "$0"
            (d / "velmo-cli").write_text(f'#!/bin/sh\necho "{name} {answer} $*"\n' if build != "linux" else
                                         f'#!/bin/sh\n[ "$1" = version ] && echo {VERSION} || echo "{name} $0 $*"\n')
            (d / "velmo-cli").chmod(0o755)
        args += [f"--{build}", str(d)]
    r = subprocess.run([str(REPO / "scripts" / "package.sh"), *args, "--out", str(root / "dist")],
                       capture_output=True, text=True, timeout=120, check=True)
    (root / "unpacked").mkdir()
    subprocess.run(["tar", "-xzf", r.stdout.strip(), "-C", str(root / "unpacked")], check=True)
    return root / "unpacked" / "package"


def test_package_names_darwin_and_holds_both_macos_programs(package):
    meta = json.loads((package / "package.json").read_text())
    assert (meta["os"], meta["cpu"]) == (["win32", "linux", "darwin"], ["x64", "arm64"])
    assert sorted(p.name for p in (package / "bin").iterdir()) == sorted(
        ["velmo-cli.exe", *("velmo-cli.exe-" + n for n in BUILDS.values())])


@pytest.mark.parametrize("platform, arch, program", [
    ("darwin", "arm64", "Darwin-arm64"),
    # An x64 Node on Apple silicon runs under Rosetta, as does the x86-64 program.
    ("darwin", "x64", "Darwin-x86_64"),
    ("linux", "x64", "Linux-x86_64"),
    ("linux", "arm64", "Linux-aarch64"),
])
def test_install_script_puts_the_systems_program_in_place(tmp_path, package, platform, arch, program):
    copy = tmp_path / "package"
    subprocess.run(["cp", "-a", str(package), str(copy)], check=True)
    assert run_install_script(copy, platform, arch) == ("", "", 0)
    assert os.path.samefile(copy / "bin" / "velmo-cli.exe", copy / "bin" / f"velmo-cli.exe-{program}")


@pytest.mark.parametrize("platform, arch, message", [
    ("darwin", "ia32", "velmo-cli: no program for darwin-ia32\n"),
    ("freebsd", "x64", "velmo-cli: no program for freebsd-x64\n"),
])
def test_install_script_refuses_a_system_without_a_program(tmp_path, package, platform, arch, message):
    assert run_install_script(package, platform, arch) == ("", message, 1)


@pytest.mark.parametrize("shell", ["sh", "bash", "zsh"])
@pytest.mark.parametrize("system, machine, program", [
    ("Darwin", "arm64", "Darwin-arm64"),
    ("Darwin", "x86_64", "Darwin-x86_64"),
    ("Linux", "aarch64", "Linux-aarch64"),
])
def test_command_starts_the_systems_program_without_the_install_script(tmp_path, package, shell, system, machine,
                                                                       program):
    """Through npm's relative link, and yarn's link to that link, under a
    `uname` that answers as the system would; arguments pass unchanged."""
    fake = tmp_path / "fake"
    fake.mkdir()
    (fake / "uname").write_text(f'#!/bin/sh\n[ "$1" = -m ] && echo {machine} || echo {system}\n')
    (fake / "uname").chmod(0o755)
    npm_bin, yarn_bin = tmp_path / "prefix" / "bin", tmp_path / "yarn" / "bin"
    npm_bin.mkdir(parents=True)
    yarn_bin.mkdir(parents=True)
    (npm_bin / "velmo-cli").symlink_to(os.path.relpath(package / "bin" / "velmo-cli.exe", npm_bin))
    (yarn_bin / "velmo-cli").symlink_to(os.path.relpath(npm_bin / "velmo-cli", yarn_bin))
    for link in (npm_bin, yarn_bin):
        env = {"PATH": f"{link}:{fake}:/usr/bin:/bin"}
        r = subprocess.run([shell, "-c", 'velmo-cli "$@"', shell, "a b", "c"], env=env, capture_output=True,
                           text=True, timeout=60)
        started = os.path.realpath(r.stdout.split(" ")[1]) if r.stdout else ""
        assert (r.stdout.split(" ")[0], started, r.stdout.split(" ", 2)[2:], r.stderr, r.returncode) == (
            program, str((package / "bin" / f"velmo-cli.exe-{program}").resolve()), ["a b c\n"], "", 0)
