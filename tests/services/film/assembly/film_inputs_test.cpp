// What goes into a film, as the shots are when it is made: its sound two
// channels at one rate whatever the music and dubbing carry, its subtitles
// from the same read of the shots as its pictures, the shots it leaves out
// named in a variant as in the chapter film, a file gone said to be gone, and
// a chapter of another work refused.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "services/film/assembly/film_build.h"
#include "services/film/film_media.h"
#include "services/film/variants/variant_render.h"
#include "services/shots/shot_rows.h"
#include "services/works/project.h"
#include "services/works/works_support.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace scrivane::test {
namespace {

namespace fs = std::filesystem;

// Writes one second of a 330 Hz tone. The aformat filter sets the channel layout, and the file's
// extension picks the encoder unless ext_args names one. ext_args goes in as the single word after
// -c:a, so it can hold an encoder's name but not several options. The ASSERT at the end leaves
// only this function: a calling test runs on after a failure here.
void make_sound(const fs::path& out, const std::string& layout, int rate, const std::string& ext_args = "") {
  fs::create_directories(out.parent_path());
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   fmt::format("sine=frequency=330:sample_rate={}:duration=1", rate), "-af",
                                   "aformat=channel_layouts=" + layout};
  if (!ext_args.empty()) args.insert(args.end(), {"-c:a", ext_args});
  args.push_back(out.string());
  auto r = media::run_ffmpeg("ffmpeg", args);
  ASSERT_TRUE(r) << r.error().text();
}

// A shot is built in steps: its row, then a file under data_dir(), then a media_task row pointing
// at that file. Tests get their special shots by leaving a step out or undoing one.
class FilmInputs : public ChapterTest {
 protected:
  std::int64_t add_shot(const std::string& dialogue = "") {
    return add_test_shot({.project_id = work_, .chapter_id = chapter_, .order_index = next_order_++,
                          .dialogue = dialogue, .status = "done"});
  }
  // The path is relative to data_dir(), and this short form is what the database rows hold; code
  // that touches the file puts data_dir() in front. Shot 7 of work 1, chapter 2 gives
  // storyboard_videos/1/2/shot_7.mp4.
  std::string rel(std::int64_t shot, const std::string& folder, const std::string& ext) {
    return fmt::format("{}/{}/{}/shot_{}.{}", folder, work_, chapter_, shot, ext);
  }
  // The row says 'done' without a look at the disk, so a task can name a file that is not there.
  void add_task(std::int64_t shot, const std::string& kind, const std::string& path) {
    exec("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, ?2, 'done', ?3)", shot, kind, path);
  }
  std::string add_clip(std::int64_t shot) {
    const std::string path = rel(shot, "storyboard_videos", "mp4");
    make_clip(data_dir() / path, "color=c=gray:s=96x160:r=30", 0.5);
    add_task(shot, "video", path);
    return path;
  }
  // Only the work is a parameter, the chapter being the fixture's own, so a test can pair the
  // chapter with a work it does not belong to. The doubled braces are fmt's way to write a literal
  // one.
  std::string film_args(std::int64_t project) {
    return fmt::format(R"({{"projectId":{},"chapterId":{},"transition":"none"}})", project, chapter_);
  }
  // The variant is created through its command but rendered by a direct call, which hands back the
  // finished task or its error for the test to read.
  Result<film::FilmTask> variant_film(const nlohmann::json& params) {
    const auto variant = ok("create_film_variant", nlohmann::json({{"input",
                                                                    {{"project_id", work_},
                                                                     {"chapter_id", chapter_},
                                                                     {"name", "变体"},
                                                                     {"seed", 0},
                                                                     {"params", params}}}})
                                                       .dump());
    return film::generate_variant_film(services(), variant["id"].get<std::int64_t>(), "20240101120000");
  }
};

TEST_F(FilmInputs, TheSoundIsTwoChannelsAt44100WhateverTheMusicAndDubbingCarry) {
  // Each voice differs from the film's sound in rate, channels or both: the first needs a second
  // channel and a higher rate, the second only a lower rate, the third six channels mixed down to
  // two as well.
  struct Voice {
    const char* layout;
    int rate;
  } voices[] = {{"mono", 22050}, {"stereo", 48000}, {"5.1", 48000}};
  for (const auto& v : voices) {
    const auto shot = add_shot();
    add_clip(shot);
    const std::string voice = rel(shot, "storyboard_audios", "wav");
    make_sound(data_dir() / voice, v.layout, v.rate);
    add_task(shot, "tts", voice);
  }
  make_sound(data_dir() / "project_bgm/1/song.mp3", "mono", 48000, "libmp3lame");
  exec("UPDATE project SET bgm_path = 'project_bgm/1/song.mp3', bgm_volume = 0.5 WHERE id = ?1", work_);

  // Three films cover the sources of music: the work's own song, none although the work has one,
  // and a file named by the variant.
  auto with_music = ok("generate_chapter_film", film_args(work_));
  ASSERT_EQ(with_music["status"], "done") << with_music.dump();
  auto without = variant_film({{"transition", {{"name", "none"}}}, {"bgm", {{"mode", "none"}}}});
  ASSERT_TRUE(without) << without.error().display();
  auto own_music = variant_film({{"transition", {{"name", "none"}}},
                                 {"bgm", {{"mode", "file"}, {"path", "project_bgm/1/song.mp3"}}}});
  ASSERT_TRUE(own_music) << own_music.error().display();
  for (const auto& film : {with_music["result_path"].get<std::string>(), *without->result_path,
                           *own_music->result_path}) {
    EXPECT_EQ(probe_value(data_dir() / film, "a:0", "channels"), "2") << film;
    EXPECT_EQ(probe_value(data_dir() / film, "a:0", "sample_rate"), "44100") << film;
  }
}

