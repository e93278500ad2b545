#!/usr/bin/python3
# A mail server for the tests: Debian's aiosmtpd on a loopback port, keeping what it receives in
# a Maildir, optionally offering STARTTLS and asking for a login.
#
#   smtp_peer.py PORT MAILDIR [--tls CERT KEY] [--auth USER PASSWORD]
#
# Prints "READY" once it listens, then serves until its standard input closes.
import argparse
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import AuthResult, LoginPassword

parser = argparse.ArgumentParser()
parser.add_argument("port", type=int)
parser.add_argument("maildir")
parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
parser.add_argument("--auth", nargs=2, metavar=("USER", "PASSWORD"))
args = parser.parse_args()

options = {}
if args.tls:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.tls[0], args.tls[1])
    options["tls_context"] = context
    # Nothing is accepted before STARTTLS: a mail that arrives travelled encrypted.
    options["require_starttls"] = True
if args.auth:
    user, password = args.auth[0].encode(), args.auth[1].encode()

    def authenticator(server, session, envelope, mechanism, data):
        ok = isinstance(data, LoginPassword) and data.login == user and data.password == password
        return AuthResult(success=ok, handled=False)

    options["authenticator"] = authenticator
    options["auth_required"] = True
    options["auth_require_tls"] = True

controller = Controller(Mailbox(args.maildir), hostname="127.0.0.1", port=args.port, **options)
controller.start()
print("READY", flush=True)
try:
    sys.stdin.read()
finally:
    controller.stop()
