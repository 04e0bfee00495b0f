"""A gateway whose name has an IPv6 and an IPv4 address, the first of them
black-holed (every packet to it dropped, as on a broken route): the program
falls back to the other address instead of waiting out the request's
limit. Each case runs in a network namespace of its own, where the name
resolves through the namespace's hosts file and gai.conf says which family
comes first."""

import subprocess

import pytest

import netns
from conftest import EXE, IN_OTHER_ROOT, RUNNER, Run, native_env
from gateway_fixtures import _TestGateway, _finish

SEARCH = "/v1/music/search"
ANSWER = '{"errcode":0,"data":{"songs":[]}}'
SECRET = "s3cret"

HOSTS = "::1 gw.test\n127.0.0.1 gw.test\n"
# glibc's default prefers the IPv6 loopback; this puts IPv4 first.
IPV4_FIRST = "precedence ::ffff:0:0/96 100\n"


def run_in(ns, cli, *args, env=None):
    full = native_env({**cli.env, **(env or {})})
    p = subprocess.run([*ns.prefix, *RUNNER, EXE, *args], env=full, cwd=str(cli.home), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=120)
    return Run(p.stdout.decode(), p.stderr.decode(), p.returncode)


@pytest.mark.posix_only("network namespaces are Linux's")
@pytest.mark.skipif(IN_OTHER_ROOT, reason="inside the Debian 11 root the name resolves through that root's /etc")
@pytest.mark.parametrize("first, gai", [
    ("::1", ""),
    ("127.0.0.1", IPV4_FIRST),
], ids=["ipv6-first", "ipv4-first"])
def test_a_black_holed_first_address_falls_back_to_the_next(cli, gateway_salt, first, gai):
    assert cli("auth", "set-secret", SECRET).status == 0
    etc = {"hosts": HOSTS, "gai.conf": gai}
    with netns.namespace(etc=etc) as ns:
        with ns.entered():
            # Both families on one socket.
            gw = _TestGateway(gateway_salt, host="::")
        gw.start()
        try:
            gw.script(SEARCH, body=ANSWER)
            url = f"http://gw.test:{gw.port}"
            # The resolver's order, as the program sees it.
            order = subprocess.run([*ns.prefix, "getent", "ahosts", "gw.test"], capture_output=True,
                                   text=True).stdout.split()
            assert order[:1] == [first], f"the namespace resolves gw.test as {order}"
            subprocess.run([*ns.prefix, "nft", f"add rule inet velmo out {'ip6' if ':' in first else 'ip'} "
                            f"daddr {first} tcp dport {gw.port} drop"], check=True)
            r = run_in(ns, cli, "music", "search", "x", env={"VELMO_CLI_GATEWAY_URL": url})
            assert (r.out, r.err, r.status) == (ANSWER + "\n", "", 0)
            assert len(gw.requests) == 1
        finally:
            _finish(gw)
