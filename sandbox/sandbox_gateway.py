#!/usr/bin/python3
"""A local sandbox of the Velmo agent gateway, for trying the program out.

It checks every request exactly like the test suite's fake gateway (same
wire format, same signature check, salt from VELMO_SIGNING_SALT) and then
answers like the real service would, from a small made-up catalogue:

- /v1/auth/qrcode hands out a new code with a real QR-code PNG;
- /v1/auth/check moves each code through waiting (1), scanned (3) and
  confirmed (4) on successive checks, then hands out a secret;
- the music operations need a secret the sandbox issued (or any secret that
  starts with "sandbox-", so `auth set-secret sandbox-demo` works too) and
  answer from the catalogue; create_playlist returns a new playlist id.

    VELMO_SIGNING_SALT=... sandbox_gateway.py [--port N] [--tls-dir DIR]

prints one JSON line {"port": ..., "url": ..., "ca": ...} on standard output
and serves on 127.0.0.1 until it is stopped.
"""

import argparse
import base64
import datetime
import http.server
import io
import json
import os
import secrets
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gateway"))

from fake_gateway import check_request, make_tls, salt_from_env  # noqa: E402

import catalogue  # noqa: E402

SECRET_PREFIX = "sandbox-"


def qr_png(text):
    """The text as a QR-code PNG."""
    try:
        import qrcode
        import qrcode.image.pure
    except ImportError:
        sys.exit("sandbox: python3-qrcode is missing; run scripts/setup-deps.sh")
    img = qrcode.make(text, image_factory=qrcode.image.pure.PyPNGImage, box_size=8, border=2)
    buf = io.BytesIO()
    img.save(buf)
    return buf.getvalue()


def ok(data):
    return {"errcode": 0, "errmsg": "", "data": data}


def fail(code, msg):
    return {"errcode": code, "errmsg": msg}


