"""The HTTP layer end to end: the forms an answer may take, answers cut short
or too large, certificate failures, IPv6, the proxy tunnel and the gateway
URL check. Both programs say the same after "network error:" and "failed to
read response:", except where WinHTTP cannot tell what the POSIX client
tells (REFUSED)."""

import os
import ssl
import subprocess
import tempfile

import pytest

from conftest import WINE
from gateway_fixtures import ConnectProxy, _TestGateway, _finish, make_tls
from real_proxies import _free_port

SECRET = "s3cret"
ANSWER = '{"errcode":0,"errmsg":"","data":{"songs":[1,2,3]}}'
SEARCH = "/v1/music/search"


def refused(cli):
    """A refused connection: WinHTTP reports it as it reports an unreachable
    host, so the Windows program cannot say which."""
    return "connect failed" if cli.windows else "connection refused"


@pytest.fixture
def logged_in(cli):
    assert cli("auth", "set-secret", SECRET).status == 0
    return cli


def search(cli, url, *extra, env=None):
    return cli(*extra, "music", "search", "x", env={"VELMO_CLI_GATEWAY_URL": url, **(env or {})})


@pytest.mark.parametrize("framing", ["length", "chunked", "close"])
def test_every_answer_form_is_read_whole(logged_in, gateway, framing):
    gateway.script(SEARCH, body=ANSWER, framing=framing)
    r = search(logged_in, gateway.url)
    assert (r.out, r.err, r.status) == (ANSWER + "\n", "", 0)


@pytest.mark.parametrize("framing, reason", [
    ("length", "the answer ended after 50 of 150 body bytes"),
    pytest.param("chunked", "the answer ended before its last chunk", marks=pytest.mark.skipif(
        WINE, reason="wine's WinHTTP ends a chunked body cut short as if it were whole")),
])
def test_a_short_body_is_a_read_failure(logged_in, gateway, framing, reason):
    gateway.script(SEARCH, body=ANSWER, framing=framing, truncate=True)
    r = search(logged_in, gateway.url)
    assert (r.out, r.err, r.status) == (
        "", 'failed to read response: Post "%s%s": %s\n' % (gateway.url, SEARCH, reason), 1)


# Over TLS only the close message tells a whole answer that the close ends
# from one cut short; a length or the last chunk tells it for the others,
# which the fake gateway ends without that message.
WINE_TAKES_THE_CLOSE = pytest.mark.skipif(
    WINE, reason="wine's WinHTTP takes the connection's end for the answer's end, without the TLS close message")


@pytest.mark.parametrize("framing, truncate, close_notify, reason", [
    ("close", False, True, None),
    pytest.param("close", False, False, "unexpected EOF: the connection ended without the TLS close message",
                 marks=WINE_TAKES_THE_CLOSE),
    pytest.param("close", True, False, "unexpected EOF: the connection ended without the TLS close message",
                 marks=WINE_TAKES_THE_CLOSE),
    ("length", False, False, None),
    ("length", True, False, "the answer ended after 50 of 150 body bytes"),
    pytest.param("chunked", True, False, "the answer ended before its last chunk", marks=pytest.mark.skipif(
        WINE, reason="wine's WinHTTP ends a chunked body cut short as if it were whole")),
])
def test_over_tls_an_answer_ended_by_the_close_needs_the_close_message(
        logged_in, tls_gateway, trusted_ca, framing, truncate, close_notify, reason):
    tls_gateway.script(SEARCH, body=ANSWER, framing=framing, truncate=truncate, close_notify=close_notify)
    r = search(logged_in, tls_gateway.url, env=tls_gateway.env)
    if reason is None:
        assert (r.out, r.err, r.status) == (ANSWER + "\n", "", 0)
    else:
        assert (r.out, r.err, r.status) == (
            "", 'failed to read response: Post "%s%s": %s\n' % (tls_gateway.url, SEARCH, reason), 1)


@pytest.mark.parametrize("framing", ["length", "chunked", "close"])
def test_a_body_past_the_cap_is_refused(logged_in, gateway, framing):
    gateway.script(SEARCH, body_size=(16 << 20) + 1, framing=framing)
    r = search(logged_in, gateway.url)
    assert (r.out, r.err, r.status) == (
        "", 'failed to read response: Post "%s%s": the answer is too large: its body is longer than 16 MiB\n'
        % (gateway.url, SEARCH), 1)


def test_the_body_of_a_failed_answer_is_not_downloaded(logged_in, gateway):
    # Four times the cap: reading it would fail as too large.
    gateway.script(SEARCH, status=500, body_size=64 << 20)
    r = search(logged_in, gateway.url)
    assert (r.out, r.err, r.status) == ("", "HTTP error: 500\n", 1)


