#!/usr/bin/python3
"""A fake agent gateway for the tests, and the pieces a long-running sandbox
needs to build its own.

Every request is checked as strictly as the real gateway would: method POST,
a known path, both headers with exactly one value, the common parameters,
the canonical query encoding, a canonical compact JSON body whose entries
equal the query's, and the signature over the received pairs and body. A
request with a bad signature gets HTTP 403, any other fault HTTP 400; both are
recorded with the reasons, so a test that looks at the record sees them.

Used as a library:
    gw = FakeGateway(salt)            # or FakeGateway(salt, tls=make_tls(dir))
    gw.start(); gw.url; gw.script("/v1/music/search", body={...})
    gw.requests; gw.stop()
Used as a program (for tests in other languages):
    fake_gateway.py --port 0 [--tls-dir DIR] [--script FILE] [--log FILE]
prints one JSON line {"port": …, "url": …, "ca": …} and serves until killed.
The script file is read again at every request; each request is appended to
the log file as one JSON line.
"""

import argparse
import base64
import datetime
import hashlib
import http.server
import ipaddress
import json
import os
import re
import select
import socket
import socketserver
import ssl
import subprocess
import threading
import time
import urllib.parse
from dataclasses import dataclass, field

PATHS = (
    "/v1/auth/qrcode",
    "/v1/auth/check",
    "/v1/music/search",
    "/v1/music/recommend",
    "/v1/music/favorites",
    "/v1/music/recent",
    "/v1/music/stats",
    "/v1/music/charts",
    "/v1/music/create_playlist",
)

def program_version():
    """The version the program under test sends as skill_version: VELMO_VERSION
    when set (a build with another version), else the project version in
    CMakeLists.txt."""
    if os.environ.get("VELMO_VERSION"):
        return os.environ["VELMO_VERSION"]
    cmake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    with open(cmake, encoding="utf-8") as f:
        return re.search(r"^project\(velmo-cli VERSION ([0-9.]+)", f.read(), re.M).group(1)


VERSION = program_version()
FIXED_PARAMS = {"appid": "1005", "clientver": "20000", "skill_version": VERSION, "dfid": "-"}
COMMON_KEYS = ("appid", "clienttime", "clientver", "skill_version", "mid", "uuid", "dfid")


def salt_from_env():
    salt = os.environ.get("VELMO_SIGNING_SALT", "")
    if not re.fullmatch(r"[A-Za-z0-9]{26}", salt):
        raise RuntimeError("VELMO_SIGNING_SALT must hold the build's 26-character signing salt")
    return salt


# --- the wire format -------------------------------------------------------

def _b(text):
    return text.encode("utf-8", "surrogateescape") if isinstance(text, str) else text


def sign(params, body, salt):
    """MD5 over salt, the pairs in byte order of their keys, the body, salt."""
    text = bytearray(_b(salt))
    for key in sorted(params, key=_b):
        text += _b(key) + b"=" + _b(params[key])
    text += _b(body)
    text += _b(salt)
    return hashlib.md5(bytes(text)).hexdigest()


def default_text(value):
    """A body entry as it stands in the query: text, decimal, or [1 2 3]."""
    if isinstance(value, bool):
        raise ValueError("booleans are not body values")
    if isinstance(value, str):
        return value
    if isinstance(value, int):
        return str(value)
    if isinstance(value, list) and all(isinstance(v, int) and not isinstance(v, bool) for v in value):
        return "[" + " ".join(str(v) for v in value) + "]"
    raise ValueError("unsupported body value %r" % (value,))


def encode_query(params):
    """The canonical query: keys in byte order, letters, digits and -_.~
    kept, space as +, every other byte as %XX."""
    def enc(text):
        return urllib.parse.quote_plus(_b(text), safe="")
    return "&".join(enc(k) + "=" + enc(params[k]) for k in sorted(params, key=_b))


