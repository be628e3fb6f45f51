// Clips stored sideways or upside down with a display matrix that turns
// them, as phones write them, are filmed by the picture they show: a shown
// 9:16 picture fills the frame, any other shape sits whole on its blurred
// copy, in the chapter film, a variant and a cover alike. Each clip is a
// grid of six colours, so that where each colour lands in the frame tells
// whether the picture was turned, cropped or fitted.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/film/assembly/film_build.h"
#include "services/film/assembly/film_clip.h"
#include "services/film/covers/film_cover_jobs.h"
#include "services/film/film_media.h"
#include "services/film/variants/variant_render.h"
#include "services/works/works_support.h"
#include "shared/process.h"
#include "support/media_fixtures.h"

namespace scrivane::test {
namespace {

namespace fs = std::filesystem;

constexpr int kFrameW = 1080, kFrameH = 1920;

struct Rgb {
  int r, g, b;
};
constexpr std::array<std::pair<const char*, Rgb>, 6> kColours = {{{"red", {255, 0, 0}},
                                                                   {"lime", {0, 255, 0}},
                                                                   {"blue", {0, 0, 255}},
                                                                   {"yellow", {255, 255, 0}},
                                                                   {"magenta", {255, 0, 255}},
                                                                   {"cyan", {0, 255, 255}}}};

std::string colour_name(const Rgb& px) {
  const char* best = "mix";
  double best_gap = 60;
  for (const auto& [name, c] : kColours) {
    const double gap = std::hypot(px.r - c.r, px.g - c.g, px.b - c.b);
    if (gap < best_gap) best_gap = gap, best = name;
  }
  return best;
}

// A stored picture of w×h: three columns over two rows of the six colours.
std::string grid_source(int w, int h) {
  std::string graph;
  for (int i = 0; i < 6; ++i)
    graph += fmt::format("color=c={}:s={}x{}:r=30[c{}];", kColours[i].first, w / 3, h / 2, i);
  return graph + "[c0][c1][c2]hstack=3[top];[c3][c4][c5]hstack=3[bottom];[top][bottom]vstack";
}

struct Frame {
  int w = 0, h = 0;
  std::string rgb;
  Rgb at(int x, int y) const {
    const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (std::size_t(y) * w + x) * 3;
    return {p[0], p[1], p[2]};
  }
};

// Frames of `file` as ffmpeg shows them (turned by their matrix), each w×h.
std::vector<Frame> decode_frames(const fs::path& file, int w, int h, const std::string& select = "") {
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-i", file.string()};
  if (!select.empty()) args.insert(args.end(), {"-vf", select, "-fps_mode", "passthrough"});
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  auto run = run_process("ffmpeg", args);
  std::vector<Frame> out;
  if (!run || !run->succeeded()) return out;
  const std::size_t size = std::size_t(w) * h * 3;
  for (std::size_t at = 0; at + size <= run->out.size(); at += size) out.push_back({w, h, run->out.substr(at, size)});
  return out;
}

struct TurnedClip {
  int stored_w, stored_h, degrees;
  int shown_w() const { return degrees % 180 ? stored_h : stored_w; }
  int shown_h() const { return degrees % 180 ? stored_w : stored_h; }
  bool nine_sixteen() const { return shown_w() * 16 == shown_h() * 9; }
};

// Each rotation of both shapes: sideways-stored portraits show landscape
// and the other way round; 180 keeps the shape.
constexpr TurnedClip kClips[] = {{108, 192, 90}, {108, 192, 180}, {108, 192, 270},
                                 {192, 108, 90}, {192, 108, 180}, {192, 108, 270}};

// Where the fit rule puts a shown picture: the whole frame for 9:16, else
// scaled to fit inside and centred (with even sides).
struct Rect {
  int x, y, w, h;
};
Rect placed(const TurnedClip& c) {
  if (c.nine_sixteen()) return {0, 0, kFrameW, kFrameH};
  const int h = int(std::lround(double(kFrameW) * c.shown_h() / c.shown_w() / 2)) * 2;
  return {0, (kFrameH - h) / 2, kFrameW, h};
}

// The colours at a 6×6 grid of points of the shown picture (none on a
// border of the source's grid) against the same points of `frame` in `r`.
void expect_shows(const Frame& frame, const Rect& r, const Frame& shown, const std::string& what) {
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) {
      const double u = (i + 0.5) / 6, v = (j + 0.5) / 6;
      const std::string want = colour_name(shown.at(int(u * shown.w), int(v * shown.h)));
      ASSERT_NE(want, "mix") << what;
      EXPECT_EQ(colour_name(frame.at(r.x + int(u * r.w), r.y + int(v * r.h))), want)
          << what << " at " << u << "," << v;
    }
}

class TurnedClips : public ChapterTest {
 protected:
  void SetUp() override {
    ChapterTest::SetUp();
    const std::string voice = fmt::format("storyboard_audios/{}/{}/voice.wav", work_, chapter_);
    make_tone(data_dir() / voice, 0.5);
    for (std::size_t k = 0; k < std::size(kClips); ++k) {
      const TurnedClip& c = kClips[k];
      const std::int64_t shot = add_test_shot(
          {.project_id = work_, .chapter_id = chapter_, .order_index = std::int64_t(k), .status = "done"});
      shots_.push_back(shot);
      const std::string rel = fmt::format("storyboard_videos/{}/{}/shot_{}.mp4", work_, chapter_, shot);
      const fs::path plain = data_dir() / (rel + ".plain.mp4");
      make_clip(plain, grid_source(c.stored_w, c.stored_h), 0.5);
      std::ofstream(data_dir() / rel, std::ios::binary) << turned_mp4(read_bytes(plain), c.degrees);
      fs::remove(plain);
      exec("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'video', 'done', ?2)", shot, rel);
      // A 0.5 s voice makes every shot 1.6 s, 48 frames.
      exec("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'tts', 'done', ?2)", shot, voice);
      clips_.push_back(data_dir() / rel);
    }
  }