@pytest.mark.parametrize("status", [301, 302, 303, 307, 308])
def test_a_redirect_is_not_followed(logged_in, gateway, status):
    gateway.script(SEARCH, status=status, headers={"Location": gateway.url + "/v1/music/recent"})
    r = search(logged_in, gateway.url)
    assert (r.out, r.err, r.status) == ("", f"HTTP error: {status}\n", 1)
    assert [q.path for q in gateway.requests] == [SEARCH]


@pytest.fixture(scope="module")
def bad_certificates(tmp_path_factory):
    """Servers whose certificates fail, each with the CA the client trusts."""
    base = tmp_path_factory.mktemp("bad-certs")
    expired = make_tls(str(base / "expired"), expired=True)
    wrong_host = make_tls(str(base / "wrong-host"), hosts=("other.example",))
    trusted = make_tls(str(base / "trusted"))
    unknown = make_tls(str(base / "unknown"))
    return {
        "expired": (expired, expired.ca),
        "wrong host": (wrong_host, wrong_host.ca),
        "unknown CA": (unknown, trusted.ca),
    }


# The Windows program trusts the system's store, which knows none of these
# CAs: only the unknown CA's refusal is the same there.
@pytest.mark.parametrize("case, reason", [
    pytest.param("expired", "certificate has expired",
                 marks=pytest.mark.posix_only("a test CA the Windows store does not know")),
    pytest.param("wrong host", "hostname mismatch",
                 marks=pytest.mark.posix_only("a test CA the Windows store does not know")),
    pytest.param("unknown CA", "unable to get local issuer certificate", marks=pytest.mark.skipif(
        WINE, reason="wine's WinHTTP reports a refused certificate as a failed handshake, without the reason")),
])
def test_certificate_failures_name_the_reason(logged_in, gateway_salt, bad_certificates, case, reason):
    tls, trusted = bad_certificates[case]
    gw = _TestGateway(gateway_salt, tls=tls).start()
    try:
        r = search(logged_in, gw.url, env={"SSL_CERT_FILE": trusted})
    finally:
        _finish(gw)
    assert (r.out, r.err, r.status) == (
        "", 'network error: Post "%s%s": TLS handshake with localhost: certificate verify failed: %s\n'
        % (gw.url, SEARCH, reason), 1)
    assert gw.requests == []


@pytest.mark.posix_only("a test CA the Windows store does not know")
def test_trust_from_a_list_of_folders_or_a_named_bundle(logged_in, tls_gateway, hashed_ca_folder, tmp_path):
    folder = hashed_ca_folder
    tls_gateway.script(SEARCH, body=ANSWER)
    r = search(logged_in, tls_gateway.url, env={"SSL_CERT_DIR": "%s:%s" % (tmp_path / "missing", folder)})
    assert (r.out, r.err, r.status) == (ANSWER + "\n", "", 0)
    # A named bundle is the whole trust: the folders are not consulted.
    missing = tmp_path / "missing.pem"
    r = search(logged_in, tls_gateway.url, env={"SSL_CERT_DIR": str(folder), "SSL_CERT_FILE": str(missing)})
    assert (r.out, r.err, r.status) == (
        "", 'network error: Post "%s%s": TLS handshake with localhost: cannot load the certificates in '
        'SSL_CERT_FILE (%s): no such file or directory\n' % (tls_gateway.url, SEARCH, missing), 1)


def _tls12(ciphers, group=None, dh_params=False):
    def setup(ctx):
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2
        ctx.set_ciphers(ciphers)
        if group:
            ctx.set_ecdh_curve(group)
        if dh_params:
            with tempfile.TemporaryDirectory() as folder:
                ctx.load_dh_params(_ffdhe2048(folder))
    return setup


def _tls13(group):
    def setup(ctx):
        ctx.minimum_version = ssl.TLSVersion.TLSv1_3
        ctx.set_ecdh_curve(group)
    return setup


def _ffdhe2048(folder):
    """A file in the folder with the RFC 7919 group that finite-field DHE
    servers use (a named group: nothing to generate)."""
    path = os.path.join(folder, "ffdhe2048.pem")
    subprocess.run(["openssl", "genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "group:ffdhe2048",
                    "-out", path], check=True, capture_output=True)
    return path