def encode_body(obj):
    """The compact JSON body as the client must write it: keys in byte order,
    no white space, <, >, & and U+2028/U+2029 escaped."""
    text = json.dumps(obj, separators=(",", ":"), sort_keys=True, ensure_ascii=False)
    for ch, esc in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026"),
                    ("\u2028", "\\u2028"), ("\u2029", "\\u2029")):
        text = text.replace(ch, esc)
    return text.encode("utf-8")


def signed_request(path, body, salt, mid="0" * 32, clienttime=None):
    """What a correct client sends for the body dict (None: no body): the
    request target with its query, and the body bytes."""
    params = {"appid": "1005", "clienttime": str(int(time.time()) if clienttime is None else clienttime),
              "clientver": "20000", "skill_version": VERSION, "mid": mid, "uuid": mid, "dfid": "-"}
    data = b""
    if body is not None:
        params.update({k: default_text(v) for k, v in body.items()})
        data = encode_body(body)
    params["signature"] = sign(params, data, salt)
    return path + "?" + encode_query(params), data


def parse_query(raw):
    """Pairs of the raw query, decoded; values may hold any bytes
    (kept as surrogate escapes). Returns (dict, problems)."""
    params, problems = {}, []
    if raw == "":
        return params, problems
    for part in raw.split("&"):
        if "=" not in part:
            problems.append("query pair without '=': %r" % part)
            continue
        k, v = part.split("=", 1)
        k = urllib.parse.unquote_plus(k, errors="surrogateescape")
        v = urllib.parse.unquote_plus(v, errors="surrogateescape")
        if k in params:
            problems.append("query key %r given twice" % k)
        params[k] = v
    return params, problems


@dataclass
class Request:
    method: str
    path: str
    raw_query: str
    query: dict
    headers: dict          # lower-case name -> list of values
    body: bytes
    json: object = None    # the parsed body, None when empty or not JSON
    signature_ok: bool = False
    problems: list = field(default_factory=list)
    status: int = 0        # what the gateway answered

    @property
    def ok(self):
        return not self.problems

    def header(self, name):
        values = self.headers.get(name.lower(), [])
        return values[0] if len(values) == 1 else None

    def to_dict(self):
        return {
            "method": self.method, "path": self.path, "raw_query": self.raw_query,
            "query": {k: _b(v).decode("utf-8", "replace") for k, v in self.query.items()},
            "headers": self.headers, "body": self.body.decode("utf-8", "replace"),
            "signature_ok": self.signature_ok, "problems": self.problems, "status": self.status,
        }


def check_request(method, target, headers, body, salt, paths=PATHS, now=None):
    """Parses and checks one request. headers is a list of (name, value)."""
    split = urllib.parse.urlsplit(target)
    hmap = {}
    for name, value in headers:
        hmap.setdefault(name.lower(), []).append(value)
    query, problems = parse_query(split.query)
    req = Request(method, split.path, split.query, query, hmap, body, problems=problems)
    if method != "POST":
        problems.append("method %s, want POST" % method)
    if split.path not in paths:
        problems.append("unknown path %s" % split.path)
    for name, want in (("content-type", "application/json"), ("x-rpc-read-timeout", "60000ms")):
        got = hmap.get(name, [])
        if got != [want]:
            problems.append("header %s is %r, want exactly [%r]" % (name, got, want))
    for key, want in FIXED_PARAMS.items():
        if query.get(key) != want:
            problems.append("param %s is %r, want %r" % (key, query.get(key), want))
    mid = query.get("mid", "")
    if not re.fullmatch(r"[0-9a-f]{32}", mid):
        problems.append("param mid %r is not 32 lower-case hex digits" % mid)
    if query.get("uuid") != mid:
        problems.append("param uuid %r differs from mid" % query.get("uuid"))
    clienttime = query.get("clienttime", "")
    now = time.time() if now is None else now
    if not re.fullmatch(r"[0-9]+", clienttime) or abs(int(clienttime) - now) > 300:
        problems.append("param clienttime %r is not the current Unix time" % clienttime)
    if split.query and split.query != encode_query(query):
        problems.append("query is not canonically encoded: %r, want %r" % (split.query, encode_query(query)))

    entries = {}
    if body:
        try:
            req.json = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            problems.append("body is not JSON: %s" % e)
        else:
            if not isinstance(req.json, dict):
                problems.append("body is not a JSON object")
            else:
                if encode_body(req.json) != body:
                    problems.append("body is not in canonical form: %r" % body)
                for k, v in req.json.items():
                    try:
                        entries[k] = default_text(v)
                    except ValueError as e:
                        problems.append("body entry %s: %s" % (k, e))
    for k, v in entries.items():
        if query.get(k) != v:
            problems.append("body entry %s=%r but query has %r" % (k, v, query.get(k)))
    extra = set(query) - set(COMMON_KEYS) - set(entries) - {"signature"}
    if extra:
        problems.append("query keys not in the body: %s" % sorted(extra))

    signed = {k: v for k, v in query.items() if k != "signature"}
    req.signature_ok = query.get("signature") == sign(signed, body, salt)
    if not req.signature_ok:
        problems.append("bad signature %r" % query.get("signature"))
    return req


