/*
 * Exercises adding, listing and removing compliance ignores through the application database, and
 * the parsing of flat tool arguments into a scope. The fixture builds one work with a bound
 * product and one without, so that ownership of a target can be accepted and refused. The ignore
 * tests go from single faults, to the identity and lifetime of a row, to the same identity under
 * concurrent adds. The scope tests at the end need no database and call the parsers on JSON
 * literals directly.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "services/compliance/ignores.h"
#include "support/app_fixture.h"

namespace scrivane::compliance {
namespace {

class ComplianceIgnores : public test::AppTest {
 protected:
  // The base SetUp comes first because the inserts run on the database it prepares. Each insert's
  // result is bound as a key into later ones, so a parent row has to come before its children:
  // product, work, chapter, shot. other_ gets no product_id, which the ownership checks depend on.
  void SetUp() override {
    AppTest::SetUp();
    product_ = exec("INSERT INTO product (name) VALUES ('面霜')");
    work_ = exec("INSERT INTO project (title, content_type, product_id) VALUES ('作品', 'product', ?1)", product_);
    other_ = exec("INSERT INTO project (title) VALUES ('别的作品')");
    chapter_ = exec("INSERT INTO chapter (project_id, title) VALUES (?1, '一')", work_);
    foreign_chapter_ = exec("INSERT INTO chapter (project_id, title) VALUES (?1, '二')", other_);
    shot_ = add_test_shot({.project_id = work_, .chapter_id = chapter_});
    point_ = exec("INSERT INTO product_point (product_id, text) VALUES (?1, '好用')", product_);
  }

  // The defaults form a valid request for work_, so a case spells out just the part it varies. A
  // work of 0 means work_; pass an id such as other_ or 999 to aim at another work.
  ComplianceIgnoreInput input(std::string kind, std::int64_t target, std::optional<std::string> field,
                              std::string term, std::optional<std::string> code = "g6_name",
                              std::optional<std::string> reason = std::nullopt, std::int64_t work = 0) {
    ComplianceIgnoreInput in;
    in.project_id = work ? work : work_;
    in.target_kind = std::move(kind);
    in.target_id = target;
    in.field = std::move(field);
    in.term = std::move(term);
    in.reason_code = std::move(code);
    in.reason_text = std::move(reason);
    return in;
  }

  std::int64_t product_ = 0, work_ = 0, other_ = 0, chapter_ = 0, foreign_chapter_ = 0, shot_ = 0, point_ = 0;
};

// The cases share one database and run in order, so accepted ones leave rows behind. Many reuse
// the key of shot, narration and 最佳, and a bad reason is still refused once that key has a row:
// the request is validated before an existing row is answered.
TEST_F(ComplianceIgnores, ValidationAnswersEachFaultWithItsMessage) {
  const std::string t100(100, 'x'), t101(101, 'x');
  std::string r500, r501;
  // 500 ideographs take 1500 bytes in UTF-8, and the text of 500 is accepted, so the limit counts
  // characters and not bytes.
  for (int i = 0; i < 500; ++i) r500 += "理";
  r501 = r500 + "由";
  struct Case {
    const char* name;
    ComplianceIgnoreInput in;
    const char* message;  // nullptr: accepted
    AppError::Kind kind = AppError::Kind::InvalidInput;
  };
  // The last three cases belong together: an empty field is accepted for a project with the
  // required text 本品不能代替药物, but refused for a chapter with that same text and for a project with
  // another term.
  const Case cases[] = {
      {"missing work", input("shot", shot_, "narration", "最佳", "g6_name", std::nullopt, 999), "作品 '999' 不存在",
       AppError::Kind::NotFound},
      {"kind with blanks", input(" shot ", shot_, "narration", "最佳"), nullptr},
      {"kind in capitals", input("Shot", shot_, "narration", "最佳"),
       "忽略对象类型「Shot」无效，只能是 shot / chapter / project / product / point"},
      {"free text cannot be ignored", input("text", 0, "text", "最佳"),
       "忽略对象类型「text」无效，只能是 shot / chapter / project / product / point"},
      {"chapter of another work", input("chapter", foreign_chapter_, "content", "最佳"),
       nullptr, AppError::Kind::InvalidInput},
      {"missing chapter", input("chapter", 12345, "content", "最佳"), "章节 '12345' 不存在", AppError::Kind::NotFound},
      {"missing shot", input("shot", 12345, "narration", "最佳"), "分镜 '12345' 不存在", AppError::Kind::NotFound},
      {"missing point", input("point", 12345, "text", "最佳"), "卖点 '12345' 不存在", AppError::Kind::NotFound},
      {"product of the work", input("product", product_, "name", "最佳"), nullptr},
      {"point of the work", input("point", point_, "text", "最佳"), nullptr},
      {"term of 100 characters", input("shot", shot_, "narration", t100), nullptr},
      {"term of 101 characters", input("shot", shot_, "narration", t101), "被忽略的词过长（上限 100 字）"},
      {"zero-width term", input("shot", shot_, "narration", " \u200B "), "被忽略的词不能为空"},
      {"term with NUL", input("shot", shot_, "narration", std::string("a\0b", 3)), "被忽略的词不能为空"},
      {"no reason", input("shot", shot_, "narration", "最佳", std::nullopt), "忽略必须选择理由"},
      {"reason code with blanks", input("shot", shot_, "narration", "最佳", " g6_name "), nullptr},
      {"reason code in capitals", input("shot", shot_, "narration", "最佳", "G6_NAME"),
       "忽略理由代号「G6_NAME」无效，可用：g5_attitude / g5_goal / g5_unrelated / g6_self_compare / g6_usage_tip / "
       "g6_grade / g6_name / g6_award / g6_fact / other"},
      {"other without words", input("shot", shot_, "narration", "最佳", "other", "  "), "选择“其他”时必须填写理由"},
      {"other with words", input("shot", shot_, "narration", "最佳", "other", "奖项名称"), nullptr},
      {"reason of 500 characters", input("shot", shot_, "narration", "最佳", "g6_award", r500), nullptr},
      {"reason of 501 characters", input("shot", shot_, "narration", "最佳", "g6_award", r501),
       "理由过长（501 字，上限 500 字）"},
      {"reason with NUL", input("shot", shot_, "narration", "最佳", "g6_award", std::string("a\0", 2)),
       "理由含有不允许的 NUL 字符"},
      {"shot field content", input("shot", shot_, "content", "最佳"),
       "字段「content」不是「shot」会被体检的字段，可选：narration / dialogue / action"},
      {"missing required text of the work", input("project", 0, "", "本品不能代替药物"), nullptr},
      {"empty field of a chapter", input("chapter", chapter_, "", "本品不能代替药物"),
       "忽略对象类型「chapter」必须指明字段 field，可选：content"},
      {"empty field with another term", input("project", 0, std::nullopt, "最佳"),
       "忽略对象类型「project」必须指明字段 field，可选：title / summary"},
  };
  // Taken by copy because the next line changes the request: the project cases carry 0 as their
  // target, which is replaced by work_ here.
  for (auto c : cases) {
    if (c.in.target_kind == "project") c.in.target_id = work_;
    auto r = add_compliance_ignore(state().db, c.in);
    // This message contains ids known only at run time, so the table holds nullptr for it. The
    // case has to be picked out by name before the check below reads nullptr as accepted.
    if (std::string_view(c.name) == "chapter of another work") {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), fmt::format("chapter {} 不属于作品 {}，不能为它添加忽略记录", foreign_chapter_, work_));
      continue;
    }
    if (!c.message) {
      EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error().display());
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.message) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name;
  }
  // Stored trimmed and cleaned.
  EXPECT_EQ(text_of("SELECT target_kind || '|' || reason_code FROM compliance_ignore ORDER BY id LIMIT 1"),
            "shot|g6_name");

  // A work without a bound product owns no product or point ignores.
  const std::pair<const char*, std::int64_t> unbound[] = {{"product", product_}, {"point", point_}};
  // The same product and point were accepted for work_ above, so the refusal here comes from the
  // work and not from the target. Wrapping the literal in std::string compares the characters of
  // kind; two plain pointers would compare addresses.
  for (const auto& [kind, target] : unbound) {
    auto r = add_compliance_ignore(state().db, input(kind, target, kind == std::string("product") ? "name" : "text",
                                                     "最佳", "g6_name", std::nullopt, other_));
    ASSERT_FALSE(r) << kind;
    EXPECT_EQ(r.error().text(), fmt::format("{} {} 不属于作品 {}，不能为它添加忽略记录", kind, target, other_));
  }
}

TEST_F(ComplianceIgnores, TheSameKeyAnswersTheSameRowAndRemovalIsSoft) {
  const auto first = add_compliance_ignore(state().db, input("shot", shot_, "narration", "最佳"));
  ASSERT_TRUE(first);
  // The blank inside the term is dropped before the key is compared, so 最 佳 finds the row of 最佳.
  // The reason is not part of the key: g6_award neither makes a second row nor replaces the first
  // reason.
  const auto again = add_compliance_ignore(state().db, input("shot", shot_, "narration", "最 佳", "g6_award"));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM compliance_ignore WHERE deleted_at IS NULL"), 1);
  EXPECT_EQ(text_of("SELECT reason_code FROM compliance_ignore"), "g6_name");  // the stored reason stays
  const auto other_field = add_compliance_ignore(state().db, input("shot", shot_, "dialogue", "最佳"));
  ASSERT_TRUE(other_field);
  EXPECT_NE(*other_field, *first);

  auto list = list_compliance_ignores(state().db, work_);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, *first);
  // An unknown work is an error, not an empty list.
  EXPECT_FALSE(list_compliance_ignores(state().db, 999));

  ASSERT_TRUE(remove_compliance_ignore(state().db, *first));
  // A removed row counts as missing, so removing it again answers NotFound.
  auto twice = remove_compliance_ignore(state().db, *first);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().text(), fmt::format("忽略记录 '{}' 不存在", *first));
  EXPECT_EQ(twice.error().kind(), AppError::Kind::NotFound);
  const auto revived = add_compliance_ignore(state().db, input("shot", shot_, "narration", "最佳"));
  ASSERT_TRUE(revived);
  // Adding after removal creates a new row instead of clearing the mark on the old one.
  // other_field was the newest id until then, so a larger id proves a fresh insert.
  EXPECT_GT(*revived, *other_field);
}

TEST_F(ComplianceIgnores, RacingAddsOfOneIgnoreLeaveOneRow) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized. Each thread writes its own slot and the
  // slots are read after the joins, so no lock is needed.
  std::vector<std::int64_t> ids(8, 0);
  for (std::size_t i = 0; i < ids.size(); ++i)
    threads.emplace_back([&, i] {
      // Odd threads send the plain term and even ones a spelling with a zero-width space, so the
      // race also covers two spellings of one key.
      auto r = add_compliance_ignore(state().db, input("chapter", chapter_, "content", i % 2 ? "最佳" : "最\u200B佳"));
      ids[i] = r ? *r : -1;
    });
  for (auto& t : threads) t.join();
  for (auto id : ids) EXPECT_EQ(id, ids[0]);
  // Needed beside the comparison of ids: if every add failed, all slots would hold -1 and still be
  // equal, but the count would be 0. It also includes soft-deleted rows.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM compliance_ignore"), 1);
}

TEST(FlatScope, ToolArgumentsBecomeAScope) {
  using nlohmann::json;
  auto scope = scope_from_flat_args(json{{"scope", " chapter "}, {"chapterId", 3}}, false);
  ASSERT_TRUE(scope);
  EXPECT_EQ(scope->kind, ComplianceScope::Kind::Chapter);
  EXPECT_EQ(scope->chapter_id, 3);
  // Ids that the chosen scope does not use are ignored, so a text scope may arrive with a
  // chapterId and a shotId.
  scope = scope_from_flat_args(json{{"scope", "text"}, {"text", "最好"}, {"chapterId", 3}, {"shotId", 4}}, false);
  ASSERT_TRUE(scope);
  EXPECT_EQ(scope->kind, ComplianceScope::Kind::Text);
  EXPECT_EQ(scope->text, "最好");
  EXPECT_EQ(scope_from_flat_args(json{{"scope", "product"}}, false).error(), "scope=product 需要参数 productId（整数）");
  EXPECT_EQ(scope_from_flat_args(json{{"scope", "Chapter"}, {"chapterId", 3}}, false).error(),
            "scope「Chapter」无效，可用：project / chapter / shot / product / text");
  // With the second argument true, product is missing from the kinds on offer.
  EXPECT_EQ(scope_from_flat_args(json{{"scope", "x"}}, true).error(),
            "scope「x」无效，可用：project / chapter / shot / text");
  // An unused argument must still have the right type: the text scope needs no chapterId, yet a
  // string there is refused.
  EXPECT_EQ(scope_from_flat_args(json{{"scope", "text"}, {"text", "a"}, {"chapterId", "3"}}, false).error(),
            "invalid type: string \"3\", expected i64");
  EXPECT_EQ(include_ignored_flat_arg(json{{"includeIgnored", "yes"}}).error(), "参数 includeIgnored 必须是布尔值");
  // An explicit null reads as false, while any other non-boolean such as "yes" above is an error.
  EXPECT_EQ(include_ignored_flat_arg(json{{"includeIgnored", nullptr}}), false);
}

}  // namespace
}  // namespace scrivane::compliance
