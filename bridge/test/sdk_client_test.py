#!/usr/bin/env python3
"""The official MCP TypeScript client (bridge/test/client, installed by
scripts/setup.sh) drives scrivane-mcp against the fake desktop program.

Usage: sdk_client_test.py PATH_TO_SCRIVANE_MCP
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from bridge_process import DEADLINE, catalogue_tool_count
from fake_desktop import FakeDesktop

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = None
# The bridge's longest answer line, its line feed included (see stdio_test.py).
ANSWER_LINE_MAX = (10 << 20) - (64 << 10)



class OfficialClient(unittest.TestCase):
    def test_lists_the_tools_and_calls_two(self):
        client_dir = os.path.join(HERE, "client")
        self.assertTrue(os.path.isdir(os.path.join(client_dir, "node_modules", "@modelcontextprotocol", "sdk")),
                        "the client's packages are missing: run scripts/setup.sh")
        with tempfile.TemporaryDirectory() as tmp:
            endpoint = os.path.join(tmp, "mcp-rpc.json")
            fake = FakeDesktop(endpoint)
            chapter = {"id": 12, "title": "第十二章 雪夜", "content": "正文", "word_count": 2}
            fake.answers["get_chapter"] = lambda args: (200, json.dumps(
                {"ok": args == {"id": 12}, "data": chapter, "kind": "error", "error": "wrong args"},
                ensure_ascii=False).encode())
            fake.answers["list_projects"] = lambda args: (200, json.dumps(
                {"ok": True, "data": [{"id": 1, "title": "长夜"}]}, ensure_ascii=False).encode())
            try:
                env = dict(os.environ, SCRIVANE_RPC_ENDPOINT=endpoint, HOME=tmp)
                done = subprocess.run([shutil.which("node") or "node", os.path.join(client_dir, "sdk_client.mjs"), PROGRAM],
                                      capture_output=True, env=env, timeout=DEADLINE, cwd=client_dir)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                seen = json.loads(done.stdout)
            finally:
                fake.stop()
        with open(os.path.join(HERE, "tools-list.json"), encoding="utf-8") as f:
            golden = [t["name"] for t in json.load(f)]
        self.assertEqual(seen["tools"], golden)
        self.assertEqual(len(seen["tools"]), catalogue_tool_count())
        self.assertTrue(seen["instructions"].startswith("# Scrivane MCP"))
        self.assertEqual(seen["projects"], {"content": [{"type": "text", "text": '[\n  {\n    "id": 1,\n    "title": "长夜"\n  }\n]'}],
                                            "isError": False})
        self.assertFalse(seen["chapter"]["isError"], seen["chapter"])
        self.assertEqual(json.loads(seen["chapter"]["content"][0]["text"]), chapter)
        self.assertEqual([json.loads(r["body"])["tool"] for r in fake.requests], ["list_projects", "get_chapter"])


    def test_a_burst_of_calls_waits_in_a_bounded_pool_and_is_answered_in_full(self):
        client_dir = os.path.join(HERE, "client")
        with tempfile.TemporaryDirectory() as tmp:
            endpoint = os.path.join(tmp, "mcp-rpc.json")
            fake = FakeDesktop(endpoint)
            fake.server.request_queue_size = 1024
            inside = [0, 0]  # now, most

            def slowly(args):
                with fake.lock:
                    inside[0] += 1
                    inside[1] = max(inside[1], inside[0])
                time.sleep(0.005)
                with fake.lock:
                    inside[0] -= 1
                return 200, b'{"ok":true,"data":{"id":12}}'

            fake.answers["get_chapter"] = slowly
            try:
                env = dict(os.environ, SCRIVANE_RPC_ENDPOINT=endpoint, HOME=tmp)
                done = subprocess.run([shutil.which("node") or "node", os.path.join(client_dir, "sdk_burst.mjs"), PROGRAM,
                                       "12", "5000"], capture_output=True, env=env, timeout=600, cwd=client_dir)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                seen = json.loads(done.stdout)
            finally:
                fake.stop()
        self.assertEqual(seen, {"answered": 5000, "failures": 0, "failed": []})
        self.assertEqual(len(fake.requests), 5000)
        self.assertLessEqual(inside[1], 32)

    def test_answers_at_the_cap_arriving_together_leave_the_session_open(self):
        # Back to back, each answer's tail shares a pipe read with the next one's head,
        # which the client's read buffer holds together with the rest of the first.
        client_dir = os.path.join(HERE, "client")
        # The client's ids here have one digit; the data "x…x" is the text "x…x" in quotes,
        # escaped in the line: 6 bytes around the x's.
        frame = len(json.dumps({"id": 1, "jsonrpc": "2.0", "result": {
            "content": [{"text": "", "type": "text"}], "isError": False}}, separators=(",", ":"))) + 1
        n = ANSWER_LINE_MAX - (frame - 2 + 6)
        big = b'{"ok":true,"data":"' + b"x" * n + b'"}'
        with tempfile.TemporaryDirectory() as tmp:
            endpoint = os.path.join(tmp, "mcp-rpc.json")
            fake = FakeDesktop(endpoint)
            release = threading.Barrier(4, timeout=DEADLINE)

            def answer(args):
                if args["id"] != 1:
                    return 200, b'{"ok":true,"data":"after"}'
                release.wait()  # all four are answered at once
                return 200, big

            fake.answers["get_chapter"] = answer
            calls = os.path.join(tmp, "calls.json")
            with open(calls, "w") as f:
                one = {"name": "get_chapter", "arguments": {"chapter_id": 1}}
                json.dump([[one] * 4, {"name": "get_chapter", "arguments": {"chapter_id": 2}}], f)
            try:
                env = dict(os.environ, SCRIVANE_RPC_ENDPOINT=endpoint, HOME=tmp, SDK_CALL_TIMEOUT_MS=str(DEADLINE * 1000))
                done = subprocess.run([shutil.which("node") or "node", os.path.join(client_dir, "sdk_calls.mjs"), PROGRAM,
                                       calls], capture_output=True, env=env, timeout=DEADLINE, cwd=client_dir)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                batch, after = json.loads(done.stdout)
            finally:
                fake.stop()
        for seen in batch:
            self.assertIn("result", seen, seen.get("error"))
            self.assertFalse(seen["result"]["isError"])
            self.assertEqual(len(seen["result"]["content"][0]["text"]), n + 2)
        self.assertEqual(after, {"result": {"content": [{"type": "text", "text": '"after"'}], "isError": False}})


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
