#!/usr/bin/env python3
"""The RPC endpoint's doors against a headless run, with raw sockets: the
head decides before any body byte is read (Host and Origin, the Bearer
scheme, the method), bodies of any framing stop at the cap, and what a
caller sends is neither stored nor echoed at its own length.

Usage: mcp_doors_test.py SCRIVANE SCRIVANE_INVOKE
"""
import json
import os
import socket
import sqlite3
import sys
import tempfile
import threading
import unittest

import headless
from urllib.parse import urlsplit

PROGRAM = INVOKE = None
DEADLINE = 60
CAP = 32 << 20


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


class Answer:
    def __init__(self, raw):
        head, _, self.body = raw.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        self.status = int(lines[0].split()[1]) if lines and lines[0].startswith("HTTP/") else 0
        self.headers = {k.strip().lower(): v.strip() for k, v in (l.split(":", 1) for l in lines[1:] if ":" in l)}


def read_answer(sock, timeout=DEADLINE):
    """Everything until the peer closes or the announced body is whole."""
    sock.settimeout(timeout)
    raw = b""
    while True:
        try:
            piece = sock.recv(65536)
        except (ConnectionResetError, socket.timeout):
            break
        if not piece:
            break
        raw += piece
        head, sep, body = raw.partition(b"\r\n\r\n")
        if sep:
            length = Answer(raw).headers.get("content-length")
            if length is not None and len(body) >= int(length):
                break
    return Answer(raw)


class Run(headless.Run):
    def __init__(self, home):
        super().__init__(PROGRAM, INVOKE, home, DEADLINE)
        first = json.loads(self.first_line)
        self.page_port = urlsplit(first["url"]).port
        self.page_token = first["token"]
        with open(os.path.join(self.data, "mcp-rpc.json")) as f:
            endpoint = json.load(f)
        self.token = endpoint["token"]
        self.port = urlsplit(endpoint["url"]).port

    def db(self, sql):
        con = sqlite3.connect(os.path.join(self.data, "app.db"))
        try:
            return con.execute(sql).fetchall()
        finally:
            con.close()

    def connect(self, port=None):
        return socket.create_connection(("127.0.0.1", port or self.port), timeout=DEADLINE)

    def request(self, head_lines, body=b"", port=None, path="/mcp-rpc", method="POST"):
        """One request on a connection of its own; head_lines replace the defaults they name."""
        port = port or self.port
        headers = {"Host": f"127.0.0.1:{port}", "Authorization": f"Bearer {self.token}",
                   "Content-Type": "application/json", "Content-Length": str(len(body))}
        for k, v in head_lines.items():
            if v is None:
                headers.pop(k, None)
            else:
                headers[k] = v
        head = f"{method} {path} HTTP/1.1\r\n" + "".join(f"{k}: {v}\r\n" for k, v in headers.items()) + "\r\n"
        with self.connect(port) as s:
            s.sendall(head.encode() + body)
            return read_answer(s)

    def call(self, tool, args, **head):
        return self.request(head, json.dumps({"tool": tool, "args": args}).encode())


def push_chunked(sock, total):
    """Sends chunks of 1 MiB until `total` or until the peer stops taking them; the bytes it took."""
    sock.settimeout(5)
    piece = b"%x\r\n" % (1 << 20) + b"x" * (1 << 20) + b"\r\n"
    sent = 0
    try:
        while sent < total:
            sock.sendall(piece)
            sent += 1 << 20
    except (BrokenPipeError, ConnectionResetError, socket.timeout):
        pass
    return sent


