"""The sandbox gateway that the first run and the README use: the program's
whole session against it, as scripts/run.sh walks through it."""

import json
import os
import subprocess

import pytest

import needs

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


@pytest.fixture
def sandbox(gateway_salt):
    needs.module("qrcode", "python3-qrcode")
    p = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "sandbox", "sandbox_gateway.py"), "--port", "0"],
                         stdout=subprocess.PIPE, text=True, env=dict(os.environ, VELMO_SIGNING_SALT=gateway_salt))
    try:
        info = json.loads(p.stdout.readline())
        yield {"VELMO_CLI_GATEWAY_URL": info["url"]}
    finally:
        p.terminate()
        p.wait(timeout=10)


def data(run):
    assert run.status == 0 and run.err == "", run.err
    answer = json.loads(run.out)
    assert answer["errcode"] == 0, answer
    return answer["data"]


def test_first_run_session(cli, sandbox):
    r = cli("auth", "login", env=sandbox)
    assert r.status == 0, r.err
    image = cli.home / "tmp" / "velmo-qrcode.png"
    assert json.loads(r.out)["qrcode_img_path"] == cli.path(image)
    assert image.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"

    states = [json.loads(cli("auth", "status", env=sandbox).out).get("status") for _ in range(3)]
    assert states == ["waiting", "scanned", "success"]

    songs = data(cli("music", "search", "night", env=sandbox))["songs"]
    ids = [s["mix_song_id"] for s in songs]
    assert ids and all(s["artist"] and s["duration"] > 0 for s in songs)

    for rank_id in ("31001", "31002", "31003", "31004", "31005", "31006"):
        assert data(cli("music", "charts", rank_id, "--size", "3", env=sandbox))["songs"]
    assert len(data(cli("music", "recommend", "guess", "-n", "3", env=sandbox))["songs"]) == 3
    assert data(cli("music", "recommend", "similar", "-s", songs[0]["name"], env=sandbox))["songs"]
    assert data(cli("music", "favorites", env=sandbox))["songs"]
    assert data(cli("music", "recent", env=sandbox))["songs"]
    assert data(cli("music", "stats", env=sandbox))["date_type"] == 2

    playlist = data(cli("music", "create-playlist", "Late Night Mix", "--songs",
                        ",".join(map(str, ids)), env=sandbox))
    assert playlist["songs"] == ids and playlist["playlist_id"] > 0

    assert cli("auth", "logout", env=sandbox).out == '{"status": "logged out"}\n'
    r = cli("auth", "set-secret", "not-from-the-sandbox")
    r = cli("music", "favorites", env=sandbox)
    assert (r.status, r.err) == (1, "API error: invalid secret: please login again (code=20001)\n")