# --- scripted answers ---------------------------------------------------------

@dataclass
class Reply:
    status: int = 200
    body: object = None     # dict/list -> JSON, str/bytes as they are
    delay: float = 0.0      # seconds before the answer's head is sent
    truncate: bool = False  # announce more body than is sent, then close; ended by the close: send 20 bytes
    headers: dict = field(default_factory=dict)
    framing: str = "length"  # "length", "chunked" or "close" (the body ends when the connection does)
    trickle: float = 0.0     # seconds between single bytes of the answer
    trickle_body: bool = False  # trickle only the body; the head goes out at once
    body_size: int = 0       # when set, the body is this many bytes of "x"
    close_notify: bool = True  # over TLS, a whole answer ended by the close ends TLS first

    def body_bytes(self):
        if self.body_size:
            return b"x" * self.body_size
        if self.body is None:
            return b'{"errcode":0,"errmsg":"","data":{}}'
        if isinstance(self.body, bytes):
            return self.body
        if isinstance(self.body, str):
            return self.body.encode("utf-8")
        return json.dumps(self.body, ensure_ascii=False).encode("utf-8")


def reply_from_dict(d):
    """A script entry: body is text, or body_hex gives any bytes."""
    body = bytes.fromhex(d["body_hex"]) if "body_hex" in d else d.get("body")
    return Reply(status=d.get("status", 200), body=body, delay=d.get("delay", 0.0),
                 truncate=d.get("truncate", False), headers=d.get("headers", {}),
                 framing=d.get("framing", "length"), trickle=d.get("trickle", 0.0),
                 trickle_body=d.get("trickle_body", False), body_size=d.get("body_size", 0),
                 close_notify=d.get("close_notify", True))


def answer_bytes(reply, data, version="HTTP/1.1"):
    """The answer's head and body on the wire, framed as the reply asks; a
    truncated reply loses the end of its body (for chunked, the last chunk)."""
    head = ["%s %d %s" % (version, reply.status, http.server.BaseHTTPRequestHandler.responses.get(
        reply.status, ("Status",))[0])]
    head += ["%s: %s" % kv for kv in reply.headers.items()]
    if "Content-Type" not in reply.headers:
        head.append("Content-Type: application/json")
    if reply.framing == "chunked":
        head.append("Transfer-Encoding: chunked")
        step = 7 if len(data) < 4096 else 65536  # small answers still come in several chunks
        parts = [b"%x\r\n" % len(data[i:i + step]) + data[i:i + step] + b"\r\n"
                 for i in range(0, len(data), step)]
        if not reply.truncate:
            parts.append(b"0\r\n\r\n")
        body = b"".join(parts)
    elif reply.framing == "close":
        head.append("Connection: close")
        body = data[:20] if reply.truncate else data
    else:
        head.append("Content-Length: %d" % (len(data) + (100 if reply.truncate else 0)))
        body = data
    return ("\r\n".join(head) + "\r\n\r\n").encode("latin-1"), body