  Frame shown(std::size_t k) {
    auto frames = decode_frames(clips_[k], kClips[k].shown_w(), kClips[k].shown_h(), "select=eq(n\\,0)");
    EXPECT_EQ(frames.size(), 1u) << "ffmpeg shows the clip turned";
    return frames.empty() ? Frame{} : frames[0];
  }

  // The middle frame of every shot of a film with hard cuts.
  void expect_film_shows_each_clip(const fs::path& film, const std::string& what) {
    std::string select = "select='";
    for (std::size_t k = 0; k < shots_.size(); ++k) select += fmt::format("{}eq(n\\,{})", k ? "+" : "", 48 * k + 24);
    const auto frames = decode_frames(film, kFrameW, kFrameH, select + "'");
    ASSERT_EQ(frames.size(), shots_.size()) << what;
    for (std::size_t k = 0; k < shots_.size(); ++k)
      expect_shows(frames[k], placed(kClips[k]), shown(k),
                   fmt::format("{}: {}×{} turned {}", what, kClips[k].stored_w, kClips[k].stored_h, kClips[k].degrees));
  }

  std::vector<std::int64_t> shots_;
  std::vector<fs::path> clips_;
};

TEST_F(TurnedClips, TheGeometryIsThePictureShown) {
  for (std::size_t k = 0; k < std::size(kClips); ++k) {
    const auto g = film::probe_video_geometry("ffmpeg", clips_[k].string());
    EXPECT_TRUE(g.ok);
    EXPECT_EQ(g.rotation, kClips[k].degrees);
    EXPECT_EQ(std::pair(g.width, g.height), std::pair(std::uint32_t(kClips[k].shown_w()), std::uint32_t(kClips[k].shown_h())))
        << kClips[k].stored_w << "×" << kClips[k].stored_h << " turned " << kClips[k].degrees;
  }
}

TEST_F(TurnedClips, TheChapterFilmAndAVariantShowEachWholePictureWhereTheFitRulePutsIt) {
  auto film = ok("generate_chapter_film",
                 fmt::format(R"({{"projectId":{},"chapterId":{},"transition":"none"}})", work_, chapter_));
  ASSERT_EQ(film["status"], "done") << film.dump();
  expect_film_shows_each_clip(data_dir() / film["result_path"].get<std::string>(), "chapter film");

  const auto variant = ok("create_film_variant",
                          nlohmann::json({{"input",
                                           {{"project_id", work_},
                                            {"chapter_id", chapter_},
                                            {"name", "原样"},
                                            {"seed", 0},
                                            {"params", {{"transition", {{"name", "none"}}}}}}}})
                              .dump());
  auto task = film::generate_variant_film(services(), variant["id"].get<std::int64_t>(), "20240101120000");
  ASSERT_TRUE(task) << task.error().display();
  expect_film_shows_each_clip(data_dir() / *task->result_path, "variant");
}

TEST_F(TurnedClips, ACoverOfATurnedShotShowsItsWholePicture) {
  for (std::size_t k : {std::size_t(0), std::size_t(3)}) {  // shown landscape, shown 9:16
    auto cover = ok("generate_film_cover",
                    fmt::format(R"({{"req":{{"project_id":{},"source":"shot","shot_id":{},"at_secs":0.2}}}})", work_,
                                shots_[k]));
    const auto frames = decode_frames(data_dir() / cover["rel_path"].get<std::string>(), kFrameW, kFrameH);
    ASSERT_EQ(frames.size(), 1u) << cover.dump();
    expect_shows(frames[0], placed(kClips[k]), shown(k), fmt::format("cover of shot {}", k));
  }
}

}  // namespace
}  // namespace scrivane::test
