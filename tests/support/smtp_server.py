#!/usr/bin/python3
"""A real SMTP server for the mail tests (aiosmtpd), on a free loopback port.

Writes the chosen port to --port-file once it accepts connections, and every received message to
--out-dir/message-N.json: the envelope, the raw bytes, and what Python's mail parser reads from them.
Stops by itself after --lifetime seconds.
"""
import argparse
import asyncio
import json
import socket
import ssl
import sys
import threading
import time
from email import message_from_bytes
from email.policy import default as default_policy

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Recorder:
    def __init__(self, out_dir):
        self.out_dir = out_dir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        parsed = message_from_bytes(envelope.original_content, policy=default_policy)
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "raw": envelope.original_content.decode("utf-8", "replace"),
            "headers": [[k, str(v)] for k, v in parsed.items()],
            "subject": str(parsed["subject"]),
            "body": parsed.get_content() if not parsed.is_multipart() else None,
            "content_type": parsed.get_content_type(),
            "charset": parsed.get_content_charset(),
            "authenticated": bool(session.authenticated),
        }
        with open(f"{self.out_dir}/message-{self.count}.json", "w", encoding="utf-8") as out:
            json.dump(record, out, ensure_ascii=False)
        return "250 OK"


def authenticator_for(user, password, out_dir):
    def authenticate(server, session, envelope, mechanism, auth_data):
        # Every attempt is recorded, so a test can tell that no credentials were offered at all.
        with open(f"{out_dir}/auth-attempts", "a", encoding="utf-8") as out:
            out.write(f"{mechanism}\n")
        if isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user \
                and auth_data.password.decode() == password:
            return AuthResult(success=True)
        return AuthResult(success=False, handled=False)
    return authenticate


class DroppingSMTP(SMTP):
    """Accepts DATA, reads the first line of the message and hangs up."""
    async def smtp_DATA(self, arg):
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        await self._reader.readuntil(b"\r\n")
        self.transport.close()


class DroppingController(Controller):
    def factory(self):
        return DroppingSMTP(self.handler, **self.SMTP_kwargs)


def serve_silently(port, lifetime):
    """Accepts connections and never says a word."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen()
    held = []
    def accept():
        while True:
            connection, _ = listener.accept()
            held.append(connection)
    threading.Thread(target=accept, daemon=True).start()
    return lifetime


def serve_trickling(port, lifetime):
    """Greets and takes EHLO, then answers MAIL with "250-" lines, one every 0.2 s, without end."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen()
    def trickle(connection):
        try:
            connection.sendall(b"220 127.0.0.1 ESMTP\r\n")
            connection.recv(1024)
            connection.sendall(b"250 127.0.0.1\r\n")
            connection.recv(1024)
            while True:
                connection.sendall(b"250-still thinking\r\n")
                time.sleep(0.2)
        except OSError:
            pass
    def accept():
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=trickle, args=(connection,), daemon=True).start()
    threading.Thread(target=accept, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["smtps", "starttls", "plain", "silent", "drop_in_data", "trickle"], required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--lifetime", type=float, default=60)
    args = parser.parse_args()

    port = free_port()
    controller = None
    if args.mode == "silent":
        serve_silently(port, args.lifetime)
    elif args.mode == "trickle":
        serve_trickling(port, args.lifetime)
    else:
        context = None
        if args.cert:
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(args.cert, args.key)
        # Implicit TLS wraps the socket below the protocol, which then does not know the line is encrypted.
        kwargs = {"auth_require_tls": args.mode == "starttls"}
        if args.user:
            kwargs["authenticator"] = authenticator_for(args.user, args.password or "", args.out_dir)
        if args.mode == "smtps":
            controller = Controller(Recorder(args.out_dir), hostname="127.0.0.1", port=port,
                                    ssl_context=context, **kwargs)
        elif args.mode == "drop_in_data":
            controller = DroppingController(Recorder(args.out_dir), hostname="127.0.0.1", port=port, **kwargs)
        else:
            if args.mode == "starttls":
                kwargs["tls_context"] = context
                kwargs["require_starttls"] = True
            controller = Controller(Recorder(args.out_dir), hostname="127.0.0.1", port=port, **kwargs)
        controller.start()
    with open(args.port_file + ".tmp", "w") as out:
        out.write(str(port))
    import os
    os.replace(args.port_file + ".tmp", args.port_file)
    time.sleep(args.lifetime)
    if controller:
        controller.stop()


if __name__ == "__main__":
    main()