# --- the server ---------------------------------------------------------------

class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeGateway/1"
    # The head and the body go out in two writes; without this the body waits
    # for the client's delayed acknowledgement, some 40 ms per request.
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):  # keep test output clean
        pass

    def _serve(self):
        gw = self.server.gateway
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        req = check_request(self.command, self.path, list(self.headers.items()), body, gw.salt, gw.paths)
        if not req.signature_ok:
            reply = Reply(403, {"errcode": 403, "errmsg": "fake gateway: " + "; ".join(req.problems)})
        elif req.problems:
            reply = Reply(400, {"errcode": 400, "errmsg": "fake gateway: " + "; ".join(req.problems)})
        else:
            reply = gw.reply_for(req.path)
        req.status = reply.status
        gw.record(req)
        if reply.delay:
            time.sleep(reply.delay)
        data = reply.body_bytes()
        if reply.framing != "length" or reply.trickle:
            self._send_raw(reply, data)
            return
        self.send_response(reply.status)
        for k, v in reply.headers.items():
            self.send_header(k, v)
        if "Content-Type" not in reply.headers:
            self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data) + (100 if reply.truncate else 0)))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
        if reply.truncate:
            self.close_connection = True

    def _send_raw(self, reply, data):
        """Writes the answer as answer_bytes frames it, byte by byte with a
        pause when it trickles, then closes the connection."""
        head, body = answer_bytes(reply, data)
        self.close_connection = True
        try:
            if not reply.trickle:
                self.wfile.write(head + body)
                self.wfile.flush()
                self._end_tls(reply)
                return
            slow = body if reply.trickle_body else head + body
            if reply.trickle_body:
                self.wfile.write(head)
                self.wfile.flush()
            for i in range(len(slow)):
                self.wfile.write(slow[i:i + 1])
                self.wfile.flush()
                time.sleep(reply.trickle)
            self._end_tls(reply)
        except OSError:
            pass  # the client gave up

    def _end_tls(self, reply):
        """Over TLS, an answer that the close ends gets the close message
        first, as a server does, unless it is cut short or told not to. A
        plain close is all any other connection gets."""
        if not isinstance(self.connection, ssl.SSLSocket) or reply.framing != "close":
            return
        if reply.truncate or not reply.close_notify:
            return
        # As servers do, the close message goes out and the connection closes
        # without waiting for the client's own (the second step of unwrap).
        self.connection.setblocking(False)
        try:
            self.connection.unwrap()
        except (ssl.SSLError, OSError):
            pass

    do_POST = do_GET = do_PUT = do_DELETE = do_PATCH = do_HEAD = _serve


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, addr, gateway, tls_context):
        if ":" in addr[0]:
            self.address_family = socket.AF_INET6
        self.gateway = gateway
        self.tls_context = tls_context
        super().__init__(addr, _Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs in the request's own thread, so a client that
        # stalls in it holds up no one else.
        if self.tls_context is not None:
            try:
                request = self.tls_context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)


