/*
 * Exports a chapter's publish pack into a temporary destination and reads the resulting folder
 * back from disk. The fixture writes media files and the rows that refer to them, then calls the
 * builder with a fixed stamp and time, so that folder names and golden notes can be compared
 * exactly. The tests cover the contents of the pack, the order of refusals, numbered folder names,
 * and what remains in the destination after failed or interrupted exports. The closing tests check
 * cover choice and the note's text rendering on their own.
 */
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/exports/draft_support.h"
#include "services/exports/export_folder.h"
#include "services/publish_pack/pack.h"

namespace scrivane::test {
namespace {

namespace fs = std::filesystem;
using publish_pack::build_publish_pack;

// Opened in binary mode so that line ends and media bytes compare exactly. A file that cannot be
// opened reads as an empty string and raises no failure here.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lists direct entries only, but includes names that start with a dot, so a leftover temporary
// export folder shows up in the comparisons.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

constexpr const char* kStamp = "20260102-030405";
constexpr const char* kTime = "2026-01-02 03:04:05";
// Later than every row the fixtures write, so no note says "after the film".
constexpr const char* kFilmTime = "2099-01-01 08:00:00";

class PublishPack : public DraftTest {
 protected:
  void SetUp() override {
    DraftTest::SetUp();
    // The folder has to exist beforehand, since the export refuses a missing destination and does
    // not create it.
    dest_ = files_.path() / "out";
    fs::create_directories(dest_);
  }
  // A real clip as the chapter's film, done at kFilmTime.
  std::string film(const std::string& name = "film_1.mp4") {
    const std::string rel = media(fmt::format("storyboard_films/{}/{}", project_, name), clip_of(1));
    exec("INSERT INTO film_task (project_id, chapter_id, status, result_path, updated_at) VALUES (?1, ?2, 'done', ?3, ?4)",
         project_, chapter_, rel, kFilmTime);
    return rel;
  }
  void cover(const std::string& name) { media(fmt::format("storyboard_films/{}/cover/{}", project_, name), cover_bytes(name)); }
  // Adding the file name to the PNG bytes makes each cover different, so a test can tell from the
  // copy which one was chosen.
  static std::string cover_bytes(const std::string& name) { return test_png() + name; }
  Result<publish_pack::PublishPackResult> pack(const std::string& dest) {
    return build_publish_pack(services(), project_, chapter_, dest, kStamp, kTime);
  }
  Result<publish_pack::PublishPackResult> pack() { return pack(dest_.string()); }
  fs::path dest_;
};

TEST_F(PublishPack, ANovelChapterGivesTheFourFilesAndTheGoldenNote) {
  const auto provider = exec("INSERT INTO api_provider (name, model) VALUES ('云', 'v-2')");
  exec("UPDATE chapter SET content = '他说这是最好的剑，三天涨了 50%。' WHERE id = ?1", chapter_);
  // The CR LF inside the narration would split a CSV row if it were copied through unchanged.
  const auto a = add_shot(ShotSpec().narrates("雨夜里，\r\n他拔出了断剑。").says("").picture("storyboard_images/a.png"));
  exec("INSERT INTO shot_image (shot_id, path, source, provider_id) VALUES (?1, 'storyboard_images/a.png', 'ai', ?2)", a,
       provider);
  add_task(a, "video", media("storyboard_videos/a.mp4", clip_of(1)), "done", provider);
  add_task(a, "tts", media("storyboard_audios/a.wav", wav_of(1)), "done", provider);
  // The text starts with a minus and contains quotes and a pipe, the characters that need special
  // treatment in a spreadsheet cell or a table.
  const auto b = add_shot(ShotSpec().says("-1 \"号\" 剑 | 出鞘").from("import"));
  add_task(b, "video", media("storyboard_videos/b_import.mp4", clip_of(1)));
  // This shot has a picture but no finished video, so it is listed in the CSV yet left out of the
  // film totals.
  add_shot(ShotSpec().narrates("远山").from("user").picture("storyboard_images/c.png"));
  const std::string film_rel = film("film_1.MP4");
  // The newest done build without a file does not count; the one before does.
  exec("INSERT INTO film_task (project_id, chapter_id, status, result_path) VALUES (?1, ?2, 'done', ' ')", project_, chapter_);
  // The March cover must win over the January one, and cover.png has no time in its name and is
  // passed over.
  cover("cover_20250101_090000.png");
  cover("cover_20250301_143005.png");
  cover("cover.png");

  // The destination is padded with spaces, which are trimmed before it is used as a path.
  auto result = pack("  " + dest_.string() + "  ");
  ASSERT_TRUE(result) << result.error().display();
  const fs::path dir = result->dir;
  EXPECT_EQ(dir.parent_path(), dest_);
  EXPECT_TRUE(std::regex_search(dir.filename().string(), std::regex("_发布清单_\\d{8}-\\d{6}$")));
  EXPECT_EQ(dir.filename().string(), std::string("断剑_发布清单_") + kStamp);
  EXPECT_EQ(result->files, (std::vector<std::string>{"成片.mp4", "封面.png", "发布说明.md", "分镜清单.csv"}));
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"成片.mp4", "封面.png", "发布说明.md", "分镜清单.csv"}));
  EXPECT_EQ(names_in(dest_).size(), 1u) << "no temporary folder is left beside the pack";
  EXPECT_TRUE(result->notices.empty());
  EXPECT_EQ(read_all(dir / "成片.mp4"), clip_of(1));
  EXPECT_EQ(read_all(dir / "封面.png"), cover_bytes("cover_20250301_143005.png"));
  expect_golden("publish_note_novel.md", read_all(dir / "发布说明.md"));

  const std::string csv = read_all(dir / "分镜清单.csv");
  ASSERT_TRUE(csv.starts_with("\xEF\xBB\xBF序号,镜号,进成片,文案摘要,文案判定,文案说明,画面判定,画面说明,配音判定,配音说明,备注\r\n"));
  std::vector<std::string> lines;
  // Starts at 3 to step over the three bytes of the UTF-8 byte order mark, and moves on by 2 to
  // step over each CR LF.
  for (std::size_t at = 3; at < csv.size();) {
    const auto end = csv.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(csv.substr(at, end - at));
    at = end + 2;
  }
  // One header and three shots. A break left inside a cell would raise this number.
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].find('\n'), std::string::npos);
    EXPECT_TRUE(lines[i].starts_with(fmt::format("\"{}\",\"{}\",", i, i))) << lines[i];
    EXPECT_TRUE(lines[i].ends_with("\"")) << lines[i];
  }
  // The apostrophe before -1 makes a spreadsheet take the cell as text and not as a formula, and
  // each inner quote is doubled as CSV requires.
  EXPECT_TRUE(lines[2].starts_with(R"("2","2","是","'-1 ""号"" 剑 | 出鞘","用户提供或手动编辑",)")) << lines[2];

  const auto j = result->to_json();
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"dir", "files", "notices", "ai_summary", "pack_notice", "ai_label_notice"}));
  // Each group adds up to the 2 film shots. The first shot is AI in all three; the second has
  // imported text and an imported clip, which count as user, and no voice task, which counts as
  // none.
  EXPECT_EQ(j["ai_summary"].dump(),
            R"({"film_shots":2,"text":{"ai":1,"user":1,"none":0,"unknown":0},"visual":{"ai":1,"user":1,"none":0,"unknown":0},"voice":{"ai":1,"user":0,"none":1,"unknown":0},"any_ai_shots":1})");
  EXPECT_EQ(film_rel, fmt::format("storyboard_films/{}/film_1.MP4", project_));
}

