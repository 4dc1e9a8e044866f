#!/usr/bin/python3
"""Reads messages back with Python's email package and prints what a mail reader would show, one field a line.

    mail_read.py mbox FILE          every message of an mbox (mboxrd quoting undone)
    mail_read.py eml FILE...        each file a message
    mail_read.py split FILE PREFIX  each message of the mbox written to PREFIX1, PREFIX2, ... with CRLF ends

For each message: the decoded From, To, Cc, Bcc and Subject, the Message-ID, the text part's charset and
transfer encoding, its decoded text, and each attachment's type, file name and bytes (as hex when not text).
"""
import email
import email.policy
import re
import sys


def mbox_messages(name):
    """The messages of an mboxrd file as bytes with CRLF line ends: "From " lines start them, and one ">" is
    taken from each line that begins with ">"s and "From "."""
    with open(name, "rb") as f:
        lines = f.read().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    messages, current, blank = [], None, True
    for line in lines:
        if line.startswith(b"From ") and blank:
            if current is not None:
                messages.append(current[:-1] if current and current[-1] == b"" else current)
            current = []
        else:
            if current is None:
                raise SystemExit("not an mbox: text before the first From line")
            current.append(line[1:] if re.match(rb"^>+From ", line) else line)
        blank = line == b""
    if current is not None:
        messages.append(current[:-1] if current and current[-1] == b"" else current)
    return [b"".join(l + b"\r\n" for l in m) for m in messages]


def show(msg):
    out = []
    for name in ("From", "To", "Cc", "Bcc", "Subject"):
        if msg[name] is not None:
            out.append("%s: %s" % (name, str(msg[name])))
    out.append("Message-ID: %s" % msg["Message-ID"])
    for part in msg.walk():
        if part.is_multipart():
            continue
        if part.get_content_disposition() == "attachment":
            data = part.get_payload(decode=True)
            out.append("attachment: %s %s %s" % (part.get_content_type(), part.get_filename(), data.hex()))
        else:
            out.append("text: %s %s %s" % (part.get_content_type(), part.get_content_charset(),
                                           part["Content-Transfer-Encoding"]))
            out.append(part.get_content().replace("\r\n", "\n"))
    defects = [d for p in msg.walk() for d in p.defects]
    if defects:
        out.append("defects: %r" % defects)
    return "\n".join(out) + "\n"


def main():
    policy = email.policy.default
    if sys.argv[1] == "mbox":
        for raw in mbox_messages(sys.argv[2]):
            sys.stdout.write("--\n" + show(email.message_from_bytes(raw, policy=policy)))
    elif sys.argv[1] == "split":
        for n, raw in enumerate(mbox_messages(sys.argv[2]), 1):
            with open("%s%d" % (sys.argv[3], n), "wb") as f:
                f.write(raw)
    else:
        for name in sys.argv[2:]:
            with open(name, "rb") as f:
                sys.stdout.write("--\n" + show(email.message_from_binary_file(f, policy=policy)))


main()
