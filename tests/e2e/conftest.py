"""Shared fixtures for the end-to-end suite: each test runs the real
executable as an agent would, in a temporary home folder, and compares exact
standard output, standard error and exit status."""

import os
import subprocess
from dataclasses import dataclass

import pytest

EXE = os.environ.get("VELMO_CLI_EXE", "")


@dataclass
class Run:
    out: str
    err: str
    status: int


class Cli:
    def __init__(self, home):
        self.home = home
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "TMPDIR": str(home / "tmp"),
            "LANG": "C.UTF-8",
            "CI": "true",
        }
        (home / "tmp").mkdir(exist_ok=True)

    def __call__(self, *args, env=None, timeout=60):
        full_env = dict(self.env)
        if env:
            full_env.update(env)
        full_env = {k: v for k, v in full_env.items() if v is not None}
        p = subprocess.run(
            [EXE, *args],
            env=full_env,
            cwd=str(self.home),
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=timeout,
        )
        return Run(p.stdout.decode("utf-8"), p.stderr.decode("utf-8"), p.returncode)


@pytest.fixture
def cli(tmp_path):
    if not EXE:
        pytest.fail("VELMO_CLI_EXE is not set")
    home = tmp_path / "home"
    home.mkdir()
    return Cli(home)


# The fake gateway's fixtures: gateway, tls_gateway, gateway_tls, connect_proxy.
from gateway_fixtures import connect_proxy, gateway, gateway_salt, gateway_tls, tls_gateway  # noqa: E402,F401
