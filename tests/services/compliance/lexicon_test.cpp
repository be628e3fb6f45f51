/*
 * Pins the built-in lexicon and its statute snapshot, and checks the stages that turn their text
 * into a usable document. Reading rejects malformed or undeclared JSON, validation compares a
 * readable document with the snapshot and returns messages, and load_lexicon runs both and puts a
 * prefix before the error. Most tests parse the shipped text into JSON, change one spot, dump it
 * and compare the resulting messages word for word. The last test covers the numeral, citation and
 * article parsers that validation relies on.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "services/compliance/lexicon.h"
#include "services/compliance/matcher.h"
#include "shared/digest.h"

namespace scrivane::compliance {
namespace {

using nlohmann::ordered_json;

// Parses anew on each call, so a caller may edit its result without affecting another test or
// case.
ordered_json shipped() { return ordered_json::parse(builtin_lexicon_text()); }

// Returns an empty string when the document loads, so comparing with a message also fails if the
// load unexpectedly succeeds.
std::string load_error(const ordered_json& doc, std::string_view snapshot = statute_snapshot_text()) {
  auto r = load_lexicon(doc.dump(), snapshot);
  return r ? std::string() : r.error();
}

std::size_t count_if_entries(const LexiconDoc& d, auto pred) {
  return static_cast<std::size_t>(std::count_if(d.entries.begin(), d.entries.end(), pred));
}

// The bytes of both data files are reviewed content; a change must be
// deliberate, so the digests and the counts stand here.
TEST(BuiltinLexicon, ShippedBytesAndCountsArePinnedAndValidateClean) {
  EXPECT_EQ(sha256_hex(builtin_lexicon_text()), "d5285692f93c26ac6561085844f30481fb9277ea1142e637161328511c1cef70");
  EXPECT_EQ(sha256_hex(statute_snapshot_text()), "8db94ac55b90ce8f9e5ff1bfb50a9835a04adfec2fa795a7d3928ab00450d7fc");
  EXPECT_TRUE(builtin_lexicon_text().ends_with("}\n"));

  auto doc = read_lexicon_doc(builtin_lexicon_text());
  ASSERT_TRUE(doc) << doc.error();
  // Comparing with an empty list, rather than asking whether it is empty, prints the unexpected
  // messages on failure.
  EXPECT_EQ(validate_lexicon(*doc, statute_snapshot_text()), std::vector<std::string>{});
  const auto& d = *doc;
  EXPECT_EQ(d.version, 7u);
  EXPECT_EQ(d.entries.size(), 42u);
  EXPECT_EQ(d.rules.size(), 1u);
  EXPECT_EQ(d.boundary_rules.size(), 8u);
  // Origin, category and severity each split all entries: 14 + 28, 20 + 13 + 6 + 3 and 13 + 16 +
  // 13 all give 42. Adding one entry therefore moves the total and one count in each group. The
  // two strict counts further down are flags on some entries and need not add up.
  auto origin = [&](EntryOrigin o) { return count_if_entries(d, [&](const LexiconEntry& e) { return e.origin == o; }); };
  EXPECT_EQ(origin(EntryOrigin::StatuteText), 14u);
  EXPECT_EQ(origin(EntryOrigin::StatuteCategory), 28u);
  auto category = [&](std::string_view c) {
    return count_if_entries(d, [&](const LexiconEntry& e) { return e.category == c; });
  };
  EXPECT_EQ(category("absolute"), 20u);
  EXPECT_EQ(category("efficacy"), 13u);
  EXPECT_EQ(category("emblem"), 6u);
  EXPECT_EQ(category("investment"), 3u);
  auto severity = [&](Severity s) {
    return count_if_entries(d, [&](const LexiconEntry& e) { return e.severity == s; });
  };
  EXPECT_EQ(severity(Severity::High), 13u);
  EXPECT_EQ(severity(Severity::Medium), 16u);
  EXPECT_EQ(severity(Severity::Hint), 13u);
  EXPECT_EQ(count_if_entries(d, [](const LexiconEntry& e) { return e.strict_severity.has_value(); }), 2u);
  EXPECT_EQ(count_if_entries(d, [](const LexiconEntry& e) { return e.strict_only; }), 7u);

  // The index is built from the snapshot's body, the part after the marker line, so words in the
  // header cannot vouch for an article.
  const auto index = build_article_index(snapshot_body(statute_snapshot_text()));
  std::vector<std::uint32_t> statute, guide;
  for (const auto& a : index.statute) statute.push_back(a.number);
  for (const auto& a : index.guide) guide.push_back(a.number);
  EXPECT_EQ(statute, (std::vector<std::uint32_t>{4, 9, 11, 12, 16, 18, 25, 28}));
  EXPECT_EQ(guide, (std::vector<std::uint32_t>{2, 5, 6, 7, 11}));

  // The articles hold the words the lexicon presents as the statute's own.
  auto article = [&](ArticleSource s, std::uint32_t n) { return *find_article(index, {s, n}); };
  for (const char* w : {"国家级", "最高级", "最佳", "国旗", "国歌", "国徽", "军旗", "军歌", "军徽"})
    EXPECT_NE(article(ArticleSource::Statute, 9).find(w), std::string::npos) << w;
  for (const char* w : {"国家级", "最高级", "最佳"})
    EXPECT_NE(article(ArticleSource::Guide, 2).find(w), std::string::npos) << w;
  for (const char* w : {"治愈率", "有效率"}) {
    EXPECT_NE(article(ArticleSource::Statute, 16).find(w), std::string::npos) << w;
    EXPECT_NE(article(ArticleSource::Guide, 11).find(w), std::string::npos) << w;
  }
  for (const char* w : {"保本", "无风险", "保收益"})
    EXPECT_NE(article(ArticleSource::Statute, 25).find(w), std::string::npos) << w;
  EXPECT_NE(article(ArticleSource::Statute, 18).find("本品不能代替药物"), std::string::npos);
  EXPECT_TRUE(article(ArticleSource::Statute, 9).starts_with("第九条\u3000广告不得有下列情形："));

  // One load per process: the same document every time.
  auto a = builtin_lexicon(), b = builtin_lexicon();
  ASSERT_TRUE(a && b);
  // The results hold pointers to the document, so equality here means the same object and not
  // merely equal contents.
  EXPECT_EQ(*a, *b);
}

TEST(BuiltinLexicon, ValidationMessagesAreJoinedInCheckOrder) {
  auto doc = shipped();
  doc["version"] = 8;
  EXPECT_EQ(load_error(doc), "内置词库校验失败：词库版本 8 与代码约定的 7 不一致");
  // The version stays at 8 from the step before, so this load has two faults and shows both their
  // order and the ； between them. A URL of blanks counts as missing.
  doc["guide"]["url"] = " ";
  EXPECT_EQ(load_error(doc),
            "内置词库校验失败：词库版本 8 与代码约定的 7 不一致；guide 来源信息不完整（名称 / URL / 核对日期必填）");
}

TEST(BuiltinLexicon, WithoutTheMarkerLineNothingIsVerbatimAndNoCitationExists) {
  std::string snapshot(statute_snapshot_text());
  const auto at = snapshot.find("==== 正文开始");
  // With its first four characters changed, the marker is no longer recognised and the snapshot
  // has no body, although every article is still in the text.
  snapshot.replace(at, 4, "----");
  auto doc = read_lexicon_doc(builtin_lexicon_text());
  ASSERT_TRUE(doc);
  const auto messages = validate_lexicon(*doc, snapshot);
  std::size_t verbatim = 0, missing_citation = 0;
  for (const auto& e : doc->entries) {
    // Must match the validator's own way of naming an entry, because whole messages are looked up
    // with it.
    const std::string label = "词条「" + e.term + "」(" + e.id + ")";
    if (e.origin == EntryOrigin::StatuteText) {
      EXPECT_NE(std::find(messages.begin(), messages.end(), label + "：statute_text 词没有在法条快照里逐字出现"),
                messages.end())
          << label;
      ++verbatim;
    }
  }
  // Matched by its fixed tail because the front varies with the entry, the source and the article
  // number.
  for (const auto& m : messages)
    if (m.find("在快照里找不到（只能引用快照里核对过原文的条款）") != std::string::npos) ++missing_citation;
  EXPECT_EQ(verbatim, 14u);
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "规则 rule.a18.health_food_disclaimer：required_text 没有在法条快照里逐字出现"),
            messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "词条「最好」(cat.a9.3.zui_hao)：basis 引用的《广告法》第9条在快照里找不到（只能引用快照里核对过原文的条款）"),
            messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "词条「最好」(cat.a9.3.zui_hao)：note 引用的指南第6条在快照里找不到（只能引用快照里核对过原文的条款）"),
            messages.end());
  // A lower bound, since one entry can yield several of these: 最好 above gets one for its basis and
  // another for its note.
  EXPECT_GT(missing_citation, 28u);
}

TEST(BuiltinLexicon, TermOnlyInTheHeaderCountsAsAbsent) {
  std::string snapshot(statute_snapshot_text());
  const auto body = snapshot.find("==== 正文开始");
  // The inserted line is 19 bytes long, six characters of three bytes and a newline, so the marker
  // moves to body + 19. Searching from body + 20 therefore passes over the header's copy of the
  // term and changes the body alone.
  snapshot.insert(body, "示例：保收益\n");
  // Each occurrence is 9 bytes and gains a blank after 保. The blank keeps the search from finding
  // the same place again, so the loop ends, and it also shows that a verbatim term must appear in
  // the body without a gap.
  std::string cut = snapshot;
  // 保收益 leaves the body: only the header still has it.
  for (std::size_t at; (at = cut.find("保收益", body + 20)) != std::string::npos;) cut.replace(at, 9, "保 收益");
  auto doc = read_lexicon_doc(builtin_lexicon_text());
  const auto messages = validate_lexicon(*doc, cut);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "词条「保收益」(st.a25.1.guaranteed)：statute_text 词没有在法条快照里逐字出现"}));
}

// A changed entry, rule or snapshot and the messages it must yield.
TEST(BuiltinLexicon, ConsistencyRulesWordEachFault) {
  // The messages are the complete expected list in order, so an edit that triggers a further rule
  // fails its case. An empty list means the edited document is still valid.
  struct Case {
    const char* name;
    std::function<void(ordered_json&)> edit;
    std::vector<std::string> messages;
  };
  // Returns a reference so that an edit reaches the document itself. An id that is no longer in
  // the lexicon throws, which keeps a case from silently changing nothing.
  auto entry = [](ordered_json& d, std::string_view id) -> ordered_json& {
    for (auto& e : d["entries"])
      if (e["id"] == id) return e;
    throw std::runtime_error("no entry");
  };
  auto brule = [](ordered_json& d, std::string_view id) -> ordered_json& {
    for (auto& r : d["boundary_rules"])
      if (r["id"] == id) return r;
    throw std::runtime_error("no rule");
  };
  std::string fifty, fifty_one;
  // Fifty ideographs are 150 bytes, and the case that uses them passes, so the suggestion limit
  // counts characters.
  for (int i = 0; i < 50; ++i) fifty += "好";
  fifty_one = fifty + "好";
  // Several cases depend on normalisation or on the shipped data. 系 followed by a blank is no
  // longer than 系, because the blank does not count. 治愈 + 率 spells the covering entry 治愈率, but 治愈
  // + 系 does not. Article 10 is a well-formed citation that fails because the snapshot's statute
  // articles go from 9 to 11. Two bad suggestions in one entry give a single message.
  const Case cases[] = {
      {"category basis without an article",
       [&](ordered_json& d) {
         entry(d, "cat.a9.3.zui_hao")["basis"] = "第（三）项、第二款——归纳近似词：与「最佳」含义近似";
       },
       {"词条「最好」(cat.a9.3.zui_hao)：basis 没有可核对的“第N条”条号"}},
      {"category basis citing article 10",
       [&](ordered_json& d) { entry(d, "cat.a9.3.zui_hao")["basis"] = "《广告法》第十条——归纳近似词：与「最佳」含义近似"; },
       {"词条「最好」(cat.a9.3.zui_hao)：basis 引用的《广告法》第10条在快照里找不到（只能引用快照里核对过原文的条款）"}},
      {"statute term missing from a cited guideline item",
       [&](ordered_json& d) { entry(d, "st.a9.3.best")["basis"] = "《广告法》第九条第（三）项；指南第五条"; },
       {"词条「最佳」(st.a9.3.best)：「最佳」没有在 basis 所引的指南第5条里逐字出现"}},
      {"thirty-one category entries",
       [&](ordered_json& d) {
         // The shipped lexicon has 28 entries of this origin, so three more make 31, one over the
         // limit. Each is a copy with its own id and term; otherwise the duplicate checks would
         // add messages of their own.
         for (int i = 0; i < 3; ++i) {
           auto e = entry(d, "cat.a9.3.zui_hao");
           e["id"] = "cat.a9.3.extra" + std::to_string(i);
           e["term"] = "额外" + std::to_string(i);
           d["entries"].push_back(e);
         }
       },
       {"statute_category 词条 31 条，超过上限 30"}},
      {"suggestion of 50 characters passes", [&](ordered_json& d) { entry(d, "cat.a9.3.zui_hao")["suggestions"] = {fifty}; }, {}},
      {"suggestion of 51 characters",
       [&](ordered_json& d) { entry(d, "cat.a9.3.zui_hao")["suggestions"] = {fifty_one, ""}; },
       {"词条「最好」(cat.a9.3.zui_hao)：建议文字不能为空或超过 50 字"}},
      {"empty suggestion",
       [&](ordered_json& d) { entry(d, "cat.a9.3.zui_you")["suggestions"] = {""}; },
       {"词条「最优」(cat.a9.3.zui_you)：建议文字不能为空或超过 50 字"}},
      {"category outside the whitelist and a duplicate term",
       [&](ordered_json& d) {
         // Two faults in one entry show their order: the duplicate is reported before the
         // category. 最 好 collides with the existing 最好 once its blank is dropped, while the
         // message still prints the term as written.
         entry(d, "cat.a9.3.zui_you")["category"] = "medical";
         entry(d, "cat.a9.3.zui_you")["term"] = "最 好";
       },
       {"词条「最 好」(cat.a9.3.zui_you)：词重复（规范化后相同）",
        "词条「最 好」(cat.a9.3.zui_you)：类别「medical」不在白名单 [\"absolute\", \"investment\", \"efficacy\", \"emblem\"]"}},
      {"strict severity below severity",
       [&](ordered_json& d) { entry(d, "st.a9.3.best")["strict_severity"] = "medium"; },
       {"词条「最佳」(st.a9.3.best)：strict_severity 不得低于 severity"}},
      {"except word that is no longer than its next word",
       [&](ordered_json& d) { brule(d, "b.genre.zhi_yu_xi")["except_next_any"] = {"系 "}; },
       {"边界规则 b.genre.zhi_yu_xi：except_next_any「系 」必须以某个 next_any 开头且比它长"}},
      {"covered_by with a next word that does not spell the entry",
       [&](ordered_json& d) { brule(d, "b.dedupe.zhi_yu_lv")["next_any"] = {"率", "系"}; },
       {"边界规则 b.dedupe.zhi_yu_lv：covered_by 要求「治愈」+ 后接（或前接 +「治愈」）正好等于词条 st.a16.2.cure_rate 的「治愈率」"}},
      {"boundary rule without next and prev words",
       [&](ordered_json& d) {
         d["boundary_rules"].push_back({{"id", "b.x"}, {"term", "x"}, {"basis", "依据"}});
       },
       {"边界规则 b.x：next_any 与 prev_any 不能同时为空"}},
      {"rule id shared with an entry",
       [&](ordered_json& d) { d["rules"][0]["id"] = "st.a9.3.best"; },
       {"规则 st.a9.3.best：id 与其它词条 / 规则重复"}},
  };
  for (const auto& c : cases) {
    auto doc = shipped();
    c.edit(doc);
    auto read = read_lexicon_doc(doc.dump());
    // The edits must survive reading, as the faults in this table are for validation to find and
    // not for the reader.
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    EXPECT_EQ(validate_lexicon(*read, statute_snapshot_text()), c.messages) << c.name;
  }
}

TEST(LexiconReader, RefusesWhatTheRecordsDoNotDeclare) {
  // A small document that the reader accepts, with the optional parts such as rules and
  // boundary_rules left out. Each refused text departs from it in one respect, apart from the
  // duplicate version, which is written out whole.
  const ordered_json base = {
      {"version", 7},
      {"statute", {{"name", "a"}, {"revision", ""}, {"url", "u"}, {"verified_on", "d"}}},
      {"guide", {{"name", "a"}, {"revision", ""}, {"url", "u"}, {"verified_on", "d"}}},
      {"entries",
       {{{"id", "x"}, {"term", "最"}, {"origin", "statute_text"}, {"basis", "b"}, {"severity", "high"},
         {"category", "absolute"}}}}};
  // Edits a copy and returns its text, so base stays intact for the next case.
  auto with = [&](std::function<void(ordered_json&)> f) {
    auto d = base;
    f(d);
    return d.dump();
  };
  // A JSON object cannot hold one key twice, so the duplicate fields are made in the text:
  // replacing zero characters before "term" inserts a second one. 4294967296 is one more than the
  // largest unsigned 32-bit value. A null is refused for note and for next_any, although other
  // fields below accept it.
  const std::pair<const char*, std::string> refused[] = {
      {"unknown field in an entry", with([](ordered_json& d) { d["entries"][0]["remark"] = "x"; })},
      {"unknown top-level field", with([](ordered_json& d) { d["remark"] = "x"; })},
      {"duplicate field", R"({"version":7,"version":7})"},
      {"duplicate field in an entry",
       with([](ordered_json&) {}).replace(with([](ordered_json&) {}).find("\"term\""), 0, "\"term\":\"a\",")},
      {"note null", with([](ordered_json& d) { d["entries"][0]["note"] = nullptr; })},
      {"severity High", with([](ordered_json& d) { d["entries"][0]["severity"] = "High"; })},
      {"origin statute", with([](ordered_json& d) { d["entries"][0]["origin"] = "statute"; })},
      {"version 7.5", with([](ordered_json& d) { d["version"] = 7.5; })},
      {"version 2^32", with([](ordered_json& d) { d["version"] = 4294967296ull; })},
      {"version -1", with([](ordered_json& d) { d["version"] = -1; })},
      {"missing category", with([](ordered_json& d) { d["entries"][0].erase("category"); })},
      {"missing guide", with([](ordered_json& d) { d.erase("guide"); })},
      {"trailing text", with([](ordered_json&) {}) + " x"},
      {"boundary rule list as null",
       with([](ordered_json& d) { d["boundary_rules"] = {{{"id", "b"}, {"term", "t"}, {"basis", "b"}, {"next_any", nullptr}}}; })},
  };
  for (const auto& [name, text] : refused) {
    auto r = load_lexicon(text, statute_snapshot_text());
    ASSERT_FALSE(r) << name;
    EXPECT_TRUE(r.error().starts_with("词库 JSON 解析失败：")) << name << ": " << r.error();
  }
  // The place named is the end of the offending value.
  auto unknown = load_lexicon("{\n  \"remark\": 1," + base.dump().substr(1), "");
  EXPECT_EQ(unknown.error(), "词库 JSON 解析失败：unknown field `remark` in LexiconDoc at line 2 column 14");

  // Defaults, nulls of the optional values, a leading BOM and trailing white space.
  auto minimal = read_lexicon_doc(with([](ordered_json& d) {
                   d["entries"][0]["strict_severity"] = nullptr;
                   d["boundary_rules"] = {{{"id", "b"}, {"term", "t"}, {"basis", "b"}, {"covered_by", nullptr}}};
                 }) + "\n \n");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_TRUE(minimal->rules.empty());
  const auto& e = minimal->entries.at(0);
  EXPECT_FALSE(e.strict_severity);
  EXPECT_TRUE(e.suggestions.empty());
  EXPECT_EQ(e.note, "");
  EXPECT_FALSE(e.strict_only);
  EXPECT_FALSE(minimal->boundary_rules.at(0).covered_by);
  // Two byte order marks precede the document, and a version message proves that reading got past
  // them. Only the beginning is compared because the empty snapshot can add further messages.
  auto bom = load_lexicon("\xEF\xBB\xBF\xEF\xBB\xBF" + with([](ordered_json& d) { d["version"] = 8; }), "");
  ASSERT_FALSE(bom);
  EXPECT_TRUE(bom.error().starts_with("内置词库校验失败：词库版本 8 与代码约定的 7 不一致")) << bom.error();
}

TEST(StatuteSnapshot, NumeralsAndCitations) {
  // A digit before 十 multiplies and one after it adds: 十二 is 10 + 2, 二十 is 2 × 10 and 二十八 is 2 ×
  // 10 + 8. An empty numeral or one with 百 has no value.
  EXPECT_EQ(parse_cn_numeral(U"十"), 10u);
  EXPECT_EQ(parse_cn_numeral(U"十二"), 12u);
  EXPECT_EQ(parse_cn_numeral(U"二十"), 20u);
  EXPECT_EQ(parse_cn_numeral(U"二十八"), 28u);
  EXPECT_EQ(parse_cn_numeral(U""), std::nullopt);
  EXPECT_EQ(parse_cn_numeral(U"一百"), std::nullopt);
  EXPECT_FALSE(is_cn_numeral_char(U'零'));
  EXPECT_FALSE(is_cn_numeral_char(U'两'));

  using C = ArticleCitation;
  const auto S = ArticleSource::Statute, G = ArticleSource::Guide;
  // A citation belongs to the source named last before it, and to the statute if none was named.
  // So the bare 第十八条 stays with the statute and the bare 第六条 with the guide. Item and paragraph
  // numbers such as 第（三）项 are passed over, repeats are kept, and 第一百条 yields nothing because its
  // numeral has no value.
  EXPECT_EQ(parse_article_citations("《广告法》第九条第（三）项；《广告绝对化用语执法指南》第二条"),
            (std::vector<C>{{S, 9}, {G, 2}}));
  EXPECT_EQ(parse_article_citations("《广告法》第十六条；第十八条第（二）项"), (std::vector<C>{{S, 16}, {S, 18}}));
  EXPECT_EQ(parse_article_citations("第二十八条第二款第（二）项"), (std::vector<C>{{S, 28}}));
  EXPECT_EQ(parse_article_citations("（指南第六条（五））或（第六条（四））；《广告法》第一百条"),
            (std::vector<C>{{G, 6}, {G, 6}}));

  // The title lines switch between the sources, and text before the first article of each, here 前言
  // and 说明, is dropped. 第一百条 does not open an article, since its numeral cannot be read, and so
  // stays inside article 4. The carriage return goes while the leading blank stays. The final
  // newline remains in the guide's text because that article runs to the end of the input.
  const auto index = build_article_index(
      "《中华人民共和国广告法》\n前言\n 第四条\u3000甲\r\n乙\n\n第一百条 丙\n《广告绝对化用语执法指南》\n说明\n二、丁\n（一）戊\n");
  ASSERT_EQ(index.statute.size(), 1u);
  EXPECT_EQ(index.statute[0].text, " 第四条\u3000甲\n乙\n\n第一百条 丙");
  ASSERT_EQ(index.guide.size(), 1u);
  EXPECT_EQ(index.guide[0].text, "二、丁\n（一）戊\n");
}

}  // namespace
}  // namespace scrivane::compliance
