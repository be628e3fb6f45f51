#!/usr/bin/env python3
"""The assistants' exports show under their names whole or not at all: a
headless run is killed with SIGKILL at a random moment of each export tool
(a package with 48 MB of media, a novel, a media file, a chapter film),
ROUNDS times each, to a new name and over an earlier private file in turn.
After each kill the name is absent (a new one), holds the earlier file with
its mode, or a whole file (an archive that unzip and 7z test whole, other
files equal to an export that ran to its end); only this program's hidden
files are left beside, and the next export to the folder removes them and
may take the name without overwrite.

Usage: mcp_export_kill_test.py SCRIVANE SCRIVANE_INVOKE [ROUNDS]
"""
import http.client
import json
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless import environment  # noqa: E402
from mcp_audit_kill_test import DEADLINE, start  # noqa: E402 (a headless run, up once its endpoint file is written)

LEFTOVER = re.compile(r"\.scrivane-export-\d+-[0-9a-f]{16}\.tmp")


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def call(endpoint, tool, args):
    port = int(endpoint["url"].rsplit(":", 1)[1].split("/")[0])
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=DEADLINE)
    headers = {"Authorization": "Bearer " + endpoint["token"], "Content-Type": "application/json"}
    conn.request("POST", "/mcp-rpc", json.dumps({"tool": tool, "args": args}), headers)
    return json.loads(conn.getresponse().read())


def call_quietly(endpoint, tool, args):
    try:
        call(endpoint, tool, args)
    except (OSError, http.client.HTTPException, ValueError):
        pass  # the program is gone


def stop(proc):
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    proc.stdout.close()


def whole(path, reference):
    if path.endswith(".zip"):
        return all(subprocess.run(cmd + [path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
                   for cmd in (["unzip", "-tq"], ["7z", "t"]))
    with open(path, "rb") as a, open(reference, "rb") as b:
        return a.read() == b.read()


def main():
    program, invoke = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    home = tempfile.mkdtemp()
    try:
        env = environment(home)
        subprocess.run([invoke, "create_project", '{"input":{"title":"断电测试"}}'], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        data = os.path.join(home, "com.scrivane.app")
        db = sqlite3.connect(os.path.join(data, "app.db"))
        text = "林轩握紧手中的断剑，雨水顺着剑脊滑落。\n" * 40
        db.executemany("INSERT INTO chapter (project_id, title, order_index, content) VALUES (1, ?, ?, ?)",
                       [(f"第{i}章", i, text) for i in range(1, 1501)])
        for rel in ("storyboard_films/1/film.mp4", "storyboard_images/1/big.png"):
            os.makedirs(os.path.dirname(os.path.join(data, rel)), exist_ok=True)
            with open(os.path.join(data, rel), "wb") as f:
                f.write(os.urandom(48 << 20))
        db.execute("INSERT INTO film_task (project_id, chapter_id, status, result_path) "
                   "SELECT 1, id, 'done', 'storyboard_films/1/film.mp4' FROM chapter WHERE order_index = 1")
        db.execute("UPDATE project SET cover_path = 'storyboard_images/1/big.png' WHERE id = 1")
        db.commit()
        chapter = db.execute("SELECT id FROM chapter WHERE order_index = 1").fetchone()[0]
        db.close()
        out = os.path.join(home, "Documents", "out")
        os.makedirs(out)

        exports = [
            ("export_project_package", "pkg.zip", {"projectId": 1, "includeMedia": True}),
            ("export_novel", "novel.md", {"projectId": 1, "format": "md"}),
            ("export_media_file", "big.png", {"relPath": "storyboard_images/1/big.png"}),
            ("export_chapter_film", "film.mp4", {"chapterId": chapter}),
        ]
        proc, endpoint = start(program, home)
        spans, references = {}, {}
        for tool, name, args in exports:
            reference = os.path.join(home, "reference." + name)
            began = time.monotonic()
            reply = call(endpoint, tool, dict(args, dest=reference))
            spans[tool] = time.monotonic() - began + 0.02
            if not reply.get("ok"):
                fail(f"{tool}: {reply}")
            references[tool] = reference
        stop(proc)

        for tool, name, args in exports:
            dest = os.path.join(out, name)
            for round_no in range(rounds):
                over = round_no % 2 == 1
                if os.path.exists(dest):
                    os.remove(dest)
                if over:
                    with open(dest, "w") as f:
                        f.write("earlier")
                    os.chmod(dest, 0o600)
                proc, endpoint = start(program, home)
                caller = threading.Thread(target=call_quietly,
                                          args=(endpoint, tool, dict(args, dest=dest, overwrite=over)))
                caller.start()
                delay = random.uniform(0, spans[tool])
                time.sleep(delay)
                stop(proc)
                caller.join(DEADLINE)
                at = f"{tool}, round {round_no} (kill after {delay * 1000:.0f} ms{', over a file' if over else ''})"
                if os.path.exists(dest):
                    with open(dest, "rb") as f:
                        earlier = f.read() == b"earlier"
                    if not over and earlier:
                        fail(f"{at}: an earlier file appeared")
                    if not earlier and not whole(dest, references[tool]):
                        fail(f"{at}: a cut file under the name")
                    if over and os.stat(dest).st_mode & 0o777 != 0o600:
                        fail(f"{at}: the file's mode is {os.stat(dest).st_mode & 0o777:o}")
                elif over:
                    fail(f"{at}: the earlier file is gone")
                others = [n for n in os.listdir(out) if n != name and not LEFTOVER.fullmatch(n)]
                if others:
                    fail(f"{at}: left {others}")
            if os.path.exists(dest):
                os.remove(dest)
            proc, endpoint = start(program, home)
            reply = call(endpoint, tool, dict(args, dest=dest))
            stop(proc)
            if not reply.get("ok"):
                fail(f"{tool} after the kills: {reply}")
            if sorted(os.listdir(out)) != [name]:
                fail(f"{tool}: the export after the kills left {sorted(os.listdir(out))}")
            os.remove(dest)
            print(f"{tool}: {rounds} kills within {spans[tool] * 1000:.0f} ms")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
