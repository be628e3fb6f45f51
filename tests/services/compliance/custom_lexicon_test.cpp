/*
 * Drives the import, reading and clearing of the custom compliance lexicon through the
 * application's commands. Most tests send a request as pasted text or as a file path, then compare
 * the reply with what get_custom_lexicon gives back, so an import that reports one thing and
 * stores another is caught. The lexicon is a single JSON value in app_config; some tests write
 * that value directly to get a nearly full or a damaged store. The last test follows a finding
 * through the ignore commands as the page would use them.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "database/app_config.h"
#include "support/app_fixture.h"

namespace scrivane::compliance {
namespace {

using nlohmann::ordered_json;

// Helpers that split the two outcomes of an import: import() for requests that must succeed and
// refusal() for those that must fail. Both wrap the request in the argument object the command
// expects.
class CustomLexiconImport : public test::AppTest {
 protected:
  ordered_json import(const ordered_json& request) { return ok("import_custom_lexicon", ordered_json{{"request", request}}.dump()); }
  // The message after the error kind's prefix ("参数无效: ").
  std::string refusal(const ordered_json& request) {
    // The error has to be a JSON object, because value() throws on other types. Argument errors
    // come back as plain strings, so tests for those call err directly.
    auto e = err("import_custom_lexicon", ordered_json{{"request", request}}.dump());
    EXPECT_EQ(e.value("code", ""), "INVALID_INPUT") << e.dump();
    std::string m = e.value("message", e.dump());
    const std::string prefix = "参数无效: ";
    // A message without the prefix is returned whole, so a wrong error kind shows up in the
    // comparison.
    return m.starts_with(prefix) ? m.substr(prefix.size()) : m;
  }
  ordered_json stored() { return ok("get_custom_lexicon"); }
  std::vector<std::string> terms() {
    std::vector<std::string> out;
    auto s = stored();
    // With no lexicon stored the command answers null, which has no entries to walk.
    if (s.is_null()) return out;
    for (const auto& e : s["entries"]) out.push_back(e["term"]);
    return out;
  }
  // The bytes are written unchanged, which lets a test supply a file that is not UTF-8.
  std::string file(const std::string& name, const std::string& bytes) {
    auto path = home_->dir().path() / name;
    test::write_bytes(path, bytes);
    return path.string();
  }
};

TEST_F(CustomLexiconImport, AWordListImportsWhatPassesAndListsWhyTheRestWasSkipped) {
  const std::string long_term(51, 'x');
  auto r = import({{"text", "# 我的词\n\na\n7\n！！！\n最 佳\n" + long_term + "\n治愈\n治 愈\n"}, {"source", " 群里收集 "}});
  EXPECT_EQ(r["imported"], 1);
  EXPECT_EQ(r["skipped_total"], 6);
  EXPECT_EQ(r["total_custom"], 1);
  EXPECT_EQ(r["source"], "群里收集");
  EXPECT_EQ(r["replaced"], true);
  EXPECT_TRUE(r["encoding"].is_null());
  // Line numbers refer to the pasted text, so the comment and the blank line still take up 1 and
  // 2. The overlong term is cut short in the list, while the reason gives its full length.
  EXPECT_EQ(r["skipped"], (ordered_json::parse(R"([
    {"line":3,"term":"a","reason":"太短（单个字母 / 数字会命中几乎所有文字）"},
    {"line":4,"term":"7","reason":"太短（单个字母 / 数字会命中几乎所有文字）"},
    {"line":5,"term":"！！！","reason":"只有标点符号，没有文字"},
    {"line":6,"term":"最 佳","reason":"内置词库已有这个词"},
    {"line":7,"term":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx","reason":"过长（51 字，上限 50 字）"},
    {"line":9,"term":"治 愈","reason":"重复"}])")));
  auto s = stored();
  EXPECT_EQ(s["version"], 1);
  EXPECT_EQ(s["entries"], (ordered_json::parse(R"([{"term":"治愈","category":"","note":"","severity":"hint"}])")));
  EXPECT_EQ(s["imported_at"].get<std::string>().size(), 19u);

  // A repeat of what is stored adds nothing and changes nothing.
  const auto before = stored();
  // When nothing is left to import, the message quotes a skipped line as an example. A text with
  // nothing but comments has no such line, hence the shorter message below.
  EXPECT_EQ(refusal({{"text", "治愈"}, {"mode", "append"}}), "没有可导入的词（例如第 1 行「治愈」：重复）");
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(refusal({{"text", "# 只有注释"}}), "没有可导入的词");
}

TEST_F(CustomLexiconImport, TheReadingIsChosenByFileKindTabsAndHeaders) {
  struct Case {
    const char* name;
    ordered_json request;
    std::vector<std::string> terms;
    std::string first_category = "";
  };
  // Cases share one store, and each import replaces the previous one. The order matters at the
  // end: the last case sets a default severity of high, which is checked after the loop.
  const Case cases[] = {
      {"tab anywhere makes a table", {{"text", "炸裂\n爆款\t品类\n"}}, {"炸裂", "爆款"}},
      {"ascii comma header", {{"text", "关键词,分类\n炸裂,夸张\n"}}, {"炸裂"}, "夸张"},
      {"full-width comma header", {{"text", "关键词，分类\n炸裂，夸张\n"}}, {"炸裂"}, "夸张"},
      {"comma without a header is one term", {{"text", "最好,绝对\n"}}, {"最好,绝对"}},
      {"no header: term, category, note, severity", {{"text", "炸裂\t夸张\t小心\t高\n"}}, {"炸裂"}, "夸张"},
      {"default category", {{"text", "炸裂"}, {"default_category", " 自备 "}, {"default_severity", "high"}}, {"炸裂"},
       "自备"},
  };
  for (const auto& c : cases) {
    auto r = invoke("import_custom_lexicon", ordered_json{{"request", c.request}}.dump());
    ASSERT_TRUE(r.ok) << c.name << ": " << r.value.dump();
    EXPECT_EQ(terms(), c.terms) << c.name;
    EXPECT_EQ(stored()["entries"][0]["category"], c.first_category) << c.name;
  }
  EXPECT_EQ(stored()["entries"][0]["severity"], "high");
  const auto tabbed = stored();

  // 分类 marks the first row as a header, so a missing term column is an error and the row is not
  // read as data.
  EXPECT_EQ(refusal({{"text", "分类\t备注\n夸张\t说明\n"}}),
            "表头里没有识别到“词”列（可用列名：词 / 词语 / 关键词 / 违禁词 / term / word / keyword）");
  EXPECT_EQ(refusal({{"text", "炸裂"}, {"mode", "merge"}}), "导入方式「merge」无效，只能是 replace / append");
  EXPECT_EQ(refusal({{"text", "炸裂"}, {"mode", "Replace"}}), "导入方式「Replace」无效，只能是 replace / append");
  EXPECT_EQ(refusal({{"text", "炸裂"}, {"file_path", "/x.csv"}}), "text 与 file_path 只能二选一");
  EXPECT_EQ(refusal({{"text", "  "}}), "没有可导入的内容：请粘贴文本或选择文件");
  // 2097153 bytes is one more than 2 × 1024 × 1024. The size is rounded for display, so the
  // message shows 2.0 MB against a limit of 2 MB.
  EXPECT_EQ(refusal({{"text", std::string(2097153, 'x')}}), "粘贴内容过大（2.0 MB，上限 2 MB）");
  EXPECT_EQ(stored(), tabbed);  // refusals store nothing

  // Severity words of a row; an unknown one skips the row.
  auto r = import({{"text", "词\t严重度\n炸裂\tHIGH\n绝绝子\t 一般 \n封神\t高\n神器\turgent\n"}});
  EXPECT_EQ(r["imported"], 3);
  ASSERT_EQ(r["skipped"].size(), 1u);
  EXPECT_EQ(r["skipped"][0]["reason"], "严重度「urgent」无法识别（可用：高 / 中 / 提示）");
  EXPECT_EQ(r["skipped"][0]["line"], 5);
  auto s = stored();
  EXPECT_EQ(s["entries"][1]["severity"], "medium");
  EXPECT_EQ(s["entries"][2]["severity"], "high");

  // A .txt file is a word list even with tabs; a GBK .csv names its encoding.
  r = import({{"file_path", "\"" + file("words.txt", "炸\t裂\n") + "\""}});
  EXPECT_EQ(terms(), std::vector<std::string>{"炸\t裂"});
  EXPECT_EQ(r["encoding"], "UTF-8");
  // These bytes are not valid UTF-8, and the reply names the encoding that was used instead. The
  // term is stored converted.
  r = import({{"file_path", file("gbk.csv", "\xB4\xCA\n\xD7\xEE\xC3\xC0\n")}});
  EXPECT_EQ(r["encoding"], "GBK");
  EXPECT_EQ(terms(), std::vector<std::string>{"最美"});
}

// A table and a word list take the same number of lines, and a refusal
// says how many it found.
TEST_F(CustomLexiconImport, TablesAndWordListsShareOneLineLimit) {
  auto lines = [](const std::string& head, std::size_t n) {
    std::string text = head;
    for (std::size_t i = 0; i < n; ++i) text += "炸裂\n";
    return text;
  };
  // The rows repeat one term, so the import shows that 20001 rows are read without running into
  // the cap on the number of terms.
  auto r = import({{"file_path", file("many.csv", lines("词\n", 20001))}});
  EXPECT_EQ(r["imported"], 1);  // the rest are repeats
  // The header line counts towards the limit: 1 + 100000 is 100001, one too many. The newline at
  // the end does not add another line.
  for (const char* name : {"over.csv", "over.txt"})
    EXPECT_EQ(refusal({{"file_path", file(name, lines("词\n", 100000))}}),
              "行数过多（100001 行，上限 100000 行），请拆成多个文件分批导入")
        << name;
}

TEST_F(CustomLexiconImport, AppendKeepsTheStoredTermsAndJoinsTheSources) {
  import({{"text", "炸裂"}, {"source", "A"}});
  // The mode is trimmed before it is compared, though its case must match exactly.
  auto r = import({{"text", "封神"}, {"source", "B"}, {"mode", " append "}});
  EXPECT_EQ(r["replaced"], false);
  EXPECT_EQ(r["source"], "A；B");
  EXPECT_EQ(terms(), (std::vector<std::string>{"炸裂", "封神"}));
  // A source is not looked up among the joined ones, so B is added a second time. It is left out
  // when it equals the whole stored text, as in the next line, or when none is given.
  EXPECT_EQ(import({{"text", "绝绝子"}, {"source", "B"}, {"mode", "append"}})["source"], "A；B；B");
  EXPECT_EQ(import({{"text", "神器"}, {"source", "A；B；B"}, {"mode", "append"}})["source"], "A；B；B");
  EXPECT_EQ(import({{"text", "顶流"}, {"mode", "append"}})["source"], "A；B；B");
  // Replacing drops the old source along with the old terms, so a request without one gets the
  // placeholder.
  EXPECT_EQ(import({{"text", "顶流"}})["source"], "未注明来源");

  // 150 bad rows: 100 listed, all counted.
  std::string bad;
  for (int i = 0; i < 150; ++i) bad += "!\n";
  r = import({{"text", bad + "好词\n"}});
  EXPECT_EQ(r["skipped"].size(), 100u);
  EXPECT_EQ(r["skipped_total"], 150);

  // The cap counts the stored terms too, and refuses the whole import.
  ordered_json big = {{"version", 1}, {"source", "S"}, {"imported_at", "t"}, {"entries", ordered_json::array()}};
  // The store is filled to one below the cap. Two new terms would make 10001, and the count read
  // afterwards is still 9999: the first term is not taken on its own.
  for (int i = 0; i < 9999; ++i) big["entries"].push_back({{"term", "词" + std::to_string(i)}, {"severity", "hint"}});
  ASSERT_TRUE(db::set_app_config(state().db, "compliance_custom_lexicon", big.dump()));
  EXPECT_EQ(refusal({{"text", "新一\n新二"}, {"mode", "append"}}),
            "自定义词库最多 10000 个词，本次导入后将有 10001 个（现有 9999 个，新增 2 个），已拒绝导入");
  EXPECT_EQ(ok("get_custom_lexicon_summary")["count"], 9999);
}

TEST_F(CustomLexiconImport, SummaryCountsOverlapsAndACorruptStoreIsReportedUntilReplaced) {
  // With nothing stored the two overlap counts are absent from the summary, not zero.
  EXPECT_EQ(ok("get_custom_lexicon_summary"), (ordered_json{{"count", 0}, {"source", ""}, {"imported_at", ""}}));
  EXPECT_TRUE(ok("get_custom_lexicon").is_null());
  ASSERT_TRUE(db::set_app_config(state().db, "compliance_custom_lexicon",
                                 R"({"version":1,"source":"S","imported_at":"t","entries":[)"
                                 R"({"term":"最 佳","severity":"hint"},{"term":"治愈","severity":"high"},)"
                                 R"({"term":"炸裂","severity":"medium"}]})"));
  auto s = ok("get_custom_lexicon_summary");
  EXPECT_EQ(s["count"], 3);
  // 最 佳 overlaps an ordinary built-in term in spite of its space, and 治愈 one that is active in
  // strict contexts. 炸裂 overlaps neither.
  EXPECT_EQ(s["builtin_overlap"], 1);
  EXPECT_EQ(s["strict_only_overlap"], 1);

  ASSERT_TRUE(db::set_app_config(state().db, "compliance_custom_lexicon", R"({"entries":[{"term":"x"}]})"));
  const std::string broken = "自定义词库数据已损坏（missing field `severity`），请重新导入或清除";
  EXPECT_EQ(err("get_custom_lexicon")["message"], broken);
  EXPECT_EQ(err("get_custom_lexicon_summary")["message"], broken);
  // Appending has to read the stored lexicon first, so it fails with the same message as the two
  // readers.
  EXPECT_EQ(err("import_custom_lexicon", R"({"request":{"text":"炸裂","mode":"append"}})")["message"], broken);
  // The check still runs on the built-in lexicon and says why.
  auto report = ok("check_compliance", R"({"scope":{"kind":"text","text":"最佳"}})");
  EXPECT_EQ(report["lexicon"]["custom_warning"], broken);
  EXPECT_EQ(report["findings"].size(), 1u);
  // Replacing or clearing repairs it.
  import({{"text", "炸裂"}});
  // Replacing does not need the old value, which makes it a way out of the damaged state.
  EXPECT_EQ(terms(), std::vector<std::string>{"炸裂"});
  EXPECT_TRUE(ok("clear_custom_lexicon").is_null());
  EXPECT_TRUE(ok("get_custom_lexicon").is_null());
  EXPECT_EQ(ok("get_custom_lexicon_summary"), (ordered_json{{"count", 0}, {"source", ""}, {"imported_at", ""}}));
}

TEST_F(CustomLexiconImport, CommandsAnswerAsThePageReadsThem) {
  const auto w = exec("INSERT INTO project (title) VALUES ('作品')");
  const auto c = exec("INSERT INTO chapter (project_id, title, content) VALUES (?1, '一', '最佳的选择')", w);
  auto report = ok("check_compliance", fmt::format(R"({{"scope":{{"kind":"chapter","chapter_id":{}}}}})", c));
  ASSERT_EQ(report["findings"].size(), 1u);
  const auto& f = report["findings"][0];
  // The ignore is built from the finding's own members, so this also proves that what the check
  // reports can be sent back unchanged, with entry_id serving as rule_id.
  const auto input = ordered_json{{"project_id", w}, {"target_kind", f["target_kind"]}, {"target_id", f["target_id"]},
                                  {"field", f["field"]}, {"term", f["term"]}, {"rule_id", f["entry_id"]},
                                  {"reason_code", "g6_award"}};
  const auto id = ok("add_compliance_ignore", ordered_json{{"input", input}}.dump());
  // Adding the same ignore again returns the existing id, and the list below still has one row.
  EXPECT_EQ(ok("add_compliance_ignore", ordered_json{{"input", input}}.dump()), id);
  auto list = ok("list_compliance_ignores", fmt::format(R"({{"projectId":{}}})", w));
  ASSERT_EQ(list.size(), 1u);
  std::vector<std::string> keys;
  for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "project_id", "target_kind", "target_id", "field", "term", "rule_id",
                                            "reason_code", "reason_text", "created_at"}));
  report = ok("check_compliance", fmt::format(R"({{"scope":{{"kind":"chapter","chapter_id":{}}},"includeIgnored":true}})", c));
  EXPECT_EQ(report["findings"][0]["ignored"]["id"], id);
  EXPECT_TRUE(ok("remove_compliance_ignore", fmt::format(R"({{"id":{}}})", id.get<std::int64_t>())).is_null());
  // A second removal fails, as a removed ignore no longer counts as existing.
  EXPECT_EQ(err("remove_compliance_ignore", fmt::format(R"({{"id":{}}})", id.get<std::int64_t>()))["message"],
            fmt::format("未找到: 忽略记录 '{}' 不存在", id.get<std::int64_t>()));
  EXPECT_EQ(ok("get_compliance_info")["reason_codes"].size(), 10u);

  // Argument errors come from the frame and the scope's reader.
  EXPECT_EQ(err("check_compliance", "{}"),
            "invalid args `scope` for command `check_compliance`: command check_compliance missing required key scope");
  EXPECT_EQ(err("check_compliance", R"({"scope":{"kind":"book"}})"),
            "invalid args `scope` for command `check_compliance`: unknown variant `book`, expected one of `project`, "
            "`chapter`, `shot`, `product`, `text`");
  // This scope is well formed but names no record, so the error is again an object with a message.
  EXPECT_EQ(err("check_compliance", R"({"scope":{"kind":"chapter","chapter_id":777}})")["message"], "未找到: 章节 '777' 不存在");
}

}  // namespace
}  // namespace scrivane::compliance
