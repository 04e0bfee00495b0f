"""Pytest fixtures around the fake gateway, for every end-to-end test that
talks to a gateway. conftest.py re-exports them.

    def test_x(cli, gateway):
        gateway.script("/v1/music/search", body={"errcode": 0, "data": {}})
        r = cli("music", "search", "x", env=gateway.env)
        assert gateway.requests[0].query["keyword"] == "x"

A test that means to send a request the gateway rejects sets
gateway.expect_rejections = True; otherwise any rejected request fails the
test when it ends, with the gateway's reasons.
"""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gateway"))

import fake_gateway  # noqa: E402
from fake_gateway import ConnectProxy, FakeGateway, make_tls  # noqa: E402,F401


class _TestGateway(FakeGateway):
    expect_rejections = False

    @property
    def env(self):
        """The environment that points the program at this gateway."""
        env = {"VELMO_CLI_GATEWAY_URL": self.url}
        if self.tls is not None:
            env["SSL_CERT_FILE"] = self.tls.ca
        return env


def _finish(gw):
    gw.stop()
    if not gw.expect_rejections and gw.rejected:
        pytest.fail("the fake gateway rejected requests:\n" +
                    "\n".join("%s %s: %s" % (r.method, r.path, "; ".join(r.problems)) for r in gw.rejected))


@pytest.fixture(scope="session")
def gateway_salt():
    return fake_gateway.salt_from_env()


@pytest.fixture(scope="session")
def gateway_tls(tmp_path_factory):
    """A throwaway CA and a certificate for localhost and 127.0.0.1."""
    return make_tls(str(tmp_path_factory.mktemp("gateway-tls")))


@pytest.fixture
def gateway(gateway_salt):
    """A plain-HTTP fake gateway on a free loopback port."""
    gw = _TestGateway(gateway_salt).start()
    yield gw
    _finish(gw)


@pytest.fixture
def tls_gateway(gateway_salt, gateway_tls):
    """An HTTPS fake gateway; its env sets SSL_CERT_FILE to the test CA."""
    gw = _TestGateway(gateway_salt, tls=gateway_tls).start()
    yield gw
    _finish(gw)


@pytest.fixture
def hashed_ca_folder(tls_gateway, tmp_path):
    """A hashed certificate folder, as OpenSSL looks issuers up in, holding
    the HTTPS gateway's test CA alone."""
    import shutil
    import subprocess
    folder = tmp_path / "certs"
    folder.mkdir()
    shutil.copy(tls_gateway.tls.ca, folder / "test-ca.pem")
    subprocess.run(["openssl", "rehash", str(folder)], check=True, capture_output=True)
    return folder


@pytest.fixture
def connect_proxy():
    """A forwarding proxy on loopback; .tunnels lists what it opened."""
    p = ConnectProxy().start()
    yield p
    p.stop()
