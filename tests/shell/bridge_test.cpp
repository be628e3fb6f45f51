/*
 * Follows a page's message through the bridge: parse_bridge_message turns the text into an id and
 * an invocation, route_bridge_message hands it to a shell call or an app command, and the answer
 * returns as a script for the page. A parse error keeps the id where one can be read, so that the
 * page can still be answered. Long answers become several scripts whose pieces join to one JSON
 * text. The fixture supplies the app and a ShellCalls object that accepts just the granted names.
 */
#include <gtest/gtest.h>

#include <future>

#include "shell/bridge.h"
#include "support/app_fixture.h"

namespace scrivane::shell {
namespace {

// window_minimize is granted but gets no handler in these tests, and get_config is also the name
// of an app command; both serve the refusal checks.
constexpr std::string_view kGranted[] = {"app_version", "window_minimize", "get_config"};

class BridgeTest : public test::AppTest {
 protected:
  // The script the page receives for one posted message.
  std::string post(const std::string& message) {
    auto parsed = parse_bridge_message(message);
    if (!parsed) return "error: " + parsed.error().message;
    std::promise<std::string> done;
    // The callback holds the promise by reference, so post waits for the script before it returns.
    // A second script for the same message would make set_value throw.
    route_bridge_message(app(), calls, std::move(*parsed), [&](std::string s) { done.set_value(std::move(s)); });
    return done.get_future().get();
  }

  ShellCalls calls{kGranted};
};

TEST_F(BridgeTest, RoutesCommandsAndShellCallsAndAnswersEachOnce) {
  nlohmann::json seen;
  ASSERT_TRUE(calls.add("app_version", [&](const nlohmann::json& args, commands::ReplyFn reply) {
    seen = args;
    reply({true, "\"1.1.0\""});
  }));
  // Handed in for names that add must turn down; it fails the test if it ever runs.
  auto never = [](const nlohmann::json&, commands::ReplyFn) { FAIL() << "a refused call ran"; };
  EXPECT_FALSE(calls.add("window_show", never));  // not granted
  EXPECT_FALSE(calls.add("get_config", never));   // would hide a command

  EXPECT_EQ(post(R"({"id":1,"cmd":"get_config","args":{"key":"theme"}})"),
            R"(window.__scrivane_reply&&window.__scrivane_reply(1,true,"light"))");
  EXPECT_EQ(post(R"({"id":2,"cmd":"get_config","args":{}})"),
            R"(window.__scrivane_reply&&window.__scrivane_reply(2,false,"invalid args `key` for command `get_config`: command get_config missing required key key"))");
  EXPECT_EQ(post(R"({"id":3,"cmd":"no_such_command"})"),
            R"(window.__scrivane_reply&&window.__scrivane_reply(3,false,"Command no_such_command not found"))");
  // A repeated key is refused whatever the call: the last `cmd` used to run.
  EXPECT_EQ(post(R"({"id":6,"cmd":"list_projects","cmd":"create_project","args":{"input":{"title":"A"}}})"),
            R"(window.__scrivane_reply&&window.__scrivane_reply(6,false,{"code":"INVALID_INPUT","message":"参数无效: duplicate field `cmd`"}))");
  // The same fault in a shell call is answered with a bare string, where an app command gets an
  // object with code and message.
  EXPECT_EQ(post(R"({"id":6,"cmd":"app_version","args":{"a":1,"a":2}})"),
            R"(window.__scrivane_reply&&window.__scrivane_reply(6,false,"duplicate field `a`"))");
  // Still empty, so the message with two cmd keys created no project.
  EXPECT_TRUE(ok("list_projects").empty());
  // The id is echoed in its own JSON type: a string comes back quoted, a number bare.
  EXPECT_EQ(post(R"({"id":"x","cmd":"app_version","args":{"a":1}})"),
            R"(window.__scrivane_reply&&window.__scrivane_reply("x",true,"1.1.0"))");
  EXPECT_EQ(seen, nlohmann::json({{"a", 1}}));
  // Granted but without a call, and not granted at all: both refused.
  for (const char* name : {"window_minimize", "window_show", "webview_devtools"})
    EXPECT_EQ(post(fmt::format(R"({{"id":4,"cmd":"{}"}})", name)),
              fmt::format(R"(window.__scrivane_reply&&window.__scrivane_reply(4,false,"Command {} not found"))", name));
}

// A long answer's scripts, back to the channel's text, checking each one's form.
std::string join_parts(const std::vector<std::string>& scripts, std::string_view head, std::size_t part_bytes) {
  std::string whole;
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    // The last argument tells the page whether the answer is complete, so it is true on the final
    // script alone.
    const std::string_view tail = i + 1 == scripts.size() ? "\",true)" : "\",false)";
    std::string_view s = scripts[i];
    EXPECT_TRUE(s.starts_with(head) && s.ends_with(tail)) << s;
    s = s.substr(head.size(), s.size() - head.size() - tail.size());
    std::string text;
    for (std::size_t k = 0; k < s.size(); ++k) {
      if (s[k] == '"') ADD_FAILURE() << "a quote left bare in " << s;
      if (s[k] == '\\') ++k;  // the escaped byte follows
      if (k < s.size()) text += s[k];
    }
    // Whole characters only, and no longer than a part plus one character.
    EXPECT_FALSE(text.empty() || (static_cast<unsigned char>(text[0]) & 0xC0) == 0x80) << i;
    // A four-byte character that starts on the last byte allowed runs over by three: with a part
    // size of 1, the emoji makes a part of 4.
    EXPECT_LE(text.size(), part_bytes + 3) << i;
    whole += text;
  }
  return whole;
}

TEST_F(BridgeTest, LongAnswersGoInPartsThatJoinToTheChannelsText) {
  const std::string chapter = R"({"title":"第1章 \"雾港\"","content":"林夜说：\\n潮水😀涨了"})";
  // Grown past one part by at least 1000 bytes, which makes two scripts.
  std::string list = "[";
  while (list.size() < kReplyPartBytes + 1000) list += (list.size() > 1 ? "," : "") + chapter;
  list += "]";
  ASSERT_TRUE(calls.add("app_version", [&](const nlohmann::json&, commands::ReplyFn reply) {
    // The reply arrives in two chunks split at byte 10, unrelated to where the scripts are cut;
    // the joined result must not show the seam.
    commands::ReplyText text{true, list.substr(0, 10)};
    text.more.push_back(list.substr(10));
    reply(std::move(text));
  }));
  auto parsed = parse_bridge_message(R"({"id":4,"cmd":"app_version"})");
  ASSERT_TRUE(parsed);
  std::vector<std::string> scripts;
  // Nothing waits here: the handler replies before route_bridge_message returns, so the scripts
  // are complete on the next line.
  route_bridge_message(app(), calls, std::move(*parsed), [&](std::string s) { scripts.push_back(std::move(s)); });
  ASSERT_EQ(scripts.size(), 2u);
  const std::string head = "window.__scrivane_reply_part&&window.__scrivane_reply_part(4,\"";
  EXPECT_EQ(join_parts(scripts, head, kReplyPartBytes), R"({"ok":true,"data":)" + list + "}");

  // Cut anywhere: inside escapes, in the middle of characters, an error's answer.
  for (std::size_t size : {1, 2, 3, 5, 64}) {
    scripts.clear();
    // A failed reply puts its text under "error" with ok false, where a good one uses "data".
    send_reply_parts("x", {false, R"("未找到 \"第9章\" 😀\\")"}, size, [&](std::string s) { scripts.push_back(std::move(s)); });
    EXPECT_EQ(join_parts(scripts, "window.__scrivane_reply_part&&window.__scrivane_reply_part(\"x\",\"", size),
              R"({"ok":false,"error":"未找到 \"第9章\" 😀\\"})")
        << size;
  }
}

