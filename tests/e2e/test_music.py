"""The music commands end to end: what reaches the gateway for each command
and its options, each command's own checks (made before the login is read),
and the answer printed exactly as received."""

import datetime
import os
import zoneinfo

import pytest

SECRET = "s3cret"
ANSWER = '{"errcode":0,"errmsg":"","data":{"ok":true}}'


@pytest.fixture
def logged_in(cli):
    r = cli("auth", "set-secret", SECRET)
    assert r.status == 0, r.err
    return cli


def device_file(cli):
    return cli.home / ".config" / "velmo-cli" / "device.json"


def first_of_month(tz):
    return datetime.datetime.now(zoneinfo.ZoneInfo(tz)).strftime("%Y%m01")


# The entries of the request body (the query carries the same; the fake
# gateway checks that and the signature on every request).
@pytest.mark.parametrize("args, path, body", [
    (["charts", "31002"], "/v1/music/charts", {"rank_id": "31002", "page": 1, "size": 20}),
    (["charts", " 31004 ", "--page", "2", "--size", "5"], "/v1/music/charts",
     {"rank_id": " 31004 ", "page": 2, "size": 5}),
    (["search", "love song"], "/v1/music/search", {"keyword": "love song", "page": 1, "size": 20}),
    (["search", "a & b <c>", "--page", "0", "--size", "-3"], "/v1/music/search",
     {"keyword": "a & b <c>", "page": 0, "size": -3}),
    (["search", "夜曲"], "/v1/music/search", {"keyword": "夜曲", "page": 1, "size": 20}),
    (["favorites", "extra", "words"], "/v1/music/favorites", {}),
    (["recent", "extra"], "/v1/music/recent", {}),
    (["recommend", "guess"], "/v1/music/recommend", {"type": "guess", "num": 10}),
    (["recommend", "guess", "-s", "Song", "-t", "calm", "-n", "-1"], "/v1/music/recommend",
     {"type": "guess", "song_name": "Song", "text": "calm", "num": -1}),
    (["recommend", "similar", "--song", "Slow River"], "/v1/music/recommend",
     {"type": "similar", "song_name": "Slow River", "num": 10}),
    (["recommend", "text", "--text", " "], "/v1/music/recommend", {"type": "text", "text": " ", "num": 10}),
    (["create-playlist", "My Mix"], "/v1/music/create_playlist", {"name": "My Mix"}),
    (["create-playlist", "", "--songs", " 1, 2,,3 "], "/v1/music/create_playlist", {"name": "", "songs": [1, 2, 3]}),
    (["create-playlist", "x", "--songs", "007,-5,7,+9223372036854775807"], "/v1/music/create_playlist",
     {"name": "x", "songs": [7, -5, 7, 9223372036854775807]}),
    (["create-playlist", "x", "--songs", " , ,\u3000"], "/v1/music/create_playlist", {"name": "x"}),
    (["stats", "--date", "20260115"], "/v1/music/stats", {"date": "20260115"}),
    (["stats", "--date-type", "1"], "/v1/music/stats", {"date_type": 1}),
    (["stats", "--date-type", "-1"], "/v1/music/stats", {}),
    (["stats", "--date-type", "0", "--date", "20260101"], "/v1/music/stats", {"date": "20260101"}),
])
def test_requests_reach_the_gateway(logged_in, gateway, args, path, body):
    gateway.script(path, body=ANSWER)
    r = logged_in("music", *args, env=gateway.env)
    assert (r.out, r.err, r.status) == (ANSWER + "\n", "", 0)
    (req,) = gateway.requests
    assert req.path == path
    assert req.json == dict(body, secret=SECRET)


@pytest.mark.posix_only("TZ names the local zone of the POSIX program")
@pytest.mark.parametrize("args", [["stats"], ["stats", "--date-type", "0", "words"]])
@pytest.mark.parametrize("tz", ["Pacific/Kiritimati", "Pacific/Pago_Pago"])
def test_stats_defaults_to_this_month_on_the_local_clock(logged_in, gateway, args, tz):
    # Zones 25 hours apart: on most days of the month one of them differs from UTC's month only
    # near its turn, but both must give their own local month.
    r = logged_in("music", *args, env=dict(gateway.env, TZ=tz))
    assert r.status == 0, r.err
    assert gateway.requests[0].json == {"secret": SECRET, "date_type": 2, "date": first_of_month(tz)}


