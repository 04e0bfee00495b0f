"""The gateway through real proxies, squid and tinyproxy: a working tunnel
with and without Basic credentials, and each refusal as these proxies really
send it, a status line with a page after it."""

import time
from contextlib import ExitStack

import pytest

from conftest import WINE
from real_proxies import Squid, Tinyproxy

ANSWER = '{"errcode":0,"errmsg":"","data":{"songs":[1,2,3]}}'
SEARCH = "/v1/music/search"
# basic_ncsa_auth takes a colon in the password; tinyproxy's configuration
# does not.
SQUID_USER = ("u", "pa55:w0rd", "u:pa55%3aw0rd")
TINYPROXY_USER = ("u", "pa55w0rd", "u:pa55w0rd")

PROXIES = {
    # CONNECT to any port; a name of its own is refused by rule (403), and a
    # server that refuses the connection gives 503.
    "squid": lambda: Squid(["acl blocked dstdomain blocked.example", "http_access deny blocked",
                            "http_access allow all"], name="open"),
    "squid-auth": lambda: Squid(["auth_param basic program /usr/lib/squid/basic_ncsa_auth PASSWORDS",
                                 "auth_param basic realm velmo", "acl users proxy_auth REQUIRED",
                                 "http_access allow users", "http_access deny all"],
                                name="auth", users={SQUID_USER[0]: SQUID_USER[1]}),
    "tinyproxy": lambda: Tinyproxy([], name="open"),
    "tinyproxy-auth": lambda: Tinyproxy(["BasicAuth %s %s" % TINYPROXY_USER[:2]], name="auth"),
    # Tunnels only to port 443: the gateway's port gets 403.
    "tinyproxy-443": lambda: Tinyproxy(["ConnectPort 443"], name="ports"),
    # Through a parent proxy that is not there: 502.
    "tinyproxy-dead-parent": lambda: Tinyproxy(["Upstream http 127.0.0.1:9"], name="parent"),
}


@pytest.fixture(scope="module")
def real_proxy():
    """Starts each proxy the module's tests ask for once, by its PROXIES name."""
    started = {}
    with ExitStack() as stack:
        def get(name):
            if name not in started:
                started[name] = stack.enter_context(PROXIES[name]())
            return started[name]
        yield get


@pytest.fixture
def logged_in(cli):
    assert cli("auth", "set-secret", "s3cret").status == 0
    return cli


def search(cli, url, proxy_url, env):
    return cli("--proxy", proxy_url, "music", "search", "x", env={**env, "VELMO_CLI_GATEWAY_URL": url})


def with_user(url, userinfo):
    return url.replace("http://", "http://%s@" % userinfo) if userinfo else url


def logged_tunnel(proxy, target):
    """Whether the proxy's log shows the tunnel; squid writes the line when
    the tunnel closes, a moment after the program ends."""
    for _ in range(100):
        if "CONNECT " + target in proxy.log():
            return True
        time.sleep(0.05)
    return False


no_challenge_under_wine = pytest.mark.skipif(
    WINE, reason="wine's WinHTTP goes on with TLS over a tunnel the proxy refused, so it never answers "
    "the proxy's challenge")


# Only HTTPS gateways: WinHTTP tunnels through a proxy only to them.
@pytest.mark.parametrize("name, userinfo", [
    ("squid", None),
    pytest.param("squid-auth", SQUID_USER[2], marks=no_challenge_under_wine),
    ("tinyproxy", None),
    pytest.param("tinyproxy-auth", TINYPROXY_USER[2], marks=no_challenge_under_wine),
])
def test_a_real_proxy_tunnels_to_the_gateway(logged_in, tls_gateway, trusted_ca, real_proxy, name, userinfo):
    proxy = real_proxy(name)
    tls_gateway.script(SEARCH, body=ANSWER)
    r = search(logged_in, tls_gateway.url, with_user(proxy.url, userinfo), tls_gateway.env)
    assert (r.out, r.err, r.status) == (ANSWER + "\n", "", 0)
    assert logged_tunnel(proxy, "localhost:%d" % tls_gateway.port), proxy.log()


# GATEWAY stands for the test gateway's URL; the others are never reached.
@pytest.mark.skipif(WINE, reason="wine's WinHTTP goes on with TLS over a tunnel the proxy refused")
@pytest.mark.parametrize("name, gateway_url, userinfo, status", [
    ("squid", "https://blocked.example", None, 403),
    ("squid-auth", "GATEWAY", None, 407),
    ("squid-auth", "GATEWAY", "u:wrong", 407),
    ("squid", "https://127.0.0.1:9", None, 503),
    ("tinyproxy-443", "GATEWAY", None, 403),
    ("tinyproxy-auth", "GATEWAY", None, 407),
    # tinyproxy's own answer to credentials it does not know.
    ("tinyproxy-auth", "GATEWAY", "u:wrong", 401),
    ("tinyproxy-dead-parent", "GATEWAY", None, 502),
])
def test_a_real_proxy_refusal_is_told_by_its_status(logged_in, tls_gateway, trusted_ca, real_proxy, name,
                                                    gateway_url, userinfo, status):
    proxy = real_proxy(name)
    url = tls_gateway.url if gateway_url == "GATEWAY" else gateway_url
    r = search(logged_in, url, with_user(proxy.url, userinfo), tls_gateway.env)
    assert (r.out, r.err, r.status) == (
        "", 'network error: Post "%s%s": proxyconnect: the proxy refused the tunnel with status %d\n'
        % (url, SEARCH, status), 1)
    assert tls_gateway.requests == []
