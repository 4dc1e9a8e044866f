#!/usr/bin/python3
"""A real SMTP server for the tests, on 127.0.0.1 only, that records every message it accepts.

    smtp_server.py --port-file FILE --spool DIR [options]

  --port-file FILE        listen on a free port and write its number to FILE once listening
  --port N                listen on port N instead of a free one (--port-file is still written)
  --spool DIR             record each accepted message as DIR/NNNN.eml (the bytes after DATA as received, CRLF
                          line ends, dot-unstuffed) and DIR/NNNN.json ({"mail_from": ..., "rcpt_tos": [...]}),
                          numbered from 0001 in arrival order; DIR/stats.json holds the counts of connections,
                          successful logins, messages and refused commands (replies 4xx and 5xx), kept current.
                          Every file appears whole (written aside, then renamed).
  --cert PEM --key PEM    offer STARTTLS with this certificate (AUTH only after it)
  --implicit-tls          TLS from the first byte (with --cert and --key) instead of STARTTLS
  --require-starttls      answer everything but EHLO, HELO, NOOP, QUIT and STARTTLS with 530 before TLS
  --auth USER:PASSWORD    require a login (PLAIN or LOGIN) with these credentials
  --refuse-recipient ADDR answer RCPT TO of ADDR with 550 (repeatable)
  --tempfail-once         answer the end of DATA of each distinct message (by its bytes) with 451 the first
                          time, then accept it
  --drop-after N          close the connection without a word right after accepting the Nth message (counted
                          over all connections), once
  --drop-in-data N        close the connection instead of answering the end of DATA of the Nth message that
                          arrives (counted over all connections), once; that message is not recorded (the sender
                          cannot tell whether it arrived)
  --drop-at-mail N        close the connection instead of answering the Nth MAIL command (counted over all
                          connections), once: before that message has gone out
  --delay-accept SECONDS  record each message, then wait this long before answering the end of DATA

It runs until killed: SIGTERM ends it at once. It writes nothing but its own errors to standard error.
"""
import argparse
import asyncio
import hashlib
import json
import logging
import os
import signal
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def write_whole(path, data):
    """Writes the file aside and renames it into place, so that a reader never sees part of it."""
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


class Recorder:
    """What the server has seen, and the spool it is recorded in."""

    def __init__(self, options):
        self.options = options
        self.stats = {"connections": 0, "logins": 0, "messages": 0, "refused_commands": 0}
        self.commands = {"mail": 0, "data": 0}  # MAIL commands, and messages whose DATA ended
        self.tempfailed = set()   # digests of the messages answered 451 once
        self.dropped = False
        self.closed_at = set()    # the kinds of command whose connection was closed once already
        self.refused = {address.lower() for address in options.refuse_recipient}
        self.save_stats()

    def save_stats(self):
        write_whole(os.path.join(self.options.spool, "stats.json"),
                    (json.dumps(self.stats, sort_keys=True) + "\n").encode())

    def count(self, name):
        self.stats[name] += 1
        self.save_stats()

    def close_in_place(self, kind, at, server):
        """Counts a command of this kind; at its count at (once), closes the connection in place of the reply."""
        self.commands[kind] += 1
        if not at or kind in self.closed_at or self.commands[kind] != at:
            return False
        self.closed_at.add(kind)
        server.transport.abort()
        return True

    def record(self, envelope):
        self.stats["messages"] += 1
        stem = os.path.join(self.options.spool, "%04d" % self.stats["messages"])
        write_whole(stem + ".eml", envelope.original_content)
        write_whole(stem + ".json", (json.dumps({"mail_from": envelope.mail_from,
                                                 "rcpt_tos": list(envelope.rcpt_tos)}) + "\n").encode())
        self.save_stats()


