"""A stand-in for the desktop program's RPC endpoint: an HTTP server on the
loopback interface that checks the bearer token, records every request and
answers each tool as the test says, plus the endpoint file that names it."""
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class FakeDesktop:
    def __init__(self, endpoint_file, token="local-token"):
        self.endpoint_file = endpoint_file
        self.token = token
        self.requests = []
        self.lock = threading.Lock()
        self.arrived = threading.Condition(self.lock)
        # tool name -> function(args) returning (status, body bytes); a status
        # of None closes the connection without an answer
        self.answers = {}
        fake = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            disable_nagle_algorithm = True  # headers and body leave at once, with no delayed-ACK wait

            def log_message(self, *args):
                pass

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                raw = self.rfile.read(length)
                with fake.lock:
                    fake.requests.append({"path": self.path, "headers": dict(self.headers), "body": raw})
                    fake.arrived.notify_all()
                status, body = fake.answer(self.headers.get("Authorization"), raw)
                if status is None:  # taken and closed unanswered, as a program at its connection cap does
                    self.close_connection = True
                    return
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.write_endpoint_file()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}/mcp-rpc"

    def write_endpoint_file(self, **extra):
        content = {"token": self.token, "url": self.url}
        content.update(extra)
        with open(self.endpoint_file, "w", encoding="utf-8") as f:
            json.dump(content, f, indent=2)

    def answer(self, authorization, raw):
        if authorization != "Bearer " + self.token:
            return 401, json.dumps({"error": "无效 token", "kind": "auth", "ok": False}, ensure_ascii=False).encode()
        req = json.loads(raw)
        handler = self.answers.get(req["tool"])
        if handler is None:
            return 200, json.dumps({"data": {"tool": req["tool"], "args": req["args"]}, "ok": True}).encode()
        return handler(req["args"])

    def wait_for_requests(self, count, timeout=60):
        with self.lock:
            if not self.arrived.wait_for(lambda: len(self.requests) >= count, timeout):
                raise AssertionError(f"{len(self.requests)} requests arrived, expected {count}")
            return list(self.requests)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
