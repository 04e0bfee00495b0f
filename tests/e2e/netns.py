"""Network namespaces for tests of unreachable peers: each is made for one
test, named after this process and a counter so that two copies of the
suite never meet, and removed afterwards with its nftables rules and its
/etc/netns folder (which `ip netns exec` mounts over /etc: a hosts file and
gai.conf of the namespace's own). Making one needs root; tests skip
otherwise, and CI runs as root."""

import contextlib
import itertools
import os
import shutil
import subprocess
from pathlib import Path

import pytest

_counter = itertools.count()


def need_root():
    if os.geteuid() != 0 or shutil.which("ip") is None or shutil.which("nft") is None:
        pytest.skip("network namespaces need root, ip and nft")


def _ip(*args):
    subprocess.run(["ip", *args], check=True, capture_output=True)


@contextlib.contextmanager
def namespace(addresses=(), dropped=(), etc=None):
    """A namespace whose loopback carries the given extra addresses
    ("10.0.0.1/32", "fd00::1/128"), in which every TCP packet to each of
    dropped (an address, or "address:port") is dropped without an answer,
    and whose /etc holds the given files ({"hosts": text}). Yields the
    command prefix that runs a program inside it."""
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
        yield ["ip", "netns", "exec", name]
    finally:
        subprocess.run(["ip", "netns", "del", name], capture_output=True)
        shutil.rmtree(etc_dir, ignore_errors=True)
