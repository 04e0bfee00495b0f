"""The fake gateway itself: it must accept exactly what a correct client
sends and reject the rest loudly, or the client's tests prove nothing."""

import http.client
import json
import ssl

import pytest

from gateway_fixtures import fake_gateway

HEADERS = {"Content-Type": "application/json", "X-Rpc-Read-Timeout": "60000ms"}


def post(gw, target, body, headers=HEADERS, context=None, proxy=None):
    host, port = "127.0.0.1", gw.port
    if gw.tls is not None:
        if proxy:
            conn = http.client.HTTPSConnection(proxy[0], proxy[1], context=context, timeout=10)
            conn.set_tunnel("localhost", port)
        else:
            conn = http.client.HTTPSConnection("localhost", port, context=context, timeout=10)
    else:
        conn = http.client.HTTPConnection(host, port, timeout=10)
    conn.request("POST", target, body=body, headers=headers)
    r = conn.getresponse()
    return r.status, r.read()


def test_sign_matches_the_documented_layout():
    salt = "A" * 26
    # Empty map and body: the salt twice; keys in byte order, "_" before letters.
    import hashlib
    assert fake_gateway.sign({}, b"", salt) == hashlib.md5((salt * 2).encode()).hexdigest()
    got = fake_gateway.sign({"songs": "[1 2]", "song_name": "a b"}, b"{}", salt)
    want = hashlib.md5((salt + "song_name=a bsongs=[1 2]{}" + salt).encode()).hexdigest()
    assert got == want


def test_accepts_a_correct_request_and_answers_the_script(gateway, gateway_salt):
    gateway.script("/v1/music/search", status=200, body={"errcode": 0, "data": {"n": 1}})
    body = {"secret": "s", "keyword": "a & b <c>", "page": 1, "size": -2, "songs": [11, 22, 33]}
    target, data = fake_gateway.signed_request("/v1/music/search", body, gateway_salt)
    assert "songs=%5B11+22+33%5D" in target and b'"keyword":"a \\u0026 b \\u003cc\\u003e"' in data
    status, answer = post(gateway, target, data)
    assert (status, json.loads(answer)) == (200, {"errcode": 0, "data": {"n": 1}})
    (req,) = gateway.requests
    assert req.ok and req.signature_ok and req.query["keyword"] == "a & b <c>"


@pytest.mark.parametrize("mutate, status, problem", [
    (lambda t, d, h: (t.replace("page=1", "page=2"), d, h), 403, "bad signature"),
    (lambda t, d, h: (t, d.replace(b'"page":1', b'"page":2'), h), 403, "bad signature"),
    (lambda t, d, h: (t, d, {"Content-Type": "application/json"}), 400, "x-rpc-read-timeout"),
    (lambda t, d, h: (t.replace("/search", "/nope"), d, h), 400, "unknown path"),
])
def test_rejects_faulty_requests(gateway, gateway_salt, mutate, status, problem):
    gateway.expect_rejections = True
    target, data = fake_gateway.signed_request("/v1/music/search", {"secret": "s", "page": 1}, gateway_salt)
    target, data, headers = mutate(target, data, HEADERS)
    got, answer = post(gateway, target, data, headers)
    assert got == status
    assert problem in json.loads(answer)["errmsg"]
    assert not gateway.requests[0].ok


def test_body_less_request_over_https_through_the_proxy(tls_gateway, connect_proxy, gateway_salt):
    target, data = fake_gateway.signed_request("/v1/auth/qrcode", None, gateway_salt)
    ctx = ssl.create_default_context(cafile=tls_gateway.tls.ca)
    port = int(connect_proxy.url.rsplit(":", 1)[1])
    status, _ = post(tls_gateway, target, data, context=ctx, proxy=("127.0.0.1", port))
    assert status == 200 and tls_gateway.requests[0].body == b""
    assert [(t.method, t.target) for t in connect_proxy.tunnels] == [("CONNECT", "localhost:%d" % tls_gateway.port)]
