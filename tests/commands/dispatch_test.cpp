/*
 * Runs commands by name with JSON argument text through the fixture's `ok` and `err` helpers and
 * pins what comes back, mostly to the exact wording. A refusal takes one of two shapes: a plain
 * string when the arguments cannot be read, or an object with `code` and `message` when the
 * command itself fails. Several tests also read state back through other commands, to show what a
 * call did or did not change. Two go below the helpers: one builds an invocation by hand, and one
 * throws while holding the database lock.
 */
#include <gtest/gtest.h>

#include "database/app_config.h"
#include "support/app_fixture.h"

namespace scrivane {
namespace {

using Dispatch = test::AppTest;

// Names match by exact case, so `Greet` is not found although its arguments are good. An absent
// key and a key holding null get different messages.
TEST_F(Dispatch, FrameRejectionsUseTheFrameworkWording) {
  EXPECT_EQ(err("Greet", R"({"name":"a"})"), "Command Greet not found");
  EXPECT_EQ(err("greet"), "invalid args `name` for command `greet`: command greet missing required key name");
  EXPECT_EQ(err("greet", R"({"name":null})"),
            "invalid args `name` for command `greet`: invalid type: null, expected a string");
  // The first parameter that cannot be read is the one reported.
  EXPECT_EQ(err("set_config", R"({"key":1,"value":2})"),
            "invalid args `key` for command `set_config`: invalid type: integer `1`, expected a string");
  // `key` is readable here, so the check moves on and reports `value`.
  EXPECT_EQ(err("set_config", R"({"key":"k"})"),
            "invalid args `value` for command `set_config`: command set_config missing required key value");
}

// A key the command does not read, or one given twice, at any depth, is
// refused before the body reaches the program: the last of two titles used to
// win, an extra key beside `input` went unread, and of `word_goal` and
// `wordGoal` one was taken in silence.
TEST_F(Dispatch, KeysNoFieldReadsAndRepeatedKeysAreRefusedBeforeTheBodyRuns) {
  // Prefix for a fault inside `input`. Unknown keys beside the parameters and repeated keys are
  // reported without such a prefix, so those rows hold the bare message.
  const std::string input = "invalid args `input` for command `create_project`: ";
  const struct {
    std::string name, args, message;
  } cases[] = {
      {"get_system_info", R"({"anything":[1,2]})", "unknown field `anything`, this command takes no arguments"},
      {"set_config", R"({"key":"k","value":"v","extra":true})",
       "unknown field `extra`, expected one of `key`, `value`"},
      {"create_project", R"({"input":{"title":"A"},"zzz":1})", "unknown field `zzz`, expected one of `input`"},
      {"create_project", R"({"input":{"title":"A","title":"B"}})", "duplicate field `title`"},
      {"create_project", R"({"input":{"title":"A"},"input":{"title":"B"}})", "duplicate field `input`"},
      {"create_project", R"({"input":{"title":"A","word_goal":1,"wordGoal":2}})",
       input + "unknown field `wordGoal`, expected one of `title`, `genre`, `summary`, `word_goal`, `status`, "
               "`cover_path`, `art_style`, `style_prompt`, `style_sample`, `content_type`"},
      {"create_product", R"({"input":{"name":"杯","specs":[{"key":"k","value":"v","zzz":1}]}})",
       "invalid args `input` for command `create_product`: specs[0]: unknown field `zzz`, expected one of `key`, "
       "`value`"},
      {"create_product", R"({"input":{"name":"杯","specs":[{"key":"k","value":"v"},{"key":1}]}})",
       "invalid args `input` for command `create_product`: specs[1].key: invalid type: integer `1`, expected a "
       "string"},
      // A tagged union names the members of its kind.
      {"check_compliance", R"({"scope":{"kind":"chapter","chapter_id":1,"chapterId":2}})",
       "invalid args `scope` for command `check_compliance`: unknown field `chapterId`, expected one of `kind`, "
       "`chapter_id`"},
      {"material_list", R"({"scope":{"kind":"all","product_id":1}})",
       "invalid args `scope` for command `material_list`: unknown field `product_id`, expected one of `kind`"},
  };
  for (const auto& c : cases) {
    const auto refused = err(c.name, c.args);
    // The refusal may be a string or an object. An object without a message yields an empty text,
    // which matches no row of the table and so fails the check.
    const std::string message = refused.is_string() ? refused.get<std::string>() : refused.value("message", "");
    EXPECT_TRUE(message == c.message || message == "参数无效: " + c.message) << c.name << " " << c.args << " -> " << refused;
  }
  // None of the refused bodies may have left a trace: `k` was never stored, and no project or
  // product exists.
  EXPECT_EQ(err("get_config", R"({"key":"k"})")["code"], "NOT_FOUND");
  EXPECT_TRUE(ok("list_projects").empty());
  EXPECT_TRUE(ok("list_products").empty());
  // The same key and value as in the refused row, now without `extra`, go through. The refusal was
  // therefore about the extra key alone.
  EXPECT_EQ(ok("set_config", R"({"key":"k","value":"v"})"), nullptr);
  EXPECT_EQ(ok("get_config", R"({"key":"k"})"), "v");
}

TEST_F(Dispatch, BytesPayloadIsRefusedUnderTheFirstKey) {
  // The last member marks the body as bytes, so there is no JSON to look keys up in and the first
  // parameter is blamed.
  commands::Invocation inv{"get_config", {}, true};
  std::optional<commands::ReplyText> got;
  // True is expected here although the command is refused: the outcome is in the reply's `ok`, not
  // in the return value. The optional stays empty if the callback is not called before the return.
  ASSERT_TRUE(commands::invoke_handler(app(), inv, [&](commands::ReplyText r) { got = r; }));
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->ok);
  EXPECT_EQ(nlohmann::json::parse(got->json),
            "invalid args `key` for command `get_config`: command get_config expected a value for key "
            "key but the IPC call used a bytes payload");
}

// Being async does not change how bad arguments are answered: the rejection has the same form as
// for `greet`. The key is spelled `projectId` here.
TEST_F(Dispatch, AsyncCommandIsAcceptedThenRejectedForItsArguments) {
  const auto* entry = commands::find_command("generate_project_cover");
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->async);
  EXPECT_EQ(err("generate_project_cover"),
            "invalid args `projectId` for command `generate_project_cover`: command "
            "generate_project_cover missing required key projectId");
}

