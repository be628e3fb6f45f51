/*
 * Runs the draft export from end to end, through the C++ function and through the export command,
 * over a chapter whose shots, tasks and media files are added with the base fixture's helpers. The
 * plain TEST cases call the id, subtitle, document and name functions directly and need no
 * fixture. Seeding the random source makes the generated ids repeatable, which is what lets whole
 * documents be held against golden files. Settings, environment variables and folders decide where
 * a draft lands, so the tests that depend on them change them step by step and read the results
 * back from disk.
 */
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/exports/draft/draft_export.h"
#include "services/exports/draft/draft_meta.h"
#include "services/exports/draft_support.h"
#include "shared/local_path.h"

namespace scrivane::test {
namespace {

namespace fs = std::filesystem;
using exports::DraftJson;

// The search resumes after the inserted text, so a `to` that contains `from` is not expanded
// again. `from` must not be empty: find would then match at every position and the loop would
// never end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

class DraftExport : public DraftTest {};

TEST_F(DraftExport, GoldenDocumentsOfAFixtureChapter) {
  exec("UPDATE project SET bgm_path = ?2, bgm_volume = 0.5 WHERE id = ?1", project_,
       media("project_bgm/theme.wav", wav_of(2)));
  const auto a = add_shot(ShotSpec().picture("storyboard_images/1/a.png").says("你好"));
  // An MP3 dubbing is as long as it plays: its encoder padding is left out.
  add_task(a, "tts", media("storyboard_audios/a.mp3", test_mp3()));
  // The dubbing added for this shot lasts 6 s and outlasts its clip, so the shot needs a freeze
  // part; the newline in the narration also takes a line break through to the golden document.
  const auto b = add_shot(ShotSpec().picture("storyboard_images/1/b.png").narrates("雨夜\n无人"));
  add_task(b, "video", media("storyboard_videos/b.mp4", mp4_header(600, 2400, "vide", 720, 1280)));
  add_task(b, "tts", media("storyboard_audios/b.wav", wav_of(6)));
  add_shot(ShotSpec().picture("storyboard_images/1/c.png").type("远景"));
  // Not "done", so this shot raises the total to 4 while the included count stays at 3.
  add_shot(ShotSpec().with_status("pending").picture("storyboard_images/1/d.png").says("不导出"));

  // With an empty PATH no ffmpeg is found, so no frame can be taken from the clip and the freeze
  // part falls back to the shot's own picture. That keeps the result the same on machines with and
  // without ffmpeg, and it causes the one warning expected below.
  ScopedEnv no_ffmpeg("PATH", "");
  // The ids in the golden files are drawn from this seed. Drawing more, fewer or differently
  // ordered ids during the export changes them even when the timeline stays the same.
  auto random = exports::seeded_draft_random(20260101);
  auto result = exports::export_jianying_draft(services(), chapter_, "第一章", *random);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->included, 3u);
  EXPECT_EQ(result->total, 4u);
  EXPECT_EQ(result->draft_path, (drafts_ / "第一章").string());
  EXPECT_EQ(result->warnings,
            std::vector<std::string>{fmt::format("第 2 镜（镜头 id {}）：配音比视频长，定格段用的是该镜出图而非视频末帧（无 ffmpeg 或抽帧失败）", b)});