@pytest.mark.parametrize("args, err", [
    (["recommend", "Guess"], "type must be 'guess', 'similar' or 'text'\n"),
    (["recommend", "guesss"], "type must be 'guess', 'similar' or 'text'\n"),
    (["recommend", "text"], "--text is required for text recommendation\n"),
    (["recommend", "text", "--text", "", "--song", "x"], "--text is required for text recommendation\n"),
    (["recommend", "similar", "--text", "calm"], "--song is required for similar recommendation\n"),
    (["create-playlist", "x", "--songs", "1, x ,99999999999999999999"],
     'invalid song id "x": parsing "x": invalid syntax\n'),
    (["create-playlist", "x", "--songs", "1,99999999999999999999,x"],
     'invalid song id "99999999999999999999": parsing "99999999999999999999": value out of range\n'),
    (["create-playlist", "x", "--songs", "1\u00a02"],
     'invalid song id "1\\u00a02": parsing "1\\u00a02": invalid syntax\n'),
    (["create-playlist", "x", "--songs", "12-3"], 'invalid song id "12-3": parsing "12-3": invalid syntax\n'),
])
def test_own_checks_come_before_the_login(cli, gateway, args, err):
    # Not logged in: the checks still speak first, and nothing is read or sent.
    r = cli("music", *args, env=gateway.env)
    assert (r.out, r.err, r.status) == ("", err, 1)
    assert gateway.requests == [] and not device_file(cli).exists()


@pytest.mark.parametrize("args", [["search", "x"], ["charts", "31001"], ["favorites"], ["recent"],
                                  ["recommend", "guess"], ["create-playlist", "x", "--songs", "1"], ["stats"]])
def test_not_logged_in(cli, gateway, args):
    r = cli("music", *args, env=gateway.env)
    assert (r.out, r.err, r.status) == ("", "not logged in: auth file not found: please login first\n", 1)
    assert gateway.requests == [] and not device_file(cli).exists()


@pytest.mark.parametrize("args", [["charts"], ["charts", "1", "2"], ["search"], ["recommend"],
                                  ["create-playlist", "a", "b"]])
def test_argument_count(logged_in, gateway, args):
    r = logged_in("music", *args, env=gateway.env)
    assert r.status == 1 and r.out == ""
    assert r.err.startswith("Error: accepts 1 arg(s), received %d\n" % (len(args) - 1))
    assert gateway.requests == []


NOT_JSON = 'failed to read response: Post "URL/v1/music/search": the answer is not the gateway\'s JSON: '


@pytest.mark.parametrize("script, out, err, status", [
    (dict(body=ANSWER + "\n"), ANSWER + "\n\n", "", 0),                 # printed unchanged plus one newline
    (dict(body={"errcode": "7", "errmsg": 5}), '{"errcode": "7", "errmsg": 5}\n', "", 0),  # no envelope to read
    (dict(body={"errcode": 20001, "errmsg": "invalid secret"}), "", "API error: invalid secret (code=20001)\n", 1),
    (dict(body={"errcode": 7}), "", "API error:  (code=7)\n", 1),
    (dict(status=500, body=ANSWER), "", "HTTP error: 500\n", 1),
    # A captive portal's page, or a host that is not the gateway: never data,
    # and its text is never shown.
    (dict(body="<html>secret=s3cret</html>"), "", NOT_JSON + "26 bytes that do not read as JSON\n", 1),
    (dict(body=""), "", NOT_JSON + "an empty body\n", 1),
    (dict(body="null"), "", NOT_JSON + "a JSON null, not an object\n", 1),
    (dict(body='["errcode", 0]'), "", NOT_JSON + "a JSON array, not an object\n", 1),
    (dict(body='"ok"'), "", NOT_JSON + "a JSON string, not an object\n", 1),
    (dict(body="200"), "", NOT_JSON + "a JSON number, not an object\n", 1),
])
def test_answers(logged_in, gateway, script, out, err, status):
    gateway.script("/v1/music/search", **script)
    r = logged_in("music", "search", "x", env=gateway.env)
    assert (r.out, r.err, r.status) == (out, err.replace("URL", gateway.url), status)


def test_network_error_names_no_secret(logged_in):
    r = logged_in("music", "search", "x", env={"VELMO_CLI_GATEWAY_URL": "http://127.0.0.1:9"})
    assert (r.out, r.status) == ("", 1)
    assert r.err.startswith("network error: ") and SECRET not in r.err


def test_group_without_subcommand_shows_help(cli):
    for args in (["music"], ["music", "nosuch"]):
        r = cli(*args)
        assert r.status == 0 and r.err == "" and "Music commands" in r.out


@pytest.mark.posix_only("hashed certificate folders are how OpenSSL finds issuers")
def test_https_trust_from_a_certificate_folder(logged_in, tls_gateway, hashed_ca_folder):
    # Without SSL_CERT_FILE the program looks issuers up in hashed folders
    # (SSL_CERT_DIR's, then the system's) instead of loading a whole bundle.
    folder = hashed_ca_folder
    tls_gateway.script("/v1/music/search", body=ANSWER)
    env = {"VELMO_CLI_GATEWAY_URL": tls_gateway.url, "SSL_CERT_DIR": str(folder)}
    r = logged_in("music", "search", "x", env=env)
    assert (r.out, r.err, r.status) == (ANSWER + "\n", "", 0)

    # The system's folder alone does not know the test CA: verification stays on.
    r = logged_in("music", "search", "x", env={"VELMO_CLI_GATEWAY_URL": tls_gateway.url})
    assert r.status == 1 and r.out == "" and r.err.startswith("network error: ")
    assert len(tls_gateway.requests) == 1
