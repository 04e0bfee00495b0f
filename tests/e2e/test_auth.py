"""The auth commands end to end: each output line, each change of the login
state files, the QR image in the temp folder, and the requests that reach the
gateway."""

import base64
import json
import os
import re
import stat

import pytest

# A real (tiny) PNG: 7 bytes past a multiple of three, so a text without its
# "=" fill loses bytes on the padded decoding.
PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c6360000002000001e221bc330000000049454e44ae426082")
PNG_B64 = base64.b64encode(PNG).decode()
TIME_TEXT = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)$")


def state(cli):
    """The login file and the pending QR-code file (their folder made)."""
    d = cli.home / ".config" / "velmo-cli"
    d.mkdir(parents=True, exist_ok=True)
    return d / "auth.json", d / "qrcode.json"


def image_path(cli):
    return cli.home / "tmp" / "velmo-qrcode.png"


def qr_answer(code="c-1", img="data:image/png;base64," + PNG_B64):
    return {"errcode": 0, "errmsg": "", "data": {"qrcode": code, "qrcode_img": img}}


def start_login(cli, gateway):
    """A login in progress: the code c-1 pending and its image written."""
    gateway.script("/v1/auth/qrcode", body=qr_answer())
    cli("auth", "login", env=gateway.env)


def check_answer(status, nick=None, secret=None):
    data = {"status": status}
    if nick is not None:
        data["nick_name"] = nick
    if secret is not None:
        data["secret"] = secret
    return {"errcode": 0, "data": data}


def esc(text):
    """The text as the program writes it inside a JSON string."""
    return json.dumps(text, ensure_ascii=False)[1:-1]


def login_line(cli, code):
    """The login-done line, with the image path as the program prints it."""
    return '{"qrcode": "%s", "qrcode_img_path": "%s"}\n' % (code, esc(cli.path(image_path(cli))))


# --- auth login ---------------------------------------------------------------

def test_login_writes_image_stores_code_and_prints_line(cli, gateway):
    gateway.script("/v1/auth/qrcode", body=qr_answer())
    r = cli("auth", "login", "ignored", "words", env=gateway.env)
    assert (r.out, r.err, r.status) == (login_line(cli, "c-1"), "", 0)
    img = image_path(cli)
    assert img.read_bytes() == PNG
    if not cli.windows:  # the user's own temp folder keeps it private there
        assert stat.S_IMODE(img.stat().st_mode) == 0o600
    _, qr = state(cli)
    assert json.loads(qr.read_text())["qrcode"] == "c-1"
    (req,) = gateway.requests
    assert req.path == "/v1/auth/qrcode" and req.body == b"" and "secret" not in req.query