class FakeGateway:
    def __init__(self, salt=None, tls=None, host="127.0.0.1", port=0, paths=PATHS,
                 script_file=None, log_file=None, tls_setup=None):
        """tls: a TLSFiles from make_tls, or None for plain HTTP; tls_setup:
        called with the server's ssl.SSLContext to narrow what it speaks."""
        self.salt = salt if salt is not None else salt_from_env()
        self.tls = tls
        self.paths = paths
        self.script_file = script_file
        self.log_file = log_file
        self.requests = []
        self._replies = {}
        self._lock = threading.Lock()
        ctx = None
        if tls is not None:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(tls.cert, tls.key)
            if tls_setup is not None:
                tls_setup(ctx)
        self._server = _Server((host, port), self, ctx)
        self._thread = None

    @property
    def port(self):
        return self._server.server_address[1]

    @property
    def url(self):
        scheme = "https" if self.tls is not None else "http"
        host = "localhost" if self.tls is not None else "127.0.0.1"
        if ":" in self._server.server_address[0]:
            host = "[%s]" % self._server.server_address[0]
        return "%s://%s:%d" % (scheme, host, self.port)

    def start(self):
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.05,), daemon=True)
        self._thread.start()
        return self

    def serve_forever(self):
        self._server.serve_forever()

    def stop(self):
        self._server.shutdown()
        self._server.server_close()

    def script(self, path, status=200, body=None, delay=0.0, truncate=False, headers=None, **framing):
        """The answer for every later request to the path (replaces earlier ones).
        framing: the further Reply fields (framing, trickle, trickle_body, body_size, close_notify)."""
        with self._lock:
            self._replies[path] = Reply(status, body, delay, truncate, headers or {}, **framing)

    def reply_for(self, path):
        if self.script_file:
            try:
                with open(self.script_file, encoding="utf-8") as f:
                    scripted = json.load(f)
                if path in scripted:
                    return reply_from_dict(scripted[path])
            except FileNotFoundError:
                pass
        with self._lock:
            return self._replies.get(path, Reply())

    def record(self, req):
        with self._lock:
            self.requests.append(req)
            if self.log_file:
                with open(self.log_file, "a", encoding="utf-8") as f:
                    f.write(json.dumps(req.to_dict()) + "\n")

    @property
    def rejected(self):
        with self._lock:
            return [r for r in self.requests if not r.ok]


# --- a throwaway certificate authority -----------------------------------------

@dataclass
class TLSFiles:
    ca: str    # the CA certificate (PEM): point SSL_CERT_FILE at it
    cert: str  # the server's certificate chain (PEM)
    key: str   # the server's private key (PEM)

    @classmethod
    def in_folder(cls, directory):
        return cls(os.path.join(directory, "ca.pem"), os.path.join(directory, "server.pem"),
                   os.path.join(directory, "server-key.pem"))


def _new_key(kind):
    """A private key: "ec256", "ec384", "ec521", "rsa2048", "dsa2048", "ed25519" or "ed448"."""
    from cryptography.hazmat.primitives.asymmetric import dsa, ec, ed448, ed25519, rsa
    if kind == "ec256":
        return ec.generate_private_key(ec.SECP256R1())
    if kind == "ec384":
        return ec.generate_private_key(ec.SECP384R1())
    if kind == "ec521":
        return ec.generate_private_key(ec.SECP521R1())
    if kind == "rsa2048":
        return rsa.generate_private_key(public_exponent=65537, key_size=2048)
    if kind == "dsa2048":
        return dsa.generate_private_key(key_size=2048)
    if kind == "ed25519":
        return ed25519.Ed25519PrivateKey.generate()
    if kind == "ed448":
        return ed448.Ed448PrivateKey.generate()
    raise ValueError(kind)


def _write_key(path, key):
    """The private key as unencrypted PKCS #8 PEM, as servers read it."""
    from cryptography.hazmat.primitives import serialization
    with open(path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))


