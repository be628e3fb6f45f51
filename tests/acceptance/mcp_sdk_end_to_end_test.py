#!/usr/bin/env python3
"""The official MCP client (bridge/test/client) drives scrivane-mcp against a
headless run of the program on a fresh data folder: the bridge finds the
endpoint file where the program wrote it, and the tools answer from the
seeded work and chapter.

Usage: mcp_sdk_end_to_end_test.py SCRIVANE SCRIVANE_INVOKE SCRIVANE_MCP
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import headless

HERE = os.path.dirname(os.path.abspath(__file__))
CLIENT = os.path.join(HERE, "..", "..", "bridge", "test", "client")
GOLDEN = os.path.join(HERE, "..", "..", "bridge", "test", "tools-list.json")
CATALOGUE = os.path.join(HERE, "..", "..", "bridge", "catalogue", "tools.json")
DEADLINE = 120
# The one call that carries a message near the endpoint's cap.
LONG_CALL = 240
PROGRAM = INVOKE = BRIDGE = None


class HeadlessRun(headless.Run):
    """scrivane --headless with HOME and XDG_DATA_HOME in a temporary folder, and the official client beside it."""

    def __init__(self, home):
        super().__init__(PROGRAM, INVOKE, home, DEADLINE)

    def seed(self, title, content):
        """A work of one chapter 「一」 holding `content`: the work's id and the chapter's."""
        project = self.invoke("create_project", {"input": {"title": title}})
        return project, self.invoke("create_chapter", {"input": {"project_id": project, "title": "一", "content": content}})

    def client(self, script, *args, timeout=DEADLINE, env=None):
        """What a script of the official client printed, run through the bridge; it fails unless the script ends well."""
        done = subprocess.run([shutil.which("node") or "node", os.path.join(CLIENT, script), BRIDGE, *map(str, args)],
                              capture_output=True, env=env or self.env, timeout=timeout, cwd=CLIENT)
        if done.returncode != 0:
            raise AssertionError(done.stderr.decode())
        return json.loads(done.stdout)

    def query(self, sql):
        """The sqlite3 shell's output of `sql` on the run's database."""
        return subprocess.run(["sqlite3", os.path.join(self.data, "app.db"), sql], capture_output=True, text=True,
                              timeout=DEADLINE).stdout


class OfficialClientEndToEnd(unittest.TestCase):
    def test_lists_the_tools_and_reads_the_seeded_work(self):
        self.assertTrue(os.path.isdir(os.path.join(CLIENT, "node_modules", "@modelcontextprotocol", "sdk")),
                        "the client's packages are missing: run scripts/setup.sh")
        with tempfile.TemporaryDirectory() as home:
            run = HeadlessRun(home)
            try:
                project = run.invoke("create_project", {"input": {"title": "长夜", "genre": "悬疑"}})
                chapter = run.invoke("create_chapter", {"input": {"project_id": project, "title": "第一章 雪夜",
                                                                   "content": "风 停了。\n门开着"}})
                started = time.monotonic()
                seen = run.client("sdk_client.mjs", chapter)
                self.assertLess(time.monotonic() - started, DEADLINE)
                audited = run.query("SELECT source || '|' || tool || '|' || args || '|' || ok FROM mcp_audit ORDER BY id")
            finally:
                run.stop()

        with open(GOLDEN, encoding="utf-8") as f:
            self.assertEqual(seen["tools"], [t["name"] for t in json.load(f)])
        with open(CATALOGUE, encoding="utf-8") as f:
            self.assertEqual(len(seen["tools"]), len(json.load(f)["tools"]))

        self.assertFalse(seen["projects"]["isError"], seen["projects"])
        projects = json.loads(seen["projects"]["content"][0]["text"])
        self.assertEqual([(p["id"], p["title"], p["genre"]) for p in projects], [(project, "长夜", "悬疑")])

        self.assertFalse(seen["chapter"]["isError"], seen["chapter"])
        got = json.loads(seen["chapter"]["content"][0]["text"])
        self.assertEqual((got["id"], got["project_id"], got["title"], got["content"], got["word_count"]),
                         (chapter, project, "第一章 雪夜", "风 停了。\n门开着", 7))

        # Both calls arrived under the local token, the bridge's own source not trusted.
        self.assertEqual(audited.splitlines(),
                         ["本机令牌|list_projects|{}|1", f'本机令牌|get_chapter|{{"id":{chapter}}}|1'])


    def test_a_burst_of_five_thousand_calls_is_answered_in_full(self):
        with tempfile.TemporaryDirectory() as home:
            run = HeadlessRun(home)
            try:
                project, chapter = run.seed("潮", "潮水")
                seen = run.client("sdk_burst.mjs", chapter, 5000, timeout=600)
                audited = run.query("SELECT count(*) FROM mcp_audit WHERE tool = 'get_chapter' AND ok = 1").strip()
            finally:
                run.stop()
        self.assertEqual(seen, {"answered": 5000, "failures": 0, "failed": []})
        self.assertEqual(audited, "5000")


    def test_a_call_over_the_endpoint_cap_is_told_as_too_large(self):
        with tempfile.TemporaryDirectory() as home:
            run = HeadlessRun(home)
            try:
                project, chapter = run.seed("潮", "潮水")
                arguments = os.path.join(home, "arguments.json")
                with open(arguments, "w") as f:
                    json.dump({"chapter_id": chapter, "content": "字" * (12 << 20)}, f, ensure_ascii=False)
                # A sanitized, unoptimised bridge spends some 40 s of one core
                # reading a 36 MB message; on a loaded machine more than the
                # client's own 60 s wait. What is checked is the answer.
                result = run.client("sdk_call.mjs", "update_chapter_content", arguments, timeout=LONG_CALL + 30,
                                    env={**run.env, "SDK_CALL_TIMEOUT_MS": str(LONG_CALL * 1000)})
                content = run.invoke("get_chapter", {"id": chapter})["content"]
            finally:
                run.stop()
        self.assertEqual(result, {"content": [{"type": "text", "text": (
            "这次调用的参数太大，Scrivane 主应用不接收超过 32 MiB 的请求（HTTP 413：request body too large）。"
            "请把内容分成几次较小的调用。")}], "isError": True})
        self.assertEqual(content, "潮水")

    def test_a_chapter_film_of_many_shots_answers_running_at_once_and_is_read_done_later(self):
        shots = 36
        with tempfile.TemporaryDirectory() as home:
            run = HeadlessRun(home)
            try:
                project, chapter = run.seed("长片", "雨")
                # One clip that every shot shows.
                rel = f"storyboard_videos/{project}/{chapter}/clip.mp4"
                os.makedirs(os.path.dirname(os.path.join(run.data, rel)))
                subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                "testsrc=size=180x320:rate=30:duration=1", "-c:v", "libx264", "-preset", "ultrafast",
                                "-pix_fmt", "yuv420p", os.path.join(run.data, rel)], check=True, timeout=DEADLINE)
                rows = "".join(
                    f"INSERT INTO storyboard_shot (id, project_id, chapter_id, shot_no, order_index, shot_type, status) "
                    f"VALUES ({i}, {project}, {chapter}, {i}, {i}, '特写', 'done');"
                    f"INSERT INTO media_task (shot_id, kind, status, result_path) VALUES ({i}, 'video', 'done', '{rel}');"
                    for i in range(1, shots + 1))
                subprocess.run(["sqlite3", os.path.join(run.data, "app.db"), rows], check=True, timeout=DEADLINE)
                film = {"name": "generate_chapter_film", "arguments": {"project_id": project, "chapter_id": chapter}}
                tasks = {"name": "list_film_tasks", "arguments": {"chapter_id": chapter}}
                started, seen = sdk_calls(run, home, [film, tasks, film])
                # The client's own wait is far shorter than the build.
                self.assertLess(time.monotonic() - started, 30)
                answered = tool_json(self, seen[0])
                self.assertEqual(answered["status"], "running")
                self.assertIsNone(answered.get("result_path"))
                listed = tool_json(self, seen[1])
                self.assertEqual([(t["id"], t["status"]) for t in listed], [(answered["id"], "running")])
                self.assertEqual(seen[2]["result"]["content"][0]["text"],
                                 "[error] 参数无效: 本章成片正在合成中，请等它完成后再生成")
                deadline = time.monotonic() + 300
                while True:
                    _, polled = sdk_calls(run, home, [tasks])
                    latest = tool_json(self, polled[0])[0]
                    if latest["status"] != "running" or time.monotonic() > deadline:
                        break
                    time.sleep(1)
            finally:
                run.stop()
        self.assertEqual((latest["id"], latest["status"], latest["error"]), (answered["id"], "done", None))
        self.assertTrue(latest["result_absolute_path"].endswith(".mp4"), latest)

    def test_hostile_arguments_below_the_top_level_are_refused_and_write_nothing(self):
        with tempfile.TemporaryDirectory() as home:
            run = HeadlessRun(home)
            try:
                project, chapter = run.seed("潮", "潮水")
                shot = run.invoke("create_storyboard_shot", {"input": {"project_id": project, "chapter_id": chapter,
                                                                        "scene": "海"}})
                where = {"project_id": project, "chapter_id": chapter}
                _, seen = sdk_calls(run, home, [
                    {"name": "save_storyboard_from_draft",
                     "arguments": {**where, "replace": True, "drafts": [{"narraton": "拼错了"}]}},
                    {"name": "create_storyboard_shot", "arguments": {**where, "characters": ["阿青", None]}},
                    {"name": "reorder_storyboard_shots", "arguments": {"chapter_id": chapter, "ids": [shot, shot]}},
                    {"name": "update_storyboard_shot", "arguments": {"id": shot, "chapter_id": chapter, "order_index": 3}},
                ])
                rows = run.query("SELECT id || '|' || scene || '|' || order_index FROM storyboard_shot "
                                 "WHERE deleted_at IS NULL").split()
            finally:
                run.stop()
        wanted = ["drafts[0]: unknown field `narraton`, expected one of `scene`, ",
                  "characters[1]: invalid type: null, expected a string",
                  f"ids 里有重复的分镜：{shot}", "unknown field `order_index`"]
        for call, want in zip(seen, wanted):
            # The bridge refuses what it can read as invalid parameters; the
            # program's refusals come back as a failed tool result.
            if "error" in call:
                self.assertEqual(call["error"]["code"], -32602, call)
                text = call["error"]["message"]
            else:
                self.assertTrue(call["result"].get("isError"), call)
                text = call["result"]["content"][0]["text"]
            self.assertIn(want, text)
        self.assertEqual(rows, [f"{shot}|海|0"])


def sdk_calls(run, home, calls):
    """The calls in one session of the official client: when it started and what each answered."""
    path = os.path.join(home, "calls.json")
    with open(path, "w") as f:
        json.dump(calls, f, ensure_ascii=False)
    started = time.monotonic()
    return started, run.client("sdk_calls.mjs", path)


def tool_json(case, seen):
    case.assertNotIn("error", seen)
    case.assertFalse(seen["result"].get("isError"), seen)
    return json.loads(seen["result"]["content"][0]["text"])


if __name__ == "__main__":
    PROGRAM, INVOKE, BRIDGE = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