@pytest.mark.parametrize("img, want", [
    (PNG_B64, PNG),                                    # no data-URL prefix
    ("x,y," + PNG_B64, b""),                           # only the first comma counts: "y,..." is not Base64
    ("data:image/png;base64," + PNG_B64.rstrip("="), PNG[:len(PNG) // 3 * 3]),  # padded try keeps whole groups
    (PNG_B64[:20] + "\r\n" + PNG_B64[20:], PNG),       # line breaks are skipped
    ("RA", b"D"),                                      # padded try yields nothing: unpadded
    ("*" + PNG_B64, b""),                              # bad first character: empty image
    ("data:image/png;base64,", b""),                   # no data: the name still holds no one else's file
    (42, b""),                                         # wrong JSON type
])
def test_login_image_text(cli, gateway, img, want):
    gateway.script("/v1/auth/qrcode", body=qr_answer(img=img))
    r = cli("auth", "login", env=gateway.env)
    assert (r.out, r.status) == (login_line(cli, "c-1"), 0)
    assert image_path(cli).read_bytes() == want


def test_login_reads_answers_leniently_and_escapes_values(cli, gateway):
    gateway.script("/v1/auth/qrcode", body={"data": {"qrcode": 'a"b\\c\n<d>', "qrcode_img": PNG_B64}})
    r = cli("auth", "login", env=gateway.env)
    assert (r.out, r.status) == (login_line(cli, 'a\\"b\\\\c\\n\\u003cd\\u003e'), 0)
    assert json.loads(r.out)["qrcode"] == 'a"b\\c\n<d>'

    gateway.script("/v1/auth/qrcode", body={"data": {"qrcode": 7, "qrcode_img": PNG_B64}})
    r = cli("auth", "login", env=gateway.env)
    assert (r.out, r.status) == (login_line(cli, ""), 0)
    _, qr = state(cli)
    assert json.loads(qr.read_text())["qrcode"] == ""


@pytest.mark.posix_only("a quote cannot stand in a Windows folder name")
def test_login_path_is_escaped(cli, gateway):
    # A folder name with a backslash and a quote: the line stays valid JSON.
    tmp = cli.home / 'we\\ird"tmp'
    tmp.mkdir()
    gateway.script("/v1/auth/qrcode", body=qr_answer())
    r = cli("auth", "login", env=dict(gateway.env, TMPDIR=str(tmp)))
    path = str(tmp / "velmo-qrcode.png")
    assert (r.out, r.err, r.status) == ('{"qrcode": "c-1", "qrcode_img_path": "%s"}\n' % esc(path), "", 0)
    assert '\\\\ird\\"tmp' in r.out and json.loads(r.out)["qrcode_img_path"] == path


@pytest.mark.parametrize("script, err", [
    (dict(status=500, body="oops"), "HTTP error: 500\n"),
    (dict(body={"errcode": 40101, "errmsg": "too many codes"}), "API error: too many codes (code=40101)\n"),
])
def test_login_gateway_errors_write_nothing(cli, gateway, script, err):
    gateway.script("/v1/auth/qrcode", **script)
    r = cli("auth", "login", env=gateway.env)
    assert (r.out, r.err, r.status) == ("", err, 1)
    assert not image_path(cli).exists() and not state(cli)[1].exists()


@pytest.mark.posix_only("the temp folder is shared by all users on POSIX systems")
def test_login_never_follows_a_planted_link(cli, gateway):
    victim = cli.home / "victim.txt"
    victim.write_text("precious")
    os.symlink(victim, image_path(cli))
    gateway.script("/v1/auth/qrcode", body=qr_answer())
    r = cli("auth", "login", env=gateway.env)
    assert (r.out, r.status) == (login_line(cli, "c-1"), 0)
    assert victim.read_text() == "precious"
    assert not image_path(cli).is_symlink() and image_path(cli).read_bytes() == PNG
    assert stat.S_IMODE(image_path(cli).stat().st_mode) == 0o600


def test_login_uses_a_name_of_the_users_own_when_the_shared_one_is_taken(cli, gateway):
    # In a shared sticky temp folder the name may belong to another user; a
    # folder there stands for any name that cannot be taken over.
    (image_path(cli) / "inside").mkdir(parents=True)
    gateway.script("/v1/auth/qrcode", body=qr_answer())
    r = cli("auth", "login", env=gateway.env)
    if cli.windows:  # the temp folder is the user's own: there is no second name to try
        assert (r.out, r.status) == ("", 1)
        assert r.err.startswith("failed to write qrcode image: ") and r.err.count("\n") == 1
        assert not state(cli)[1].exists()
        assert sorted(os.listdir(cli.home / "tmp")) == ["velmo-qrcode.png"]
        return
    own = cli.home / "tmp" / f"velmo-qrcode-{os.getuid()}.png"
    assert (r.out, r.err, r.status) == ('{"qrcode": "c-1", "qrcode_img_path": "%s"}\n' % esc(str(own)), "", 0)
    assert own.read_bytes() == PNG and stat.S_IMODE(own.stat().st_mode) == 0o600
    assert sorted(os.listdir(cli.home / "tmp")) == [own.name, "velmo-qrcode.png"]

    # The login's end removes the image under the name it took; the other
    # name's holder keeps what is theirs.
    gateway.script("/v1/auth/check", body=check_answer(2))
    assert cli("auth", "status", env=gateway.env).status == 0
    assert sorted(os.listdir(cli.home / "tmp")) == ["velmo-qrcode.png"]
    assert (image_path(cli) / "inside").is_dir()


@pytest.mark.posix_only("the per-user image name exists on POSIX systems only")
def test_login_fails_when_neither_image_name_can_be_taken_over(cli, gateway):
    own = cli.home / "tmp" / f"velmo-qrcode-{os.getuid()}.png"
    (image_path(cli) / "inside").mkdir(parents=True)
    (own / "inside").mkdir(parents=True)
    gateway.script("/v1/auth/qrcode", body=qr_answer())
    r = cli("auth", "login", env=gateway.env)
    assert (r.out, r.err, r.status) == ("", f"failed to write qrcode image: rename {own}: is a directory\n", 1)
    assert not state(cli)[1].exists()
    assert sorted(os.listdir(cli.home / "tmp")) == [own.name, "velmo-qrcode.png"]  # no leftovers


# --- auth status: the whole QR login ----------------------------------------------

def test_full_qr_login_then_music_sends_the_saved_secret(cli, gateway):
    gateway.script("/v1/auth/qrcode", body=qr_answer(code="q-42"))
    assert cli("auth", "login", env=gateway.env).status == 0
    auth, qr = state(cli)

    steps = [
        (check_answer(1), '{"logged_in": false, "status": "waiting", "qrcode": "q-42"}\n'),
        (check_answer(3, nick="Ann <3>"),
         '{"logged_in": false, "status": "scanned", "nickname": "Ann \\u003c3\\u003e", "qrcode": "q-42"}\n'),
        (check_answer(4, nick="Ann", secret="s3cret"),
         '{"logged_in": true, "status": "success", "nickname": "Ann"}\n'),
    ]
    for answer, line in steps:
        assert not auth.exists() and qr.exists()
        gateway.script("/v1/auth/check", body=answer)
        r = cli("auth", "status", "extra", env=gateway.env)
        assert (r.out, r.err, r.status) == (line, "", 0)
    assert [r.json for r in gateway.requests[1:]] == [{"qrcode": "q-42"}] * 3

    record = json.loads(auth.read_text())
    assert (record["secret"], record["nickname"]) == ("s3cret", "Ann")
    assert TIME_TEXT.match(record["login_time"])
    assert not qr.exists()

    # Logged in: answered from the login file, no request.
    n = len(gateway.requests)
    r = cli("auth", "status", env=gateway.env)
    assert (r.out, r.status) == (
        '{"logged_in": true, "nickname": "Ann", "login_time": "%s"}\n' % record["login_time"], 0)
    assert len(gateway.requests) == n

    gateway.script("/v1/music/favorites", body='{"errcode":0,"data":[]}')
    r = cli("music", "favorites", env=gateway.env)
    assert (r.out, r.status) == ('{"errcode":0,"data":[]}\n', 0)
    assert gateway.requests[-1].json == {"secret": "s3cret"}


@pytest.mark.parametrize("answer", [
    check_answer(2),
    check_answer(0),
    {"errcode": 0, "data": {"nick_name": "Ann"}},  # no status
    {"errcode": 0, "data": {"status": "4", "secret": "s"}},  # status of another type
    {"errcode": 0, "data": {"status": 4.0, "secret": "s"}},  # not a whole number
])
def test_status_failed_removes_the_pending_code(cli, gateway, answer):
    start_login(cli, gateway)
    gateway.script("/v1/auth/check", body=answer)
    r = cli("auth", "status", env=gateway.env)
    assert (r.out, r.err, r.status) == (
        '{"logged_in": false, "status": "failed", "message": "QR code expired"}\n', "", 0)
    assert not any(p.exists() for p in state(cli))


@pytest.mark.parametrize("data", [{"status": 4, "nick_name": ["x"]}, {"status": 4, "nick_name": "Ann", "secret": ""}])
def test_status_confirmed_without_secret_saves_nothing(cli, gateway, data):
    start_login(cli, gateway)
    gateway.script("/v1/auth/check", body={"data": data})
    r = cli("auth", "status", env=gateway.env)
    assert (r.out, r.err, r.status) == (
        "", "the gateway confirmed the login but sent no secret: nothing was saved, and the QR code is still "
        "pending\n", 1)
    auth, qr = state(cli)
    assert not auth.exists() and qr.exists() and image_path(cli).exists()


# What a captive portal or a wrong host answers is no answer of the
# gateway's: the pending login stays as it was, and login stores nothing.
@pytest.mark.parametrize("body", ["<html>portal</html>", "", "null"])
def test_answers_that_are_not_the_gateways_json_change_no_state(cli, gateway, body):
    gateway.script("/v1/auth/qrcode", body=body)
    r = cli("auth", "login", env=gateway.env)
    assert (r.out, r.status) == ("", 1)
    assert r.err.startswith('failed to read response: Post "%s/v1/auth/qrcode": the answer is not the gateway\'s '
                            'JSON: ' % gateway.url)
    assert not image_path(cli).exists() and not state(cli)[1].exists()

    start_login(cli, gateway)
    gateway.script("/v1/auth/check", body=body)
    r = cli("auth", "status", env=gateway.env)
    assert (r.out, r.status) == ("", 1)
    assert r.err.startswith('failed to read response: Post "%s/v1/auth/check": ' % gateway.url)
    assert state(cli)[1].exists() and image_path(cli).exists()


def test_status_gateway_error_keeps_the_pending_code(cli, gateway):
    start_login(cli, gateway)
    gateway.script("/v1/auth/check", status=502)
    r = cli("auth", "status", env=gateway.env)
    assert (r.out, r.err, r.status) == ("", "HTTP error: 502\n", 1)
    assert state(cli)[1].exists()


@pytest.mark.parametrize("script, kept", [
    (dict(body=check_answer(1)), True),
    (dict(body=check_answer(3, nick="Ann")), True),
    (dict(status=502), True),
    (dict(body=check_answer(4, nick="Ann", secret="s")), False),
    (dict(body=check_answer(2)), False),
], ids=["waiting", "scanned", "gateway-error", "success", "failed"])
def test_status_removes_the_image_once_the_login_has_ended(cli, gateway, script, kept):
    # While a code can still be scanned its image is someone's way in; once
    # the login has ended either way, nothing is left to scan.
    start_login(cli, gateway)
    gateway.script("/v1/auth/check", **script)
    cli("auth", "status", env=gateway.env)
    assert image_path(cli).exists() == kept
    assert state(cli)[1].exists() == kept


@pytest.mark.parametrize("auth_text, line", [
    ('{"secret": "s", "nickname": "N\\"ick", "login_time": "2026-05-01T10:00:00+08:00"}',
     '{"logged_in": true, "nickname": "N\\"ick", "login_time": "2026-05-01T10:00:00+08:00"}\n'),
    ('{"secret": ""}', '{"logged_in": true, "nickname": "", "login_time": ""}\n'),
    ("not json", '{"logged_in": true}\n'),
])
def test_status_with_a_login_file_asks_nobody(cli, gateway, auth_text, line):
    auth, qr = state(cli)
    auth.write_text(auth_text)
    qr.write_text('{"qrcode": "pending"}')
    r = cli("auth", "status", env=gateway.env)
    assert (r.out, r.err, r.status) == (line, "", 0)
    assert gateway.requests == [] and qr.exists()


@pytest.mark.parametrize("qr_text", [None, '{"qrcode": ""}', "{broken"])
def test_status_without_usable_pending_code(cli, gateway, qr_text):
    if qr_text is not None:
        state(cli)[1].write_text(qr_text)
    r = cli("auth", "status", env=gateway.env)
    assert (r.out, r.err, r.status) == ('{"logged_in": false}\n', "", 0)
    assert gateway.requests == []


# --- set-secret and logout -------------------------------------------------------

def test_set_secret_trims_saves_and_ends_a_pending_login(cli, gateway):
    auth, qr = state(cli)
    start_login(cli, gateway)
    r = cli("auth", "set-secret", "\u3000 my secret\t\n")
    assert (r.out, r.err, r.status) == ('{"status": "ok", "message": "secret saved"}\n', "", 0)
    record = json.loads(auth.read_text())
    assert (record["secret"], record["nickname"]) == ("my secret", "")
    assert TIME_TEXT.match(record["login_time"]) and not qr.exists() and not image_path(cli).exists()


def test_set_secret_refuses_white_space(cli):
    r = cli("auth", "set-secret", " \t\u00a0")
    assert (r.out, r.err, r.status) == ("", "secret cannot be empty\n", 1)
    assert not any(p.exists() for p in state(cli))


@pytest.mark.parametrize("args, received", [((), 0), (("a", "b"), 2)])
def test_set_secret_takes_exactly_one_argument(cli, args, received):
    r = cli("auth", "set-secret", *args)
    assert r.status == 1 and r.out == ""
    assert r.err.startswith("Error: accepts 1 arg(s), received %d\n" % received)
    assert not state(cli)[0].exists()


def test_logout(cli, gateway):
    auth, qr = state(cli)
    cli("auth", "set-secret", "s")
    gateway.script("/v1/auth/qrcode", body=qr_answer())
    cli("auth", "login", env=gateway.env)  # a second login begun while logged in
    r = cli("auth", "logout")
    assert (r.out, r.err, r.status) == ('{"status": "logged out"}\n', "", 0)
    assert not auth.exists() and not qr.exists() and not image_path(cli).exists()

    cli("auth", "login", env=gateway.env)
    for _ in range(2):  # with a pending code only, then with nothing at all
        r = cli("auth", "logout")
        assert (r.out, r.err, r.status) == ('{"error": "not logged in"}\n', "", 0)
        assert not qr.exists() and not image_path(cli).exists()