def make_tls(directory, hosts=("localhost", "127.0.0.1"), expired=False, ca_key="ec256", key="ec256",
             digest="SHA256"):
    """Makes a new CA and a server certificate for the hosts, valid for a day
    (expired: the server certificate ran out yesterday). ca_key and key name
    the kinds of the two keys (see _new_key), or ca_key "sm2" for a CA that
    signs with SM2 and SM3; digest is the hash the CA signs with ("SHA256",
    "SHA384", "SHA512"; EdDSA signs without one)."""
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.x509.oid import NameOID

    os.makedirs(directory, exist_ok=True)
    if ca_key == "sm2":
        return _make_tls_with_sm2_ca(directory, hosts, _new_key(key))
    now = datetime.datetime.now(datetime.timezone.utc)
    start, end = now - datetime.timedelta(hours=1), now + datetime.timedelta(days=1)

    ca_kind, ca_key = ca_key, _new_key(ca_key)
    # EdDSA signs without a separate hash.
    ca_hash = None if ca_kind in ("ed25519", "ed448") else getattr(hashes, digest)()
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Fake Gateway Test CA")])
    ca_cert = (x509.CertificateBuilder()
               .subject_name(ca_name).issuer_name(ca_name)
               .public_key(ca_key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(start).not_valid_after(end)
               .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
               .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False,
                                            key_encipherment=False, data_encipherment=False,
                                            key_agreement=False, key_cert_sign=True, crl_sign=True,
                                            encipher_only=False, decipher_only=False), critical=True)
               .add_extension(x509.SubjectKeyIdentifier.from_public_key(ca_key.public_key()), critical=False)
               .sign(ca_key, ca_hash))

    key = _new_key(key)
    sans = []
    for h in hosts:
        try:
            sans.append(x509.IPAddress(ipaddress.ip_address(h)))
        except ValueError:
            sans.append(x509.DNSName(h))
    cert_start, cert_end = (start - datetime.timedelta(days=2), now - datetime.timedelta(days=1)) if expired \
        else (start, end)
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, hosts[0])]))
            .issuer_name(ca_name)
            .public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(cert_start).not_valid_after(cert_end)
            .add_extension(x509.SubjectAlternativeName(sans), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()), critical=False)
            .sign(ca_key, ca_hash))

    files = TLSFiles.in_folder(directory)
    with open(files.ca, "wb") as f:
        f.write(ca_cert.public_bytes(serialization.Encoding.PEM))
    with open(files.cert, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    _write_key(files.key, key)
    return files



def _make_tls_with_sm2_ca(directory, hosts, key):
    """make_tls for a CA with an SM2 key, which signs with SM3. The Python
    library cannot sign with SM2, so the openssl command makes the CA and
    signs the server's certificate, with the same extensions."""
    files = TLSFiles.in_folder(directory)
    _write_key(files.key, key)
    ca_key, csr, ext = (os.path.join(directory, n) for n in ("ca-key.pem", "server.csr", "server.ext"))
    sans = []
    for h in hosts:
        try:
            sans.append("IP:" + str(ipaddress.ip_address(h)))
        except ValueError:
            sans.append("DNS:" + h)
    with open(ext, "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n"
                "authorityKeyIdentifier=keyid\n" % ",".join(sans))

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:SM2", "-out", ca_key)
    openssl("req", "-x509", "-new", "-key", ca_key, "-sm3", "-days", "1", "-subj", "/CN=Fake Gateway Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE,pathlen:0",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-out", files.ca)
    openssl("req", "-new", "-key", files.key, "-subj", "/CN=" + hosts[0], "-out", csr)
    openssl("x509", "-req", "-in", csr, "-CA", files.ca, "-CAkey", ca_key, "-sm3", "-days", "1",
            "-set_serial", str(int.from_bytes(os.urandom(8), "big")), "-extfile", ext, "-out", files.cert)
    return files


# --- a small forwarding proxy ---------------------------------------------------

@dataclass
class Tunnel:
    method: str   # "CONNECT", or the method of a request in absolute form
    target: str   # host:port
    authorization: str = None  # the Proxy-Authorization header, if any


class _ProxyHandler(socketserver.BaseRequestHandler):
    def handle(self):
        proxy = self.server.proxy
        conn = self.request
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = conn.recv(4096)
            if not chunk:
                return
            head += chunk
        head, rest = head.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        method, target, version = lines[0].split(" ", 2)
        auth = None
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "proxy-authorization":
                auth = value.strip()
        if method == "CONNECT":
            host, port = target.rsplit(":", 1)
            proxy.record(Tunnel("CONNECT", target, auth))
            # Refusals come with a page, as real proxies send them.
            page = b"<html><body>refused</body></html>\n"
            if proxy.refuse:
                conn.sendall(b"HTTP/1.1 %d Refused\r\nContent-Length: %d\r\n\r\n%s" % (proxy.refuse, len(page), page))
                return
            if proxy.credentials is not None and auth != "Basic " + base64.b64encode(
                    proxy.credentials.encode("utf-8")).decode("ascii"):
                conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                             b"Proxy-Authenticate: Basic realm=\"fake\"\r\nContent-Length: %d\r\n\r\n%s"
                             % (len(page), page))
                return
            if host.startswith("[") and host.endswith("]"):
                host = host[1:-1]
            try:
                upstream = socket.create_connection((host, int(port)), timeout=10)
            except OSError:
                conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                return
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n" + proxy.early_data)
            if rest:
                upstream.sendall(rest)
        else:
            url = urllib.parse.urlsplit(target)
            if url.scheme != "http" or not url.hostname:
                conn.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
                return
            port = url.port or 80
            proxy.record(Tunnel(method, "%s:%d" % (url.hostname, port)))
            try:
                upstream = socket.create_connection((url.hostname, port), timeout=10)
            except OSError:
                conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                return
            origin = url.path + ("?" + url.query if url.query else "")
            headers = [l for l in lines[1:] if not l.lower().startswith("proxy-")]
            upstream.sendall(("%s %s %s\r\n" % (method, origin, version)).encode("latin-1")
                             + "\r\n".join(headers + ["Connection: close"]).encode("latin-1")
                             + b"\r\n\r\n" + rest)
        _relay(conn, upstream)


def _relay(a, b):
    socks = [a, b]
    try:
        while True:
            readable, _, _ = select.select(socks, [], [], 30)
            if not readable:
                return
            for s in readable:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        pass
    finally:
        b.close()


class _ProxyServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class ConnectProxy:
    """A forwarding proxy on loopback that records every tunnel it opens."""

    def __init__(self, host="127.0.0.1", port=0, log_file=None, refuse=None, credentials=None, early_data=b""):
        """refuse: answer every CONNECT with this status; credentials:
        "user:password" that a tunnel needs as Basic authorization (407 without);
        early_data: bytes sent right after the tunnel's 200, before the server
        could have said anything."""
        self.refuse = refuse
        self.early_data = early_data
        self.credentials = credentials
        self.tunnels = []
        self.log_file = log_file
        self._lock = threading.Lock()
        self._server = _ProxyServer((host, port), _ProxyHandler)
        self._server.proxy = self

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self._server.server_address[1]

    def record(self, tunnel):
        with self._lock:
            self.tunnels.append(tunnel)
            if self.log_file:
                with open(self.log_file, "a", encoding="utf-8") as f:
                    f.write(json.dumps({"method": tunnel.method, "target": tunnel.target}) + "\n")

    def start(self):
        threading.Thread(target=self._server.serve_forever, args=(0.05,), daemon=True).start()
        return self

    def stop(self):
        self._server.shutdown()
        self._server.server_close()


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--tls-dir", help="serve HTTPS with a new CA written to this folder")
    ap.add_argument("--script", help="JSON file {path: {status, body or body_hex, delay, truncate, framing, "
                                     "trickle, trickle_body, body_size, close_notify}} read per request")
    ap.add_argument("--log", help="append each request as a JSON line to this file")
    ap.add_argument("--proxy-log", help="also run a forwarding proxy that logs its tunnels here")
    args = ap.parse_args(argv)
    tls = make_tls(args.tls_dir) if args.tls_dir else None
    gw = FakeGateway(tls=tls, port=args.port, script_file=args.script, log_file=args.log)
    info = {"port": gw.port, "url": gw.url, "ca": tls.ca if tls else None}
    if args.proxy_log:
        proxy = ConnectProxy(log_file=args.proxy_log).start()
        info["proxy"] = proxy.url
    print(json.dumps(info), flush=True)
    try:
        gw.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