# The servers a gateway may really be: the kinds of certificate keys and CAs
# in use and the hashes CAs sign with, both protocol versions, each kind of
# key exchange and group and each record protection the program offers, and
# a key share the server asks for again.
@pytest.mark.posix_only("a test CA the Windows store does not know")
@pytest.mark.parametrize("ca_key, key, digest, setup", [
    ("ec256", "ec256", "SHA256", None),                              # TLS 1.3 with X25519, the server's first
    ("rsa2048", "rsa2048", "SHA256", None),                          # TLS 1.3 with RSA-PSS signatures
    ("ec384", "ec256", "SHA384", None),
    ("rsa2048", "ec384", "SHA512", None),
    ("ec256", "ec521", "SHA256", None),
    ("ed25519", "ed25519", None, None),
    ("ed448", "ed448", None, None),
    ("ed448", "ec256", None, None),                                  # a chain signed with Ed448
    ("dsa2048", "ec256", "SHA256", None),                            # a chain signed with DSA
    ("sm2", "ec256", None, None),                                    # a chain signed with SM2 and SM3
    ("rsa2048", "ec384", "SHA256", _tls13("secp384r1")),             # a second key share asked for
    ("ec256", "ec256", "SHA256", _tls13("prime256v1")),
    ("ec256", "ec256", "SHA256", _tls13("secp521r1")),
    ("rsa2048", "rsa2048", "SHA256", _tls12("ECDHE-RSA-AES128-GCM-SHA256")),  # X25519, the server's first
    ("rsa2048", "rsa2048", "SHA256", _tls12("AES256-GCM-SHA384")),   # RSA key transport
    ("rsa2048", "rsa2048", "SHA256", _tls12("DHE-RSA-AES256-GCM-SHA384", dh_params=True)),
    ("rsa2048", "rsa2048", "SHA256", _tls12("ECDHE-RSA-AES256-SHA384", "prime256v1")),  # CBC records with HMAC
    ("ec256", "ec256", "SHA256", _tls12("ECDHE-ECDSA-AES128-SHA")),
    ("ec256", "ec256", "SHA384", _tls12("ECDHE-ECDSA-AES256-GCM-SHA384", "secp521r1")),
    ("ec384", "ec256", "SHA256", _tls12("ECDHE-ECDSA-CHACHA20-POLY1305", "secp384r1")),
], ids=["ec-tls13", "rsa-tls13", "ca-sha384", "ca-sha512", "ec521-key", "ed25519", "ed448", "ed448-ca", "dsa-ca",
        "sm2-ca", "hello-retry-p384", "hello-retry-p256", "hello-retry-p521", "tls12-ecdhe-rsa-gcm", "tls12-rsa-kx",
        "tls12-dhe-rsa", "tls12-cbc-sha384", "tls12-ecdsa-cbc-sha1", "tls12-ecdsa-p521", "tls12-chacha"])
def test_the_servers_a_gateway_may_be(logged_in, gateway_salt, tmp_path, ca_key, key, digest, setup):
    tls = make_tls(str(tmp_path / "tls"), ca_key=ca_key, key=key, digest=digest or "SHA256")
    gw = _TestGateway(gateway_salt, tls=tls, tls_setup=setup).start()
    gw.script(SEARCH, body=ANSWER)
    try:
        r = search(logged_in, gw.url, env={"SSL_CERT_FILE": tls.ca})
    finally:
        _finish(gw)
    assert (r.out, r.err, r.status) == (ANSWER + "\n", "", 0)