  // The folders belong to the test run, so their paths are turned into fixed marks before the
  // comparison; the golden files hold the marks.
  auto anonymous = [&](std::string text) {
    return replace_all(replace_all(text, data_dir().string(), "{DATA}"), drafts_.string(), "{DRAFTS}");
  };
  expect_golden("draft_content.json", anonymous(read_bytes(drafts_ / "第一章" / "draft_content.json")));
  expect_golden("draft_meta_info.json", anonymous(read_bytes(drafts_ / "第一章" / "draft_meta_info.json")));
}

// The two kinds of id differ in form: draft ids are upper-case hex in hyphenated groups, material
// ids are 32 lower-case hex digits without hyphens.
TEST(DraftDocument, IdsAndSubtitleContent) {
  auto random = exports::seeded_draft_random(1);
  const std::regex draft_id("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  const std::regex material_id("[0-9a-f]{32}");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const auto d = exports::make_draft_id(*random), m = exports::new_material_id(*random);
    EXPECT_TRUE(std::regex_match(d, draft_id)) << d;
    EXPECT_TRUE(std::regex_match(m, material_id)) << m;
    // Both kinds go into one set, so the 100 values must differ from each other across kinds as
    // well as within one.
    EXPECT_TRUE(seen.insert(d).second && seen.insert(m).second);
  }
  // The whole string is compared, so key order and number form (1.0, not 1) count too. The range
  // is in characters, not bytes: 你好 is 6 bytes in UTF-8 but ends at 2. For a😀b below, UTF-16 units
  // would give 4 and bytes 6; the right end is 3.
  EXPECT_EQ(exports::subtitle_content_text("你好"),
            R"({"styles":[{"bold":true,"fill":{"alpha":1.0,"content":{"render_type":"solid","solid":{"alpha":1.0,"color":[1.0,1.0,1.0]}}},"italic":false,"range":[0,2],"size":8.0,"strokes":[{"content":{"solid":{"alpha":1.0,"color":[0.0,0.0,0.0]}},"width":0.08}],"underline":false}],"text":"你好"})");
  // Characters are Unicode scalar values: an emoji counts once.
  EXPECT_NE(exports::subtitle_content_text("a😀b").find("\"range\":[0,3]"), std::string::npos);
}

// The picture track is there even when no list has a segment; the other tracks appear only when
// their list is not empty. Their order is fixed as picture, dubbing, music, subtitles, whichever
// of them are left out.
TEST(DraftDocument, TracksOnlyWhenNonEmptyInOrder) {
  struct Case {
    bool dubbing, music, subtitles;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {false, false, false, {"画面轨"}},
      {false, true, false, {"画面轨", "配乐轨"}},
      {true, false, true, {"画面轨", "配音轨", "字幕轨"}},
      {true, true, true, {"画面轨", "配音轨", "配乐轨", "字幕轨"}},
  };
  for (const auto& c : cases) {
    auto random = exports::seeded_draft_random(3);
    exports::DraftLists lists;
    if (c.dubbing) lists.dubbing_segments.push_back(DraftJson::object());
    if (c.music) lists.music_segments.push_back(DraftJson::object());
    if (c.subtitles) lists.subtitle_segments.push_back(DraftJson::object());
    const auto doc = exports::build_draft_content(*random, "ID", 0, std::move(lists));
    std::vector<std::string> names;
    for (const auto& t : doc["tracks"]) names.push_back(t["name"]);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(doc["tracks"][0]["type"], "video");
    // The key counts pin the document's shape: adding or dropping a key at the top level, in
    // materials or in config fails here, even where no test reads that key.
    EXPECT_EQ(doc.size(), 28u);
    EXPECT_EQ(doc["materials"].size(), 45u);
    EXPECT_EQ(doc["config"].size(), 24u);
  }
}

TEST(DraftNames, TheReservedNameTable) {
  struct Case {
    const char* name;
    bool ok;
  };
  // A leading space is accepted but a trailing space or dot is not, while a trailing ideographic
  // space (U+3000) passes. Device names are refused in any case and with an extension (Con.txt),
  // but only as the whole stem, so CONSOLE and con_1 pass, and COM0 is not reserved. The bytes c2
  // 85 are the control character U+0085, refused like the tabs.
  const std::vector<Case> cases = {
      {" 第一章", true},          {"第一章 ", false},    {"第一章.", false},   {"第一章\u3000", true},
      {"\t第一章", false},        {"第一章\t", false},   {"a/b", false},       {"a\\b", false},
      {"a:b", false},             {".", false},          {"..", false},        {"   ", false},
      {"con", false},             {"Con.txt", false},    {"COM1", false},      {"lpt9", false},
      {"COM0", true},             {"CONSOLE", true},     {"con_1", true},      {"a*b", false},
      {"a\xc2\x85z", false},      {"墨川书坊_ch7", true},
  };
  for (const auto& c : cases) {
    auto r = exports::check_draft_name(c.name);
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    if (!r) {
      EXPECT_EQ(r.error().display(),
                "参数无效: 草稿名无效：只能是单个合法文件夹名（不能为空，不能含 / \\ : * ? \" < > |，不能是 . 或 ..，"
                "不能以点或空格结尾，不能是 CON / NUL / COM1 等保留名）");
    }
  }
  // The check sees through surrounding blanks and quotes and takes either kind of slash; a plain
  // drive path is neither a network nor a device path.
  EXPECT_TRUE(is_network_or_device_path(" \"//server/share\" "));
  EXPECT_TRUE(is_network_or_device_path("\\??\\C:\\x"));
  EXPECT_FALSE(is_network_or_device_path("C:\\x"));
}

TEST_F(DraftExport, CommandIncludesShotsWithPictures) {
  // Shots 0 to 6 are done and have a picture, shot 7 has a picture but is pending, and shots 8 and
  // 9 have neither. Only the first seven may be exported, so shot 7 shows that a picture alone is
  // not enough.
  for (int i = 0; i < 10; ++i)
    add_shot(ShotSpec().with_status(i < 7 ? "done" : "pending").picture(i < 8 ? std::optional(fmt::format("storyboard_images/{}.png", i)) : std::nullopt));
  const auto args = fmt::format(R"({{"chapterId":{}}})", chapter_);
  const auto r = ok("export_chapter_jianying_draft", args);
  // Without a draftName the folder's name is built from a fixed part of the fixture and the
  // chapter id, so two chapters do not share a default name.
  const fs::path dir = drafts_ / fmt::format("墨川书坊_ch{}", chapter_);
  EXPECT_EQ(r["draftPath"], dir.string());
  EXPECT_EQ(r["draftName"], fmt::format("墨川书坊_ch{}", chapter_));
  EXPECT_EQ(r["included"], 7);
  EXPECT_EQ(r["total"], 10);
  EXPECT_EQ(r["warnings"], nlohmann::ordered_json::array());
  EXPECT_TRUE(fs::is_regular_file(dir / "draft_content.json"));
  EXPECT_TRUE(fs::is_regular_file(dir / "draft_meta_info.json"));
  const auto meta = nlohmann::json::parse(read_bytes(dir / "draft_meta_info.json"));
  // Each still gets the default 2.5 s, written in microseconds: 7 × 2,500,000 = 17,500,000.
  EXPECT_EQ(meta["tm_duration"], 7 * 2'500'000);
  EXPECT_EQ(meta["draft_is_from_deeplink"], "false");

  // A blank name is the default; a name with a slash is refused.
  EXPECT_EQ(ok("export_chapter_jianying_draft", fmt::format(R"({{"chapterId":{},"draftName":"  "}})", chapter_))["draftPath"],
            dir.string());
  const auto e = err("export_chapter_jianying_draft", fmt::format(R"({{"chapterId":{},"draftName":"a/b"}})", chapter_));
  EXPECT_EQ(e["code"], "INVALID_INPUT");
  EXPECT_EQ(e["message"],
            "参数无效: 草稿名无效：只能是单个合法文件夹名（不能为空，不能含 / \\ : * ? \" < > |，不能是 . 或 ..，"
            "不能以点或空格结尾，不能是 CON / NUL / COM1 等保留名）");
}

// A link planted under the draft's name is not followed: nothing is written
// where it points, and the export says why.
TEST_F(DraftExport, ALinkAtTheDraftsNameIsNotFollowed) {
  add_shot(ShotSpec().with_status("done").picture(std::string("storyboard_images/0.png")));
  const fs::path elsewhere = files_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(drafts_);
  fs::create_directory_symlink(elsewhere, drafts_ / "planted");
  const auto e = err("export_chapter_jianying_draft", fmt::format(R"({{"chapterId":{},"draftName":"planted"}})", chapter_));
  EXPECT_EQ(e["message"], "参数无效: 草稿目录里的「planted」不是文件夹（可能是链接），换一个草稿名");
  // The error alone would not prove that the link was left alone; the target must also have stayed
  // empty.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // A real folder of that name is the draft's, as before.
  fs::remove(drafts_ / "planted");
  // The remove above takes away the link itself and not the folder it points to, which frees the
  // name for a real folder.
  fs::create_directory(drafts_ / "planted");
  ok("export_chapter_jianying_draft", fmt::format(R"({{"chapterId":{},"draftName":"planted"}})", chapter_));
  EXPECT_TRUE(fs::is_regular_file(drafts_ / "planted" / "draft_content.json"));
}

// The project's content type picks both the rule for which shots count and the wording of the
// refusal when none does.
TEST_F(DraftExport, WhichShotsCanBeExported) {
  // Pictures whose status is not "done" do not count in a novel.
  add_shot(ShotSpec().with_status("pending").picture("storyboard_images/x.png"));
  auto e = err("export_chapter_jianying_draft", fmt::format(R"({{"chapterId":{}}})", chapter_));
  EXPECT_EQ(e["message"], "参数无效: 本章还没有已出图的分镜，无法导出剪映草稿（请先出图）");
  // A product work takes a shot that has only a finished clip.
  exec("UPDATE project SET content_type = 'product' WHERE id = ?1", project_);
  // Clears the pending shot with a picture, so that the next refusal is about a shot that has no
  // media at all.
  exec("DELETE FROM storyboard_shot");
  const auto s = add_shot(ShotSpec().with_status("pending"));
  e = err("export_chapter_jianying_draft", fmt::format(R"({{"chapterId":{}}})", chapter_));
  EXPECT_EQ(e["message"], "参数无效: 本章还没有可导出的分镜，无法导出剪映草稿（请先给分镜填充素材或出图）");
  // The shot's status stays "pending"; the finished video task alone makes it exportable.
  add_task(s, "video", media("storyboard_videos/s.mp4", mp4_header(1000, 3000, "vide", 1080, 1920)));
  EXPECT_EQ(ok("export_chapter_jianying_draft", fmt::format(R"({{"chapterId":{}}})", chapter_))["included"], 1);
}

// Each step adds a place that ranks above the one used before, or removes one, and leaves the
// others standing, so every result shows a precedence and not just that a folder was found. From
// the top, the order shown is the setting, the index, a drive of the Wine prefix and the editor's
// default folder.
TEST_F(DraftExport, WhereTheDraftsFolderIsFound) {
  add_shot(ShotSpec().picture("storyboard_images/a.png"));
  // The default folder lies under users/<USER> in the prefix, so the name is fixed here to match
  // the path built below.
  ScopedEnv user("USER", "writer");
  const fs::path prefix = files_.path() / "wine";
  ScopedEnv wine("WINEPREFIX", prefix.string());
  const fs::path editor = prefix / "drive_c/users/writer/AppData/Local/JianyingPro/User Data/Projects/com.lveditor.draft";
  const auto run = [&] { return exports::export_jianying_draft(services(), chapter_, "稿"); };

  // No editor anywhere: the error says where to set the folder.
  ScopedEnv missing("JIANYING_DRAFTS_DIR", (files_.path() / "missing").string());
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "未找到: 无法定位剪映草稿目录（读取系统 AppData 失败）。请在「设置」里手动指定剪映草稿目录，或设置环境变量 "
            "JIANYING_DRAFTS_DIR");

