/*
 * Checks the origin verdicts that the exports code gives for a shot's text, visual and voice,
 * against a real chapter in the test database. The fixture writes shots, tasks, picture candidates
 * and library items as rows. The tests then load the chapter with query_chapter_shots and pass the
 * shots, plus a film time, to classify_chapter_shots. Verdicts are compared as exact message and
 * role, so a changed wording fails here too. The last test needs no database and covers only the
 * JSON form of the role counts.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/exports/draft_support.h"
#include "services/exports/shot_origin.h"
#include "services/shots/shot_rows.h"

namespace scrivane::test {
namespace {

using exports::OriginRole;
using exports::Verdict;
constexpr OriginRole AI = OriginRole::Ai, USER = OriginRole::User, NONE = OriginRole::None, UNKNOWN = OriginRole::Unknown;

// Both providers are inserted anew for each test, so the cases refer to p_ and q_ instead of fixed
// ids.
class ShotOrigins : public DraftTest {
 protected:
  // The base SetUp has to run first, because the inserts below need its database.
  void SetUp() override {
    DraftTest::SetUp();
    // The blank model must vanish from the label, giving 供应商「P」 with no model part.
    p_ = exec("INSERT INTO api_provider (name, model) VALUES ('P', ' ')");
    // The padded name must come out trimmed, as 供应商「Q」，模型 q-1.
    q_ = exec("INSERT INTO api_provider (name, model) VALUES (' Q ', 'q-1')");
  }
  // Sets image_path only and adds no candidate row, so a case that needs a known picture source
  // must also call candidate().
  std::int64_t shot(const std::string& source, const std::string& narration, std::optional<std::string> image) {
    const auto id = add_shot(ShotSpec().narrates(narration).from(source));
    if (image) exec("UPDATE storyboard_shot SET image_path = ?2 WHERE id = ?1", id, *image);
    return id;
  }
  void candidate(std::int64_t shot, const std::string& path, const std::string& source,
                 std::optional<std::int64_t> provider = std::nullopt) {
    exec("INSERT INTO shot_image (shot_id, path, source, provider_id) VALUES (?1, ?2, ?3, ?4)", shot, path, source,
         provider);
  }
  // Deletion is soft: the row stays and a non-null deleted_at marks it, which lets a verdict still
  // name a deleted item.
  void material(const std::string& path, const std::string& title, bool deleted) {
    exec("INSERT INTO material_library (file_path, title, deleted_at) VALUES (?1, ?2, ?3)", path, title,
         deleted ? std::optional<std::string>("2026-01-01 00:00:00") : std::nullopt);
  }
  std::int64_t p_ = 0, q_ = 0;
};

// Each table row becomes one shot of the same chapter, so a single classify call covers all rules
// and the chapter summary can be checked as well.
TEST_F(ShotOrigins, OneRowPerRule) {
  struct Case {
    const char* name;
    // May be null when the shot row alone makes the case; the loop tests it before calling.
    std::function<void(std::int64_t)> extra;  // given the shot id
    std::string source, narration;
    std::optional<std::string> image;
    Verdict text, visual, voice;
    bool in_film;
  };
  const Verdict ai_text{"分镜来源标记为 ai（AI 拆分镜写入）；之后是否经人工修改无法判定", AI};
  const Verdict no_voice{"没有配音", NONE};
  const std::vector<Case> cases = {
      {"AI video, short provider label",
       [&](auto s) { add_task(s, "video", "storyboard_videos/1.mp4", "done", p_); }, "ai", "旁白",
       "storyboard_images/1.png", ai_text, {"AI 生成的视频（供应商「P」）", AI}, no_voice, true},
      {"provider row gone; a blank newest result is passed over for the verdict, not for the film",
       [&](auto s) {
         // Id 999 matches no provider row, so the label falls back to the number. The blank path
         // of the next, newer task makes the verdict use this one, yet keeps the shot out of the
         // film. For the voice, the newer failed task is ignored and q_ wins over p_.
         add_task(s, "video", "storyboard_videos/2.mp4", "done", 999);
         add_task(s, "video", " ", "done");
         add_task(s, "tts", "storyboard_audios/2.mp3", "done", q_);
         add_task(s, "tts", "storyboard_audios/2b.mp3", "failed", p_);
       },
       "ai", "旁白", std::nullopt, ai_text, {"AI 生成的视频（供应商 #999，该供应商记录已删除，名称查不到）", AI},
       {"AI 配音（供应商「Q」，模型 q-1）", AI}, false},
      {"still clip of a user picture",
       [&](auto s) {
         // There is no provider, so the _still name decides that this is a still clip; its role is
         // then taken from the picture's source, here user.
         add_task(s, "video", "storyboard_videos/3_still.mp4");
         candidate(s, "storyboard_images/3.png", "user");
       },
       "user", "旁白", "storyboard_images/3.png", {"分镜来源标记为 user（手动加镜或规则式脚本骨架）", USER},
       {"静图成片（本机把分镜图做成视频，不算 AI）；所用分镜图：用户上传的分镜图", USER}, no_voice, true},
      {"still clip without a picture", [&](auto s) { add_task(s, "video", "storyboard_videos/4_still.mp4"); },
       "ai", "旁白", std::nullopt, ai_text,
       {"静图成片（本机把分镜图做成视频，不算 AI），但当前已没有分镜图，无法判定画面来源", UNKNOWN}, no_voice, true},
      {"the user's own video and dubbing",
       [&](auto s) {
         // Again without a provider: the _import ending of the file name marks the user's own
         // media.
         add_task(s, "video", "storyboard_videos/5_import.mp4");
         add_task(s, "tts", "storyboard_audios/5_import.mp3");
       },
       "import", "旁白", std::nullopt, {"分镜来源标记为 import（用户导入）", USER}, {"用户导入的视频", USER},
       {"用户导入的配音", USER}, true},
      {"a material-library clip", [&](auto s) { add_task(s, "video", "materials/m6.mp4"); }, "ai", "旁白",
       std::nullopt, ai_text, {"素材库素材「雨景」", USER}, no_voice, true},
      {"a file of the material folder without an item",
       [&](auto s) { add_task(s, "video", "dev-materials/m7.mp4"); }, "ai", "旁白", std::nullopt, ai_text,
       {"素材库目录里的文件（素材库里已找不到对应条目）", USER}, no_voice, true},
      {"a packaged clip and dubbing",
       [&](auto s) {
         // Under imported_media the way the file was made is not known, so the role is Unknown
         // rather than User.
         add_task(s, "video", "imported_media/7/00001_x.mp4");
         add_task(s, "tts", "imported_media/7/00002_a.mp3");
       },
       "ai", "旁白", std::nullopt, ai_text, {"工程包导入的视频，原来的生成方式没有随包保存，无法判定", UNKNOWN},
       {"工程包导入的配音，原来的生成方式没有随包保存，无法判定", UNKNOWN}, true},
      {"a clip and dubbing of no known kind",
       [&](auto s) {
         // Same folders as the AI results, but with no provider and no telling name: the folder
         // alone must not count as proof of AI.
         add_task(s, "video", "storyboard_videos/9.mp4");
         add_task(s, "tts", "storyboard_audios/9.mp3");
       },
       "ai", "旁白", std::nullopt, ai_text,
       {"视频没有供应商记录，也不是导入 / 静图成片 / 素材库文件，无法判定", UNKNOWN},
       {"配音没有供应商记录，也不是导入的配音，无法判定", UNKNOWN}, true},
      {"a deleted material picture as the current image", nullptr, "ai", "旁白", "dev-materials/mat_10.png", ai_text,
       {"没有视频；素材库图片「雨景」（该素材条目已删除），一键铺满设为当前图，成片时本机做成静图段（不算 AI）", USER},
       no_voice, true},
      {"a packaged material picture",
       [&](auto s) { candidate(s, "imported_media/7/00003_mat_11.png", "import"); }, "ai", "旁白",
       "imported_media/7/00003_mat_11.png", ai_text,
       {"没有视频；工程包导入的图片，原作品里是一键铺满设为当前图的素材库图片（素材条目不随包导入），成片时本机做成静图段（不算 AI）",
        USER},
       no_voice, true},
      {"the same name with an AI candidate is no material picture",
       [&](auto s) { candidate(s, "imported_media/7/00003_mat_12.png", "ai"); }, "ai", "旁白",
       "imported_media/7/00003_mat_12.png", ai_text,
       {"没有视频；分镜图来源标记为 ai 但没有供应商记录（工程包导入的图、旧图补记会这样），无法判定", UNKNOWN},
       no_voice, false},
      {"a legacy shot's picture without candidate", nullptr, "legacy", "旁白", "storyboard_images/13.png",
       {"升级前的镜头，来源标记为迁移补填（legacy），分不清是 AI 拆分镜还是手写", UNKNOWN},
       {"没有视频；升级前的镜头，分镜图的来源标记为迁移补填（没有供应商记录），分不清是 AI 生成还是用户的图", UNKNOWN},
       no_voice, false},
      {"an AI picture with provider and model",
       [&](auto s) { candidate(s, "storyboard_images/14.png", "ai", q_); }, "weird", "旁白",
       "storyboard_images/14.png", {"分镜来源标记「weird」不认识", UNKNOWN},
       {"没有视频；AI 生成的分镜图（供应商「Q」，模型 q-1）", AI}, no_voice, false},
      {"an unknown picture source and no text",
       [&](auto s) { candidate(s, "storyboard_images/15.png", "odd"); }, "ai", "  ", "storyboard_images/15.png",
       {"旁白与对白都为空", NONE}, {"没有视频；分镜图来源标记「odd」不认识", UNKNOWN}, no_voice, false},
      {"nothing at all", nullptr, "import", "旁白", std::nullopt, {"分镜来源标记为 import（用户导入）", USER},
       {"没有视频；没有分镜图", NONE}, no_voice, false},
  };
  material("materials/m6.mp4", "雨景", false);
  // Stored with a backslash while the shot's image path uses a forward slash, so the lookup has to
  // treat both separators alike.
  material("dev-materials\\mat_10.png", "雨景", true);
  // Insertion order matters: result row i is later compared with case i.
  for (const auto& c : cases) {
    const auto id = shot(c.source, c.narration, c.image);
    if (c.extra) c.extra(id);
  }
  // Loaded only after every extra has run, so the shots carry their final state.
  auto shots = shots::query_chapter_shots(state().db, chapter_);
  ASSERT_TRUE(shots);
  // The film time lies far in the future, so nothing counts as changed after the film and the
  // notes stay empty.
  auto result = exports::classify_chapter_shots(services(), *shots, "2099-01-01 00:00:00");
  ASSERT_TRUE(result) << result.error().display();
  // Stops the test on a size mismatch, since the loop below indexes rows by case number.
  ASSERT_EQ(result->rows.size(), cases.size());
  exports::AiSummary expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const auto& row = result->rows[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(row.index, i + 1);
    EXPECT_EQ(row.text, c.text);
    EXPECT_EQ(row.visual, c.visual);
    EXPECT_EQ(row.voice, c.voice);
    EXPECT_EQ(row.in_film, c.in_film);
    EXPECT_TRUE(row.notes.empty());
    // Only in-film shots enter the summary: the AI picture of case 14 has no video and adds
    // nothing.
    if (c.in_film) {
      ++expected.film_shots;
      exports::count_role(expected.text, c.text.role);
      exports::count_role(expected.visual, c.visual.role);
      exports::count_role(expected.voice, c.voice.role);
      // Adds at most one per shot, however many of its three verdicts are AI.
      expected.any_ai_shots += c.text.role == AI || c.visual.role == AI || c.voice.role == AI;
    }
  }
  EXPECT_EQ(result->summary, expected);
  // Two in-film shots use materials of one title: one use, the first one's.
  EXPECT_EQ(result->materials, (std::vector<exports::MaterialUse>{{"雨景", false}}));
}

// Covers the notes for media newer than the film, then the small text helpers.
TEST_F(ShotOrigins, NotesOnChangesAfterTheFilmAndExcerpts) {
  const auto s = shot("ai", "第一行\r\n第二行", "storyboard_images/n.png");
  candidate(s, "storyboard_images/n.png", "ai", p_);
  add_task(s, "video", "storyboard_videos/n.mp4", "done", p_);
  add_task(s, "tts", "storyboard_audios/n.mp3", "done", p_);
  // Puts the video a day after the shot's own update time, so the film time used below, noon on
  // January 1, falls between the two.
  exec("UPDATE media_task SET updated_at = '2026-01-02 00:00:00' WHERE kind = 'video'");
  exec("UPDATE storyboard_shot SET updated_at = '2026-01-01 00:00:00'");
  auto shots = shots::query_chapter_shots(state().db, chapter_);
  auto result = exports::classify_chapter_shots(services(), *shots, "2026-01-01 12:00:00");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->rows[0].notes,
            (std::vector<std::string>{"当前分镜图是成片生成之后换上的", "视频是成片生成之后才完成的", "配音是成片生成之后才完成的"}));
  // The carriage return and the line feed each become one space, hence two spaces here.
  EXPECT_EQ(result->rows[0].excerpt, "第一行  第二行");
  // The ellipsis comes on top of the limit: 24 characters are kept and then it is appended.
  EXPECT_EQ(exports::one_line_excerpt(std::string(30, 'x'), 24), std::string(24, 'x') + "…");
  // The limit counts characters, not bytes: these three take nine bytes in UTF-8 and still fit
  // uncut.
  EXPECT_EQ(exports::one_line_excerpt("一二三", 3), "一二三");
  EXPECT_EQ(exports::origin_role_label(AI), "AI 生成");
  EXPECT_EQ(exports::origin_role_label(UNKNOWN), "无法判定");
  // A chapter without shots gives the default, all-zero summary.
  EXPECT_EQ(exports::summarize_origin_rows({}), exports::AiSummary{});
}

TEST(RoleCountsJson, WrittenUnderItsMemberWithZeroCounts) {
  exports::RoleCounts counts;
  exports::count_role(counts, AI);
  exports::count_role(counts, AI);
  exports::count_role(counts, NONE);
  // ordered_json keeps insertion order, so the dump also fixes the order ai, user, none, unknown;
  // plain json would sort the keys.
  nlohmann::ordered_json out;
  out["film_shots"] = 3;
  exports::serialize_role_counts(out, "visual", counts);
  // Roles that were never counted are still written, as 0, so a reader finds all four keys.
  EXPECT_EQ(out.dump(), R"({"film_shots":3,"visual":{"ai":2,"user":0,"none":1,"unknown":0}})");
}

}  // namespace
}  // namespace scrivane::test
