/*
 * Tests the matching of library materials to a chapter's shots and the export of a list of shots
 * that still need filming. The fixture seeds a project and a chapter, its helpers add shots and
 * library rows, and material_fill_chapter then picks a material for each shot; its JSON answer is
 * compared with the rows it left in the database. The reshoot array in that answer goes unchanged
 * into export_reshoot_list, which writes a Markdown and a CSV file into a new folder. Shots and
 * materials must exist before a fill, and shot order matters, because the choice for one shot
 * depends on what its neighbours got.
 */
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/film/film_media.h"
#include "services/material/fill.h"
#include "services/material/reshoot.h"
#include "services/works/works_support.h"
#include "support/log_capture.h"
#include "support/media_fixtures.h"

namespace scrivane::test {
namespace {

namespace fs = std::filesystem;
using OJson = nlohmann::ordered_json;
namespace mt = material;

// Gives a count, not a yes or no, so a test can show that a warning appeared once even though two
// shots met the same material.
std::size_t count_containing(const LogCapture& logs, const std::string& needle) {
  return std::ranges::count_if(logs.messages(), [&](const std::string& m) { return m.find(needle) != std::string::npos; });
}

// Fixture with one project of type product and one empty chapter. Its counters number shots and
// material files, so the order of helper calls in a test fixes both the shot order and the file
// names.
class ChapterFill : public WorksTest {
 protected:
  void SetUp() override {
    WorksTest::SetUp();
    work_ = add_project("带货样片");
    exec("UPDATE project SET content_type = 'product' WHERE id = ?1", work_);
    chapter_ = add_chapter(work_, "第一集");
  }
  // The order index also goes into the action and the narration, so an exported table cell can be
  // traced to its shot: the first shot added gets 动作0 and 旁白0.
  std::int64_t shot(const std::string& prompt, const std::string& visual_kind = "", const std::string& shot_type = "") {
    const std::int64_t order = next_order_++;
    return add_test_shot({.project_id = work_, .chapter_id = chapter_, .order_index = order, .shot_type = shot_type,
                          .visual_kind = visual_kind, .action = "动作" + std::to_string(order),
                          .narration = "旁白" + std::to_string(order), .image_prompt = prompt});
  }
  // A library row; the file is written unless `bytes` is null.
  std::int64_t material(const std::string& title, const std::string& keywords, const std::string& visual_kind = "",
                        const std::string& kind = "video", const std::optional<std::string>& bytes = "clip") {
    // A 17-digit base plus a counter gives each row its own path. Any kind other than video gets a
    // png name.
    const std::string rel = fmt::format("materials/mat_{}.{}", 20260101000000000 + next_material_++,
                                        kind == "video" ? "mp4" : "png");
    // The default four bytes are no playable video, yet such rows are expected to fill shots, so
    // choosing a video does not depend on decoding it. Images are different: their bytes are
    // checked.
    if (bytes) write_bytes(data_dir() / rel, *bytes);
    // The tests use the result of exec as the new row's id.
    return exec("INSERT INTO material_library (file_path, kind, title, keywords, visual_kind) VALUES (?1, ?2, ?3, ?4, "
                "?5)",
                rel, kind, title, keywords, visual_kind);
  }
  std::string path_of(std::int64_t material_id) {
    return text_of("SELECT file_path FROM material_library WHERE id = ?1", material_id);
  }
  // Runs on whatever the database holds now, so a second call in one test sees the clips and
  // images that the first one stored.
  OJson fill() { return ok("material_fill_chapter", OJson{{"chapterId", chapter_}}.dump()); }
  // The file each shot now shows: its newest done clip, else its image.
  std::string shows(std::int64_t shot_id) {
    const std::string clip = text_of(
        "SELECT result_path FROM media_task WHERE shot_id = ?1 AND kind = 'video' AND status = 'done' ORDER BY id DESC "
        "LIMIT 1",
        shot_id);
    return clip != "<none>" ? clip : text_of("SELECT image_path FROM storyboard_shot WHERE id = ?1", shot_id);
  }