TEST_F(Dispatch, SystemAndConfigurationCommands) {
  // Comparing the dumped text pins the order of the keys too. This message stands without the
  // "参数无效: " prefix that `set_config` puts before its own.
  EXPECT_EQ(err("greet", R"({"name":""})").dump(), R"({"code":"INVALID_INPUT","message":"名称不能为空"})");
  // Only an empty name is refused; a single space counts as a name.
  EXPECT_NE(ok("greet", R"({"name":" "})").get<std::string>().find(" "), std::string::npos);

  auto info = ok("get_system_info");
  EXPECT_EQ(info["os"], "linux");
  EXPECT_EQ(info["appVersion"], "1.1.0");
  EXPECT_EQ(info["data_dir"], home_->data_dir().string());
  // The keys are compared in sequence, and the expected order is not alphabetical, so a JSON type
  // that sorts its keys would fail here.
  std::vector<std::string> keys;
  for (auto& [k, v] : info.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"os", "arch", "appVersion", "data_dir"}));

  // These three rows come with a fresh database, so this check has to run before the writes below.
  EXPECT_EQ(ok("get_all_config").dump(),
            R"([{"key":"language","value":"zh-CN"},{"key":"sidebar_collapsed","value":"false"},{"key":"theme","value":"light"}])");
  EXPECT_EQ(err("get_config", R"({"key":"x"})").dump(),
            R"({"code":"NOT_FOUND","message":"未找到: 配置项 'x' 不存在"})");
  EXPECT_EQ(err("set_config", R"({"key":"","value":"v"})").dump(),
            R"({"code":"INVALID_INPUT","message":"参数无效: 配置键不能为空"})");
  // A key of one space and an empty value are both accepted. The steps below follow that key
  // through delete, a second delete that finds nothing, and a write that brings it back.
  ok("set_config", R"({"key":" ","value":""})");
  EXPECT_EQ(ok("get_config", R"({"key":" "})"), "");
  EXPECT_EQ(ok("delete_config", R"({"key":" "})"), nullptr);
  EXPECT_EQ(err("delete_config", R"({"key":" "})")["code"], "NOT_FOUND");
  ok("set_config", R"({"key":" ","value":"again"})");
  EXPECT_EQ(ok("get_config", R"({"key":" "})"), "again");

  for (const char* key : {"theme", "language", "sidebar_collapsed"}) ok("delete_config", std::string(R"({"key":")") + key + "\"}");
  // Stored again just above, so it has to go as well before the list can be empty. An empty list
  // answers `[]`, not null.
  ok("delete_config", R"({"key":" "})");
  EXPECT_EQ(ok("get_all_config"), nlohmann::ordered_json::array());
}

TEST_F(Dispatch, TextThatIsNotUtf8StillAnswersWithReplacementCharacters) {
  // The bytes are E4 B8 AD for 中, 41 for A, then E4 B8, the first two bytes of a three-byte
  // character. The cast stores them as text unchanged, and the cut-off pair comes back as one
  // U+FFFD.
  exec("INSERT INTO app_config (key, value) VALUES ('broken', CAST(X'E4B8AD41E4B8' AS TEXT))");
  auto answer = invoke("get_config", R"({"key":"broken"})");
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value, "中A\uFFFD");
}

TEST_F(Dispatch, PoisonedDatabaseLockAnswersInternal) {
  try {
    // The guard must be a named local of the try block: it is then destroyed while the exception
    // unwinds, which is what poisons the lock. A temporary would be released before the throw.
    auto guard = *state().db.lock();
    throw std::runtime_error("a task failed inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(err("get_all_config").dump(),
            R"({"code":"INTERNAL","message":"poisoned lock: another task failed inside"})");
}

}  // namespace
}  // namespace scrivane
