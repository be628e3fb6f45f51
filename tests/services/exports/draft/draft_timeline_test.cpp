/*
 * Turns a chapter's shots into draft segments and materials and checks what lands where, with
 * times in microseconds. A test adds rows and media files through the base fixture; run() then
 * reads the shots back from the database, assembles them and refills warnings_, and segs() joins
 * segments to their materials so that a track reads as type, start and duration. Because run()
 * takes the whole chapter, loops that add a shot per case first delete the tasks and shots of the
 * round before. The last test checks the extension and default length rules without a database.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/exports/draft/draft_timeline.h"
#include "services/exports/draft_support.h"
#include "services/shot_media/film_source.h"
#include "services/shots/shot_rows.h"
#include "shared/media_path.h"
#include "support/media_fixtures.h"

namespace scrivane::test {
namespace {

namespace fs = std::filesystem;
using exports::DraftJson;

// A segment as the tests read it: what it shows and where.
struct Seg {
  std::string type;  // the material's type: video, photo, extract_music, subtitle
  std::int64_t start, duration;
  bool operator==(const Seg&) const = default;
};
// Lets a failed comparison print a segment as, for example, "photo 4000000+2000000" instead of raw
// bytes. It has to stay in the namespace of Seg to be found by GoogleTest.
std::ostream& operator<<(std::ostream& os, const Seg& s) {
  return os << s.type << " " << s.start << "+" << s.duration;
}

class DraftTimeline : public DraftTest {
 protected:
  exports::DraftTimeline run() {
    auto shots = shots::query_chapter_shots(state().db, chapter_);
    EXPECT_TRUE(shots);
    auto random = exports::seeded_draft_random(7);
    // The assembly gets warnings_ by reference, so it is emptied first; otherwise a test that
    // calls run() in a loop would see the warnings of earlier rounds.
    warnings_.clear();
    return exports::assemble_draft_timeline(state().db, data_dir(), draft_dir(), *random, *shots, warnings_);
  }
  fs::path draft_dir() { return drafts_ / "d"; }

  // A segment names its material only by id, so the type has to be looked up. The list passed must
  // be the one that holds the track's materials (videos, audios or texts); when no id matches, the
  // type stays empty and the comparison fails.
  static std::vector<Seg> segs(const std::vector<DraftJson>& segments, const std::vector<DraftJson>& materials) {
    std::vector<Seg> out;
    for (const auto& s : segments) {
      std::string type;
      for (const auto& m : materials)
        if (m["id"] == s["material_id"]) type = m["type"];
      out.push_back({type, s["target_timerange"]["start"], s["target_timerange"]["duration"]});
    }
    return out;
  }

  std::vector<std::string> warnings_;
};

constexpr std::int64_t S = 1'000'000;

TEST_F(DraftTimeline, DubbingAgainstClip) {
  struct Case {
    const char* name;
    double dubbing_secs;
    bool ffmpeg;
    std::vector<Seg> picture, dubbing, subtitle;
    std::int64_t total;
    const char* warning;  // a part of the only warning, or "" for none
  };
  // With a 4 s clip, dubbing of 6 s leaves 6 − 4 = 2 s to fill, by a photo from 4 s on or, when
  // none can be made, by a gap; the shot lasts 6 s either way. An excess of only 0.03 s is trimmed
  // instead of frozen. Shorter dubbing ends early at 3 s, but the subtitle covers the whole shot,
  // not just the speech.
  const std::vector<Case> cases = {
      {"freeze from the clip's last frame", 6, true, {{"video", 0, 4 * S}, {"photo", 4 * S, 2 * S}},
       {{"extract_music", 0, 6 * S}}, {{"subtitle", 0, 6 * S}}, 6 * S, ""},
      {"dubbing a few ms longer is cut to the clip", 4.03, true, {{"video", 0, 4 * S}},
       {{"extract_music", 0, 4 * S}}, {{"subtitle", 0, 4 * S}}, 4 * S, ""},
      {"shorter dubbing keeps the clip's length", 3, true, {{"video", 0, 4 * S}},
       {{"extract_music", 0, 3 * S}}, {{"subtitle", 0, 4 * S}}, 4 * S, ""},
      {"no ffmpeg and no picture leaves a gap", 6, false, {{"video", 0, 4 * S}},
       {{"extract_music", 0, 6 * S}}, {{"subtitle", 0, 6 * S}}, 6 * S, "配音比视频长 2.00 秒"},
  };
  const std::string clip = media("storyboard_videos/1/clip.mp4", clip_of(4));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM media_task");
    exec("DELETE FROM storyboard_shot");
    // Takes away a freeze picture written by an earlier case, so that the check below can only
    // pass on one made in this round.
    fs::remove_all(draft_dir());
    // The shot has no picture of its own, so a freeze can come only from the clip. The blanks
    // around the line must be gone in the subtitle text.
    const auto shot = add_shot(ShotSpec().says("  雨还在下  "));
    add_task(shot, "video", clip);
    add_task(shot, "tts", media(fmt::format("storyboard_audios/{}.wav", c.dubbing_secs), wav_of(c.dubbing_secs)));
    // Held in an optional so that the override is made only in the case without ffmpeg and lasts
    // until the end of that round, past the call to run().
    std::optional<ScopedEnv> no_path;
    if (!c.ffmpeg) no_path.emplace("PATH", "");
    const auto t = run();
    EXPECT_EQ(segs(t.lists.picture_segments, t.lists.videos), c.picture);
    EXPECT_EQ(segs(t.lists.dubbing_segments, t.lists.audios), c.dubbing);
    EXPECT_EQ(segs(t.lists.subtitle_segments, t.lists.texts), c.subtitle);
    EXPECT_EQ(t.total, c.total);
    // One speed material per picture and audio segment.
    EXPECT_EQ(t.lists.speeds.size(), t.lists.picture_segments.size() + t.lists.dubbing_segments.size());
    if (*c.warning) {
      ASSERT_EQ(warnings_.size(), 1u);
      EXPECT_NE(warnings_[0].find(c.warning), std::string::npos) << warnings_[0];
      EXPECT_TRUE(warnings_[0].starts_with(fmt::format("第 1 镜（镜头 id {}）：", shot))) << warnings_[0];
    } else {
      EXPECT_TRUE(warnings_.empty()) << warnings_[0];
    }
    const fs::path freeze = draft_dir() / "materials" / fmt::format("freeze_{}.png", shot);
    // Two picture segments mean clip plus freeze, and then exactly one freeze picture is reported,
    // named after the shot's id. With a single segment the list must be empty.
    EXPECT_EQ(t.freeze_pictures, c.picture.size() == 2 ? std::vector<fs::path>{freeze} : std::vector<fs::path>{});
    if (c.picture.size() == 2) {
      EXPECT_TRUE(looks_like_image_file(freeze));
      EXPECT_EQ(t.lists.videos[1]["path"], freeze.string());
    }
    // The clip's size comes from its boxes.
    EXPECT_EQ(t.lists.videos[0]["width"], 96);
    EXPECT_EQ(t.lists.videos[0]["height"], 160);
    EXPECT_EQ(t.lists.texts[0]["content"].get<std::string>().find("\"text\":\"雨还在下\"") != std::string::npos, true);
  }
}

// A clip stored sideways (a phone's) is laid out by the size it shows: its
// matrix's quarter turns swap the stored width and height; the editor turns
// the frames by that matrix itself.
TEST_F(DraftTimeline, ATurnedClipsMaterialHasTheSizeItShows) {
  // Only odd quarter turns swap the sides: 96 × 160 becomes 160 × 96 at 90 and 270 degrees, and
  // −90 is the same turn as 270.
  struct Case {
    int degrees;
    int width, height;
  } cases[] = {{0, 96, 160}, {90, 160, 96}, {180, 96, 160}, {270, 160, 96}, {-90, 160, 96}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    exec("DELETE FROM media_task");
    exec("DELETE FROM storyboard_shot");
    const auto shot = add_shot(ShotSpec());
    add_task(shot, "video", media(fmt::format("storyboard_videos/1/turned_{}.mp4", c.degrees), turned_mp4(clip_of(4), c.degrees)));
    const auto t = run();
    ASSERT_EQ(t.lists.videos.size(), 1u);
    EXPECT_EQ(t.lists.videos[0]["width"], c.width);
    EXPECT_EQ(t.lists.videos[0]["height"], c.height);
    // Turning changes the size only; the length is still read from the clip.
    EXPECT_EQ(t.lists.videos[0]["duration"], 4 * S);
  }
}

TEST_F(DraftTimeline, StillsAndWhatAVideoTaskHolds) {
  // The two generated files hold several frames each, in contrast to the single PNG from
  // test_png(). What counts as a clip is decided by the content for PNG, as the extension is the
  // same.
  const std::string apng = make_with_ffmpeg("a.png", "-f lavfi -i color=c=red:s=16x16 -frames:v 3 -plays 0 -f apng");
  const std::string gif = make_with_ffmpeg("a.gif", "-f lavfi -i color=c=red:s=16x16 -frames:v 2");
  struct Case {
    const char* name;
    std::string shot_type;
    std::optional<std::pair<std::string, std::string>> video_result;  // path, bytes
    std::vector<Seg> picture;
  };
  // The shot type sets the length where the media gives none: 3.5 s for 远景 and 全景, 2.5 s for 特写.
  // The animated PNG and the GIF are clips but get these lengths as well.
  const std::vector<Case> cases = {
      {"a long shot's still", "远景", std::nullopt, {{"photo", 0, 3'500'000}}},
      {"a close-up's still", "特写", std::nullopt, {{"photo", 0, 2'500'000}}},
      {"a valid PNG named .PNG is a still", "特写", std::pair{"storyboard_videos/r.PNG", test_png()},
       {{"photo", 0, 2'500'000}}},
      {"an animated PNG is a clip", "特写", std::pair{"storyboard_videos/r.png", apng}, {{"video", 0, 2'500'000}}},
      {"a GIF is a clip", "全景", std::pair{"storyboard_videos/r.gif", gif}, {{"video", 0, 3'500'000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM media_task");
    exec("DELETE FROM storyboard_shot");
    // The shot also has a picture, so each case with a video result shows that the result wins
    // over it.
    const auto shot = add_shot(ShotSpec().picture("storyboard_images/s.png").type(c.shot_type));
    if (c.video_result) add_task(shot, "video", media(c.video_result->first, c.video_result->second));
    const auto t = run();
    EXPECT_EQ(segs(t.lists.picture_segments, t.lists.videos), c.picture);
    EXPECT_TRUE(t.lists.subtitle_segments.empty());
    EXPECT_TRUE(warnings_.empty());
    // A still that came from the video task must point to the task's file and not to the shot's
    // own picture.
    if (c.video_result && c.picture[0].type == "photo") {
      EXPECT_EQ(t.lists.videos[0]["path"], (data_dir() / c.video_result->first).string());
    }
  }
}

// Three shots of 2.5 s each lack something different. The first has no picture and leaves a gap,
// the second has dubbing that is refused, and the third has dubbing whose length cannot be read.
// None of this stops the assembly or moves the shots that follow.
TEST_F(DraftTimeline, MissingAndRefusedMedia) {
  const auto a = add_shot(ShotSpec().type("中景").narrates("旁白"));  // nothing at all
  // Blank dialogue counts as none, so this shot's subtitle is taken from the narration.
  const auto b = add_shot(ShotSpec().picture("storyboard_images/b.png").says("   ").narrates("旁白"));
  add_task(b, "tts", "../outside.wav");
  add_task(b, "tts", media("storyboard_audios/old.wav", wav_of(3)));  // newest done task decides
  // Raising the id makes the path outside the media folder the newest task. The older, usable 3 s
  // file must not step in for it: the shot keeps its 2.5 s and has no dubbing segment.
  exec("UPDATE media_task SET id = id + 100 WHERE result_path = '../outside.wav'");
  const auto c = add_shot(ShotSpec().picture("storyboard_images/c.png"));
  add_task(c, "tts", media("storyboard_audios/broken.mp3", "not sound"));
  const auto t = run();
  // The gap takes up time: the first picture starts at 2.5 s, where the second shot begins, and
  // not at 0.
  EXPECT_EQ(segs(t.lists.picture_segments, t.lists.videos),
            (std::vector<Seg>{{"photo", 2'500'000, 2'500'000}, {"photo", 5'000'000, 2'500'000}}));
  // The unreadable MP3 is still placed, with the shot's default 2.5 s as its length and without a
  // warning.
  EXPECT_EQ(segs(t.lists.dubbing_segments, t.lists.audios), (std::vector<Seg>{{"extract_music", 5'000'000, 2'500'000}}));
  EXPECT_EQ(segs(t.lists.subtitle_segments, t.lists.texts),
            (std::vector<Seg>{{"subtitle", 0, 2'500'000}, {"subtitle", 2'500'000, 2'500'000}}));
  EXPECT_EQ(warnings_, (std::vector<std::string>{
                           fmt::format("第 1 镜（镜头 id {}）：没有可用的画面素材，画面轨此处留有空洞，请在剪映里手动补画面", a),
                           fmt::format("第 2 镜（镜头 id {}）：配音的路径不在媒体产物目录内，已按缺失处理（未写入草稿）", b),
                       }));
}

// A clip that passed the import's header check but whose boxes are broken
// goes into the draft with a warning and the shot's guessed length.
TEST_F(DraftTimeline, UnreadableClipsAreWarnedAbout) {
  for (const auto& bad : malformed_clips()) {
    SCOPED_TRACE(bad.name);
    exec("DELETE FROM media_task");
    exec("DELETE FROM storyboard_shot");
    const auto shot = add_shot(ShotSpec().type("中景"));
    add_task(shot, "video", media("storyboard_videos/broken.mp4", bad.bytes));
    const auto t = run();
    // The segment keeps the type "video" although nothing can be read from the file; 2.5 s is the
    // default length for this shot type, and the warning names the same figure.
    EXPECT_EQ(segs(t.lists.picture_segments, t.lists.videos), (std::vector<Seg>{{"video", 0, 2'500'000}}));
    EXPECT_EQ(warnings_,
              (std::vector<std::string>{fmt::format(
                  "第 1 镜（镜头 id {}）：视频「broken.mp4」视频文件无法读取（已损坏、不完整或格式不受支持），"
                  "草稿里按 2.50 秒计，剪映里该镜可能无法播放，请重新生成或重新导入该镜视频",
                  shot)}));
  }
}

// Music is neither looped nor allowed past the end: 2 s stays 2 s on a 7.5 s timeline, and 10 s is
// cut to 7.5 s. The volume is held between 0 and 1, so 1.5 is written as 1.0 and −0.2 as 0.0.
TEST_F(DraftTimeline, BackgroundMusic) {
  struct Case {
    double music_secs, volume;
    std::int64_t duration;
    double written_volume;
  };
  // The timeline is 3 shots × 2.5 s = 7.5 s.
  const std::vector<Case> cases = {{2, 1.5, 2 * S, 1.0}, {10, -0.2, 7'500'000, 0.0}, {10, 0.5, 7'500'000, 0.5}};
  for (int i = 0; i < 3; ++i) add_shot(ShotSpec().picture(fmt::format("storyboard_images/{}.png", i)));
  for (const auto& c : cases) {
    exec("UPDATE project SET bgm_path = ?2, bgm_volume = ?3 WHERE id = ?1", project_,
         media(fmt::format("project_bgm/{}.wav", c.music_secs), wav_of(c.music_secs)), c.volume);
    const auto t = run();
    ASSERT_EQ(t.lists.music_segments.size(), 1u);
    const auto& seg = t.lists.music_segments[0];
    EXPECT_EQ(segs(t.lists.music_segments, t.lists.audios), (std::vector<Seg>{{"extract_music", 0, c.duration}}));
    EXPECT_EQ(seg["volume"], c.written_volume);
    EXPECT_EQ(seg["last_nonzero_volume"], c.written_volume);
    // The material keeps the file's full length even when the segment is cut: for the 10 s file it
    // says 10,000,000 while the segment says 7,500,000.
    EXPECT_EQ(t.lists.audios.back()["duration"], static_cast<std::int64_t>(c.music_secs * S));
  }
  exec("UPDATE project SET bgm_path = NULL WHERE id = ?1", project_);
  EXPECT_TRUE(run().lists.music_segments.empty());
}

TEST(DraftTimelineRules, ImageExtensionsAndDefaultLengths) {
  // Blanks around the path and the case of the extension do not matter, and both kinds of slash
  // separate folders. Only a dot in the last part counts, so x.png/clip and dir.png\file have no
  // image extension, and neither has a bare "png".
  for (const char* yes : {"a.png", " x/y.JPG ", "a\\b.webp", "c.jpeg", "d.Gif", "e.bmp"})
    EXPECT_TRUE(shot_media::has_image_extension(yes)) << yes;
  for (const char* no : {"a.mp4", "png", "x.png/clip", "a.", "dir.png\\file"})
    EXPECT_FALSE(shot_media::has_image_extension(no)) << no;
  EXPECT_EQ(shot_media::default_shot_duration_secs("远景"), 3.5);
  // 大全景 gets the long default as well, so the rule is not limited to the exact name 远景.
  EXPECT_EQ(shot_media::default_shot_duration_secs("大全景"), 3.5);
  EXPECT_EQ(shot_media::default_shot_duration_secs("特写"), 2.5);
}

}  // namespace
}  // namespace scrivane::test