TEST_F(PublishPack, ProductWorkGoldenNoteWithCappedFindingsAndNoCover) {
  // The candidate titles and hashtags mix usable entries with blank ones and uneven spacing, and
  // the licence note spans two lines.
  const auto product = exec(
      "INSERT INTO product (name, brand, price_text, link_text, title_candidates, hashtags, license_note) VALUES "
      "(' 保温杯 ', 'Thermos', '到手价 99 元', ' 点击左下角购买 ', ?1, ?2, ?3)",
      R"(["  好物   保温杯  推荐 ", ""])", R"(["好物", "#推荐", " "])", "已取得\r\n品牌授权");
  exec("INSERT INTO product_point (product_id, text, evidence) VALUES (?1, '保温 12 小时', '检测报告')", product);
  exec("UPDATE project SET content_type = 'product', product_id = ?2, title = ' 好物  推荐 ' WHERE id = ?1", project_,
       product);
  std::string content;
  // Yields 25 separate hits of 最好. The sentence added after the loop has two figures: 12 hours,
  // which the product point backs with evidence, and 199 元, which differs from the price text of
  // 99 元.
  for (int i = 0; i < 25; ++i) content += fmt::format("第{}杯最好。", i + 1);
  content += "保温 12 小时，售价 199 元。";
  exec("UPDATE chapter SET content = ?2 WHERE id = ?1", chapter_, content);
  exec("INSERT INTO material_library (file_path, title) VALUES ('materials/mat_1.png', ' 雨景 ')");
  // The picture path equals the library entry's file_path, which is what ties this shot to a
  // material.
  add_shot(ShotSpec().narrates("杯子特写").from("user").picture("materials/mat_1.png"));
  exec("UPDATE project SET bgm_path = ?2 WHERE id = ?1", project_, media("project_bgm/雨声.wav", wav_of(1)));
  film();

  auto result = pack();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->files, (std::vector<std::string>{"成片.mp4", "发布说明.md", "分镜清单.csv"}));
  // A missing cover does not stop the export: the file is left out of the list and a notice says
  // why.
  EXPECT_EQ(result->notices, (std::vector<std::string>{"未生成封面：本作品还没有生成过封面（说明文件里已写明）"}));
  // The title is trimmed at both ends, but the two spaces inside it are kept.
  EXPECT_EQ(fs::path(result->dir).filename().string(), std::string("好物  推荐_发布清单_") + kStamp);
  expect_golden("publish_note_product.md", read_all(fs::path(result->dir) / "发布说明.md"));
}

