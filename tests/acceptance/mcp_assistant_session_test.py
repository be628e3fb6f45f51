#!/usr/bin/env python3
"""An assistant's session as the official MCP client (bridge/test/client)
makes it through scrivane-mcp against a headless run on a fresh data folder:
the contents without the text, the chapter limit at the tools' door, an
answer too large for the client told instead of sent, arguments in the
desktop's camelCase, unknown arguments refused, a long scope echoed cut, and
a product bound to a product work through update_project.

Usage: mcp_assistant_session_test.py SCRIVANE SCRIVANE_INVOKE SCRIVANE_MCP
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import mcp_sdk_end_to_end_test as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
CLIENT = os.path.join(HERE, "..", "..", "bridge", "test", "client")
DEADLINE = 180
# A call's wait in the client: an answer of 11 MiB through the sanitized,
# unoptimised program and bridge on a loaded machine can take over its 60 s.
CALL_WAIT = 300
LIMIT = "本章将有 200,001 字，超过单章 200,000 字的上限，未保存；请分成几章"


def text_of(seen):
    """(text, isError) of a call's result; the failure when the client raised one."""
    if "error" in seen:
        raise AssertionError(f"the client failed: {seen['error']}")
    result = seen["result"]
    return result["content"][0]["text"], result["isError"]


def data_of(seen):
    text, is_error = text_of(seen)
    if is_error:
        raise AssertionError(text)
    return json.loads(text)


