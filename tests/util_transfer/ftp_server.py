#!/usr/bin/python3
"""FTP server of the transfer tests: pyftpdlib on loopback with one user.

Listens on a free port and prints "ftp-server ready addr=127.0.0.1:PORT" once
it accepts connections. --read-limit slows uploads down to that many bytes a
second, so that a test can cut one off half-way; --no-rename-over makes RNTO
refuse a name that exists, as some servers do.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--read-limit", type=int, default=0)
    p.add_argument("--no-rename-over", action="store_true")
    a = p.parse_args()
    logging.basicConfig(level=logging.ERROR)

    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.dir, perm="elradfmw")

    class Handler(FTPHandler):
        def ftp_RNTO(self, path):
            if a.no_rename_over and self._rnfr and os.path.exists(path):
                self._rnfr = None
                self.respond("550 File exists.")
                return
            return super().ftp_RNTO(path)

    Handler.authorizer = authorizer
    if a.read_limit > 0:
        class Throttled(ThrottledDTPHandler):
            read_limit = a.read_limit
        Handler.dtp_handler = Throttled

    server = FTPServer(("127.0.0.1", 0), Handler)
    port = server.socket.getsockname()[1]
    print(f"ftp-server ready addr=127.0.0.1:{port}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