  std::int64_t work_ = 0, chapter_ = 0, next_order_ = 0, next_material_ = 0;
};

// Needs no fixture, as these rules work on strings and touch neither database nor files.
TEST(FillRules, TokensLabelsAndKinds) {
  // A run of Chinese characters is cut into overlapping pairs, so six characters give five tokens.
  // They come back sorted by bytes, not in the order of the text.
  EXPECT_EQ(mt::prompt_tokens("手持展示口红"), (std::vector<std::string>{"口红", "展示", "手持", "持展", "示口"}));
  // Latin words and numbers stay whole, and letters are lowercased.
  EXPECT_EQ(mt::prompt_tokens("iPhone 15 评测"), (std::vector<std::string>{"15", "iphone", "评测"}));
  // A single Latin letter is dropped, while a single Chinese character standing alone is kept.
  EXPECT_EQ(mt::prompt_tokens("a 杯 b"), std::vector<std::string>{"杯"});
  // Full-width letters are lowercased but not turned into ASCII, so the same word in two widths
  // gives two tokens.
  EXPECT_EQ(mt::prompt_tokens("ＰＲＯ版 pro"), (std::vector<std::string>{"pro", "版", "ｐｒｏ"}));
  using Pair = std::pair<std::string, std::string>;
  // A label comes out of the brackets only if the shot has no kind of its own and the trimmed
  // prompt begins with a closed pair. In the other three cases the prompt stays whole, brackets
  // included.
  EXPECT_EQ(mt::split_bracket_label("", " 【产品实拍】手持展示口红 "), Pair("产品实拍", "手持展示口红"));
  EXPECT_EQ(mt::split_bracket_label(" 图表 ", "【录屏】x"), Pair("图表", "【录屏】x"));
  EXPECT_EQ(mt::split_bracket_label("", "演示【录屏】x"), Pair("", "演示【录屏】x"));
  EXPECT_EQ(mt::split_bracket_label("", "【录屏 x"), Pair("", "【录屏 x"));
  EXPECT_EQ(mt::infer_visual_kind("销量 柱状 走势"), "图表");
  EXPECT_EQ(mt::infer_visual_kind("讲解PPT 字幕"), "文字卡");  // the first rule that matches wins
  // Mixed case "Ppt" matches no rule, and the empty answer means that no kind could be inferred.
  EXPECT_EQ(mt::infer_visual_kind("Ppt"), "");
  EXPECT_EQ(mt::to_forward_slashes(" materials\\a.mp4 "), "materials/a.mp4");

  const auto tokens = mt::prompt_tokens("手持展示口红");
  // One of the five tokens, 口红, occurs in the text, and the equal kind adds 100: 1 + 100 = 101.
  auto lipstick = mt::match_material(tokens, "产品实拍", "", "  口红  产品实拍", "产品实拍");
  EXPECT_TRUE(lipstick.candidate);
  EXPECT_EQ(lipstick.hits, 1u);
  EXPECT_EQ(lipstick.score, 101.0f);
  EXPECT_FALSE(lipstick.kind_mismatch);
  // None of the tokens occurs here. The shot type 特写 does, which is enough to make a candidate and
  // gives the score of 2.
  auto typed = mt::match_material(tokens, "", "特写", "特写 杯", "文字卡");
  EXPECT_TRUE(typed.candidate);
  EXPECT_EQ(typed.score, 2.0f);
  EXPECT_FALSE(typed.kind_mismatch);  // no label to differ from
  EXPECT_TRUE(mt::match_material(tokens, "产品实拍", "", "口红", "文字卡").kind_mismatch);
  // An equal kind does not make a candidate by itself: without a token hit or a shot type found in
  // the text, the material is left out.
  EXPECT_FALSE(mt::match_material(tokens, "产品实拍", "", "杯", "产品实拍").candidate);
}

// The worked example: one hit plus the kind's 100 wins over two hits without
// a kind, and stays low confidence (one of five tokens).
TEST_F(ChapterFill, LipstickExampleFillsAVideoTaskAndReportsLowConfidence) {
  // The bracket label becomes the wanted kind, and the six characters after it give the five
  // tokens counted below.
  const auto s = shot("【产品实拍】手持展示口红");
  const auto wanted = material("", "口红", "产品实拍");
  material("展示 手持", "口红 手持");  // two hits, no kind
  material("口红 展示 手持 示口", "", "使用场景");  // four hits, another kind: last
  auto r = fill();
  EXPECT_EQ(r["total"], 1);
  EXPECT_EQ(r["filled"], 1);
  EXPECT_EQ(r["filled_images"], 0);
  // One hit of five is under half, so the shot is filled and still listed for filming. The two
  // lists overlap on purpose.
  EXPECT_EQ(r["low_confidence"], OJson({s}));
  // Compared as dumped text, because ordered_json keeps insertion order: this fixes the sequence
  // of the keys as well as their values.
  EXPECT_EQ(r["reshoot"].dump(),
            OJson::array({{{"shot_id", s}, {"reason", "low_confidence"}, {"hits", 1}, {"tokens", 5}, {"relaxed", false}}})
                .dump());
  // The task is stored as done with no provider, which ifnull shows as 'none', and its path is the
  // library file itself, not a copy.
  EXPECT_EQ(text_of("SELECT status || '|' || ifnull(provider_id, 'none') || '|' || result_path FROM media_task WHERE "
                    "shot_id = ?1",
                    s),
            "done|none|" + path_of(wanted));
  // The second run sees the clip as footage.
  auto again = fill();
  EXPECT_EQ(again["already"], 1);
  EXPECT_EQ(again["filled"], 0);
  // Still one row: a shot that already has footage gets no further task.
  EXPECT_EQ(int_of("SELECT count(*) FROM media_task WHERE shot_id = ?1", s), 1);
}

TEST_F(ChapterFill, ImagesAreCheckedOnceAndUnusableOnesNamed) {
  // Must exist before the fill, so that the warnings for both shots are caught.
  LogCapture logs{std::string(mt::kLogTarget)};
  const auto first = shot("杯子 特写");
  const auto second = shot("杯子 特写");
  const auto broken = material("碎图", "杯子", "", "image", std::string("not a picture"));
  const auto missing = material("  丢 失  ", "杯子", "", "image", std::nullopt);
  material("", "杯子", "", "image", std::nullopt);
  auto r = fill();
  EXPECT_EQ(r["filled"], 0);
  EXPECT_EQ(r["unmatched"], OJson({first, second}));
  // Equal candidates are tried newest first, so the last row added heads the list. An empty title
  // gets a placeholder name; outer blanks are trimmed and the inner one stays.
  EXPECT_EQ(r["reshoot"][0]["unusable"], OJson({"未命名素材", "丢 失", "碎图"}));
  EXPECT_EQ(r["reshoot"][0]["tokens"], 2);
  // Two shots tried this file but one line was logged: the verdict on a picture is kept for the
  // rest of the run.
  EXPECT_EQ(count_containing(logs, fmt::format("[一键铺满] 图片素材 {} 不可用，已换下一个候选", path_of(broken))), 1u);
  EXPECT_EQ(count_containing(logs, fmt::format("[一键铺满] 图片素材 {} 不可用", path_of(missing))), 1u);

  // This picture passes the check. Both shots were left empty by the first run, so the second run
  // tries them again.
  const auto good = material("好图", "杯子", "", "image", test_picture());
  r = fill();
  EXPECT_EQ(r["filled"], 2);
  EXPECT_EQ(r["filled_images"], 2);
  // One usable picture serves both shots, and the later shot is reported as a repeat.
  EXPECT_EQ(r["repeated"], OJson({second}));
  EXPECT_EQ(shows(first), path_of(good));
  // An image fill is recorded on the shot row and in shot_image, whereas a video fill goes into
  // media_task.
  EXPECT_EQ(text_of("SELECT status FROM storyboard_shot WHERE id = ?1", first), "done");
  EXPECT_EQ(text_of("SELECT source FROM shot_image WHERE shot_id = ?1 AND path = ?2", first, path_of(good)), "import");
}

TEST_F(ChapterFill, NeighboursTakeOtherMaterialsAndTheOpeningPrefersItsOwn) {
  std::vector<std::int64_t> shots;
  // Five equal prompts against two materials with equal text make every score a tie at two hits of
  // two, so position and earlier use decide.
  for (int i = 0; i < 5; ++i) shots.push_back(shot("咖啡 冲泡"));
  const auto older = material("咖啡", "冲泡");
  const auto newer = material("咖啡", "冲泡");
  // The older row gets the flag because the newer one wins a plain tie; otherwise the preference
  // would not show.
  exec("UPDATE material_library SET prefer_opening = 1 WHERE id = ?1", older);
  auto r = fill();
  // Shot 0 prefers the opening material; 1 and 2 avoid what is near; 3 and 4
  // are past the opening, so the newer material wins their ties.
  EXPECT_EQ(shows(shots[0]), path_of(older));
  EXPECT_EQ(shows(shots[1]), path_of(newer));
  EXPECT_EQ(shows(shots[2]), path_of(older));  // both near: the opening preference decides
  EXPECT_EQ(shows(shots[3]), path_of(newer));
  // The first two shots use up the two materials, so each later shot has to take one that the
  // chapter already shows.
  EXPECT_EQ(r["repeated"], OJson({shots[2], shots[3], shots[4]}));
  // Showing a material again does not lower confidence: two hits of two tokens is still a full
  // match.
  EXPECT_EQ(r["low_confidence"], OJson::array());
}

TEST_F(ChapterFill, KindsShotTypesAndWhatCountsAsAlreadyFilled) {
  const auto chart = shot("销量 增长", "图表");
  const auto relaxed = shot("销量 对比", "图表");
  const auto typed = shot("新品", "", "特写");
  const auto ai_clip = shot("销量");
  const auto nothing = shot("  ");
  // A finished clip made by a provider counts as footage too. The file it names is not written in
  // this test, so the row is what counts.
  exec("INSERT INTO media_task (shot_id, kind, status, result_path, provider_id) VALUES (?1, 'video', 'done', "
       "'storyboard_videos/1/1/ai.mp4', 3)",
       ai_clip);
  // The row has no kind of its own, so 图表 is inferred from its title, and the keyword 增长 gives the
  // token hit.
  const auto derived = material("柱状 走势", "增长");  // kind from the title
  material("销量 增长 对比", "销量 增长 对比", "实拍");
  auto r = fill();
  EXPECT_EQ(r["already"], 1);
  // One hit of two tokens is exactly half, which suffices: this shot is absent from the
  // low-confidence list below.
  EXPECT_EQ(shows(chart), path_of(derived));
  // The first finds neither its token 新品 nor its shot type 特写 in the library, and the second has a
  // blank prompt and no kind to search with.
  EXPECT_EQ(r["unmatched"], OJson({typed, nothing}));
  // Only another kind hits "对比": filled, relaxed, low confidence.
  EXPECT_EQ(r["low_confidence"], OJson({relaxed}));
  // All tokens hit, 2 of 2, and confidence is low all the same: taking a material of another kind
  // is enough for that.
  EXPECT_EQ(r["reshoot"][0].dump(), OJson({{"shot_id", relaxed}, {"reason", "low_confidence"}, {"hits", 2},
                                           {"tokens", 2}, {"relaxed", true}})
                                        .dump());
  material("特写镜头", "");
  r = fill();
  EXPECT_EQ(r["filled"], 1);  // the shot type alone makes a candidate
  EXPECT_EQ(r["unmatched"], OJson({nothing}));
}

TEST_F(ChapterFill, OnlyFootageWorksAndTheirOwnProductsMaterials) {
  EXPECT_EQ(err("material_fill_chapter", OJson{{"chapterId", chapter_}}.dump())["message"],
            "参数无效: 一键铺满仅用于素材类作品（科普 / 带货 / 课程）");
  const auto s = shot("杯子");
  for (const char* type : {"novel", "kids"}) {
    exec("UPDATE project SET content_type = ?1 WHERE id = ?2", std::string(type), work_);
    EXPECT_EQ(err("material_fill_chapter", OJson{{"chapterId", chapter_}}.dump())["message"],
              "参数无效: 一键铺满仅用于素材类作品（科普 / 带货 / 课程）");
  }
  // Back to an accepted type, as the fill below has to succeed.
  exec("UPDATE project SET content_type = 'product' WHERE id = ?1", work_);
  const auto mine = exec("INSERT INTO product (name) VALUES ('杯')");
  const auto other = exec("INSERT INTO product (name) VALUES ('壶')");
  exec("UPDATE project SET product_id = ?1 WHERE id = ?2", mine, work_);
  const auto own = material("杯子", "");
  material("杯子", "");
  exec("UPDATE material_library SET product_id = ?1 WHERE id = ?2", mine, own);
  // Reaches the second material as own + 1, which holds only while it is inserted directly after
  // the first.
  exec("UPDATE material_library SET product_id = ?1 WHERE id = ?2", other, own + 1);
  fill();
  // The other product's material has the same text and is newer, so it would win the tie if
  // products were not compared.
  EXPECT_EQ(shows(s), path_of(own));
}

// The library outlives works: a hard delete takes the shots' tasks and
// pictures but leaves the material's row and file; a package carries the
// files the shots show, and the imported work counts them as footage.
TEST_F(ChapterFill, MaterialsOutliveAHardDeleteAndTravelInAPackage) {
  const auto clip_shot = shot("杯子 开箱");
  const auto image_shot = shot("杯子 细节");
  // Real media instead of placeholder bytes: the picture has to pass its check, and both files are
  // compared byte by byte later.
  const auto clip = material("杯子 开箱", "", "", "video", test_clip());
  const auto picture = material("杯子 细节", "", "", "image", test_picture());
  ASSERT_EQ(fill()["filled"], 2);
  EXPECT_EQ(shows(clip_shot), path_of(clip));
  EXPECT_EQ(shows(image_shot), path_of(picture));

  const fs::path package = home_->dir().path() / "work.zip";
  ok("export_project_package", OJson{{"projectId", work_}, {"dest", package.string()}, {"includeMedia", true}}.dump());
  // The import goes into the same database, so the copy gets a project id of its own and stands
  // beside the original until that is deleted.
  auto imported = ok("import_project_package", OJson{{"src", package.string()}}.dump());
  const std::int64_t copy = imported["project_id"];
  const auto copy_chapter = int_of("SELECT id FROM chapter WHERE project_id = ?1", copy);
  const auto copy_clip = text_of(
      "SELECT mt.result_path FROM media_task mt JOIN storyboard_shot s ON s.id = mt.shot_id WHERE s.project_id = ?1",
      copy);
  // The copy shows its own file and not the materials/ path, so it does not lean on the library.
  EXPECT_TRUE(copy_clip.starts_with("imported_media/")) << copy_clip;
  EXPECT_EQ(read_bytes(data_dir() / copy_clip), test_clip());
  auto refill = ok("material_fill_chapter", OJson{{"chapterId", copy_chapter}}.dump());
  // Both count without new matching: the clip by its task, the picture by the image on its shot.
  EXPECT_EQ(refill["already"], 2) << refill.dump();

  ok("delete_project", OJson{{"id", work_}}.dump());
  ok("hard_delete_project", OJson{{"id", work_}}.dump());
  // Asks by the original shot ids, because the imported copy has a task that must remain.
  EXPECT_EQ(int_of("SELECT count(*) FROM media_task WHERE shot_id IN (?1, ?2)", clip_shot, image_shot), 0);
  // Still two: neither the import nor the deletion changed the number of live library rows.
  EXPECT_EQ(int_of("SELECT count(*) FROM material_library WHERE deleted_at IS NULL"), 2);
  EXPECT_EQ(read_bytes(data_dir() / path_of(clip)), test_clip());
  EXPECT_EQ(read_bytes(data_dir() / path_of(picture)), test_picture());
}

// Adds an empty destination folder that exists and has an absolute path, as the export demands,
// since it creates only its own subfolder.
class ReshootList : public ChapterFill {
 protected:
  // With good entries these arguments pass every check, so a failure case can copy them and spoil
  // a single value.
  OJson export_args(const OJson& entries) {
    return {{"projectId", work_}, {"chapterId", chapter_}, {"entries", entries}, {"destDir", dest_.string()}};
  }
  std::vector<fs::path> folders() {
    std::vector<fs::path> out;
    if (fs::exists(dest_))
      for (const auto& e : fs::directory_iterator(dest_)) out.push_back(e.path());
    return out;
  }
  void SetUp() override {
    // The base step goes first, as it creates the project and chapter that export_args names.
    ChapterFill::SetUp();
    dest_ = home_->dir().path() / "out";
    fs::create_directories(dest_);
  }
  fs::path dest_;
};

TEST_F(ReshootList, WritesMarkdownAndGuardedCsvFromAFill) {
  const auto product = exec("INSERT INTO product (name) VALUES ('  保温 杯 ')");
  const auto point = exec("INSERT INTO product_point (product_id, text) VALUES (?1, '一整天 都热')", product);
  exec("UPDATE project SET product_id = ?1 WHERE id = ?2", product, work_);
  shot("【产品实拍】手持展示口红");
  // Starts with an equals sign, which matters to a spreadsheet, and contains a pipe, which matters
  // to a Markdown table. One shot thus tests the escaping of both files.
  const auto unmatched = shot("=cmd|' /C calc'!A0");
  // Fifty letters exceed the 40 kept in the narration column, so the cell must show the cut and
  // the ellipsis.
  exec("UPDATE storyboard_shot SET action = '=HYPERLINK(\"x\")', point_id = ?1, narration = ?2 WHERE id = ?3", point,
       std::string(50, 'n'), unmatched);
  material("", "口红", "产品实拍");
  auto r = fill();
  // One entry has low confidence with 1 hit of 5, the other found nothing, so both reasons appear
  // in one list.
  ASSERT_EQ(r["reshoot"].size(), 2u);

  auto out = ok("export_reshoot_list", export_args(r["reshoot"]).dump());
  EXPECT_EQ(out["files"], OJson({"补拍清单.md", "补拍清单.csv"}));
  EXPECT_EQ(out["count"], 2);
  const fs::path dir = out["dir"].get<std::string>();
  EXPECT_EQ(dir.parent_path(), dest_);
  // The command takes the stamp from the clock, so only its shape is checked: eight digits, a dash
  // and six digits.
  EXPECT_TRUE(std::regex_match(dir.filename().string(), std::regex(R"(带货样片_补拍清单_\d{8}-\d{6})")))
      << dir.filename();

  const std::string md = read_bytes(dir / "补拍清单.md");
  EXPECT_TRUE(md.starts_with("# 带货样片 · 补拍清单\n\n- 章节：第一集\n- 导出时间：")) << md;
  EXPECT_NE(md.find("- 共 2 镜：无匹配 1 镜，低置信度 1 镜\n\n「检索词」"), std::string::npos) << md;
  // The shot number is the order index plus one, so the shot with 动作0 is number 1. Missing values
  // appear as a dash. The last two columns belong to this product project; ReasonTexts gets the
  // first seven only.
  EXPECT_NE(md.find("| 序号 | 镜号 | 画面类型 | 检索词 | 画面描述 | 旁白摘要 | 原因 | 所绑商品 | 对应卖点 |\n"
                    "|---|---|---|---|---|---|---|---|---|\n"
                    "| 1 | 1 | 产品实拍 | 手持展示口红 | 动作0 | 旁白0 | 低置信度（命中关键词 1/5，不足半数） | 保温 杯 | — |\n"),
            std::string::npos)
      << md;
  // The pipe is escaped with a backslash so that it does not end the cell, while the leading
  // equals sign stays as it is in Markdown.
  EXPECT_NE(md.find("| 2 | 2 | — | =cmd\\|' /C calc'!A0 | =HYPERLINK(\"x\") | " + std::string(40, 'n') +
                    "… | 无匹配（素材库里没有命中检索词的可用素材） | 保温 杯 | 一整天 都热 |\n"),
            std::string::npos)
      << md;

  const std::string csv = read_bytes(dir / "补拍清单.csv");
  // The byte order mark lets spreadsheet programs recognise UTF-8. The CSV has a tenth column for
  // the hits, which Markdown shows only inside the reason.
  EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBF序号,镜号,画面类型,检索词,画面描述,旁白摘要,原因,命中关键词,所绑商品,对应卖点\r\n"));
  // A leading equals sign gets an apostrophe in front, so a spreadsheet shows text instead of
  // computing it. Inner quotes are doubled, and an empty kind stays empty instead of becoming a
  // dash.
  EXPECT_NE(csv.find("\"2\",\"2\",\"\",\"'=cmd|' /C calc'!A0\",\"'=HYPERLINK(\"\"x\"\")\","), std::string::npos) << csv;
  EXPECT_NE(csv.find("\"1/5\",\"保温 杯\",\"\"\r\n"), std::string::npos) << csv;
  // A header and two shots make three line ends, so no cell breaks its row.
  EXPECT_EQ(std::ranges::count(csv, '\n'), 3);
  EXPECT_EQ(csv.find("\n") , csv.find("\r\n") + 1);

  // A second export in the same second gets its own folder.
  auto direct = mt::export_reshoot_list(db(), work_, chapter_, {{unmatched, "unmatched", 0, 0, false, {}}}, dest_.string(), "20260101-000000",
                                        "2026-01-01 00:00:00");
  // Repeats the call with the same fixed stamp, so the folder names collide without depending on
  // the clock.
  auto twice = mt::export_reshoot_list(db(), work_, chapter_, {{unmatched, "unmatched", 0, 0, false, {}}}, dest_.string(), "20260101-000000",
                                       "2026-01-01 00:00:00");
  ASSERT_TRUE(direct && twice);
  // The suffix keeps the second export from writing over the first.
  EXPECT_EQ(fs::path(twice->dir).filename(), "带货样片_补拍清单_20260101-000000_2");
}

TEST_F(ReshootList, ReasonTexts) {
  const auto s = shot("x");
  // With this type the table ends at the reason column, so a reason can be matched together with
  // the end of its row.
  exec("UPDATE project SET content_type = 'free' WHERE id = ?1", work_);
  std::vector<std::string> seven;
  for (int i = 1; i <= 7; ++i) seven.push_back(fmt::format("素材{}", i));
  // Entries are built by hand to reach the edges of the wording. Five titles are shown at most,
  // and the total is added only above that: seven give five names and 等 7 个. Hits are capped at
  // the token count, so 5 of 3 prints as 3/3.
  struct Case {
    mt::ReshootEntry entry;
    std::string reason;
  } cases[] = {
      {{s, "unmatched", 0, 3, false, seven},
       "无匹配（有候选素材但文件不可用：素材1、素材2、素材3、素材4、素材5 等 7 个）"},
      {{s, "unmatched", 0, 3, false, {" a  b ", "", "c", "d", "e"}}, "无匹配（有候选素材但文件不可用：a b、未命名素材、c、d、e）"},
      {{s, "unmatched", 0, 0, false, {}}, "无匹配（本镜没有检索词，也没有画面类型）"},
      {{s, "low_confidence", 1, 2, true, {}}, "低置信度（只找到其它画面类型的素材，命中关键词 1/2）"},
      {{s, "low_confidence", 0, 0, true, {}}, "低置信度（只找到其它画面类型的素材）"},
      {{s, "low_confidence", 5, 3, false, {}}, "低置信度（命中关键词 3/3，不足半数）"},
      {{s, "low_confidence", 0, 0, false, {}}, "低置信度"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // A different stamp for each case, s1, s2 and so on, gives each its own folder to read back.
    auto out = mt::export_reshoot_list(db(), work_, chapter_, {c.entry}, dest_.string(), fmt::format("s{}", ++n), "t");
    ASSERT_TRUE(out) << out.error().text();
    const std::string md = read_bytes(fs::path(out->dir) / "补拍清单.md");
    EXPECT_NE(md.find(" | " + c.reason + " |\n"), std::string::npos) << md;
    EXPECT_NE(md.find("| 序号 | 镜号 | 画面类型 | 检索词 | 画面描述 | 旁白摘要 | 原因 |\n"), std::string::npos);
  }
}

TEST_F(ReshootList, EveryCheckRunsBeforeTheFolderIsMade) {
  const auto s = shot("x");
  const auto other_chapter = add_chapter(work_, "别章");
  // Lies in the same project but in another chapter, so only a check by chapter can refuse it.
  const auto elsewhere = add_test_shot({.project_id = work_, .chapter_id = other_chapter});
  // Only two keys are given; the hit counts, the relaxed flag and the unusable titles may be
  // absent.
  const OJson entry = {{"shot_id", s}, {"reason", "unmatched"}};
  // Each failing value is set in a copy of valid arguments, so the expected message points to one
  // check. In the last case a good entry stands before the bad one: a single bad entry refuses the
  // whole list.
  struct Case {
    OJson args;
    std::string message;
  } cases[] = {
      {export_args(OJson::array()), "参数无效: 没有需要补拍的镜头（本次铺满全部匹配上了）"},
      {[&] { auto a = export_args(OJson::array({entry})); a["projectId"] = 999; return a; }(), "未找到: 作品 '999' 不存在"},
      {[&] { auto a = export_args(OJson::array({entry})); a["chapterId"] = 999; return a; }(), "未找到: 章节 '999' 不存在"},
      {[&] { auto a = export_args(OJson::array({entry})); a["destDir"] = "  "; return a; }(), "参数无效: 未选择导出位置"},
      {[&] { auto a = export_args(OJson::array({entry})); a["destDir"] = "rel/dir"; return a; }(), "参数无效: 导出位置必须是绝对路径"},
      {[&] { auto a = export_args(OJson::array({entry})); a["destDir"] = (dest_ / "none").string(); return a; }(),
       "参数无效: 导出位置不是一个已存在的文件夹"},
      {export_args(OJson::array({{{"shot_id", s}, {"reason", "gone"}}})), "参数无效: 补拍原因「gone」不认识（unmatched / low_confidence）"},
      {export_args(OJson::array({entry, {{"shot_id", elsewhere}, {"reason", "unmatched"}}})),
       fmt::format("未找到: 分镜 '{}' 不在本章（或已删除），请重新一键铺满后再导出", elsewhere)},
  };
  for (const auto& c : cases) EXPECT_EQ(err("export_reshoot_list", c.args.dump())["message"], c.message);
  // A list from an earlier fill may name a shot that was deleted since, so the entry accepted by
  // its reason is now refused by its shot.
  exec("UPDATE storyboard_shot SET deleted_at = 'x' WHERE id = ?1", s);
  EXPECT_EQ(err("export_reshoot_list", export_args(OJson::array({entry})).dump())["message"],
            fmt::format("未找到: 分镜 '{}' 不在本章（或已删除），请重新一键铺满后再导出", s));
  // Nine refusals and not one folder, not even the missing destination that one case asked for.
  EXPECT_TRUE(folders().empty());
}

// The filled chapter goes through the real film build: the film shows the
// material's white clip where the shot stands.
TEST_F(ChapterFill, AFilledChapterBuildsAFilmThatShowsTheMaterial) {
  shot("白色 画面");
  const auto white = material("白色", "画面");
  // Replaces the placeholder bytes with 1.5 seconds of real white video, because the film build
  // has to decode it.
  make_clip(data_dir() / path_of(white), "color=c=white:s=108x192:r=30", 1.5);
  ASSERT_EQ(fill()["filled"], 1);
  auto task = ok("generate_chapter_film", OJson{{"projectId", work_}, {"chapterId", chapter_}}.dump());
  ASSERT_EQ(task["status"], "done") << task.dump();
  // Takes the frame at 0.7 seconds, well inside the clip, reduced to 9 by 16 grey pixels of one
  // byte each.
  const std::string frame = gray_frame(data_dir() / task["result_path"].get<std::string>(), 0.7, 9, 16);
  ASSERT_EQ(frame.size(), 9u * 16);
  // Index 8 * 9 + 4 = 76 is row 8, column 4, the middle of the frame. The cast matters because a
  // signed char would read bright values as negative, and the limit of 200 leaves room for
  // encoding loss.
  EXPECT_GT(static_cast<unsigned char>(frame[8 * 9 + 4]), 200) << "the middle of the film is not the white clip";
}

}  // namespace
}  // namespace scrivane::test
