#!/usr/bin/env python3
"""What the MCP bridge adds to a tool call: 1,000 sequential get_chapter
calls through scrivane-mcp (JSON-RPC over its standard input and output)
against a headless run of the program on a fresh data folder, beside the
same calls posted straight to the program's endpoint on one keep-alive
connection, in the same run.

Usage: bench/bridge_bench.py build/bin [CALLS]
"""
import http.client
import json
import os
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from urllib.parse import urlsplit


def quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def report(name, seconds):
    total = sum(seconds)
    print(f"{name:8} {len(seconds) / total:8.0f} calls/s   p50 {statistics.median(seconds) * 1e3:6.2f} ms"
          f"   p99 {quantile(seconds, 0.99) * 1e3:6.2f} ms")


def main():
    bin_dir = sys.argv[1]
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    with tempfile.TemporaryDirectory() as home:
        env = {k: v for k, v in os.environ.items() if k not in ("SCRIVANE_RPC_ENDPOINT", "APPDATA", "SCRIVANE_TOKEN")}
        env.update(HOME=home, XDG_DATA_HOME=home)
        program = subprocess.Popen([os.path.join(bin_dir, "scrivane"), "--headless"], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, env=env)
        try:
            ready, _, _ = select.select([program.stdout], [], [], 60)
            if not ready or not program.stdout.readline():
                sys.exit("the program did not start")

            def invoke(command, args):
                out = subprocess.run([os.path.join(bin_dir, "scrivane-invoke"), command, json.dumps(args)],
                                     capture_output=True, env=env, check=True).stdout
                return json.loads(out)["data"]

            project = invoke("create_project", {"input": {"title": "长夜", "genre": "悬疑"}})
            chapter = invoke("create_chapter", {"input": {"project_id": project, "title": "第一章",
                                                          "content": "风停了。" * 800}})
            endpoint = json.load(open(os.path.join(home, "com.scrivane.app", "mcp-rpc.json")))

            # Straight to the endpoint, as the bridge's POST would be.
            url = urlsplit(endpoint["url"])
            conn = http.client.HTTPConnection(url.hostname, url.port)
            conn.connect()
            conn.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            body = json.dumps({"args": {"id": chapter}, "source": "bench", "tool": "get_chapter"})
            headers = {"Authorization": "Bearer " + endpoint["token"], "Content-Type": "application/json"}
            direct = []
            for _ in range(calls):
                start = time.perf_counter()
                conn.request("POST", url.path or "/", body, headers)
                reply = conn.getresponse().read()
                direct.append(time.perf_counter() - start)
                assert b'"ok":true' in reply, reply[:200]
            conn.close()

            # Through the bridge.
            bridge = subprocess.Popen([os.path.join(bin_dir, "scrivane-mcp")], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)

            def rpc(rid, method, params):
                bridge.stdin.write((json.dumps({"jsonrpc": "2.0", "id": rid, "method": method,
                                                "params": params}) + "\n").encode())
                bridge.stdin.flush()
                answer = json.loads(bridge.stdout.readline())
                assert answer.get("id") == rid and "error" not in answer, answer
                return answer

            rpc(0, "initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                  "clientInfo": {"name": "bench", "version": "1"}})
            bridge.stdin.write(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')
            bridge.stdin.flush()
            through = []
            for i in range(calls):
                start = time.perf_counter()
                answer = rpc(i + 1, "tools/call", {"name": "get_chapter", "arguments": {"chapter_id": chapter}})
                through.append(time.perf_counter() - start)
                assert not answer["result"].get("isError"), answer
            bridge.stdin.close()
            bridge.wait(60)

            print(f"{calls} sequential get_chapter calls of a 3,200-character chapter")
            report("direct", direct)
            report("bridge", through)
            print(f"the bridge adds {(statistics.median(through) - statistics.median(direct)) * 1e3:.2f} ms"
                  f" per call by the median")
        finally:
            program.terminate()
            program.wait(60)


if __name__ == "__main__":
    main()
