#!/usr/bin/env python3
# Google's token endpoint played over TLS on 127.0.0.1:443 of the caller's network namespace: every
# request is answered with a redirect elsewhere. Once it listens it runs the command after the
# certificate and key files, and exits with that command's status (128 + N for a signal N, as a
# shell reports it), so a crash of the command at exit is seen by whoever runs this.
#
#   redirecting-token-endpoint.py server.pem server.key varnolet --probe-google
import http.server
import ssl
import subprocess
import sys
import threading


class Redirect(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        self.send_response(302)
        self.send_header("Location", "https://oauth2.googleapis.com/elsewhere")
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_GET = answer
    do_POST = answer

    def log_message(self, *arguments):
        pass


certificate, key, command = sys.argv[1], sys.argv[2], sys.argv[3:]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 443), Redirect)
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
status = subprocess.run(command).returncode
sys.exit(status if status >= 0 else 128 - status)