class Doors(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory()
        cls.app = Run(cls.home.name)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.home.cleanup()

    def works(self):
        return self.app.db("SELECT count(*) FROM project")[0][0]

    def test_host_and_origin_are_those_of_this_address(self):
        run = self.app
        cases = [
            ({"Host": f"attacker.example:{run.port}"}, 403),
            ({"Host": f"127.0.0.1:{run.port + 1}"}, 403),
            ({"Host": None}, 403),
            ({"Origin": "http://evil.example"}, 403),
            ({"Origin": "null"}, 403),
            ({"Origin": f"http://127.0.0.1:{run.page_port}"}, 403),
            ({"Host": f"localhost:{run.port}", "Origin": f"http://localhost:{run.port}"}, 200),
            ({"Origin": f"http://127.0.0.1:{run.port}"}, 200),
        ]
        for head, status in cases:
            with self.subTest(head=head):
                before = self.works()
                answer = run.call("create_project", {"title": "门外"}, **head)
                self.assertEqual(answer.status, status, answer.body)
                self.assertEqual(self.works(), before + (status == 200))
                if status == 403:
                    self.assertTrue(answer.body)

    def test_only_the_bearer_scheme_and_post_on_the_route(self):
        run = self.app
        for auth in (run.token, f"bearer {run.token}", f"Basic {run.token}", f"Bearer  {run.token}"):
            with self.subTest(auth=auth):
                answer = run.call("list_projects", {}, Authorization=auth)
                self.assertEqual((answer.status, json.loads(answer.body)),
                                 (401, {"error": "无效 token", "kind": "auth", "ok": False}))
        get = run.request({}, method="GET")
        self.assertEqual(get.status, 405)
        self.assertEqual(get.headers.get("allow"), "POST")
        self.assertTrue(get.body)
        for method, path in (("GET", "/"), ("POST", "/other"), ("GET", "/mcp-rpc/x")):
            with self.subTest(path=path):
                answer = run.request({}, method=method, path=path)
                self.assertEqual(answer.status, 404)
                self.assertTrue(answer.body)

    def test_a_repeated_key_is_refused_at_every_depth(self):
        run = self.app
        work = run.invoke("create_project", {"input": {"title": "重键"}})
        first = run.invoke("create_chapter", {"input": {"project_id": work, "title": "一", "content": ""}})
        second = run.invoke("create_chapter", {"input": {"project_id": work, "title": "二", "content": ""}})
        for body in ('{"tool":"delete_chapter","args":{"id":%d,"id":%d}}' % (second, first),
                     '{"tool":"update_chapter","args":{"id":%d,"patch":{"title":"甲","title":"乙"}}}' % first):
            with self.subTest(body=body):
                answer = run.request({}, body.encode())
                self.assertEqual(answer.status, 422, answer.body)
                self.assertIn(b"duplicate field", answer.body)
        self.assertEqual(run.db(f"SELECT id, title FROM chapter WHERE project_id = {work} ORDER BY id"),
                         [(first, "一"), (second, "二")])

    def test_a_name_no_tool_has_costs_neither_the_record_nor_an_echo(self):
        run = self.app
        token = run.invoke("create_mcp_token", {"name": "只读", "readOnly": True, "projectIds": [1]})["token"]
        before = run.db("SELECT count(*) FROM mcp_audit")[0][0]
        for name in ("n" * (2 << 20), "n" * 200):
            with self.subTest(length=len(name)):
                answer = run.request({"Authorization": f"Bearer {token}"}, json.dumps({"tool": name}).encode())
                self.assertEqual(answer.status, 422)
                self.assertLess(len(answer.body), 300)
        self.assertEqual(run.db("SELECT count(*) FROM mcp_audit")[0][0], before)
        # A name of a tool's length is an unknown tool, recorded as such.
        answer = run.call("nope_" * 4, {})
        self.assertEqual((answer.status, json.loads(answer.body)["kind"]), (200, "error"))
        self.assertEqual(run.db("SELECT tool, ok FROM mcp_audit ORDER BY id DESC LIMIT 1"), [("nope_" * 4, 0)])

    def test_no_body_is_read_before_the_token(self):
        run = self.app
        rss = rss_kib(run.proc.pid)
        # Heads alone are answered: 40 callers announcing bodies at the cap and
        # beyond, of a length or in chunks, none of them sending a byte of it.
        socks = []
        for i in range(40):
            s = run.connect()
            framing = "Transfer-Encoding: chunked" if i % 2 else f"Content-Length: {CAP}"
            s.sendall((f"POST /mcp-rpc HTTP/1.1\r\nHost: 127.0.0.1:{run.port}\r\nAuthorization: Bearer wrong\r\n"
                       f"Content-Type: application/json\r\n{framing}\r\n\r\n").encode())
            socks.append(s)
        for s in socks:
            answer = read_answer(s, timeout=10)
            self.assertEqual(answer.status, 401)
        # What a refused caller goes on to send is not taken in.
        taken = [0] * len(socks)
        pushers = [threading.Thread(target=lambda i=i: taken.__setitem__(i, push_chunked(socks[i], 200 << 20)))
                   for i in range(len(socks))]
        for t in pushers:
            t.start()
        for t in pushers:
            t.join()
        for s in socks:
            s.close()
        self.assertLess(max(taken), 64 << 20)
        self.assertLess(rss_kib(run.proc.pid) - rss, 100 << 10)

    def test_chunked_bodies_stop_at_the_cap(self):
        run = self.app
        doors = (
            (run.port, "/mcp-rpc", f"Authorization: Bearer {run.token}", CAP),
            (run.page_port, "/__scrivane/invoke", f"X-Scrivane-Token: {run.page_token}", 64 << 20),
        )
        for port, path, auth, cap in doors:
            with self.subTest(path=path):
                s = run.connect(port)
                s.sendall((f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{auth}\r\n"
                           f"Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n").encode())
                got = {}
                reader = threading.Thread(target=lambda: got.setdefault("answer", read_answer(s)))
                reader.start()
                taken = push_chunked(s, 4 * cap)
                reader.join(DEADLINE)
                s.close()
                self.assertEqual(got["answer"].status, 413)
                self.assertLess(taken, cap + (32 << 20))
        # A chunked body within the cap is read as any other.
        s = run.connect()
        body = json.dumps({"tool": "list_projects", "args": {}}).encode()
        s.sendall((f"POST /mcp-rpc HTTP/1.1\r\nHost: 127.0.0.1:{run.port}\r\nAuthorization: Bearer {run.token}\r\n"
                   f"Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n").encode()
                  + b"%x\r\n%s\r\n0\r\n\r\n" % (len(body), body))
        self.assertEqual(read_answer(s).status, 200)
        s.close()


if __name__ == "__main__":
    PROGRAM, INVOKE = sys.argv[1:3]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