TEST_F(PublishPack, RefusalsComeBeforeAnyFolder) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string dest;
    AppError::Kind kind;
    std::string text;
  };
  const std::string abs = dest_.string();
  const std::vector<Case> cases = {
      {"no film", [] {}, abs, AppError::Kind::InvalidInput, "本章还没有成片，请先生成本章成片再导出发布清单"},
      {"a film task without file", [&] { exec("INSERT INTO film_task (project_id, chapter_id, status, result_path) VALUES (?1, ?2, 'done', '')", project_, chapter_); },
       abs, AppError::Kind::InvalidInput, "本章还没有成片，请先生成本章成片再导出发布清单"},
      {"a deleted film file, checked before the destination",
       [&] { fs::remove(data_dir() / film()); }, "", AppError::Kind::NotFound,
       "成片文件不存在（可能已被清理），请重新生成本章成片"},
      {"no destination", [&] { film(); }, "   ", AppError::Kind::InvalidInput, "未选择导出位置"},
      {"a relative destination", [&] { film(); }, "out", AppError::Kind::InvalidInput, "导出位置必须是绝对路径"},
      {"a missing destination", [&] { film(); }, abs + "/nope", AppError::Kind::InvalidInput,
       "导出位置不是一个已存在的文件夹"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the film row of an earlier case would satisfy the check that a later case
    // wants to fail.
    exec("DELETE FROM film_task");
    c.setup();
    auto result = pack(c.dest);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), c.kind);
    EXPECT_EQ(result.error().text(), c.text);
    EXPECT_TRUE(names_in(dest_).empty());
  }
  film();
  // No project has this id. The next call uses a project that does exist but does not own the
  // chapter, and the chapter is then reported as missing.
  auto other = build_publish_pack(services(), project_ + 1, chapter_, dest_.string(), kStamp, kTime);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind(), AppError::Kind::NotFound);
  const auto foreign = exec("INSERT INTO project (title) VALUES ('别的')");
  other = build_publish_pack(services(), foreign, chapter_, dest_.string(), kStamp, kTime);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text(), fmt::format("章节 '{}' 不存在", chapter_));
}

