#!/usr/bin/env python3
"""scrivane-mcp as a process: the handshake and the methods over standard
input and output, and the forwarding of tool calls to a fake desktop program.

Usage: stdio_test.py PATH_TO_SCRIVANE_MCP
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from bridge_process import DEADLINE, Bridge, catalogue_tool_count
from fake_desktop import FakeDesktop

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = None
# The bridge's longest answer line, its line feed included: the official
# client's 10 MiB less one 64 KiB pipe read.
ANSWER_LINE_MAX = (10 << 20) - (64 << 10)



def text_of(answer):
    result = answer["result"]
    assert len(result["content"]) == 1 and result["content"][0]["type"] == "text", result
    return result["content"][0]["text"], result["isError"]


class Env:
    """A clean environment: HOME in a temporary folder, no endpoint variables."""

    def __init__(self, tmp, **extra):
        self.vars = {k: v for k, v in os.environ.items()
                     if k not in ("SCRIVANE_RPC_ENDPOINT", "SCRIVANE_TOKEN", "SCRIVANE_MCP_SOURCE", "APPDATA",
                                  "XDG_DATA_HOME", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY")}
        self.vars["HOME"] = tmp
        self.vars.update(extra)


class Handshake(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def run_with_input(self, data, **env):
        return subprocess.run([PROGRAM], input=data, capture_output=True, env=Env(self.tmp.name, **env).vars,
                              timeout=DEADLINE)

    def test_input_closed_before_initialize_fails_with_the_report(self):
        for data in (b"", b'{"jsonrpc":"2.0","id":1,"method":"ping"}\n'):
            done = self.run_with_input(data)
            self.assertEqual(done.returncode, 1)
            err = done.stderr.decode()
            self.assertTrue(err.startswith("scrivane-mcp: 启动 (source=Claude (sidecar))\n"), err)
            self.assertTrue(err.endswith("Error: 启动 MCP stdio server 失败\n\nCaused by:\n"
                                         "    connection closed: initialize request\n"), err)
            if data:  # the ping before initialize is answered
                self.assertEqual(json.loads(done.stdout), {"jsonrpc": "2.0", "id": 1, "result": {}})
            else:
                self.assertEqual(done.stdout, b"")

    def test_a_first_message_other_than_initialize_fails_the_handshake(self):
        done = self.run_with_input(b'{"jsonrpc":"2.0","id":1,"method":"tools/list"}\n')
        self.assertEqual(done.returncode, 1)
        self.assertIn("Error: 启动 MCP stdio server 失败\n\nCaused by:\n    ", done.stderr.decode())
        self.assertEqual(done.stdout, b"")

    def test_source_label_is_taken_as_set(self):
        for value, label in (("", ""), ("  Cursor ", "  Cursor ")):
            done = self.run_with_input(b"", SCRIVANE_MCP_SOURCE=value)
            self.assertTrue(done.stderr.decode().startswith(f"scrivane-mcp: 启动 (source={label})\n"))

    def test_handshake_and_methods(self):
        bridge = Bridge(PROGRAM, Env(self.tmp.name).vars)
        self.assertEqual(bridge.call("ping")["result"], {})
        first = bridge.initialize("2024-11-05")["result"]
        self.assertEqual(first["protocolVersion"], "2024-11-05")
        self.assertEqual(first["capabilities"], {"tools": {}})
        with open(os.path.join(HERE, "..", "catalogue", "instructions.md"), encoding="utf-8") as f:
            self.assertEqual(first["instructions"], f.read())
        self.assertTrue(first["instructions"].endswith("\n"))
        self.assertEqual(set(first["serverInfo"]), {"name", "version"})
        bridge.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        # A later initialize is answered without the version comparison.
        self.assertEqual(bridge.initialize("2024-11-05")["result"]["protocolVersion"], "2025-11-25")

        with open(os.path.join(HERE, "tools-list.json"), encoding="utf-8") as f:
            golden = json.load(f)
        listed = bridge.call("tools/list", {"cursor": "anything"})["result"]
        self.assertEqual(listed, {"tools": golden})
        names = [t["name"] for t in listed["tools"]]
        self.assertEqual(len(names), catalogue_tool_count())
        self.assertEqual(names, sorted(names, key=lambda n: n.encode()))

        errors = {
            ("tools/call", json.dumps({"name": "no_such_tool"})): (-32602, "tool not found"),
            ("tools/call", json.dumps({"name": "list_projects", "task": {}})):
                (-32602, "Tool does not support task-based invocation"),
            ("tools/call", json.dumps({"name": "no_such_tool", "task": {}})): (-32603, "Task processing not implemented"),
            ("prompts/get", "null"): (-32601, "prompts/get"),
            ("resources/read", "null"): (-32601, "resources/read"),
            ("logging/setLevel", "null"): (-32601, "logging/setLevel"),
            ("tasks/list", "null"): (-32601, "tasks/list"),
            ("made/up", "null"): (-32601, "made/up"),
        }
        for (method, params), (code, message) in errors.items():
            with self.subTest(method=method, params=params):
                answer = bridge.call(method, json.loads(params))
                self.assertEqual(answer["error"], {"code": code, "message": message})
        for method, result in (("prompts/list", {"prompts": []}), ("resources/list", {"resources": []}),
                               ("resources/templates/list", {"resourceTemplates": []})):
            self.assertEqual(bridge.call(method)["result"], result)

        status, err, rest = bridge.close()
        self.assertEqual(status, 0)
        self.assertEqual(err, "scrivane-mcp: 启动 (source=Claude (sidecar))\n")
        self.assertEqual(rest, [])

    def test_a_repeated_member_before_initialize_is_refused_and_the_handshake_waits_on(self):
        bridge = Bridge(PROGRAM, Env(self.tmp.name).vars)
        bridge.send_line('{"jsonrpc":"2.0","id":99,"method":"initialize","params":{"protocolVersion":"2024-11-05",'
                         '"protocolVersion":"2025-06-18","capabilities":{}}}')
        self.assertEqual(bridge.answer(99)["error"],
                         {"code": -32602, "message": "failed to deserialize parameters: duplicate field `protocolVersion`"})
        self.assertEqual(bridge.initialize("2024-11-05")["result"]["protocolVersion"], "2024-11-05")
        self.assertEqual(bridge.close()[0], 0)

    def test_later_protocol_versions_get_the_bridge_version(self):
        for asked in ("2025-11-25", "2026-03-01", "draft"):
            bridge = Bridge(PROGRAM, Env(self.tmp.name).vars)
            self.assertEqual(bridge.initialize(asked)["result"]["protocolVersion"], "2025-11-25")
            self.assertEqual(bridge.close()[0], 0)


class Forwarding(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.endpoint = os.path.join(self.tmp.name, "mcp-rpc.json")
        self.fake = FakeDesktop(self.endpoint)
        self.addCleanup(self.fake.stop)

    def hold_chapter_reads(self):
        """get_chapter answers "slow" once the returned event is set, not before."""
        release = threading.Event()

        def slow(args):
            release.wait(DEADLINE)
            return 200, b'{"ok":true,"data":"slow"}'

        self.fake.answers["get_chapter"] = slow
        return release

    def start(self, **env):
        bridge = Bridge(PROGRAM, Env(self.tmp.name, **{"SCRIVANE_RPC_ENDPOINT": self.endpoint, **env}).vars)
        bridge.initialize()
        self.addCleanup(lambda: bridge.proc.poll() is None and bridge.close())
        return bridge

    def test_the_request_and_the_indented_data(self):
        self.fake.answers["list_projects"] = lambda args: (200, json.dumps(
            {"ok": True, "data": [{"title": "长夜", "id": 1, "tags": [], "meta": {}}]}, ensure_ascii=False).encode())
        bridge = self.start()
        text, is_error = text_of(bridge.tool("list_projects", {}))
        self.assertFalse(is_error)
        self.assertEqual(text, '[\n  {\n    "id": 1,\n    "meta": {},\n    "tags": [],\n    "title": "长夜"\n  }\n]')
        req = self.fake.requests[-1]
        self.assertEqual(req["path"], "/mcp-rpc")
        self.assertEqual(req["body"], b'{"args":{},"source":"Claude (sidecar)","tool":"list_projects"}')
        self.assertEqual(req["headers"]["Authorization"], "Bearer local-token")
        self.assertEqual(req["headers"]["Content-Type"], "application/json")

    def test_the_source_label_goes_with_every_call(self):
        bridge = self.start(SCRIVANE_MCP_SOURCE=" Cursor ")
        bridge.tool("list_tts_voices")
        bridge.tool("set_character_voice", {"character_id": 5})
        self.assertEqual([json.loads(r["body"]) for r in self.fake.requests],
                         [{"args": {}, "source": " Cursor ", "tool": "list_tts_voices"},
                          {"args": {"characterId": 5, "voiceId": ""}, "source": " Cursor ", "tool": "set_character_voice"}])

    def test_arguments_that_do_not_read_send_nothing(self):
        bridge = self.start()
        for args in ({"chapter_id": "12"}, {"chapter_id": 12.0}, {"chapter_id": 2 ** 63}, {"chapter_id": None},
                     {"chapter_id": 12, "x": 1}):
            with self.subTest(args=args):
                answer = bridge.tool("get_chapter", args)
                self.assertEqual(answer["error"]["code"], -32602)
                self.assertTrue(answer["error"]["message"].startswith("failed to deserialize parameters: "))
        self.assertEqual(bridge.tool("get_chapter", {"chapter_id": 12, "x": 1})["error"]["message"],
                         "failed to deserialize parameters: unknown field `x`, expected one of `chapter_id`")
        text, _ = text_of(bridge.tool("get_chapter", {"chapterId": 12}))
        self.assertEqual(len(self.fake.requests), 1)
        self.assertEqual(json.loads(self.fake.requests[0]["body"])["args"], {"id": 12})

    def test_an_answer_larger_than_a_client_reads_is_told_not_sent(self):
        bridge = self.start()
        big = "长" * (4 << 20)  # 12 MiB of UTF-8
        self.fake.answers["get_chapter"] = lambda args: (200, json.dumps({"ok": True, "data": {"content": big}},
                                                                         ensure_ascii=False).encode())
        self.fake.answers["list_projects"] = self.fake.answers["get_chapter"]
        # The advice never names the tool whose answer was too large.
        for tool, args, advice in (("get_chapter", {"chapter_id": 1}, "（如用 list_chapters 拿目录）"),
                                   ("list_projects", {}, "（如用 list_chapters 拿目录、get_chapter 逐章读正文）")):
            text, is_error = text_of(bridge.tool(tool, args))
            self.assertTrue(is_error)
            self.assertEqual(text, "答复过大（约 13 MB），超过助手客户端单条消息 10 MB 的上限，未送出；请缩小范围后再取" + advice)
        self.fake.answers["get_chapter"] = lambda args: (200, b'{"ok":true,"data":1}')
        self.assertEqual(text_of(bridge.tool("get_chapter", {"chapter_id": 1})), ("1", False))

    def test_an_answer_line_at_the_cap_is_sent_and_one_byte_longer_is_told(self):
        bridge = self.start()
        for extra in (0, 1):
            with self.subTest(extra=extra):
                rid = bridge.next_id
                frame = len(json.dumps({"id": rid, "jsonrpc": "2.0", "result": {
                    "content": [{"text": "", "type": "text"}], "isError": False}}, separators=(",", ":"))) + 1
                # The data "x…x" is the text "x…x" in quotes, which the line escapes: 6 bytes around the x's.
                n = ANSWER_LINE_MAX + extra - (frame - 2 + 6)
                self.fake.answers["get_chapter"] = lambda args, n=n: (200, b'{"ok":true,"data":"' + b"x" * n + b'"}')
                text, is_error = text_of(bridge.tool("get_chapter", {"chapter_id": 1}))
                if extra == 0:
                    self.assertEqual(bridge.sizes[rid], ANSWER_LINE_MAX)
                    self.assertEqual((len(text), is_error), (n + 2, False))
                else:
                    self.assertTrue(is_error)
                    self.assertTrue(text.startswith("答复过大（约 10 MB），超过助手客户端单条消息 10 MB 的上限，未送出"), text)

    def test_a_request_with_a_repeated_member_is_refused_and_nothing_is_sent(self):
        bridge = self.start()
        call = '{"jsonrpc":"2.0","id":%s,"method":"tools/call","params":%s}'
        args = "failed to deserialize parameters: duplicate field "
        key = "键" * 81
        cases = (
            (call % (11, '{"name":"get_chapter","name":"delete_chapter","arguments":{"id":5}}'), 11, args + "`name`"),
            (call % (12, '{"name":"upsert_product","arguments":{"name":"霜","points":[{"text":"a","text":"b"}]}}'), 12,
             args + "`text`"),
            (call % ('"s"', '{"name":"get_chapter","arguments":{"chapter_id":5,"chapter_id":6}}'), "s",
             args + "`chapter_id`"),
            (call % (13, '{"name":"list_projects","arguments":{"%s":1,"%s":2}}' % (key, key)), 13,
             args + "`" + key[:26] + "…`"),
            # Of two ids neither is surely the request's: the refusal settles none of the client's calls.
            (call % ('2,"id":1', '{"name":"delete_chapter","arguments":{"id":5}}'), None, "duplicate field `id`"),
            ('{"jsonrpc":"2.0","id":14,"method":"tools/list","method":"tools/call","params":{"name":"list_projects"}}', 14,
             "duplicate field `method`"),
            ('{"jsonrpc":"2.0","id":15,"method":"tools/call","params":{"name":"list_projects"},'
             '"params":{"name":"delete_chapter","arguments":{"id":5}}}', 15, "duplicate field `params`"),
            ('{"jsonrpc":"2.0","jsonrpc":"2.0","id":16,"method":"ping"}', 16, "duplicate field `jsonrpc`"),
        )
        for line, rid, message in cases:
            with self.subTest(line=line[:80]):
                bridge.answers.pop(rid, None)
                bridge.send_line(line)
                self.assertEqual(bridge.answer(rid), {"jsonrpc": "2.0", "id": rid,
                                                      "error": {"code": -32602, "message": message}})
        # A notification is never answered; one with a repeated member is not acted upon either.
        seen = len(bridge.order)
        bridge.send_line('{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"requestId":2}}')
        rid = bridge.request("ping")
        self.assertEqual(bridge.answer(rid)["result"], {})
        self.assertEqual(bridge.order[seen:], [rid])
        self.assertEqual(self.fake.requests, [])
        # The same key in sibling objects and at other levels is no repetition.
        self.assertFalse(text_of(bridge.tool("upsert_product", {"name": "霜", "points": [{"text": "a"}, {"text": "b"}]}))[1])
        self.assertFalse(text_of(bridge.tool("delete_chapter", {"id": 5}))[1])
        sent = [json.loads(r["body"]) for r in self.fake.requests]
        self.assertEqual([r["tool"] for r in sent], ["upsert_product", "delete_chapter"])
        self.assertEqual([p["text"] for p in sent[0]["args"]["points"]], ["a", "b"])
        self.assertEqual(sent[1]["args"], {"id": 5})

    def test_failure_replies(self):
        file_advice = ("：mcp-rpc.json 里的本机令牌与正在运行的 Scrivane 不符（Scrivane 重启后会换新的本机令牌并重写这个文件）。"
                       "请重试；仍失败请确认 SCRIVANE_RPC_ENDPOINT 指向正在运行的 Scrivane 的 mcp-rpc.json，或在「MCP 接入」页点「重新接入」。")
        cases = {
            "a": ((401, '{"error":"无效 token","kind":"auth","ok":false}'), "[auth] 无效 token" + file_advice),
            "b": ((200, '{"ok":"true","data":1}'), "[error] 未知错误"),
            "c": ((200, '{"ok":false,"kind":7,"error":"无效 token"}'), "[error] 无效 token"),
            "d": ((200, '{"ok":false,"kind":"notfound","error":"未找到: 章节 9"}'), "[notfound] 未找到: 章节 9"),
            "e": ((401, ''), "[auth] 无效 token" + file_advice),
        }
        bridge = self.start()
        for name, ((status, body), expected) in cases.items():
            with self.subTest(name=name):
                self.fake.answers["get_project"] = lambda args, s=status, b=body: (s, b.encode())
                self.assertEqual(text_of(bridge.tool("get_project", {"project_id": 1})), (expected, True))
        self.fake.answers["get_project"] = lambda args: (200, b'{"ok":true}')
        self.assertEqual(text_of(bridge.tool("get_project", {"project_id": 1})), ("null", False))
        # A refusal of the program's HTTP server is told by its status, in plain words.
        refusals = {
            400: "请求内容不是合法 JSON", 403: "Host 或 Origin 不是本机地址", 404: "应以 /mcp-rpc 结尾",
            405: "须以 POST 发往 /mcp-rpc", 413: "不接收超过 32 MiB 的请求", 415: "内容类型不是 JSON",
            422: "请求的内容不合要求", 500: "处理这次调用时出错", 418: "意外的状态",
        }
        texts = set()
        for status, words in refusals.items():
            with self.subTest(status=status):
                reason = "reason\r\n" + "x" * 5000
                self.fake.answers["get_project"] = lambda args, s=status, r=reason: (s, r.encode())
                text, is_error = text_of(bridge.tool("get_project", {"project_id": 1}))
                self.assertTrue(is_error)
                self.assertIn(words, text)
                self.assertIn(f"HTTP {status}：reason ", text)
                self.assertNotIn("无法解析", text)
                self.assertLess(len(text), 400)
                texts.add(text)
        self.assertEqual(len(texts), len(refusals))
        self.fake.answers["get_project"] = lambda args: (200, b"")
        self.assertTrue(text_of(bridge.tool("get_project", {"project_id": 1}))[0].startswith("Scrivane 主应用返回的响应无法解析: "))

    def test_a_wrong_token_is_refused_by_the_desktop_program(self):
        bridge = self.start(SCRIVANE_TOKEN="someone-else")
        self.assertEqual(text_of(bridge.tool("list_projects")),
                         ("[auth] 无效 token：客户端配置里的 SCRIVANE_TOKEN 已被撤销、删除，或不是这台 Scrivane 的令牌。"
                          "请在 Scrivane 的「MCP 接入」页对这个客户端点「重新接入」，再重启 AI 客户端。", True))
        self.assertEqual(self.fake.requests[-1]["headers"]["Authorization"], "Bearer someone-else")

    def test_a_program_at_its_connection_cap_is_waited_for_not_told_as_not_running(self):
        bridge = self.start()
        for refusal in ((503, b"busy"), (None, b""), (429, b"")):
            with self.subTest(refusal=refusal[0]):
                left = [2]

                def answer(args, refusal=refusal):
                    left[0] -= 1
                    return refusal if left[0] >= 0 else (200, b'{"ok":true,"data":"done"}')

                self.fake.answers["get_project"] = answer
                before = len(self.fake.requests)
                self.assertEqual(text_of(bridge.tool("get_project", {"project_id": 1})), ('"done"', False))
                self.assertEqual(len(self.fake.requests) - before, 3)
        # Nobody listening is still told so at once.
        with open(self.endpoint, "w") as f:
            json.dump({"url": "http://127.0.0.1:1/mcp-rpc", "token": "t"}, f)
        text, is_error = text_of(bridge.tool("list_projects"))
        self.assertTrue(is_error and text.endswith("请确认 Scrivane 桌面端正在运行。"), text)

    def test_the_endpoint_file_is_a_small_regular_file(self):
        bridge = self.start()
        fifo = os.path.join(self.tmp.name, "fifo")
        os.mkfifo(fifo)
        big = os.path.join(self.tmp.name, "big.json")
        with open(big, "w") as f:
            f.write('{"url":"%s","token":"local-token","pad":"%s"}' % (self.fake.url, "x" * 70000))
        for path, words in (("/dev/zero", "不是普通文件"), (fifo, "不是普通文件"), (self.tmp.name, "不是普通文件"),
                            (big, "超过 64 KiB")):
            with self.subTest(path=path):
                bridge.close()
                bridge = self.start(SCRIVANE_RPC_ENDPOINT=path)
                started = time.monotonic()
                text, is_error = text_of(bridge.tool("list_projects"))
                self.assertTrue(is_error)
                self.assertEqual(text, f"Scrivane MCP 端点文件 {path} " + (
                    "不是普通文件；SCRIVANE_RPC_ENDPOINT 应指向 Scrivane 写下的 mcp-rpc.json" if words == "不是普通文件"
                    else "超过 64 KiB，不是 Scrivane 写下的 mcp-rpc.json；请检查 SCRIVANE_RPC_ENDPOINT"))
                self.assertLess(time.monotonic() - started, 5)
        self.assertEqual(self.fake.requests, [])

    def test_the_endpoint_file_is_read_before_every_call(self):
        bridge = self.start()
        os.remove(self.endpoint)
        text, is_error = text_of(bridge.tool("list_projects"))
        self.assertEqual((text, is_error), (f"读不到 Scrivane MCP 端点文件 {self.endpoint}（Scrivane 主应用没在运行？请先打开桌面端）", True))
        # The desktop program starts again on another port with another token.
        second = FakeDesktop(self.endpoint, token="second-token")
        self.addCleanup(second.stop)
        text, is_error = text_of(bridge.tool("list_projects"))
        self.assertFalse(is_error, text)
        self.assertEqual(len(second.requests), 1)
        self.assertEqual(second.requests[0]["headers"]["Authorization"], "Bearer second-token")
        for content, expected in ((b"\xef\xbb\xbf{}", "mcp-rpc.json 内容不是合法 JSON"),
                                  (b"[1]", "mcp-rpc.json 缺 url 字段"),
                                  (b'{"url": 5, "token": "t"}', "mcp-rpc.json 缺 url 字段"),
                                  (b'{"url": "http://127.0.0.1:1/mcp-rpc"}', "mcp-rpc.json 缺 token 字段，且未设置 SCRIVANE_TOKEN")):
            with self.subTest(content=content):
                with open(self.endpoint, "wb") as f:
                    f.write(content)
                self.assertEqual(text_of(bridge.tool("list_projects")), (expected, True))

    def test_the_token_goes_only_to_this_machine_over_http(self):
        bridge = self.start()
        for url in ("ftp://127.0.0.1/mcp-rpc", "", "https://127.0.0.1:1/mcp-rpc", "http://192.0.2.1/mcp-rpc",
                    "http://127.0.0.1.example.com/mcp-rpc"):
            with self.subTest(url=url):
                with open(self.endpoint, "w") as f:
                    json.dump({"url": url, "token": "t"}, f)
                text, is_error = text_of(bridge.tool("list_projects"))
                self.assertTrue(is_error)
                self.assertTrue(text.startswith("无法连接 Scrivane 主应用（"), text)
                self.assertTrue(text.endswith("）。请确认 Scrivane 桌面端正在运行。"), text)
        self.fake.write_endpoint_file()
        for host in ("localhost", "[::1]"):
            with open(self.endpoint, "w") as f:
                json.dump({"url": self.fake.url.replace("127.0.0.1", host), "token": self.fake.token}, f)
            text, is_error = text_of(bridge.tool("list_projects"))
            # The fake listens on IPv4 only: [::1] is allowed but finds nobody.
            self.assertEqual(is_error, host == "[::1]", text)
        self.assertEqual(len(self.fake.requests), 1)

    def test_a_token_that_would_split_the_header_is_not_sent(self):
        bridge = self.start(SCRIVANE_TOKEN="abc\r\nX-Injected: 1")
        text, is_error = text_of(bridge.tool("list_projects"))
        self.assertTrue(is_error)
        self.assertTrue(text.startswith("无法连接 Scrivane 主应用（"), text)
        self.assertNotIn("abc", text)
        self.assertEqual(self.fake.requests, [])

    def test_a_slow_call_does_not_hold_up_a_fast_one(self):
        release = self.hold_chapter_reads()
        bridge = self.start()
        slow_id = bridge.request("tools/call", {"name": "get_chapter", "arguments": {"chapter_id": 1}})
        self.fake.wait_for_requests(1)
        fast = bridge.tool("list_projects")
        self.assertFalse(text_of(fast)[1])
        self.assertNotIn(slow_id, bridge.answers)
        release.set()
        self.assertEqual(text_of(bridge.answer(slow_id)), ('"slow"', False))
        self.assertLess(bridge.order.index(fast["id"]), bridge.order.index(slow_id))

    def test_long_calls_beyond_the_pool_wait_and_other_methods_are_answered_meanwhile(self):
        release = self.hold_chapter_reads()
        bridge = self.start()
        calls = [bridge.request("tools/call", {"name": "get_chapter", "arguments": {"chapter_id": i}}) for i in range(40)]
        self.fake.wait_for_requests(32)
        time.sleep(0.3)
        self.assertEqual(len(self.fake.requests), 32)  # the rest wait in the bridge, not on the program
        self.assertEqual(bridge.call("ping")["result"], {})
        self.assertTrue(bridge.call("tools/list")["result"]["tools"])
        release.set()
        for rid in calls:
            self.assertEqual(text_of(bridge.answer(rid)), ('"slow"', False))
        self.assertEqual(len(self.fake.requests), 40)

    def test_calls_in_flight_are_answered_after_the_input_ends(self):
        bridge = self.start()
        rid = bridge.request("tools/call", {"name": "list_tts_voices"})
        status, _, rest = bridge.close()
        self.assertEqual(status, 0)
        self.assertEqual([json.loads(line)["id"] for line in rest], [rid])


class DefaultEndpointPath(unittest.TestCase):
    def test_the_data_folder_of_the_desktop_program(self):
        with tempfile.TemporaryDirectory() as tmp:
            cases = (
                ({"APPDATA": os.path.join(tmp, "roaming")}, os.path.join(tmp, "roaming")),
                ({"XDG_DATA_HOME": os.path.join(tmp, "xdg")}, os.path.join(tmp, "xdg")),
                ({"APPDATA": "relative", "XDG_DATA_HOME": "also-relative", "SCRIVANE_RPC_ENDPOINT": "  "},
                 os.path.join(tmp, ".local", "share")),
            )
            for env, base in cases:
                with self.subTest(env=env):
                    path = os.path.join(base, "com.scrivane.app", "mcp-rpc.json")
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    fake = FakeDesktop(path)
                    try:
                        bridge = Bridge(PROGRAM, Env(tmp, **env).vars)
                        bridge.initialize()
                        self.assertEqual(text_of(bridge.tool("ffmpeg_status"))[1], False)
                        self.assertEqual(len(fake.requests), 1)
                        bridge.close()
                    finally:
                        fake.stop()
                        os.remove(path)
            bridge = Bridge(PROGRAM, Env(tmp, HOME="").vars)
            bridge.initialize()
            self.assertEqual(text_of(bridge.tool("ffmpeg_status")),
                             ("未设置 SCRIVANE_RPC_ENDPOINT 且无法推断默认路径；请在客户端 mcp 配置的 env 里指向 Scrivane 的 mcp-rpc.json",
                              True))
            bridge.close()


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