TEST(Bridge, ParsesMessagesAndWritesScripts) {
  EXPECT_EQ(parse_bridge_message("[1]").error().message, "message is not an object");
  EXPECT_TRUE(parse_bridge_message(R"({"cmd":"x"})").error().id.is_null());
  auto no_cmd = parse_bridge_message(R"({"id":9,"args":{}})");
  EXPECT_EQ(no_cmd.error().id, 9);  // answerable: the page gets the refusal
  // A message nested past the limit is refused before anything walks it,
  // and still answered: its id is read from the top level alone.
  const std::string bomb = std::string(100000, '[') + std::string(100000, ']');
  auto deep = parse_bridge_message(R"({"id":7,"cmd":"x","args":{"draft":)" + bomb + "}}");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().id, 7);
  EXPECT_EQ(deep.error().message, "JSON 嵌套层数超过 128 层");
  // The id is found even when it follows the deep value.
  EXPECT_TRUE(parse_bridge_message(R"({"args":)" + bomb + R"(,"id":"a"})").error().id == "a");
  EXPECT_TRUE(parse_bridge_message(bomb).error().id.is_null());
  // The page's message holds its three keys once each.
  EXPECT_EQ(parse_bridge_message(R"({"id":3,"cmd":"list_projects","args":{},"then":"x"})").error().message,
            "unknown field `then`, expected one of `id`, `cmd`, `args`");
  // A repeated key is not a parse error: the message parses and carries the key's name, and
  // routing then refuses it under its id. An unknown key fails at once.
  EXPECT_EQ(parse_bridge_message(R"({"id":3,"cmd":"list_projects","cmd":"create_project"})")->invocation.duplicate_key,
            "cmd");
  auto m = parse_bridge_message(R"({"id":5,"cmd":"list_projects","args":null})");
  ASSERT_TRUE(m);
  // Handlers can count on an object, since null becomes an empty one.
  EXPECT_EQ(m->invocation.args, nlohmann::json::object());

  // An ordered object keeps kind before text in the script. Quotes and line breaks are escaped,
  // while U+2028 goes out as it is.
  nlohmann::ordered_json payload = {{"kind", "delta"}, {"text", "第一章\n\"引号\"\u2028"}};
  EXPECT_EQ(event_script("ai://chapter-stream", payload),
            "window.__scrivane_event&&window.__scrivane_event(\"ai://chapter-stream\","
            "{\"kind\":\"delta\",\"text\":\"第一章\\n\\\"引号\\\"\u2028\"})");
  EXPECT_EQ(event_script("close-requested", nullptr),
            "window.__scrivane_event&&window.__scrivane_event(\"close-requested\",null)");

  // The scheme is matched without regard to case, but a scheme alone is not enough: "https:" with
  // nothing after it is refused.
  for (const char* ok : {"https://scrivane.app/", "HTTP://example.com", "mailto:a@b.c", "tel:10086"})
    EXPECT_TRUE(url_opens_externally(ok)) << ok;
  for (const char* no : {"file:///etc/passwd", "javascript:alert(1)", "scrivane://app/x", "https:", "-x", "smb://host/share"})
    EXPECT_FALSE(url_opens_externally(no)) << no;
}

}  // namespace
}  // namespace scrivane::shell