class AssistantSession(unittest.TestCase):
    def run_session(self, run, calls):
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False, encoding="utf-8") as f:
            json.dump(calls, f, ensure_ascii=False)
        try:
            done = subprocess.run([shutil.which("node") or "node", os.path.join(CLIENT, "sdk_calls.mjs"), e2e.BRIDGE,
                                   f.name], capture_output=True, env={**run.env, "SDK_CALL_TIMEOUT_MS": str(CALL_WAIT * 1000)},
                                  timeout=DEADLINE + CALL_WAIT, cwd=CLIENT)
        finally:
            os.unlink(f.name)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        seen = json.loads(done.stdout)
        self.assertEqual(len(seen), len(calls))
        return seen

    def test_a_session_of_reads_writes_and_refusals(self):
        self.assertTrue(os.path.isdir(os.path.join(CLIENT, "node_modules", "@modelcontextprotocol", "sdk")),
                        "the client's packages are missing: run scripts/setup.sh")
        with tempfile.TemporaryDirectory() as home:
            run = e2e.HeadlessRun(home)
            try:
                novel = run.invoke("create_project", {"input": {"title": "长夜"}})
                first = run.invoke("create_chapter", {"input": {"project_id": novel, "title": "第一章", "content": "潮水 退了"}})
                second = run.invoke("create_chapter", {"input": {"project_id": novel, "title": "第二章", "content": "风起"}})
                shop = run.invoke("create_project", {"input": {"title": "好物", "content_type": "product"}})
                script = run.invoke("create_chapter", {"input": {"project_id": shop, "title": "口播", "content": "喝了能根治失眠，一杯 500ml"}})
                product = run.invoke("create_product", {"input": {"name": "安神茶", "category": "保健食品"}})
                point = run.invoke("add_product_point", {"productId": product, "input": {"text": "助眠"}})
                # A version from before the limit, larger than one message of the client.
                subprocess.run(["sqlite3", os.path.join(run.data, "app.db"),
                                f"INSERT INTO chapter_version (chapter_id, title, content, word_count, source) "
                                f"VALUES ({second}, '旧', replace(hex(zeroblob(11534336)), '00', 'x'), 11534336, 'manual')"],
                               check=True, timeout=DEADLINE)
                version = int(subprocess.run(["sqlite3", os.path.join(run.data, "app.db"), "SELECT MAX(id) FROM chapter_version"],
                                             capture_output=True, text=True, check=True, timeout=DEADLINE).stdout)
                at_limit, over = "字" * 200_000, "字" * 200_000 + "😀"
                calls = [
                    {"name": "list_chapters", "arguments": {"projectId": novel}},
                    {"name": "get_chapter", "arguments": {"chapter_id": first}},
                    {"name": "update_chapter_content", "arguments": {"chapter_id": second, "content": over}},
                    {"name": "update_chapter_content", "arguments": {"chapter_id": second, "content": at_limit}},
                    {"name": "create_chapter", "arguments": {"project_id": novel, "title": "第三章", "content": over}},
                    {"name": "get_chapter_version", "arguments": {"version_id": version}},
                    {"name": "list_projects", "arguments": {"query": "长"}},
                    {"name": "export_project_package", "arguments": {"project_id": novel, "dest": "/x.zip",
                                                                     "includeMedia": False, "include_media": False}},
                    {"name": "check_compliance", "arguments": {"scope": "chapter", "chapterId": script}},
                    {"name": "check_script_facts", "arguments": {"scope": "chapter", "chapter_id": script}},
                    {"name": "update_project", "arguments": {"id": shop, "product_id": product}},
                    {"name": "get_project", "arguments": {"project_id": shop}},
                    {"name": "check_compliance", "arguments": {"scope": "chapter", "chapterId": script}},
                    {"name": "save_storyboard_from_draft",
                     "arguments": {"project_id": shop, "chapter_id": script,
                                   "drafts": [{"scene": "茶", "point_id": point}, {"scene": "夜", "pointId": point + 100}]}},
                    {"name": "list_storyboard_shots", "arguments": {"chapter_id": script}},
                    {"name": "update_project", "arguments": {"id": novel, "product_id": product}},
                    {"name": "check_script_facts", "arguments": {"scope": "chapter", "chapter_id": script}},
                    {"name": "check_compliance", "arguments": {"scope": "S" * 1_000_000}},
                    {"name": "check_script_facts", "arguments": {"scope": "S" * 1_000_000}},
                ]
                # The page's own command keeps to the same limit.
                page = subprocess.run([e2e.INVOKE], capture_output=True, env=run.env, timeout=DEADLINE,
                                      input=("save_chapter_content " + json.dumps({"id": second, "content": over}) + "\n").encode())
                seen = self.run_session(run, calls)
                stored = subprocess.run(["sqlite3", os.path.join(run.data, "app.db"),
                                         f"SELECT length(content) FROM chapter WHERE id = {second}"],
                                        capture_output=True, text=True, timeout=DEADLINE).stdout.strip()
            finally:
                run.stop()

        # The contents leave the text out and keep the rest; get_chapter gives it.
        listed = data_of(seen[0])
        self.assertEqual([(c["id"], c["title"], c["word_count"]) for c in listed], [(first, "第一章", 4), (second, "第二章", 2)])
        self.assertTrue(all("content" not in c and "outline" in c and "summary" in c for c in listed), listed)
        self.assertEqual(data_of(seen[1])["content"], "潮水 退了")

        # One character past the limit (an emoji is one, as every limit in 字 counts) is refused at the tools' door.
        for refused in (seen[2], seen[4]):
            text, is_error = text_of(refused)
            self.assertTrue(is_error)
            self.assertIn(LIMIT, text)
        self.assertEqual(data_of(seen[3]), {"wordCount": 200_000})
        page_reply = json.loads(page.stdout.splitlines()[-1])
        self.assertFalse(page_reply["ok"], page_reply)
        self.assertIn(LIMIT, json.dumps(page_reply, ensure_ascii=False))
        self.assertEqual(stored, "200000")

        # Too large for the client: told, and the session goes on.
        text, is_error = text_of(seen[5])
        self.assertTrue(is_error)
        self.assertIn("超过助手客户端单条消息 10 MB 的上限", text)

        # A key that names no field is a parameter error naming it and the fields; one given twice too.
        for refused, has in ((seen[6], "unknown field `query`, expected one of `search`"),
                             (seen[7], "duplicate field `include_media`")):
            self.assertEqual(refused.get("error", {}).get("code"), -32602, refused)
            self.assertIn(has, refused["error"]["message"])

        # Unbound, the strict terms of the product's category stay off; bound, they apply.
        unbound = data_of(seen[8])
        self.assertEqual(data_of(seen[10]), {"ok": True})
        self.assertEqual(data_of(seen[11])["product_id"], product)
        bound = data_of(seen[12])
        self.assertNotIn("根治", json.dumps(unbound["findings"], ensure_ascii=False))
        self.assertIn("根治", json.dumps(bound["findings"], ensure_ascii=False))

        # A point of the bound product is kept; one that is not is told, never dropped in silence.
        saved = data_of(seen[13])
        self.assertEqual(saved["saved"], 2)
        self.assertEqual(len(saved["warnings"]), 1)
        self.assertIn("1 个草稿的 point_id 不是作品当前所绑商品的卖点", saved["warnings"][0])
        self.assertEqual([s.get("point_id") for s in data_of(seen[14])], [point, None])

        # Only a product work takes a product.
        text, is_error = text_of(seen[15])
        self.assertTrue(is_error)
        self.assertIn("只有带货作品可以绑定商品", text)

        # The fact check compares the claims with the bound product's card, not with "no product".
        self.assertGreater(data_of(seen[9])["summary"]["no_product"], 0)
        self.assertEqual(data_of(seen[16])["summary"]["no_product"], 0)

        # A scope of a million letters is named by its first 80 in the refusal.
        for refused, scopes in ((seen[17], "product / text"), (seen[18], "shot / text")):
            text, is_error = text_of(refused)
            self.assertTrue(is_error)
            self.assertIn("scope「" + "S" * 80 + "…」无效", text)
            self.assertTrue(text.endswith(scopes), text)
            self.assertLess(len(text.encode()), 400, text[:300])


if __name__ == "__main__":
    e2e.PROGRAM, e2e.INVOKE, e2e.BRIDGE = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
