"""squid and tinyproxy, Debian's own, started on loopback for one test
module: each with a configuration of its own in a folder of its own under
the temp folder (no system configuration, PID file or log elsewhere), on a
free port, and stopped at the end.

    with Squid(["http_access allow all"]) as proxy:
        proxy.url; proxy.log()
"""

import glob
import os
import shutil
import socket
import subprocess
import tempfile
import time


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class _Proxy:
    program = None

    def __init__(self, rules, name):
        self.rules = rules
        # Folder, port and service name carry the pid, so that two copies of
        # the suite on one machine never meet.
        self.folder = tempfile.mkdtemp(prefix="velmo-%s-%d-%s-" % (self.program, os.getpid(), name))
        os.chmod(self.folder, 0o755)
        self.name = name
        self.port = None
        self._process = None

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.port

    def path(self, name):
        return os.path.join(self.folder, name)

    def log(self):
        try:
            with open(self.path("access.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def write(self, name, text, mode=0o644):
        with open(self.path(name), "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(self.path(name), mode)
        return self.path(name)

    def __enter__(self):
        if shutil.which(self.program) is None:
            raise RuntimeError("%s is not installed: run scripts/setup-deps.sh" % self.program)
        for _ in range(5):
            self.port = _free_port()
            command = self.command(self.write("proxy.conf", self.config()))
            with open(self.path("stderr"), "wb") as err:
                self._process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=err, stderr=err)
            if self._wait_until_listening():
                return self
            self._stop()
        with open(self.path("stderr"), encoding="utf-8", errors="replace") as f:
            why = f.read()
        self.__exit__()
        raise RuntimeError("%s did not start:\n%s" % (self.program, why))

    def __exit__(self, *exc):
        self._stop()
        shutil.rmtree(self.folder, ignore_errors=True)
        self.remove_leftovers()

    def remove_leftovers(self):
        pass

    def _wait_until_listening(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self._process.poll() is not None:
                return False  # the port was taken after all, or the configuration is wrong
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def _stop(self):
        if self._process is None:
            return
        self._process.terminate()
        try:
            self._process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        self._process = None


class Squid(_Proxy):
    """rules: squid's access lines (acl, http_access, auth_param); the
    password file for basic_ncsa_auth is at .passwords when users are given."""
    program = "squid"

    def __init__(self, rules, name="squid", users=None):
        super().__init__(rules, name)
        # Started by root, squid serves as its own user (Debian's "proxy"),
        # which must write its logs in the folder.
        if os.getuid() == 0:
            import pwd
            user = pwd.getpwnam("proxy")
            os.chown(self.folder, user.pw_uid, user.pw_gid)
        self.passwords = None
        if users:
            lines = []
            for user, password in users.items():
                hashed = subprocess.run(["openssl", "passwd", "-apr1", password], check=True,
                                        capture_output=True, text=True).stdout.strip()
                lines.append("%s:%s\n" % (user, hashed))
            self.passwords = self.write("passwords", "".join(lines))

    def config(self):
        return "\n".join([
            "http_port 127.0.0.1:%d" % self.port,
            "pid_filename none",
            "cache_log %s" % self.path("cache.log"),
            "access_log stdio:%s" % self.path("access.log"),
            "cache_store_log none",
            "coredump_dir %s" % self.folder,
            "shutdown_lifetime 0 seconds",
            # Nothing is kept: the tunnels are all these tests ask of it.
            "cache deny all",
            *[r.replace("PASSWORDS", self.passwords or "") for r in self.rules],
        ]) + "\n"

    @property
    def service(self):
        return "velmo%d%s" % (os.getpid(), self.name)

    def remove_leftovers(self):
        # squid names its shared memory after the service; one that failed to
        # start leaves it behind.
        for name in glob.glob("/dev/shm/%s-*" % self.service):
            os.unlink(name)

    def command(self, conf):
        # -N: in the foreground, one process; -n: a service name of its own for
        # its shared memory.
        return ["squid", "-N", "-n", self.service, "-f", conf]


class Tinyproxy(_Proxy):
    """rules: tinyproxy's own lines (BasicAuth, ConnectPort, Upstream)."""
    program = "tinyproxy"

    def __init__(self, rules, name="tinyproxy"):
        super().__init__(rules, name)

    def config(self):
        return "\n".join([
            "Port %d" % self.port,
            "Listen 127.0.0.1",
            "Timeout 60",
            "MaxClients 20",
            "LogFile \"%s\"" % self.path("access.log"),
            "LogLevel Connect",
            *self.rules,
        ]) + "\n"

    def command(self, conf):
        return ["tinyproxy", "-d", "-c", conf]