TEST_F(PublishPack, NumberedNamesUpTo99ThenRefused) {
  film();
  // A blank title falls back to 未命名作品 in the folder name.
  exec("UPDATE project SET title = '  ' WHERE id = ?1", project_);
  const std::string base = std::string("未命名作品_发布清单_") + kStamp;
  // The two calls run in the order written, so first takes the plain name and second gets the
  // suffix _2.
  auto first = pack(), second = pack();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(fs::path(first->dir).filename().string(), base);
  EXPECT_EQ(fs::path(second->dir).filename().string(), base + "_2");
  // Empty folders stand in for exports 3 to 98, which leaves 99 as the last free number.
  for (int n = 3; n <= 98; ++n) fs::create_directory(dest_ / fmt::format("{}_{}", base, n));
  auto last = pack();
  ASSERT_TRUE(last);
  EXPECT_EQ(fs::path(last->dir).filename().string(), base + "_99");
  const auto before = names_in(dest_);
  auto refused = pack();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), AppError::Kind::Custom);
  EXPECT_EQ(refused.error().text(), "导出位置里同名的导出文件夹太多，请换个位置");
  // The refused export must not leave a temporary folder behind either.
  EXPECT_EQ(names_in(dest_), before);
}

TEST_F(PublishPack, AFailedWriteLeavesNothing) {
  // The clip has to be written before the size limit drops, or the fixture itself would fail.
  film();
  // Files above a few bytes cannot be written: the film copy fails.
  std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write beyond the limit returns an error; by default the signal would
  // end the test process.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 16;
  setrlimit(RLIMIT_FSIZE, &small);
  auto result = pack();
  // The limit holds for the whole process, so it is put back before the assertions, which may
  // leave the test early.
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), AppError::Kind::Io);
  EXPECT_TRUE(names_in(dest_).empty());
}

TEST_F(PublishPack, WhatKilledExportsLeftGoesWithTheNextExportAndARunningOnesFolderStays) {
  film();
  const std::string stamp = "_发布清单_20251231-235959";
  // A temporary export folder is named with a dot, the title, the stamp text, another dot and
  // eight lowercase hex digits. Title and stamp differ from those of the export below, so the
  // clean-up has to go by the shape of the name.
  const fs::path left = dest_ / (".雨夜" + stamp + ".0a1b2c3d");
  fs::create_directories(left / "sub");
  std::ofstream(left / "成片.mp4") << "half";
  auto made = exports::TempExportDir::make(dest_, "雨夜" + stamp);
  ASSERT_TRUE(made);
  // Held in an optional so that the test can end this export early with reset().
  std::optional<exports::TempExportDir> running(std::move(*made));
  const fs::path outside = files_.path() / "elsewhere";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "keep";
  // Near misses that must survive: no stamp at all, no leading dot or hex suffix, uppercase hex,
  // seven digits instead of eight, and no title or underscore before the stamp text.
  const std::vector<std::string> not_ours = {".我的备份", "雨夜" + stamp, ".雨夜" + stamp + ".0A1B2C3D",
                                             ".雨夜" + stamp + ".0a1b2c3", "." + stamp.substr(1) + ".0a1b2c3d"};
  for (const auto& name : not_ours) fs::create_directory(dest_ / name);
  // The link's name does fit the pattern. It must be neither removed nor followed, or the files in
  // the outside folder could be lost.
  fs::create_directory_symlink(outside, dest_ / (".链接" + stamp + ".deadbeef"));

  auto result = pack();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::is_directory(running->path()));
  for (const auto& name : not_ours) EXPECT_TRUE(fs::is_directory(dest_ / name)) << name;
  EXPECT_TRUE(fs::is_symlink(dest_ / (".链接" + stamp + ".deadbeef")));
  EXPECT_EQ(read_all(outside / "keep.txt"), "keep");
  // Its export ended without a rename: the folder goes with it.
  const fs::path held = running->path();
  running.reset();
  EXPECT_FALSE(fs::exists(held));
}

