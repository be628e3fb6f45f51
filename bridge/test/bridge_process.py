"""Runs scrivane-mcp as an assistant would: JSON-RPC lines on its standard
input, answers collected from its standard output by id."""
import json
import os
import queue
import subprocess
import threading

# Seconds: an answer of 12 MiB through the sanitized, unoptimised bridge on a
# loaded machine has taken over 60.
DEADLINE = 180
HERE = os.path.dirname(os.path.abspath(__file__))


def catalogue_tool_count():
    """How many tools the catalogue in the tree lists: the count every list of tools follows."""
    with open(os.path.join(HERE, "..", "catalogue", "tools.json"), encoding="utf-8") as f:
        return len(json.load(f)["tools"])


class Bridge:
    def __init__(self, program, env):
        self.proc = subprocess.Popen([program, "--ignored-argument"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        self.lines = queue.Queue()
        self.answers = {}
        self.sizes = {}  # id -> bytes of the answer's line, its line feed included
        self.order = []
        threading.Thread(target=self._read, daemon=True).start()
        self.next_id = 1

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def send(self, message):
        self.send_line(json.dumps(message, ensure_ascii=False))

    def send_line(self, text):
        """One line as given: what json.dumps cannot write, such as a repeated member."""
        self.proc.stdin.write((text + "\n").encode())
        self.proc.stdin.flush()

    def request(self, method, params=None):
        rid = self.next_id
        self.next_id += 1
        msg = {"jsonrpc": "2.0", "id": rid, "method": method}
        if params is not None:
            msg["params"] = params
        self.send(msg)
        return rid

    def answer(self, rid, timeout=DEADLINE):
        while rid not in self.answers:
            line = self.lines.get(timeout=timeout)
            if line is None:
                raise AssertionError(f"output ended before the answer to {rid}")
            msg = json.loads(line)
            self.answers[msg.get("id")] = msg
            self.sizes[msg.get("id")] = len(line)
            self.order.append(msg.get("id"))
        return self.answers[rid]

    def call(self, method, params=None):
        return self.answer(self.request(method, params))

    def initialize(self, version="2025-06-18"):
        return self.call("initialize", {"protocolVersion": version, "capabilities": {},
                                        "clientInfo": {"name": "test", "version": "1"}})

    def tool(self, name, arguments=None):
        params = {"name": name}
        if arguments is not None:
            params["arguments"] = arguments
        return self.call("tools/call", params)

    def close(self):
        """Closes the input and returns (exit status, standard error)."""
        self.proc.stdin.close()
        status = self.proc.wait(timeout=DEADLINE)
        err = self.proc.stderr.read().decode()
        rest = []
        while True:
            line = self.lines.get(timeout=DEADLINE)
            if line is None:
                break
            rest.append(line)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return status, err, rest