class Sandbox:
    """The service's state: pending codes, issued secrets, new playlists."""

    def __init__(self):
        self.lock = threading.Lock()
        self.codes = {}      # code -> number of checks so far
        self.secrets = {}    # secret -> nickname
        self.next_playlist = 900001

    # --- login ---

    def qrcode(self, q, body):
        code = "sbx" + secrets.token_hex(8)
        png = qr_png("https://login.velmo.example/qr?code=" + code)
        with self.lock:
            self.codes[code] = 0
        return ok({"qrcode": code,
                   "qrcode_img": "data:image/png;base64," + base64.b64encode(png).decode("ascii")})

    def check(self, q, body):
        code = body.get("qrcode", "")
        with self.lock:
            if code not in self.codes:
                return ok({"status": 0})  # unknown or used up: expired
            self.codes[code] += 1
            n = self.codes[code]
            if n == 1:
                return ok({"status": 1})
            nick = catalogue.LISTENER["nickname"]
            if n == 2:
                return ok({"status": 3, "nick_name": nick, "pic": catalogue.LISTENER["pic"]})
            del self.codes[code]
            secret = SECRET_PREFIX + secrets.token_hex(16)
            self.secrets[secret] = nick
            return ok({"status": 4, "nick_name": nick, "pic": catalogue.LISTENER["pic"], "secret": secret})

    # --- music ---

    def logged_in(self, body):
        secret = body.get("secret", "")
        with self.lock:
            known = secret in self.secrets
        return known or (secret.startswith(SECRET_PREFIX) and len(secret) > len(SECRET_PREFIX))

    def search(self, q, body):
        page, size = body.get("page", 1), body.get("size", 20)
        if page < 1 or size < 1 or size > 100:
            return fail(40001, "page must be 1 or more and size between 1 and 100")
        found = catalogue.search(body.get("keyword", ""))
        start = (page - 1) * size
        return ok({"keyword": body.get("keyword", ""), "page": page, "size": size, "total": len(found),
                   "songs": found[start:start + size]})

    def charts(self, q, body):
        rank_id = body.get("rank_id", "")
        chart = catalogue.CHARTS.get(rank_id)
        if chart is None:
            return fail(40004, "unknown rank_id %s (use 31001 to 31006)" % rank_id)
        page, size = body.get("page", 1), body.get("size", 20)
        if page < 1 or size < 1 or size > 100:
            return fail(40001, "page must be 1 or more and size between 1 and 100")
        songs = catalogue.chart_songs(rank_id)
        start = (page - 1) * size
        return ok({"rank_id": rank_id, "name": chart, "page": page, "size": size, "total": len(songs),
                   "songs": songs[start:start + size]})

    def recommend(self, q, body):
        kind, num = body.get("type", ""), body.get("num", 10)
        if kind not in ("guess", "similar", "text"):
            return fail(40002, "type must be guess, similar or text")
        if num < 1:
            return fail(40001, "num must be 1 or more")
        songs = catalogue.recommend(kind, body.get("song_name", ""), body.get("text", ""))
        return ok({"type": kind, "songs": songs[:num]})

    def favorites(self, q, body):
        songs = catalogue.favorites()
        return ok({"total": len(songs), "songs": songs})

    def recent(self, q, body):
        return ok({"songs": catalogue.recent(datetime.datetime.now().astimezone())})

    def stats(self, q, body):
        date_type = body.get("date_type", 0)
        date = body.get("date", "")
        if date_type not in (0, 1, 2):
            return fail(40001, "date_type must be 0 (day), 1 (week) or 2 (month)")
        if date and not (len(date) == 8 and date.isdigit()):
            return fail(40001, "date must be in YYYYMMDD format")
        if not date:
            date = datetime.date.today().strftime("%Y%m%d")
        return ok(catalogue.stats(date_type, date))

    def create_playlist(self, q, body):
        name = body.get("name", "")
        if not name.strip():
            return fail(40003, "playlist name cannot be empty")
        ids = body.get("songs", [])
        known = [i for i in ids if catalogue.song(i) is not None]
        with self.lock:
            pid = self.next_playlist
            self.next_playlist += 1
        return ok({"playlist_id": pid, "name": name, "song_count": len(known), "songs": known,
                   "not_found": [i for i in ids if catalogue.song(i) is None]})

    ROUTES = {
        "/v1/auth/qrcode": ("qrcode", False),
        "/v1/auth/check": ("check", False),
        "/v1/music/search": ("search", True),
        "/v1/music/charts": ("charts", True),
        "/v1/music/recommend": ("recommend", True),
        "/v1/music/favorites": ("favorites", True),
        "/v1/music/recent": ("recent", True),
        "/v1/music/stats": ("stats", True),
        "/v1/music/create_playlist": ("create_playlist", True),
    }

    def answer(self, req):
        """The HTTP status and JSON answer for a request that passed the checks."""
        name, needs_login = self.ROUTES[req.path]
        body = req.json if isinstance(req.json, dict) else {}
        if needs_login and not self.logged_in(body):
            return 200, fail(20001, "invalid secret: please login again")
        return 200, getattr(self, name)(req.query, body)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VelmoSandbox/1"
    # The head and the body go out in two writes; without this the body waits
    # for the client's delayed acknowledgement, some 40 ms per request.
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("sandbox: %s\n" % (fmt % args))

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        req = check_request(self.command, self.path, list(self.headers.items()), body, self.server.salt)
        if not req.signature_ok:
            status, answer = 403, fail(403, "bad signature")
        elif req.problems:
            status, answer = 400, fail(400, "bad request: " + "; ".join(req.problems))
        else:
            status, answer = self.server.sandbox.answer(req)
        if req.problems:
            sys.stderr.write("sandbox: rejected %s: %s\n" % (req.path, "; ".join(req.problems)))
        data = json.dumps(answer, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_PUT = do_DELETE = do_POST


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, salt, tls_context, verbose):
        self.salt = salt
        self.sandbox = Sandbox()
        self.tls_context = tls_context
        self.verbose = verbose
        super().__init__(("127.0.0.1", port), Handler)

    def finish_request(self, request, client_address):
        if self.tls_context is not None:
            try:
                request = self.tls_context.wrap_socket(request, server_side=True)
            except OSError:
                return
        super().finish_request(request, client_address)


def main(argv=None):
    ap = argparse.ArgumentParser(description="A local sandbox of the Velmo agent gateway.")
    ap.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: a free one)")
    ap.add_argument("--tls-dir", help="serve HTTPS with a new throwaway CA written to this folder")
    ap.add_argument("--verbose", action="store_true", help="log every request on standard error")
    args = ap.parse_args(argv)
    try:
        salt = salt_from_env()
    except RuntimeError as e:
        sys.exit("sandbox: %s" % e)
    qr_png("check")  # fail now, not at the first login, when the QR package is missing
    ctx, tls = None, None
    if args.tls_dir:
        import ssl
        tls = make_tls(args.tls_dir)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(tls.cert, tls.key)
    server = Server(args.port, salt, ctx, args.verbose)
    port = server.server_address[1]
    url = ("https://localhost:%d" if tls else "http://127.0.0.1:%d") % port
    print(json.dumps({"port": port, "url": url, "ca": tls.ca if tls else None}), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