class Handler:
    def __init__(self, recorder):
        self.recorder = recorder

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.recorder.close_in_place("mail", self.recorder.options.drop_at_mail, server):
            return "421 4.4.2 connection closed"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.recorder.refused:
            return "550 5.1.1 <%s>: recipient refused" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        recorder, options = self.recorder, self.recorder.options
        if recorder.close_in_place("data", options.drop_in_data, server):
            return "421 4.4.2 connection closed"
        if options.tempfail_once:
            digest = hashlib.sha256(envelope.original_content).hexdigest()
            if digest not in recorder.tempfailed:
                recorder.tempfailed.add(digest)
                return "451 4.3.0 try again later"
        recorder.record(envelope)
        if options.delay_accept:
            await asyncio.sleep(options.delay_accept)
        if options.drop_after and not recorder.dropped and recorder.stats["messages"] == options.drop_after:
            recorder.dropped = True
            # The reply goes out first; the connection then ends without QUIT.
            asyncio.get_running_loop().call_soon(server.transport.close)
        return "250 2.0.0 OK queued as %04d" % recorder.stats["messages"]


class RecordingSMTP(SMTP):
    """An aiosmtpd session that counts its connections and its refusals."""

    def __init__(self, recorder, *args, **kwargs):
        self.recorder = recorder
        super().__init__(*args, **kwargs)

    def connection_made(self, transport):
        if self._original_transport is None and self.transport is None:
            self.recorder.count("connections")
        super().connection_made(transport)

    async def push(self, status):
        if self.transport is None or self.transport.is_closing():
            return  # the connection was closed on purpose: nobody hears a reply
        text = status.decode("ascii", "replace") if isinstance(status, bytes) else status
        if text[:1] in ("4", "5"):
            self.recorder.count("refused_commands")
        await super().push(status)


def make_authenticator(recorder, credentials):
    user, _, password = credentials.partition(":")

    def authenticate(server, session, envelope, mechanism, auth_data):
        if (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
                and auth_data.password == password.encode()):
            recorder.count("logins")
            return AuthResult(success=True)
        return AuthResult(success=False, handled=False)

    return authenticate


def parse_options(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0], epilog=__doc__.split("\n", 2)[2],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, add_help=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--spool", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--implicit-tls", action="store_true")
    parser.add_argument("--require-starttls", action="store_true")
    parser.add_argument("--auth")
    parser.add_argument("--refuse-recipient", action="append", default=[])
    parser.add_argument("--tempfail-once", action="store_true")
    parser.add_argument("--drop-after", type=int, default=0)
    parser.add_argument("--drop-in-data", type=int, default=0)
    parser.add_argument("--drop-at-mail", type=int, default=0)
    parser.add_argument("--delay-accept", type=float, default=0)
    options = parser.parse_args(argv)
    if bool(options.cert) != bool(options.key):
        parser.error("--cert and --key go together")
    if (options.implicit_tls or options.require_starttls) and not options.cert:
        parser.error("--implicit-tls and --require-starttls need --cert and --key")
    if options.auth is not None and ":" not in options.auth:
        parser.error("--auth takes USER:PASSWORD")
    return options


async def serve(options):
    recorder = Recorder(options)
    context = None
    if options.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(options.cert, options.key)
    starttls = context if context and not options.implicit_tls else None

    def session():
        return RecordingSMTP(
            recorder, Handler(recorder), hostname="localhost", tls_context=starttls,
            require_starttls=options.require_starttls and starttls is not None,
            auth_required=options.auth is not None,
            # Logins wait for STARTTLS where it is offered; implicit TLS and plain servers take them at once.
            auth_require_tls=starttls is not None,
            authenticator=make_authenticator(recorder, options.auth) if options.auth else None,
            data_size_limit=None)

    loop = asyncio.get_running_loop()
    server = await loop.create_server(session, host="127.0.0.1", port=options.port,
                                      ssl=context if options.implicit_tls else None)
    port = server.sockets[0].getsockname()[1]
    write_whole(options.port_file, b"%d\n" % port)
    async with server:
        await server.serve_forever()


def main():
    options = parse_options(sys.argv[1:])
    # SIGTERM ends the server at once, whatever it is doing; its files are whole at every moment.
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    # The library's own log (sessions, lost connections) is not the tests' business.
    logging.getLogger("mail.log").disabled = True
    warnings.simplefilter("ignore")
    os.makedirs(options.spool, exist_ok=True)
    try:
        asyncio.run(serve(options))
    except OSError as error:
        print("smtp_server.py: %s" % error, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
