#!/usr/bin/python3
"""Reads every mail of a folder with Python's email package and prints one JSON object per file.

The reference side of the differential MIME test: subject, sender name and address, and the first
plain-text part, as Python's email package (policy.default) reads them. The walk over the parts is the
same as Varnolet's (multiparts descended, the first text/plain part that is not an attachment), so the
two sides differ only in how they read headers, transfer encodings and charsets.

Usage: mime_reference.py FOLDER...   (the files whose name starts with "msg_", in name order)
"""

import email
import email.policy
import json
import os
import sys


def clean(text):
    # Undecodable bytes come back as lone surrogates, which JSON readers reject.
    return "".join("\ufffd" if 0xD800 <= ord(c) <= 0xDFFF else c for c in text)


def first_plain(part):
    if part.get_content_maintype() == "multipart" and part.is_multipart():
        for child in part.get_payload():
            found = first_plain(child)
            if found is not None:
                return found
        return None
    if part.get_content_type() == "text/plain" and part.get_content_disposition() != "attachment":
        return part.get_content()
    return None


def read(path):
    with open(path, "rb") as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.default)
    entry = {"file": os.path.basename(path)}
    subject = msg["subject"]
    entry["subject"] = clean(str(subject)) if subject is not None else ""
    sender = msg["from"]
    name, address = "", ""
    if sender is not None and sender.addresses:
        name = sender.addresses[0].display_name
        address = sender.addresses[0].addr_spec
    entry["fromName"] = clean(name)
    entry["fromAddress"] = clean(address)
    try:
        plain = first_plain(msg)
    except (LookupError, ValueError) as error:  # an unknown charset or a broken part
        entry["error"] = str(error)
        plain = None
    entry["plain"] = clean(plain) if plain is not None else None
    return entry


def main():
    for folder in sys.argv[1:]:
        for name in sorted(os.listdir(folder)):
            if name.startswith("msg_"):
                print(json.dumps(read(os.path.join(folder, name))))


if __name__ == "__main__":
    main()
