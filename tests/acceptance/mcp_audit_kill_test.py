#!/usr/bin/env python3
"""Every answered tool call has its audit row, also after SIGKILL: a headless
run is killed during a burst of 8 kept-alive clients, after a random number
of answers, ROUNDS times; after each kill the database passes its integrity
check and holds the row of every call that was answered (each call carries
a mark of its own as its search text, an argument that list_projects takes).

Usage: mcp_audit_kill_test.py SCRIVANE [ROUNDS]
"""
import http.client
import json
import os
import random
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

import headless

DEADLINE = 60
CLIENTS = 8


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def start(program, home):
    env = headless.environment(home)
    err = open(os.path.join(home, "err"), "ab")
    proc = subprocess.Popen([program, "--headless"], stdout=subprocess.PIPE, stderr=err, env=env)
    # The first line comes once set-up, the endpoint file included, is done.
    ready, _, _ = select.select([proc.stdout], [], [], DEADLINE)
    if not ready or not proc.stdout.readline():
        proc.kill()
        proc.wait()
        fail("no first line: " + open(os.path.join(home, "err"), "rb").read().decode(errors="replace")[-2000:])
    with open(os.path.join(home, "com.scrivane.app", "mcp-rpc.json")) as f:
        endpoint = json.load(f)
    return proc, endpoint


def burst(endpoint, round_no, answered, errors, lock, stop):
    port = int(endpoint["url"].rsplit(":", 1)[1].split("/")[0])
    headers = {"Authorization": "Bearer " + endpoint["token"], "Content-Type": "application/json"}

    def client(c):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=DEADLINE)
        i = 0
        while not stop.is_set():
            mark = f"r{round_no}-c{c}-{i}"
            i += 1
            body = json.dumps({"tool": "list_projects", "args": {"search": mark}})
            try:
                conn.request("POST", "/mcp-rpc", body, headers)
                reply = conn.getresponse()
                text = reply.read()
            except (OSError, http.client.HTTPException):
                return  # the program is gone
            if reply.status != 200 or b'"ok":true' not in text:
                with lock:
                    errors.append(f"call {mark}: {reply.status} {text[:200]!r}")
                return
            with lock:
                answered.append(mark)

    threads = [threading.Thread(target=client, args=(c,)) for c in range(CLIENTS)]
    for t in threads:
        t.start()
    return threads


def main():
    program = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    home = tempfile.mkdtemp()
    try:
        db_path = os.path.join(home, "com.scrivane.app", "app.db")
        for round_no in range(rounds):
            proc, endpoint = start(program, home)
            answered, errors, lock, stop = [], [], threading.Lock(), threading.Event()
            threads = burst(endpoint, round_no, answered, errors, lock, stop)
            # The kill falls after a random number of answers, in full flow.
            target = random.randint(20, 400)
            deadline = time.monotonic() + DEADLINE
            while time.monotonic() < deadline:
                with lock:
                    if errors:
                        fail(f"round {round_no}: {errors[0]}")
                    if len(answered) >= target:
                        break
                if proc.poll() is not None:
                    fail(f"round {round_no}: the program ended by itself")
                time.sleep(0.001)
            else:
                fail(f"round {round_no}: {len(answered)} answers of {target} within {DEADLINE} s")
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            proc.stdout.close()
            stop.set()
            for t in threads:
                t.join(DEADLINE)
            with lock:
                marks = set(answered)
            db = sqlite3.connect(db_path)
            try:
                check = db.execute("PRAGMA integrity_check").fetchone()[0]
                if check != "ok":
                    fail(f"round {round_no}: integrity check: {check}")
                audited = {json.loads(args)["search"] for (args,) in db.execute(
                    "SELECT args FROM mcp_audit WHERE tool = 'list_projects' AND ok = 1 AND args LIKE ?",
                    (f'%"r{round_no}-%',))}
            finally:
                db.close()
            missing = marks - audited
            if missing:
                fail(f"round {round_no}: {len(missing)} of {len(marks)} answered calls have no audit row, "
                     f"e.g. {sorted(missing)[:5]}")
            print(f"round {round_no}: {len(marks)} answered, {len(audited)} audited")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
