/*
 * Runs the compliance check against a real database and compares its reports, then tests the JSON
 * reader for scopes on its own. A test inserts works, chapters, shots, products and ignores as
 * rows, picks a scope with text() or of(), and passes it to run_compliance_check through check().
 * The report separates findings, missing statements and ignored hits, and many assertions pin how
 * one hit moves between those counts. The reader tests need no database, because they look at the
 * shape of the JSON and not at whether a record exists.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/app_config.h"
#include "shared/json_read.h"
#include "services/compliance/ignores.h"
#include "services/compliance/mod.h"
#include "services/compliance/scope_support.h"

namespace scrivane::compliance {
namespace {

using nlohmann::ordered_json;

// Builders for the rows a check reads. They write straight to the tables, so a test can store
// values such as padded names or duplicate ignores without passing through the commands. Each
// returns the id of its new row for use in later rows and scopes.
class ComplianceCheck : public test::ScopeTest {
 protected:
  std::int64_t work(const std::string& title, const std::string& content_type = "novel",
                    std::optional<std::int64_t> product = std::nullopt, const std::string& summary = "") {
    // Without a product the column is left out of the statement, so the work gets the table's own
    // default for it.
    if (product)
      return exec("INSERT INTO project (title, summary, content_type, product_id) VALUES (?1, ?2, ?3, ?4)", title,
                  summary, content_type, *product);
    return exec("INSERT INTO project (title, summary, content_type) VALUES (?1, ?2, ?3)", title, summary,
                content_type);
  }
  // The forbidden words are passed as the text of a JSON array, the form in which the column holds
  // them.
  std::int64_t product(const std::string& name, const std::string& category, const std::string& risk = "normal",
                       const std::string& forbidden = "[]") {
    return exec("INSERT INTO product (name, category, risk_level, forbidden_words) VALUES (?1, ?2, ?3, ?4)", name,
                category, risk, forbidden);
  }
  std::int64_t ignore(std::int64_t work, const std::string& kind, std::int64_t target, const std::string& field,
                      const std::string& term, const std::string& reason = "g6_name") {
    return exec(
        "INSERT INTO compliance_ignore (project_id, target_kind, target_id, field, term, reason_code) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        work, kind, target, field, term, reason);
  }

  // A failed check is recorded as a test failure and yields an empty report, so the caller's later
  // assertions still run on a valid object.
  ComplianceReport check(ComplianceScope scope, bool include_ignored = false) {
    auto r = run_compliance_check(state().db, scope, include_ignored);
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    return r ? *r : ComplianceReport{};
  }
  static std::vector<std::string> ids(const ComplianceReport& r) {
    std::vector<std::string> out;
    for (const auto& f : r.findings) out.push_back(f.entry_id);
    return out;
  }
};

TEST_F(ComplianceCheck, TextScopeOrdersBySeverityAndWritesTheReport) {
  // Offsets count characters, not bytes, and the end is exclusive. 最好 stands at characters 4 and
  // 5, giving 4 to 6, and 国家级 at 7 to 9, giving 7 to 10. The later hit is listed first because
  // high severity goes before hint.
  const auto r = check(text("这是全网最好的国家级面霜"));
  ASSERT_EQ(r.findings.size(), 2u);
  EXPECT_EQ(r.findings[0].entry_id, "st.a9.3.national");
  EXPECT_EQ(r.findings[0].severity, Severity::High);
  EXPECT_EQ(r.findings[0].start, 7u);
  EXPECT_EQ(r.findings[0].end, 10u);
  EXPECT_EQ(r.findings[1].entry_id, "cat.a9.3.zui_hao");
  EXPECT_EQ(r.findings[1].start, 4u);
  EXPECT_EQ(r.findings[1].end, 6u);
  EXPECT_EQ(r.summary, (SeverityCounts{1, 0, 1}));
  EXPECT_EQ(r.scanned, (ScanStats{1, 12, 0, 0}));

  const auto j = r.to_json();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The page's members are pinned in order, which works because ordered_json keeps insertion
  // order.
  EXPECT_EQ(keys, (std::vector<std::string>{"disclaimer", "justification_notice", "lexicon", "scanned", "findings",
                                            "total_findings", "truncated", "missing", "ignored_count",
                                            "suppressed_count", "summary", "no_findings_note"}));
  const auto& f = j["findings"][1];
  EXPECT_EQ(f["matched"], "最好");
  EXPECT_EQ(f["before"], "这是全网");
  EXPECT_EQ(f["after"], "的国家级面霜");
  EXPECT_EQ(f["target_kind"], "text");
  EXPECT_EQ(f["target_id"], 0);
  EXPECT_EQ(f["field"], "text");
  EXPECT_EQ(f["label"], "输入的文字");
  // Places that do not apply are present as null, whereas the ignored member is left out
  // altogether when the finding is not ignored.
  EXPECT_TRUE(f["chapter_id"].is_null());
  EXPECT_TRUE(f["shot_no"].is_null());
  EXPECT_EQ(f["may_have_exception"], true);
  EXPECT_FALSE(f.contains("ignored"));
  EXPECT_EQ(f.size(), 22u);
  EXPECT_EQ(j["lexicon"]["version"], 7);
  EXPECT_EQ(j["lexicon"]["builtin_entries"], 42);
  EXPECT_FALSE(j["lexicon"].contains("custom_warning"));

  // A report without hits still has empty arrays and zero counts, not nulls, and carries a note
  // that finding nothing is no proof of compliance.
  const auto clean = check(text("今天天气不错")).to_json();
  EXPECT_EQ(clean["findings"], ordered_json::array());
  EXPECT_EQ(clean["missing"], ordered_json::array());
  EXPECT_EQ(clean["total_findings"], 0);
  EXPECT_EQ(clean["truncated"], false);
  EXPECT_EQ(clean["summary"], (ordered_json{{"high", 0}, {"medium", 0}, {"hint", 0}}));
  EXPECT_EQ(clean["no_findings_note"], "未发现命中词条（不代表合规）");
}

TEST_F(ComplianceCheck, FindingsAreCappedAtOneThousandWhileCountsCoverAll) {
  std::string many;
  for (int i = 0; i < 1001; ++i) many += "最好";
  // 1001 hits are one over the cap. The list stops at 1000 while the total and the severity counts
  // go on to 1001.
  auto r = check(text(many));
  EXPECT_EQ(r.findings.size(), 1000u);
  EXPECT_EQ(r.total_findings, 1001u);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(r.summary.hint, 1001u);
  // 最好 takes 6 bytes in UTF-8, so this removes exactly one hit. At 1000 the list is full but
  // nothing was cut, and truncated must be false.
  many.resize(many.size() - 6);
  r = check(text(many));
  EXPECT_EQ(r.findings.size(), 1000u);
  EXPECT_FALSE(r.truncated);
}

TEST_F(ComplianceCheck, HealthFoodWorkIsStrictAndMissesItsDisclaimerUntilIgnored) {
  // The category merely contains 保健食品, and that is enough to make the context strict.
  const auto p = product("鱼油", "进口保健食品");
  exec("INSERT INTO product_point (product_id, text, enabled, order_index) VALUES (?1, '治愈系的口感', 0, 1)", p);
  // The summary, the chapter and the shot each hold one medical claim. All three are high, so the
  // findings come in the order of their places: summary, chapter body, narration.
  const auto w = work("鱼油广告", "product", p, "可以治疗失眠");
  const auto c = chapter(w, " 第一集 ", "根治失眠");
  shot(w, c, 1, "治愈率很高");
  auto r = check(of(ComplianceScope::Kind::Project, w));
  EXPECT_TRUE(r.lexicon.strict_context);
  EXPECT_EQ(r.scanned.chapters, 1u);
  EXPECT_EQ(r.scanned.shots, 1u);
  ASSERT_EQ(r.missing.size(), 1u);
  EXPECT_EQ(r.missing[0].rule_id, "rule.a18.health_food_disclaimer");
  EXPECT_EQ(r.missing[0].target_kind, "project");
  EXPECT_EQ(r.missing[0].target_id, w);
  // Strict-only terms are active, 治愈率 is reported once at its strict severity.
  EXPECT_EQ(ids(r), (std::vector<std::string>{"cat.a18.2.zhi_liao", "cat.a16.1.gen_zhi", "st.a16.2.cure_rate"}));
  EXPECT_EQ(r.findings[2].severity, Severity::High);
  // The chapter title was stored with spaces around it; the label shows it trimmed.
  EXPECT_EQ(r.findings[1].label, "章节「第一集」正文");
  EXPECT_EQ(r.findings[2].label, "镜 1 · 口播");
  EXPECT_EQ(r.findings[2].shot_no, 1);
  EXPECT_EQ(r.findings[2].chapter_id, c);
  EXPECT_EQ(r.suppressed_count, 1u);  // 治愈系 on the disabled point; the dedupe of 治愈率 is not counted
  // Three findings plus the missing disclaimer, which counts as high too.
  EXPECT_EQ(r.summary.high, 4u);

  // A missing statement is ignored through the work itself, with an empty field and the required
  // sentence as the term. The space inside the term does not stop the match.
  ignore(w, "project", w, "", "本品不能 代替药物");
  r = check(of(ComplianceScope::Kind::Project, w));
  EXPECT_TRUE(r.missing.empty());
  EXPECT_EQ(r.ignored_count, 1u);
  EXPECT_EQ(r.summary.high, 3u);
  // Asking for ignored items brings the entry back with its reason attached, but the count stays
  // at 3: the severity summary leaves ignored items out either way.
  r = check(of(ComplianceScope::Kind::Project, w), true);
  ASSERT_EQ(r.missing.size(), 1u);
  ASSERT_TRUE(r.missing[0].ignored);
  EXPECT_EQ(r.missing[0].ignored->reason_code, "g6_name");
  EXPECT_EQ(r.summary.high, 3u);

  // A chapter scope of the same work is strict too but never misses the disclaimer.
  EXPECT_TRUE(check(of(ComplianceScope::Kind::Chapter, c)).missing.empty());
  // With the sentence present the rule is met.
  exec("UPDATE compliance_ignore SET deleted_at = '2026-01-01'");
  // The ignore was soft-deleted just before this. Otherwise the empty list below could be its
  // doing and would not show that the sentence was found.
  exec("UPDATE chapter SET content = '本品不能代替药物。' WHERE id = ?1", c);
  EXPECT_TRUE(check(of(ComplianceScope::Kind::Project, w)).missing.empty());
}

TEST_F(ComplianceCheck, ChapterScopeGathersBodyAndShotTextsInOrder) {
  // Both the category and the forbidden word would show if this product were used: the first would
  // make the check strict, the second would hit the chapter body.
  const auto p = product("面霜", "保健食品", "normal", R"(["最美"])");
  const auto w = work("小说", "novel", p);  // a novel's product plays no part
  const auto c = chapter(w, "一", "最美的人");
  // The shots are inserted out of order, so the result shows that shot numbers decide the sequence
  // and not row ids. Blank fields give no text to scan. The action text is read for shot 1, whose
  // visual type is 文字卡, and not for shot 3, where it describes the picture.
  shot(w, c, 2, "  ", "全网最好");
  shot(w, c, 1, "", "", " 文字卡 ", "第一名");
  shot(w, c, 3, "", "", "画面", "第一名");
  const auto r = check(of(ComplianceScope::Kind::Chapter, c));
  EXPECT_FALSE(r.lexicon.strict_context);
  EXPECT_EQ(r.lexicon.product_forbidden_words, 0u);
  // Three texts were scanned: the body with 4 characters, the dialogue of shot 2 with 4 and the
  // text card with 3. Shot 3 adds no text but is still counted among the 3 shots.
  EXPECT_EQ(r.scanned, (ScanStats{3, 4 + 4 + 3, 1, 3}));
  ASSERT_EQ(r.findings.size(), 2u);  // both hints: storyboard order decides
  EXPECT_EQ(r.findings[0].label, "镜 1 · 画面文字（文字卡）");
  EXPECT_EQ(r.findings[0].field, "action");
  EXPECT_EQ(r.findings[1].label, "镜 2 · 对白");
  EXPECT_EQ(r.findings[1].field, "dialogue");
}

TEST_F(ComplianceCheck, ProductWordsCustomTermsAndStrictness) {
  // The blank forbidden words are skipped, leaving 2 that count.
  const auto p = product("  面霜 ", "日用品", "Strict", R"(["", "  ", "最低价", "抢疯了"])");
  exec("INSERT INTO product_point (product_id, text, order_index) VALUES (?1, '大家都抢疯了', 1)", p);
  ASSERT_TRUE(db::set_app_config(state().db, "compliance_custom_lexicon",
                                 R"({"version":1,"source":" 我的词 ","imported_at":"x","entries":[)"
                                 R"({"term":"最 佳","severity":"hint"},{"term":"炸裂","severity":"high","note":"n"}]})"));
  auto r = check(text("最佳面霜，效果炸裂，全网最低价", std::nullopt, p));
  EXPECT_FALSE(r.lexicon.strict_context);  // Strict is not strict, 日用品 is no strict category
  EXPECT_EQ(r.lexicon.product_forbidden_words, 2u);
  EXPECT_EQ(r.lexicon.custom_entries, 2u);
  EXPECT_EQ(r.lexicon.custom_source, " 我的词 ");
  // Where a built-in term equals a custom or product word, the built-in entry is the one reported.
  // So 最佳 does not appear as custom.1, nor 最低价 as a product word, while 炸裂 has no built-in twin
  // and shows as custom.2.
  EXPECT_EQ(ids(r), (std::vector<std::string>{"st.a9.3.best", "custom.2", "cat.a9.3.zui_di_jia"}));
  // The source is stored with its spaces, as the line on custom_source shows, and trimmed when put
  // into the basis.
  EXPECT_EQ(r.findings[1].basis, "用户自定义词库：我的词");
  EXPECT_EQ(r.findings[1].category, "custom");
  EXPECT_EQ(r.findings[1].origin, EntryOrigin::Custom);

  r = check(of(ComplianceScope::Kind::Product, p));
  ASSERT_EQ(r.findings.size(), 1u);
  // The number is the word's position in the stored array counted from 1, blanks included, which
  // makes 抢疯了 the fourth.
  EXPECT_EQ(r.findings[0].entry_id, fmt::format("product.{}.forbidden.4", p));
  EXPECT_EQ(r.findings[0].basis, "商品「面霜」的商品级禁用词（你在商品卡里设置）");
  EXPECT_EQ(r.findings[0].target_kind, "point");
  EXPECT_EQ(r.findings[0].label, "卖点 1");
  EXPECT_EQ(r.findings[0].severity, Severity::Medium);

  // The risk level is trimmed but compared by exact case: "strict " counts, while the "Strict"
  // used above does not.
  const std::pair<std::string, bool> strictness[] = {
      {"strict ", true}, {"normal", false}};
  for (const auto& [risk, strict] : strictness) {
    product::Product prod;
    prod.risk_level = risk;
    prod.category = "日用品";
    EXPECT_EQ(is_strict_context(prod), strict) << risk;
  }
  product::Product med;
  // Spaces inside a category are ignored when it is matched.
  med.category = "医 美";
  EXPECT_TRUE(is_strict_context(med));
  EXPECT_FALSE(is_strict_context(std::nullopt));

  // A stored lexicon that does not read: reported, and the built-in check still runs.
  ASSERT_TRUE(db::set_app_config(state().db, "compliance_custom_lexicon", "{broken"));
  r = check(text("最佳"));
  ASSERT_TRUE(r.lexicon.custom_warning);
  EXPECT_TRUE(r.lexicon.custom_warning->starts_with("自定义词库数据已损坏（")) << *r.lexicon.custom_warning;
  EXPECT_EQ(r.lexicon.custom_entries, 0u);
  EXPECT_EQ(ids(r), (std::vector<std::string>{"st.a9.3.best"}));
}

TEST_F(ComplianceCheck, IgnoresSilenceTheirPlaceAndTheNewestIsReported) {
  const auto w = work("作品");
  const auto c = chapter(w, "一", "最佳选择，也是最佳");
  // Two ignores fit the same place, since the terms differ just by a space. The one added later is
  // the one reported.
  ignore(w, "chapter", c, "content", "最佳", "g6_award");
  const auto newer = ignore(w, "chapter", c, "content", "最 佳", "g6_name");
  ignore(w, "chapter", c, "title", "最佳");  // another field: no effect
  auto r = check(of(ComplianceScope::Kind::Chapter, c));
  EXPECT_TRUE(r.findings.empty());
  // This counts the silenced findings, of which the body has two, and not the ignore rows.
  EXPECT_EQ(r.ignored_count, 2u);
  EXPECT_EQ(r.total_findings, 0u);
  EXPECT_EQ(r.summary, (SeverityCounts{}));
  r = check(of(ComplianceScope::Kind::Chapter, c), true);
  ASSERT_EQ(r.findings.size(), 2u);
  // With ignored items included the total counts them, yet the severity summary below stays at
  // zero.
  EXPECT_EQ(r.total_findings, 2u);
  EXPECT_EQ(r.findings[0].ignored->id, newer);
  EXPECT_EQ(r.findings[0].ignored->reason_code, "g6_name");
  EXPECT_EQ(r.to_json()["findings"][0]["ignored"],
            (ordered_json{{"id", newer}, {"reason_code", "g6_name"}, {"reason_text", ""}}));
  EXPECT_EQ(r.summary, (SeverityCounts{}));
  // The text scope reads ignores only with a work, keyed as text: none match.
  EXPECT_EQ(check(text("最佳")).ignored_count, 0u);
}

TEST_F(ComplianceCheck, MissingRecordsFailWithTheirMessages) {
  const auto w = work("作品");
  const auto c = chapter(w, "一", "");
  // The chapter's own row stays undeleted. Its scope must still fail, and the message names the
  // work, not the chapter.
  exec("UPDATE project SET deleted_at = '2026-01-01' WHERE id = ?1", w);
  const std::pair<ComplianceScope, std::string> cases[] = {
      {of(ComplianceScope::Kind::Project, 99), "作品 '99' 不存在"},
      {of(ComplianceScope::Kind::Chapter, 98), "章节 '98' 不存在"},
      {of(ComplianceScope::Kind::Chapter, c), fmt::format("作品 '{}' 不存在", w)},
      {of(ComplianceScope::Kind::Shot, 97), "分镜 '97' 不存在"},
      {of(ComplianceScope::Kind::Product, 96), "商品 '96' 不存在"},
  };
  for (const auto& [scope, message] : cases) {
    auto r = run_compliance_check(state().db, scope, false);
    ASSERT_FALSE(r) << message;
    EXPECT_EQ(r.error().kind(), AppError::Kind::NotFound);
    EXPECT_EQ(r.error().text(), message);
  }
  // A text scope's missing work or product is no error.
  EXPECT_TRUE(run_compliance_check(state().db, text("最佳", 95, 94), false));
}

// The totals and positions are tied to the built-in tables, so adding or moving a reason code or
// boundary rule means changing the numbers here.
TEST_F(ComplianceCheck, InfoShowsReasonsSourcesAndBoundaryRules) {
  auto info = get_compliance_info(state().db);
  ASSERT_TRUE(info);
  const auto j = info->to_json();
  EXPECT_EQ(j["reason_codes"].size(), 10u);
  EXPECT_EQ(j["reason_codes"][9], (ordered_json{{"code", "other"}, {"article", "其他"}, {"label", "其他（须填写理由）"}, {"quote", ""}}));
  EXPECT_EQ(j["rule_count"], 1);
  EXPECT_EQ(j["guide_verified_on"], "2026-10-10");
  EXPECT_EQ(j["boundary_rules"].size(), 8u);
  EXPECT_EQ(j["boundary_rules"][1].size(), 6u);  // b.time.zui: no optional member
  EXPECT_EQ(j["boundary_rules"][7]["covered_by_term"], "治愈率");
  // No product is involved in this call, so the lexicon is described in its plain, non-strict
  // state.
  EXPECT_EQ(j["lexicon"]["strict_context"], false);
  EXPECT_EQ(j["lexicon"]["product_forbidden_words"], 0);
}

}  // namespace
}  // namespace scrivane::compliance

namespace scrivane::compliance {
namespace {

// A negative id, an empty text and a null project_id pass, because the reader checks form alone.
// Kinds must match exactly, including case and spaces, and an id must be a JSON integer: both "12"
// and 12.0 are refused.
TEST(ComplianceScopeReader, ShapesAndTypesOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"kind":"shot","shot_id":5,"field":"narration"})", nullptr},
      {R"({"kind":"chapter","chapter_id":-1})", nullptr},
      {R"({"kind":"text","text":""})", nullptr},
      {R"({"kind":"product","product_id":3,"project_id":null})", nullptr},
      {R"({"kind":"Project","project_id":1})",
       "unknown variant `Project`, expected one of `project`, `chapter`, `shot`, `product`, `text`"},
      {R"({"kind":" project","project_id":1})",
       "unknown variant ` project`, expected one of `project`, `chapter`, `shot`, `product`, `text`"},
      {R"({"kind":"chapter","chapter_id":"12"})", "invalid type: string \"12\", expected i64"},
      {R"({"kind":"chapter","chapter_id":12.0})", "invalid type: floating point `12.0`, expected i64"},
      {R"({"kind":"text"})", "missing field `text`"},
      {R"({"chapter_id":4})", "missing field `kind`"},
      {R"("project")", "invalid type: string \"project\", expected internally tagged enum ComplianceScope"},
  };
  for (const auto& [text, error] : cases) {
    ComplianceScope scope;
    // read() fills the scope by reference and returns the error text, so nullopt means success.
    auto e = compliance::read(nlohmann::json::parse(text), scope);
    if (error) EXPECT_EQ(e, std::optional<std::string>(error)) << text;
    else EXPECT_EQ(e, std::nullopt) << text;
  }
  // A rewrite source is stricter than a scope: a shot must also name its field, and project is not
  // among its kinds.
  RewriteSource source;
  EXPECT_EQ(compliance::read(nlohmann::json::parse(R"({"kind":"shot","shot_id":7})"), source),
            std::optional<std::string>("missing field `field`"));
  EXPECT_EQ(compliance::read(nlohmann::json::parse(R"({"kind":"project"})"), source),
            std::optional<std::string>("unknown variant `project`, expected one of `chapter`, `shot`, `text`"));
}

}  // namespace
}  // namespace scrivane::compliance
