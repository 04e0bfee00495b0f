"""Network namespaces for tests of unreachable peers: each is made for one
test, named after this process and a counter so that two copies of the
suite never meet, and removed afterwards with its nftables rules and its
/etc/netns folder (which `ip netns exec` mounts over /etc: a hosts file and
gai.conf of the namespace's own). Making one needs root, ip and nft; under
CI a test without them fails and names what is missing."""

import contextlib
import ctypes
import itertools
import os
import shutil
import subprocess
from pathlib import Path

import needs

_counter = itertools.count()


def need_root():
    needs.root("network namespaces need it")
    needs.program("ip")
    needs.program("nft")


_CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


def _setns(fd):
    if _libc.setns(fd, _CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "setns")


class Namespace:
    def __init__(self, name):
        self.name = name
        # The command prefix that runs a program inside it.
        self.prefix = ["ip", "netns", "exec", name]

    @contextlib.contextmanager
    def entered(self):
        """This thread inside the namespace for the block: sockets made
        there stay in it afterwards, so a server started in the block
        listens inside."""
        own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        target = os.open(f"/var/run/netns/{self.name}", os.O_RDONLY)
        try:
            _setns(target)
            try:
                yield
            finally:
                _setns(own)
        finally:
            os.close(own)
            os.close(target)


def _ip(*args):
    subprocess.run(["ip", *args], check=True, capture_output=True)


@contextlib.contextmanager
def namespace(addresses=(), dropped=(), etc=None):
    """A namespace whose loopback carries the given extra addresses
    ("10.0.0.1/32", "fd00::1/128"), in which every TCP packet to each of
    dropped (an address, or "address:port") is dropped without an answer,
    and whose /etc holds the given files ({"hosts": text}). Yields a
    Namespace."""
    need_root()
    name = f"velmo{os.getpid()}n{next(_counter)}"
    etc_dir = Path("/etc/netns") / name
    _ip("netns", "add", name)
    try:
        if etc:
            etc_dir.mkdir(parents=True)
            for file, text in etc.items():
                (etc_dir / file).write_text(text)
        _ip("-n", name, "link", "set", "lo", "up")
        for a in addresses:
            _ip("-n", name, "addr", "add", a, "dev", "lo", *(["nodad"] if ":" in a else []))
        rules = ["add table inet velmo", "add chain inet velmo out { type filter hook output priority 0 ; }"]
        for host, port in dropped:
            family = "ip6" if ":" in host else "ip"
            rules.append(f"add rule inet velmo out {family} daddr {host} tcp"
                         + (f" dport {port}" if port else "") + " drop")
        subprocess.run(["ip", "netns", "exec", name, "nft", "-f", "-"], input="\n".join(rules) + "\n",
                       text=True, check=True, capture_output=True)
        yield Namespace(name)
    finally:
        subprocess.run(["ip", "netns", "del", name], capture_output=True)
        shutil.rmtree(etc_dir, ignore_errors=True)