  // The editor's own folder inside the Wine prefix, registered in its index.
  fs::create_directories(editor);
  // The variable still points at a folder that does not exist, so it is passed over and the search
  // goes on to this one. The index starts with no drafts and one unrelated key, which has to
  // survive the registration.
  write_bytes(editor / "root_meta_info.json", R"({"all_draft_store":[],"root_path":"x"})");
  r = run();
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->draft_path, (editor / "稿").string());
  const auto index = nlohmann::json::parse(read_bytes(editor / "root_meta_info.json"));
  ASSERT_EQ(index["all_draft_store"].size(), 1u);
  EXPECT_EQ(index["all_draft_store"][0]["draft_fold_path"], (editor / "稿").string());
  EXPECT_EQ(index["root_path"], "x");

  // The index now names that folder, and the index comes before the drive
  // probe; without it a drive of the prefix beats the default.
  const fs::path drive = prefix / "dosdevices/d:/JianyingPro Drafts";
  fs::create_directories(drive);
  EXPECT_EQ(run()->draft_path, (editor / "稿").string());
  // Both the default folder and the drive folder still exist; with the index gone nothing points
  // at the first any more, and the drive is taken.
  fs::remove(editor / "root_meta_info.json");
  EXPECT_EQ(run()->draft_path, (drive / "稿").string());
  // The setting (trimmed) beats all of them.
  const fs::path chosen = files_.path() / "chosen";
  fs::create_directories(chosen);
  exec("INSERT INTO app_config (key, value) VALUES ('jianying_drafts_dir', ?1)", " " + chosen.string() + " ");
  EXPECT_EQ(run()->draft_path, (chosen / "稿").string());
}

}  // namespace
}  // namespace scrivane::test