TEST_F(FilmInputs, AVariantNamesTheShotsLeftOutAsTheChapterFilmDoes) {
  add_clip(add_shot());
  add_shot();  // no clip
  // The counts follow from the two shots above, one of them without a clip. The whole sentence is
  // compared for both films, so a change of wording in one alone fails here.
  const std::string left_out =
      "本章 2 个分镜中有 1 个还没有视频，未纳入成片：可用「全章生成视频」（编排视图里为「全章视频」）补齐，"
      "或在编排视图里为该镜做静图成片（本机合成，无需 AI 供应商），再重新生成成片";
  EXPECT_EQ(ok("generate_chapter_film", film_args(work_))["notice"], left_out);
  auto variant = variant_film({{"transition", {{"name", "none"}}}});
  ASSERT_TRUE(variant) << variant.error().display();
  EXPECT_EQ(variant->notice, left_out);
}

// The assembly reads every shot again as it films it; the subtitles take
// that read, not the list the job began with.
TEST_F(FilmInputs, SubtitlesComeFromTheSameReadAsThePictures) {
  const auto shot = add_shot("旧台词");
  add_clip(shot);
  auto listed = shots::query_chapter_shots(db(), chapter_);
  ASSERT_TRUE(listed);
  // The change comes after the list was read, so `listed` still holds the old line while the
  // database holds the new one.
  exec("UPDATE storyboard_shot SET dialogue = '新台词' WHERE id = ?1", shot);

  TempDir work;
  // Filling the request by hand is what lets the outdated list in next to the current database.
  film::AssemblyRequest req;
  req.data_dir = data_dir();
  req.project_id = work_;
  req.output_rel = fmt::format("storyboard_films/{}/{}/film_1.mp4", work_, chapter_);
  req.transition = "none";
  req.ffmpeg = "ffmpeg";
  // The test owns the work directory, so subs.ass can still be read once the assembly has
  // returned.
  req.work_dir = work.path();
  req.shots = std::move(*listed);
  req.options.burn_subtitles = film::BurnChoice::On;
  auto film = film::assemble_film(db(), req);
  ASSERT_TRUE(film) << film.error().display();
  const std::string ass = read_bytes(work.path() / "subs.ass");
  EXPECT_NE(ass.find("新台词"), std::string::npos) << ass;
  EXPECT_EQ(ass.find("旧台词"), std::string::npos) << ass;
}

TEST_F(FilmInputs, AFileGoneSinceItsTaskIsSaidToBeGone) {
  const auto clip_shot = add_shot();
  // The task row outlives its file, so the shot still counts as having a video: the film fails
  // with an error instead of leaving the shot out with a notice.
  fs::remove(data_dir() / add_clip(clip_shot));
  EXPECT_EQ(err("generate_chapter_film", film_args(work_))["message"],
            fmt::format("镜头 1（分镜 id {0}）的视频「shot_{0}.mp4」无法合成：视频文件不存在，请重新生成或重新导入该镜视频",
                        clip_shot));
  // Without its video task the shot falls back to its picture. Were the row left, the missing
  // video would be reported again and the picture not reached.
  exec("DELETE FROM media_task");
  exec("UPDATE storyboard_shot SET image_path = 'materials/gone.png' WHERE id = ?1", clip_shot);
  EXPECT_EQ(err("generate_chapter_film", film_args(work_))["message"],
            fmt::format("镜头 1（分镜 id {}）的画面图片「gone.png」无法合成：图片文件不存在，请重新生成或重新导入该镜画面",
                        clip_shot));
}

// Both doors start the chapter film through one service, which holds the
// check; so do the other services that take a work and a chapter.
TEST_F(FilmInputs, AChapterOfAnotherWorkIsRefusedBeforeAnythingStarts) {
  // A shot with a clip makes the chapter fit to film, which leaves the wrong work as the reason
  // for the refusal.
  add_clip(add_shot());
  const auto other = add_project("别的作品");
  const std::string refusal = works::chapter_not_in_work(chapter_, other, work_).display();
  EXPECT_EQ(err("generate_chapter_film", film_args(other))["message"], refusal);
  // The count shows that the refusal came before a task row was written.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM film_task"), 0);
  EXPECT_EQ(err("get_film_cover_options", fmt::format(R"({{"projectId":{},"chapterId":{}}})", other, chapter_))["message"],
            refusal);
  // The same request with the right work succeeds, so it is the pairing that was refused.
  EXPECT_EQ(ok("get_film_cover_options", fmt::format(R"({{"projectId":{},"chapterId":{}}})", work_, chapter_))["shots"]
                .size(),
            1u);
}

}  // namespace
}  // namespace scrivane::test
