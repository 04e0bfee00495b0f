"""What a test needs of the machine beyond the program under test. The
project's setup (scripts/setup-deps.sh, scripts/setup-npm-tools.sh) installs
every piece, so under CI (CI=true) a test that lacks one fails and names it;
elsewhere it is skipped with the same words, on a machine that has not run
the setup. Reasons of the platform under test (wine, the Debian 11 root,
qemu) are never given here: those are skips everywhere, each with its
reason."""

import importlib.util
import os
import shutil

import pytest

UNDER_CI = os.environ.get("CI", "").lower() not in ("", "0", "false", "no")


def missing(what, how="scripts/setup-deps.sh installs it"):
    message = f"{what} is missing: {how}"
    if UNDER_CI:
        pytest.fail(message, pytrace=False)
    pytest.skip(message)


def program(name):
    """The program's path on PATH."""
    path = shutil.which(name)
    if path is None:
        missing(name)
    return path


def module(name, package):
    """A Python module of Debian's package `package`."""
    if importlib.util.find_spec(name) is None:
        missing(f"the Python module {name} ({package})")


def root(why):
    if os.geteuid() != 0:
        missing("root", f"{why}; CI runs as root")
