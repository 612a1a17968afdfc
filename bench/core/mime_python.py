#!/usr/bin/python3
"""Parse throughput of Python's email package over a folder of mails, for comparison with bench_mime.

Each file is parsed with policy.default and then asked for what Varnolet's parser gives: subject,
sender, and the content of the preferred plain or HTML body. Prints one line: "<MB/s> MB/s ...",
where MB is 10^6 bytes.

Usage: mime_python.py [FOLDER]   (default: CPython's sample mails, their msg_* files only; another
folder: every regular file in it)
"""

import email
import email.policy
import os
import sys
import time

DEFAULT = "/usr/lib/python3.11/test/test_email/data"


def mails(folder):
    names = sorted(os.listdir(folder))
    if folder.rstrip("/") == DEFAULT:
        names = [n for n in names if n.startswith("msg_")]  # the folder also holds images and sounds
    paths = [os.path.join(folder, n) for n in names]
    return [open(p, "rb").read() for p in paths if os.path.isfile(p)]


def parse(data):
    msg = email.message_from_bytes(data, policy=email.policy.default)
    str(msg["subject"] or "")
    sender = msg["from"]
    if sender is not None:
        [(a.display_name, a.addr_spec) for a in sender.addresses]
    try:
        body = msg.get_body(preferencelist=("plain", "html"))
        if body is not None:
            body.get_content()
    except (LookupError, ValueError, KeyError):
        pass


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else DEFAULT
    data = mails(folder)
    total = sum(len(d) for d in data)
    for d in data:  # warm-up: imports and caches
        parse(d)
    rounds = 0
    start = time.perf_counter()
    while True:
        for d in data:
            parse(d)
        rounds += 1
        elapsed = time.perf_counter() - start
        if elapsed >= 2.0:
            break
    print("%.2f MB/s (Python %s email, policy.default, %d files, %d bytes, %d rounds)"
          % (total * rounds / elapsed / 1e6, sys.version.split()[0], len(data), total, rounds))


if __name__ == "__main__":
    main()