TEST_F(PublishPack, CoverChoiceAndTimeText) {
  using publish_pack::find_pack_cover;
  EXPECT_EQ(find_pack_cover(data_dir(), project_).reason, "本作品还没有生成过封面");
  // Neither cover.png nor cover_a.png has digits after the underscore, so both are treated as if
  // no cover existed.
  cover("cover.png");
  cover("cover_a.png");
  auto none = find_pack_cover(data_dir(), project_);
  EXPECT_FALSE(none.path);
  EXPECT_EQ(none.reason, "本作品还没有生成过封面");
  cover("cover_123.png");
  auto short_name = find_pack_cover(data_dir(), project_);
  ASSERT_TRUE(short_name.path);
  // Digits that do not form a full date and time are still accepted as a cover, with the file name
  // shown in place of a time.
  EXPECT_EQ(short_name.time_text, "cover_123.png");
  cover("cover_20250101_090000.png");
  // The suffix _2 does not disturb the time, which is read from the stamp before it.
  cover("cover_20250301_143005_2.png");
  auto last = find_pack_cover(data_dir(), project_);
  ASSERT_TRUE(last.path);
  EXPECT_EQ(last.path->filename(), "cover_20250301_143005_2.png");
  EXPECT_EQ(last.time_text, "2025-03-01 14:30:05");

  EXPECT_EQ(publish_pack::film_copy_name("/x/film.MP4"), "成片.mp4");
  // A film without an extension is given .mp4; an existing one is kept in lower case.
  EXPECT_EQ(publish_pack::film_copy_name("/x/film"), "成片.mp4");
  EXPECT_EQ(publish_pack::film_copy_name("/x/film.Mov"), "成片.mov");
}

TEST(ReleaseNoteCells, PipesBreaksAndMissingBasis) {
  compliance::ComplianceReport report;
  compliance::Finding f;
  f.severity = compliance::Severity::High;
  f.label = "第 1 镜 | 对白";
  f.matched = "最|好\r\n的";
  f.term = "最好";
  // Ten characters over the 60 that the note cell shows, so the text is cut and an ellipsis added.
  f.note = std::string(70, 'n');
  report.findings = {f};
  // The totals are fields of their own, not derived from the findings list, so they are set to
  // match it.
  report.total_findings = 1;
  report.summary.high = 1;
  std::string out;
  publish_pack::render_compliance_section(out, "本章", report);
  // An unescaped pipe would start a new table cell and a raw line break would end the row.
  EXPECT_NE(out.find("| 高 | 第 1 镜 \\| 对白 | 最\\|好 的 | 最好 | " + std::string(60, 'n') + "… |\n"), std::string::npos) << out;

  // No findings, two must-include reminders: their lines and no "none found".
  compliance::ComplianceReport reminders;
  compliance::MissingFinding m;
  m.required_text = "广告";
  m.note = "须标明";
  // The same reminder twice: both lines are printed, and they are counted apart from the 0
  // findings.
  reminders.missing = {m, m};
  out.clear();
  publish_pack::render_compliance_section(out, "商品", reminders);
  EXPECT_EQ(out,
            "商品：扫描 0 段文字、0 字；命中 高 0 / 中 0 / 提示 0（共 0 处，另有 2 条「必须包含」提示）。\n\n"
            "- 高：未包含「广告」。须标明\n- 高：未包含「广告」。须标明\n\n");

  publish_pack::PackContext ctx;
  ctx.no_product_reason = "本作品类型不使用商品卡";
  // No basis is set on the item, so the row says 未找到依据 and its last cell holds a dash.
  fact_check::FactItem item;
  item.label = "正文";
  item.matched = "50%";
  ctx.fact_check.items = {item};
  ctx.fact_check.total_items = 1;
  const std::string note = publish_pack::render_release_note(ctx);
  EXPECT_NE(note.find("| 未找到依据 | 数字 | 正文 | 50% | — |\n"), std::string::npos);
  // The text is trimmed and a # is added only where there is none; a blank tag gives no value
  // instead of a lone #.
  EXPECT_EQ(publish_pack::normalize_hashtag("  好物 "), "#好物");
  EXPECT_EQ(publish_pack::normalize_hashtag("#推荐"), "#推荐");
  EXPECT_EQ(publish_pack::normalize_hashtag("  "), std::nullopt);
}

}  // namespace
}  // namespace scrivane::test
