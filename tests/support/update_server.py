#!/usr/bin/env python3
"""A web server for the update tests: serves the files of a folder on 127.0.0.1 at a free port
(printed as "PORT n" once it listens), and a few faults by path:
  /stall/PATH   an archive (PATH ends in .zip): headers and a first byte, then silence; any
                other file: served as /PATH
  /loop/NAME    a redirect to itself, without end
It ends when its standard input closes. Every request is written to requests.log in the folder's
parent, one path a line."""
import http.server
import os
import sys
import threading
import time

root = sys.argv[1]
log = os.path.join(os.path.dirname(os.path.abspath(root)), "requests.log")


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        with open(log, "a") as f:
            f.write(self.path + "\n")
        if self.path.startswith("/stall/") and not self.path.endswith(".zip"):
            self.path = self.path[len("/stall"):]
        elif self.path.startswith("/stall/"):
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.write(b"x")
            self.wfile.flush()
            time.sleep(30)
            return
        if self.path.startswith("/loop/"):
            self.send_response(302)
            self.send_header("Location", self.path)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
# A client that hangs up early (a bound reached, a stop) is part of the tests, not an error.
server.handle_error = lambda request, address: None
threading.Thread(target=server.serve_forever, daemon=True).start()
print("PORT %d" % server.server_address[1], flush=True)
sys.stdin.read()
server.shutdown()
