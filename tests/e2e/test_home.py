"""Where the state lives when the profile variable does not say: the
account's own home folder as the system records it, or a clear failure;
never the folder the run started in, which an agent may not trust."""

import glob
import os
import subprocess

import pytest

import needs
from conftest import EXE, IN_OTHER_ROOT, RUNNER, WINE, native_env, wine_env

SET_SECRET = ("auth", "set-secret", "s3cret")
SAVED = '{"status": "ok", "message": "secret saved"}\n'


def with_user_database(cli, tmp_path, passwd, *args, env):
    """Runs the program with /etc/passwd replaced, in a mount namespace of
    its own, so that the account's record is the test's."""
    needs.root("a user database of the test's own is mounted over the machine's")
    needs.program("unshare")
    needs.program("mount")
    database, sources = tmp_path / "passwd", tmp_path / "nsswitch.conf"
    database.write_text(passwd)
    # The file alone answers: no other source (systemd's stands in for
    # root) may give the account a home the test did not.
    sources.write_text("passwd: files\n")
    full_env = native_env({**cli.env, **env})
    command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
               'mount --bind "$0" /etc/passwd && mount --bind "$1" /etc/nsswitch.conf && shift && exec "$@"',
               str(database), str(sources), *RUNNER, EXE, *args]
    return subprocess.run(command, env=full_env, cwd=str(cli.home), stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=60)


def config(folder):
    return folder / ".config" / "velmo-cli"


POSIX_DATABASE = "the user database is how POSIX systems record an account's home"
OTHER_ROOT = "the Debian 11 root reads a user database of its own"


@pytest.mark.posix_only(POSIX_DATABASE)
@pytest.mark.skipif(IN_OTHER_ROOT, reason=OTHER_ROOT)
@pytest.mark.parametrize("home", [None, "", "relative/home"], ids=["unset", "empty", "relative"])
def test_without_an_absolute_HOME_the_user_database_gives_the_home(cli, tmp_path, home):
    recorded = tmp_path / "recorded-home"
    recorded.mkdir()
    passwd = "root:x:0:0:root:%s:/bin/sh\n" % recorded
    r = with_user_database(cli, tmp_path, passwd, *SET_SECRET, env={"HOME": home})
    assert (r.stdout, r.stderr, r.returncode) == (SAVED, "", 0)
    assert (config(recorded) / "auth.json").is_file()
    # The folder the run started in (the test's home) got nothing.
    assert not (cli.home / ".config").exists() and not (cli.home / "relative").exists()


@pytest.mark.posix_only(POSIX_DATABASE)
@pytest.mark.skipif(IN_OTHER_ROOT, reason=OTHER_ROOT)
def test_without_any_home_every_state_use_fails_and_says_why(cli, tmp_path):
    passwd = "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"  # no entry for root
    why = "no home folder: $HOME is not set, and the user database has no entry for user 0"
    for args, out, err in [
        (SET_SECRET, "", "failed to write auth file: " + why),
        (("music", "recent"), "", "not logged in: " + why),
        (("install", "--all"), "", "Failed to get home directory: " + why),
        (("auth", "status"), '{"logged_in": false}\n', ""),
    ]:
        r = with_user_database(cli, tmp_path, passwd, *args, env={"HOME": None})
        assert (r.stdout, r.stderr, r.returncode) == (out, err + "\n" if err else "", 1 if err else 0), args
    assert os.listdir(cli.home) == ["tmp"]


@pytest.mark.windows_only("the profile folder the system keeps for the account")
@pytest.mark.parametrize("profile", [None, "relative"], ids=["unset", "relative"])
def test_without_an_absolute_USERPROFILE_the_systems_profile_folder_holds_the_state(cli, profile):
    env = {"HOME": None, "USERPROFILE": profile}
    r = cli(*SET_SECRET, env=env)
    try:
        assert (r.out, r.err, r.status) == (SAVED, "", 0)
        if WINE:
            # wine keeps the account's profile folder inside its prefix.
            found = glob.glob(os.path.join(wine_env()["WINEPREFIX"], "drive_c", "users", "*", ".config",
                                           "velmo-cli", "auth.json"))
            assert len(found) == 1, found
        assert not (cli.home / ".config").exists() and not (cli.home / "relative").exists()
    finally:
        cli("auth", "logout", env=env)  # the login is the account's own, not the test's
