// A film holds every planned frame on each path a shot's picture takes to
// it: cropped or fitted onto its blurred copy, stills with their zoom and
// without, dubbing longer and shorter than the clip, clips as long as their
// shots and a frame either side, sources of several rates (one of them
// variable) and shapes, hard cuts, fades and fades longer than half a shot,
// subtitles and music, in chapter and variant films. Each piece is counted as
// its run wrote it, and every frame of the film starts at its number ÷ 30 s;
// the sources are solid colours, so that the middle pixel of a frame tells
// which shot it shows, or how much of each a fade mixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/film/assembly/film_build.h"
#include "services/film/assembly/film_clip.h"
#include "services/film/assembly/film_join.h"
#include "services/film/film_media.h"
#include "services/film/frames.h"
#include "services/film/variants/variant_render.h"
#include "services/media/ffmpeg.h"
#include "services/shot_media/film_source.h"
#include "services/works/works_support.h"
#include "shared/process.h"
#include "shared/runtime.h"
#include "shared/text.h"

namespace scrivane::test {
namespace {

namespace fs = std::filesystem;

struct Colour {
  const char* name;  // as lavfi knows it
  int r, g, b;
};
constexpr Colour kRed{"red", 255, 0, 0}, kLime{"lime", 0, 255, 0}, kBlue{"blue", 0, 0, 255},
    kYellow{"yellow", 255, 255, 0}, kMagenta{"magenta", 255, 0, 255}, kCyan{"cyan", 0, 255, 255};
constexpr Colour kColours[] = {kRed, kLime, kBlue, kYellow, kMagenta, kCyan};

enum class Picture { Clip, VariableRate, Still, Gif };

struct ShotCase {
  Colour colour;
  Picture picture;
  int width, height;
  int rate = 30;  // a clip's
  double clip_secs = 1;
  double voice_secs = 0.5;  // the dubbing, 0 for none; up to 0.85 s the shot is 1.6 s long
  const char* dialogue = "";
};

struct FilmCase {
  const char* name;
  std::vector<ShotCase> shots;
  const char* transition = "none";
  double transition_secs = 0.3;
  bool variant = false, crop_mode = false, subtitles = false, music = false;
  std::uint32_t frames = 0;  // the plan
};

using Rgb = std::array<double, 3>;

Rgb rgb(const Colour& c) { return {double(c.r), double(c.g), double(c.b)}; }

// The name of the colour nearest to the pixel, or "mix" when none is near.
std::string colour_name(const Rgb& px) {
  const Colour* best = nullptr;
  double best_gap = 1e9;
  for (const auto& c : kColours) {
    const double gap = std::hypot(px[0] - c.r, px[1] - c.g, px[2] - c.b);
    if (gap < best_gap) best_gap = gap, best = &c;
  }
  return best_gap < 60 ? best->name : "mix";
}

// How far the pixel lies from `a` towards `b`: 0 at a, 1 at b.
double share_of(const Rgb& px, const Rgb& a, const Rgb& b) {
  double along = 0, length = 0;
  for (int i = 0; i < 3; ++i) {
    along += (px[i] - a[i]) * (b[i] - a[i]);
    length += (b[i] - a[i]) * (b[i] - a[i]);
  }
  return along / length;
}

// The colour of the middle of every frame, in decoding order.
std::vector<Rgb> middle_colours(const fs::path& film) {
  auto run = run_process("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", film.string(), "-fps_mode",
                                    "passthrough", "-vf", "crop=16:16:(iw-16)/2:(ih-16)/2,scale=1:1", "-f",
                                    "rawvideo", "-pix_fmt", "rgb24", "-"});
  std::vector<Rgb> out;
  if (!run || !run->succeeded()) return out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(run->out.data());
  for (std::size_t at = 0; at + 3 <= run->out.size(); at += 3)
    out.push_back({double(bytes[at]), double(bytes[at + 1]), double(bytes[at + 2])});
  return out;
}

// The time each frame of the first video stream starts, in order.
std::vector<double> frame_starts(const fs::path& film) {
  auto run = run_process("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                                     "-of", "csv=p=0", film.string()});
  std::vector<double> out;
  if (!run || !run->succeeded()) return out;
  text::LineIter lines(run->out);
  while (auto line = lines.next())
    if (!text::is_blank(*line)) out.push_back(std::stod(std::string(*line)));
  std::sort(out.begin(), out.end());
  return out;
}

// Twelve clips of `w`×`h`, at 24, 25, 30 and 60 frames a second, each a
// frame shorter than its shot, as long, and a frame longer. The shots are
// 50, 48 and 49 frames long, so that most pieces end between milliseconds.
std::vector<ShotCase> around_their_shots(int w, int h) {
  struct Rate {
    int rate;
    double voice;  // the shot's length in frames (rate ÷ 30 of a clip's frames) with it
    int clip_frames;
  } rates[] = {{24, 0.915, 40}, {25, 0.5, 40}, {30, 0.885, 49}, {60, 0.885, 98}};
  std::vector<ShotCase> shots;
  for (const auto& r : rates)
    for (int more : {-1, 0, 1}) {
      const Colour& colour = kColours[shots.size() % std::size(kColours)];
      // Half a frame short of the next, so that the clip has just its frames.
      const double secs = (r.clip_frames + more - 0.5) / r.rate;
      shots.push_back({colour, Picture::Clip, w, h, r.rate, secs, r.voice});
    }
  return shots;
}

double stream_secs(const fs::path& file, const std::string& stream) {
  const std::string v = probe_value(file, stream, "duration");
  return v.empty() ? -1.0 : std::stod(v);
}

class FilmFrames : public WorksTest {
 protected:
  void SetUp() override {
    WorksTest::SetUp();
    work_ = add_project("断剑");
    make_tone(data_dir() / "project_bgm/1/song.wav", 1.5, 330);
  }

  // The case's chapter with its shots, their pictures and dubbing.
  std::int64_t add_case_chapter(const FilmCase& c) {
    const std::int64_t chapter = add_chapter(work_, c.name);
    for (std::size_t i = 0; i < c.shots.size(); ++i) {
      const ShotCase& s = c.shots[i];
      const std::int64_t shot = add_test_shot({.project_id = work_, .chapter_id = chapter, .order_index = std::int64_t(i),
                                               .shot_type = "特写", .dialogue = std::string(s.dialogue), .status = "done"});
      const char* ext = s.picture == Picture::Still ? "png" : s.picture == Picture::Gif ? "gif" : "mp4";
      const std::string rel = fmt::format("storyboard_videos/{}/{}/shot_{}.{}", work_, chapter, shot, ext);
      const fs::path file = data_dir() / rel;
      const std::string colour = fmt::format("color=c={}:s={}x{}:r={}", s.colour.name, s.width, s.height, s.rate);
      switch (s.picture) {
        case Picture::Clip: make_clip(file, colour, s.clip_secs); break;
        case Picture::VariableRate:
          // Runs of two frames a sixtieth apart, then a gap of four.
          make_clip(file, colour, s.clip_secs, {"-vf", "select=lt(mod(n\\,6)\\,2)", "-fps_mode", "vfr"});
          break;
        case Picture::Still: make_png(file, s.colour.name, s.width, s.height); break;
        case Picture::Gif: {
          auto r = media::run_ffmpeg("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                colour, "-frames:v", "1", file.string()});
          EXPECT_TRUE(r) << r.error().text();
          break;
        }
      }
      exec("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'video', 'done', ?2)", shot, rel);
      if (s.voice_secs == 0) continue;
      const std::string voice = fmt::format("storyboard_audios/{}/{}/shot_{}.wav", work_, chapter, shot);
      make_tone(data_dir() / voice, s.voice_secs);
      exec("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'tts', 'done', ?2)", shot, voice);
    }
    return chapter;
  }

  // The program's ffmpeg as a stand-in that keeps a copy of every piece.
  fs::path keep_pieces(const FilmCase& c) {
    const fs::path kept = home_->dir().path() / "pieces" / c.name;
    fs::create_directories(kept);
    const fs::path bin = media::ffmpeg_bin_path(data_dir());
    fs::create_directories(bin.parent_path());
    std::ofstream(bin) << "#!/bin/sh\nffmpeg \"$@\" || exit\n"
                       << "for a; do case \"$a\" in */seg_*.mp4) cp \"$a\" '" << kept.string() << "/';; esac; done\n";
    fs::permissions(bin, fs::perms::owner_all);
    return kept;
  }

  Result<film::FilmTask> build(const FilmCase& c, std::int64_t chapter, Runtime& runtime) {
    exec("DELETE FROM app_config WHERE key IN ('film_fit_mode', 'film_subtitle_burn_novel')");
    if (c.crop_mode) exec("INSERT INTO app_config (key, value) VALUES ('film_fit_mode', 'crop')");
    if (c.subtitles && !c.variant) exec("INSERT INTO app_config (key, value) VALUES ('film_subtitle_burn_novel', 'on')");
    exec("UPDATE project SET bgm_path = ?2, bgm_volume = 0.5 WHERE id = ?1", work_,
         std::string(c.music ? "project_bgm/1/song.wav" : ""));
    if (!c.variant) {
      film::ChapterFilmRequest req;
      req.project_id = work_;
      req.chapter_id = chapter;
      req.transition = c.transition;
      req.transition_secs = c.transition_secs;
      req.stamp = "20240101120000";
      req.spawn = [&runtime](std::function<void()> work) { runtime.spawn_blocking(std::move(work)); };
      return film::run_chapter_film(services(), req);
    }
    nlohmann::json transition = {{"name", c.transition}};
    if (std::string_view(c.transition) != "none") transition["secs"] = c.transition_secs;
    const nlohmann::json params = {{"transition", transition}, {"subtitle", {{"burn", c.subtitles}}}};
    const auto variant = ok("create_film_variant", nlohmann::json({{"input",
                                                                    {{"project_id", work_},
                                                                     {"chapter_id", chapter},
                                                                     {"name", c.name},
                                                                     {"seed", 0},
                                                                     {"params", params}}}})
                                                       .dump());
    return film::generate_variant_film(services(), variant["id"].get<std::int64_t>(), "20240101120000");
  }

  std::int64_t work_ = 0;
};

TEST_F(FilmFrames, EveryPieceAndFilmHoldsItsPlannedFrames) {
  const FilmCase cases[] = {
      {.name = "hard cuts, every shape and rate",
       .shots = {{kRed, Picture::Clip, 180, 320},  // 9:16: scaled only
                 {kLime, Picture::Clip, 320, 180, 60},  // the others fitted onto their blurred copies
                 {kBlue, Picture::Clip, 240, 240, 25},
                 {kYellow, Picture::Clip, 320, 240, 24},
                 {kMagenta, Picture::VariableRate, 320, 180, 60},
                 {kCyan, Picture::Clip, 240, 320, 50, 0.5, 1.2}},  // dubbing longer than the clip: 59 frames
       .frames = 5 * 48 + 59},
      {.name = "fades, fitted and scaled",
       .shots = {{kRed, Picture::Clip, 180, 320, 30, 2.0},  // clips longer than their dubbing
                 {kLime, Picture::Clip, 320, 180, 60, 2.0},
                 {kYellow, Picture::Clip, 180, 320, 24},
                 {kBlue, Picture::Clip, 320, 240, 25},
                 {kMagenta, Picture::Clip, 240, 240, 50}},
       .transition = "fade",
       .frames = 5 * 48 - 4 * 9},
      {.name = "fades after portraits fitted onto their blurred copies",
       .shots = {{kYellow, Picture::Clip, 91, 161}, {kLime, Picture::Clip, 91, 161}, {kBlue, Picture::Clip, 180, 320}},
       .transition = "fade",
       .frames = 3 * 48 - 2 * 9},
      // 43 frames of 48: the last run blends from the tail of the one before.
      {.name = "fades longer than half a shot",
       .shots = {{kLime, Picture::Clip, 320, 180, 60},
                 {kMagenta, Picture::VariableRate, 320, 180, 60},
                 {kYellow, Picture::Clip, 320, 240, 24}},
       .transition = "fade",
       .transition_secs = 2.0,
       .frames = 3 * 48 - 2 * 43},
      {.name = "stills, subtitles and music",
       .shots = {{kRed, Picture::Still, 180, 320, 30, 1, 0.5, "雨夜里他拔出了断剑"},  // zoomed, 9:16
                 {kBlue, Picture::Still, 240, 240},
                 {kLime, Picture::Still, 1022, 1536, 30, 1, 0.5, "城门外的灯一盏盏熄灭"},  // zoomed, then fitted
                 {kYellow, Picture::Gif, 160, 90, 30, 1, 0.5, "走吧"}},  // not zoomed: the picture fitted
       .transition = "fade",
       .subtitles = true,
       .music = true,
       .frames = 4 * 48 - 3 * 9},
      {.name = "crop mode",
       .shots = {{kLime, Picture::Clip, 320, 180, 60}, {kYellow, Picture::Clip, 320, 240, 25}},
       .crop_mode = true,
       .frames = 2 * 48},
      {.name = "variant: cuts, subtitles, music",
       .shots = {{kRed, Picture::Clip, 180, 320, 30, 1, 0.5, "雨夜里他拔出了断剑"},
                 {kLime, Picture::Clip, 320, 180, 60, 1, 0.5, "城门外的灯一盏盏熄灭"},
                 {kMagenta, Picture::Still, 1022, 1536},
                 {kCyan, Picture::Clip, 240, 240, 25, 1, 0}},  // silent: 2.5 s
       .variant = true,
       .subtitles = true,
       .music = true,
       .frames = 3 * 48 + 75},
      {.name = "clips as long as their shots, scaled",
       .shots = around_their_shots(90, 160),
       .frames = 3 * 50 + 3 * 48 + 6 * 49},
      {.name = "clips as long as their shots, fitted",
       .shots = around_their_shots(160, 90),
       .frames = 3 * 50 + 3 * 48 + 6 * 49},
      {.name = "variant: fades",
       .shots = {{kRed, Picture::Clip, 180, 320, 24},
                 {kLime, Picture::Clip, 320, 180, 60},
                 {kBlue, Picture::Clip, 320, 240, 50}},
       .transition = "fade",
       .variant = true,
       .frames = 3 * 48 - 2 * 9},
  };
  Runtime runtime(1, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t chapter = add_case_chapter(c);
    const fs::path kept = keep_pieces(c);
    auto task = build(c, chapter, runtime);
    ASSERT_TRUE(task) << task.error().display();
    EXPECT_FALSE(task->notice) << *task->notice;
    const fs::path film = data_dir() / task->result_path.value_or("");

    // The plan: each shot's frames, where each piece starts, and which
    // frames a transition blends.
    std::vector<std::uint32_t> shot_frames;
    for (const auto& s : c.shots)
      shot_frames.push_back(film::secs_to_frames(s.voice_secs > 0 ? film::dubbed_clip_secs(s.voice_secs)
                                                            : shot_media::default_shot_duration_secs("特写")));
    std::vector<std::uint32_t> starts;
    std::uint32_t total = 0, overlap = 0;
    if (std::string_view(c.transition) == "none") {
      for (auto f : shot_frames) starts.push_back(std::exchange(total, total + f));
    } else {
      const auto plan = film::plan_transitions(shot_frames, c.transition_secs);
      starts = plan.starts;
      total = plan.total;
      overlap = plan.overlap;
    }
    ASSERT_EQ(total, c.frames);

    const std::size_t n = c.shots.size();
    for (std::size_t k = 0; k < n; ++k) {
      const fs::path piece = kept / fmt::format("seg_{:04}.mp4", k);
      const std::uint32_t frames = (k + 1 < n ? starts[k + 1] : total) - starts[k];
      EXPECT_EQ(video_frames(piece), frames) << "piece " << k;
      EXPECT_NEAR(stream_secs(piece, "a:0"), frames / 30.0, 0.001) << "piece " << k;
    }
    EXPECT_EQ(video_frames(film), c.frames);
    EXPECT_NEAR(stream_secs(film, "v:0"), c.frames / 30.0, 0.001);
    EXPECT_NEAR(stream_secs(film, "a:0"), stream_secs(film, "v:0"), 1 / 30.0);

    // However many pieces the film is joined from, no frame drifts from the
    // sound.
    const auto times = frame_starts(film);
    EXPECT_EQ(times.size(), c.frames);
    std::string late;
    for (std::size_t f = 0; f < times.size(); ++f)
      if (std::abs(times[f] - double(f) / 30) > 0.001) late += fmt::format(" {}:{:.4f}", f, times[f]);
    EXPECT_EQ(late, "");

    // Every frame outside a transition shows its own shot, so that each cut
    // falls where the plan has it: the last frame before it shows the shot
    // before, the first after it (and after its transition) the shot after.
    // A frame inside one transition carries its planned share of the shot
    // after, from none at the transition's first frame up.
    const auto seen = middle_colours(film);
    EXPECT_EQ(seen.size(), c.frames);
    if (seen.size() != c.frames) continue;
    std::string wrong, mixed;
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint32_t from = starts[k] + (k > 0 ? overlap : 0), to = k + 1 < n ? starts[k + 1] : total;
      const std::string want = c.shots[k].colour.name;
      for (std::uint32_t f = from; f < to; ++f)
        if (colour_name(seen[f]) != want) wrong += fmt::format(" {}:{}≠{}", f, colour_name(seen[f]), want);
      // Frames where the next transition begins inside this one mix three
      // shots.
      if (k == 0 || (k + 1 < n && starts[k + 1] < starts[k] + overlap) || (k > 1 && starts[k] < starts[k - 1] + overlap))
        continue;
      for (std::uint32_t i = 0; i < overlap; ++i) {
        const double share = share_of(seen[starts[k] + i], rgb(c.shots[k - 1].colour), rgb(c.shots[k].colour));
        if (std::abs(share - double(i) / overlap) > 0.04)
          mixed += fmt::format(" {}:{:.2f}≠{}/{}", starts[k] + i, share, i, overlap);
      }
    }
    EXPECT_EQ(wrong, "");
    EXPECT_EQ(mixed, "");
  }
}

}  // namespace
}  // namespace scrivane::test
