"""A loopback HTTP server for the Windows platform tests (http_win_test.cpp).
It prints its port on the first line of standard output and serves until
killed.
  POST /echo...    200, the request line, chosen headers and the body as JSON
  POST /status/N   status N with a body
  POST /slow       answers after 5 seconds
  POST /drip       200 at once, then one body byte a second for 5 seconds
  POST /redirect/N status N with a Location on this server's /echo, whose
                   200 would show that the redirect was followed
  POST /short      200 announcing 10 body bytes, 4 sent, then the connection closes
  POST /trickle    the status line and headers one byte every half second
  POST /huge       200 announcing and sending 16 MiB and one byte
  POST /endless    200 with chunks until the client goes away
A request line with an absolute URL (one sent to a proxy) is echoed as well;
sent to a proxy, /proxy-auth needs Basic proxy authorization for u:pa55:w0rd
and answers 407 with a short page without it."""

import json
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        path = self.path.split("://", 1)[-1]
        path = path[path.find("/"):] if "://" in self.path else path
        if path.startswith("/proxy-auth") and "://" in self.path and \
                self.headers.get("Proxy-Authorization") != "Basic dTpwYTU1OncwcmQ=":
            self.send_response(407)
            self.send_header("Proxy-Authenticate", 'Basic realm="test"')
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"p" * 100)
            return
        if path.startswith("/status/"):
            self.reply(int(path.split("/")[2].split("?")[0]), b"failure page")
        elif path.startswith("/slow"):
            time.sleep(5)
            self.reply(200, b"late")
        elif path.startswith("/redirect/"):
            self.send_response(int(path.split("/")[2].split("?")[0]))
            self.send_header("Location", "http://localhost:%d/echo?followed=1" % self.server.server_address[1])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path.startswith("/short"):
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nabcd")
            self.wfile.flush()
            self.close_connection = True
        elif path.startswith("/trickle"):
            for b in b"HTTP/1.1 200 OK\r\nX-Slow: " + b"z" * 60:
                self.wfile.write(bytes([b]))
                self.wfile.flush()
                time.sleep(0.5)
            self.close_connection = True
        elif path.startswith("/huge"):
            size = (16 << 20) + 1
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            block = b"x" * 65536
            while size > 0:
                self.wfile.write(block[:size])
                size -= len(block)
        elif path.startswith("/endless"):
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"10000\r\n" + b"x" * 65536 + b"\r\n"
            while True:
                self.wfile.write(chunk)
        elif path.startswith("/drip"):
            self.send_response(200)
            self.send_header("Content-Length", "5")
            self.end_headers()
            for _ in range(5):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(1)
        else:
            answer = {
                "requestline": self.requestline,
                "content_type": self.headers.get_all("Content-Type"),
                "read_timeout": self.headers.get_all("X-Rpc-Read-Timeout"),
                "body": body.decode("utf-8"),
            }
            self.reply(200, json.dumps(answer, sort_keys=True).encode())

    def reply(self, status, data):
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class Server(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that gave up early is what the time-limit tests do


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