# Groups Python's servers cannot be limited to: OpenSSL's own test server
# with one group, in TLS 1.3. It sends each line back reversed, so a
# handshake that worked ends in an answer that is not HTTP.
@pytest.mark.posix_only("a test CA the Windows store does not know")
@pytest.mark.parametrize("group, offered", [
    ("X448", True),
    ("ffdhe3072", True),
    ("ffdhe8192", True),
    ("brainpoolP256r1", False),                                     # never in the client hello
])
def test_the_key_exchange_groups_offered(logged_in, tmp_path, group, offered):
    tls = make_tls(str(tmp_path / "tls"))
    port = _free_port()
    server = subprocess.Popen(["openssl", "s_server", "-accept", "127.0.0.1:%d" % port, "-cert", tls.cert,
                               "-key", tls.key, "-tls1_3", "-groups", group, "-rev", "-naccept", "1"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        while server.stdout.readline().strip() != "ACCEPT":  # listening from here on
            assert server.poll() is None, "openssl s_server did not start"
        url = "https://localhost:%d" % port
        r = search(logged_in, url, env={"SSL_CERT_FILE": tls.ca})
    finally:
        server.kill()
        server.wait()
    reason = ("the answer does not begin with an HTTP/1.x status line" if offered
              else "TLS handshake with localhost: sslv3 alert handshake failure")
    assert (r.out, r.err, r.status) == ("", 'network error: Post "%s%s": %s\n' % (url, SEARCH, reason), 1)


@pytest.mark.posix_only("a test CA the Windows store does not know")
def test_https_over_ipv6_loopback_checks_the_address(logged_in, gateway_salt, tmp_path):
    tls = make_tls(str(tmp_path / "v6"), hosts=("localhost", "::1"))
    gw = _TestGateway(gateway_salt, tls=tls, host="::1").start()
    gw.script(SEARCH, body=ANSWER)
    try:
        assert gw.url.startswith("https://[::1]:")
        r = search(logged_in, gw.url, env={"SSL_CERT_FILE": tls.ca})
        assert (r.out, r.err, r.status) == (ANSWER + "\n", "", 0)
        # "localhost" reaches the IPv6 loopback too, whatever the hosts file lists.
        r = search(logged_in, gw.url.replace("[::1]", "localhost"), env={"SSL_CERT_FILE": tls.ca})
        assert (r.out, r.err, r.status) == (ANSWER + "\n", "", 0)
        # A server on an address its certificate does not list.
        gw.stop()
        gw = _TestGateway(gateway_salt, tls=tls).start()
        url = gw.url.replace("localhost", "127.0.0.1")
        r = search(logged_in, url, env={"SSL_CERT_FILE": tls.ca})
        assert (r.out, r.err, r.status) == (
            "", 'network error: Post "%s%s": TLS handshake with 127.0.0.1: certificate verify failed: '
            'IP address mismatch\n' % (url, SEARCH), 1)
    finally:
        _finish(gw)


@pytest.mark.skipif(WINE, reason="wine's WinHTTP goes on with TLS over a tunnel the proxy refused, so it never "
                    "answers the proxy's challenge")
def test_https_through_an_authenticating_proxy(logged_in, tls_gateway, trusted_ca):
    proxy = ConnectProxy(credentials="u:pa55:w0rd").start()
    tls_gateway.script(SEARCH, body=ANSWER)
    try:
        # The password holds a colon and an escaped "@".
        proxy_url = proxy.url.replace("http://", "http://u:pa55%3aw0rd@")
        r = search(logged_in, tls_gateway.url, "--proxy", proxy_url, env=tls_gateway.env)
        assert (r.out, r.err, r.status) == (ANSWER + "\n", "", 0)
        assert [(t.method, t.authorization) for t in proxy.tunnels] == [("CONNECT", "Basic dTpwYTU1OncwcmQ=")]
    finally:
        proxy.stop()


# A proxy without a scheme is an HTTP proxy, as curl reads it.
@pytest.mark.parametrize("host", ["127.0.0.1", pytest.param("localhost", marks=pytest.mark.skipif(
    WINE, reason="under wine a proxy named localhost, which lists ::1 first, is never reached; the proxy here "
    "listens on 127.0.0.1 alone"))])
def test_a_proxy_given_as_host_and_port_carries_the_tunnel(logged_in, tls_gateway, trusted_ca, connect_proxy, host):
    tls_gateway.script(SEARCH, body=ANSWER)
    proxy = connect_proxy.url.replace("http://127.0.0.1", host)
    r = search(logged_in, tls_gateway.url, "--proxy", proxy, env=tls_gateway.env)
    assert (r.out, r.err, r.status) == (ANSWER + "\n", "", 0)
    assert [(t.method, t.target) for t in connect_proxy.tunnels] == [("CONNECT", "localhost:%d" % tls_gateway.port)]


# An HTTPS gateway: WinHTTP tunnels through a proxy only to HTTPS servers.
@pytest.mark.skipif(WINE, reason="wine's WinHTTP goes on with TLS over a tunnel the proxy refused")
@pytest.mark.parametrize("refuse, credentials", [(403, None), (None, "u:p")])
def test_a_proxy_that_refuses_the_tunnel(logged_in, tls_gateway, trusted_ca, refuse, credentials):
    proxy = ConnectProxy(refuse=refuse, credentials=credentials).start()
    try:
        r = search(logged_in, tls_gateway.url, "--proxy", proxy.url, env=tls_gateway.env)
    finally:
        proxy.stop()
    status = refuse or 407
    assert (r.out, r.err, r.status) == (
        "", 'network error: Post "%s%s": proxyconnect: the proxy refused the tunnel with status %d\n'
        % (tls_gateway.url, SEARCH, status), 1)
    assert tls_gateway.requests == []


@pytest.mark.posix_only("WinHTTP takes such bytes for the server's TLS and fails the handshake")
def test_bytes_after_the_tunnel_opens_are_the_proxys(logged_in, tls_gateway):
    proxy = ConnectProxy(early_data=b"HTTP/1.1 200 OK\r\n\r\n{}").start()
    try:
        r = search(logged_in, tls_gateway.url, "--proxy", proxy.url, env=tls_gateway.env)
    finally:
        proxy.stop()
    assert (r.out, r.err, r.status) == (
        "", 'network error: Post "%s%s": proxyconnect: the proxy sent data before the tunnel was used\n'
        % (tls_gateway.url, SEARCH), 1)


# Each proxy text either names a proxy the request goes through or fails;
# none sends the request past it to the gateway, which would answer.
@pytest.mark.parametrize("proxy, reason", [
    ("ftp://u:pa55w0rd@127.0.0.1:9", 'proxyconnect: unsupported proxy scheme "ftp"'),
    ("http://u:pa55w0rd@127.0.0.1:9", "proxyconnect: connect to 127.0.0.1:9: REFUSED"),
    ("http://u:pa55w0rd@127.0.0.1:99999", "proxyconnect: invalid proxy URL: the URL's port is out of range"),
    ("127.0.0.1:9", "proxyconnect: connect to 127.0.0.1:9: REFUSED"),      # host:port, as curl reads it
    ("u:pa55w0rd@127.0.0.1:9", "proxyconnect: connect to 127.0.0.1:9: REFUSED"),
    ("127.0.0.1:99999", "proxyconnect: invalid proxy URL: the URL's port is out of range"),
    ("[::1:3128", "proxyconnect: invalid proxy URL: the URL's IPv6 address has no closing bracket"),
    ("proxy host:3128", "proxyconnect: invalid proxy URL: the URL holds white space or a control character"),
])
def test_proxy_failures_never_show_its_credentials(logged_in, gateway, proxy, reason):
    reason = reason.replace("REFUSED", refused(logged_in))
    r = search(logged_in, gateway.url, "--proxy", proxy)
    assert (r.out, r.err, r.status) == ("", 'network error: Post "%s%s": %s\n' % (gateway.url, SEARCH, reason), 1)


@pytest.mark.parametrize("url, reason", [
    ("http://127.0.0.1:9", "connect to 127.0.0.1:9: REFUSED"),
    ("https://nosuch.invalid", "lookup nosuch.invalid: name not resolved"),
])
def test_plain_reasons_when_no_answer_comes(logged_in, url, reason):
    reason = reason.replace("REFUSED", refused(logged_in))
    r = search(logged_in, url)
    assert (r.out, r.err, r.status) == ("", 'network error: Post "%s%s": %s\n' % (url, SEARCH, reason), 1)


@pytest.mark.parametrize("url", ["https://a;b", "https://gateway.example:99999", "https://user@gateway.example",
                                 "https://256.1.1.1", "https://[::1"])
def test_the_gateway_url_check_is_as_strict_as_the_client(logged_in, url):
    r = search(logged_in, url)
    assert (r.out, r.err, r.status) == (
        "", 'failed to create request: gateway URL "%s" is not an http:// or https:// origin without a trailing '
        'slash\n' % url, 1)


@pytest.mark.posix_only("the dynamic loader's list of an ELF executable")
def test_the_executable_needs_only_the_c_library():
    # What ldd shows, asked of the loader the program runs with (also under
    # emulation or inside another root). Before glibc 2.34 threads lived in
    # libpthread, a part of the C library since.
    # Through a runner the request is for the program alone: qemu and
    # in_root.sh would otherwise pass it to their own dynamic programs.
    import re
    import subprocess
    from conftest import EXE, RUNNER
    trace = "LD_TRACE_LOADED_OBJECTS=1"
    env = {"PATH": "/usr/bin:/bin"}
    if RUNNER:
        env.update(QEMU_SET_ENV=trace, IN_ROOT_SET_ENV=trace)
    else:
        env["LD_TRACE_LOADED_OBJECTS"] = "1"
    out = subprocess.run([*RUNNER, EXE], env=env, check=True, capture_output=True, text=True).stdout
    libraries = sorted(re.split(r"\s", line.strip())[0] for line in out.splitlines() if line.strip())
    c_library = r"(linux-vdso\.so\.1|libc\.so\.6|libpthread\.so\.0|/lib(64)?/ld-linux-[\w-]+\.so\.[12])$"
    assert "libc.so.6" in libraries, out
    assert [l for l in libraries if not re.match(c_library, l)] == [], out
