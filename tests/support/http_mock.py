#!/usr/bin/python3
"""A scripted web server for the tests: Kakao's authorization and API servers over HTTPS, or a web hook's
receiver over HTTPS or plain HTTP (--plain).

Replies come from DIR/script.json: {"/oauth/token": [reply, ...], "/v2/api/talk/memo/default/send": [...]},
each reply {"status": 200, "json": {...}} or {"status": 200, "raw": "text"} or {"close": true} (hang up without a reply)
or {"status": 200, "endless": true} (a body without end, until the client hangs up; how much was written then goes to
DIR/endless.txt), optionally with "delay"
(seconds before answering) and "headers". Replies of a path are used in order; the last one repeats. A
rewritten script starts over. Every request is appended to DIR/requests.jsonl: path, headers, form
fields. Stops by itself after --lifetime seconds.
"""
import argparse
import json
import os
import socket
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl

lock = threading.Lock()
state = {"script": None, "used": {}}


def next_reply(directory, path):
    script_path = os.path.join(directory, "script.json")
    with lock:
        text = "{}"
        if os.path.exists(script_path):
            with open(script_path, encoding="utf-8") as source:
                text = source.read()
        if text != state["script"]:
            state["script"], state["used"] = text, {}
        script = json.loads(text)
        replies = script.get(path) or [{"status": 404, "json": {"msg": "no such path", "code": -404}}]
        index = state["used"].get(path, 0)
        state["used"][path] = index + 1
        return replies[min(index, len(replies) - 1)]


def make_handler(directory):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            raw = self.rfile.read(length).decode("utf-8", "replace")
            record = {"path": self.path, "headers": {k.lower(): v for k, v in self.headers.items()},
                      "form": dict(parse_qsl(raw, keep_blank_values=True)), "body": raw}
            with lock, open(os.path.join(directory, "requests.jsonl"), "a", encoding="utf-8") as out:
                out.write(json.dumps(record, ensure_ascii=False) + "\n")
            reply = next_reply(directory, self.path)
            time.sleep(reply.get("delay", 0))
            if reply.get("close"):
                self.close_connection = True  # hang up without a reply
                return
            if reply.get("endless"):
                self.send_response(reply.get("status", 200))
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(1 << 40))
                self.end_headers()
                written, chunk = 0, b"x" * 65536
                try:
                    while written < (1 << 33):
                        self.wfile.write(chunk)
                        written += len(chunk)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                    pass
                with open(os.path.join(directory, "endless.txt"), "w") as out:
                    out.write(str(written))
                self.close_connection = True
                return
            if "raw" in reply:
                body = reply["raw"].encode("utf-8")
            else:
                body = json.dumps(reply.get("json", {}), ensure_ascii=False).encode("utf-8")
            self.send_response(reply.get("status", 200))
            self.send_header("Content-Type", "application/json;charset=UTF-8")
            for name, value in reply.get("headers", {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args.dir))
    server.daemon_threads = True
    if not args.plain:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(args.port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    time.sleep(args.lifetime)


if __name__ == "__main__":
    main()
