// Set-up shared by the video-editor draft tests: a work and a chapter, shots
// and media tasks written as rows, media files made at test time (ffmpeg
// for sound and clips, hand-made MP4 headers where only the boxes matter),
// and a drafts folder named by JIANYING_DRAFTS_DIR.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "services/exports/exports_support.h"
#include "support/media_fixtures.h"
#include "support/scoped_env.h"

namespace scrivane::test {

// A big-endian 32-bit number as four bytes.
inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string box(const std::string& type, const std::string& body) {
  return be32(static_cast<std::uint32_t>(8 + body.size())) + type + body;
}

// ftyp + moov (mvhd version 0, one trak with tkhd and mdia/hdlr) + mdat:
// the boxes a clip's length and size are read from, nothing decodable.
inline std::string mp4_header(std::uint32_t timescale, std::uint32_t duration, const std::string& handler,
                              std::uint32_t width, std::uint32_t height) {
  const std::string mvhd = box("mvhd", std::string(4, '\0') + be32(0) + be32(0) + be32(timescale) + be32(duration) +
                                           std::string(80, '\0'));
  const std::string tkhd = box("tkhd", std::string(4, '\0') + std::string(20, '\0') + std::string(52, '\0') +
                                           be32(width << 16) + be32(height << 16));
  const std::string hdlr = box("hdlr", std::string(8, '\0') + handler + std::string(12, '\0') + "x" + '\0');
  const std::string trak = box("trak", tkhd + box("mdia", hdlr));
  return box("ftyp", "isom" + be32(0x200) + "isom") + box("moov", mvhd + trak) + box("mdat", "data");
}

// make_with_ffmpeg once for each name and argument text, for every test of the run.
inline const std::string& made_once_with_ffmpeg(const std::string& name, const std::string& args) {
  static std::map<std::string, std::string> made;
  const std::string key = name + " " + args;
  auto it = made.find(key);
  if (it == made.end()) it = made.emplace(key, make_with_ffmpeg(name, args)).first;
  return it->second;
}

// A mono 8 kHz WAV of `secs` seconds; WAV lengths are exact.
inline const std::string& wav_of(double secs) {
  return made_once_with_ffmpeg(
      "tone.wav", fmt::format("-f lavfi -i sine=frequency=440:sample_rate=8000 -t {} -c:a pcm_s16le", secs));
}

// A real H.264 clip of `secs` seconds, 96×160.
inline const std::string& clip_of(int secs) {
  return made_once_with_ffmpeg(
      "clip.mp4",
      fmt::format("-f lavfi -i testsrc=size=96x160:rate=10 -t {} -c:v libx264 -preset ultrafast -pix_fmt yuv420p",
                  secs));
}

struct ShotSpec {
  std::string status = "done";
  std::optional<std::string> image;  // media path; the test PNG is written there
  std::string shot_type = "中景";
  std::string dialogue, narration;
  std::string source = "ai";

  ShotSpec& with_status(std::string s) { status = std::move(s); return *this; }
  ShotSpec& picture(std::optional<std::string> p) { image = std::move(p); return *this; }
  ShotSpec& type(std::string t) { shot_type = std::move(t); return *this; }
  ShotSpec& says(std::string d) { dialogue = std::move(d); return *this; }
  ShotSpec& narrates(std::string n) { narration = std::move(n); return *this; }
  ShotSpec& from(std::string s) { source = std::move(s); return *this; }
};

class DraftTest : public ExportsTest {
 protected:
  void SetUp() override {
    ExportsTest::SetUp();
    drafts_ = files_.path() / "drafts";
    std::filesystem::create_directories(drafts_);
    env_ = std::make_unique<ScopedEnv>("JIANYING_DRAFTS_DIR", drafts_.string());
    project_ = exec("INSERT INTO project (title, content_type) VALUES ('断剑', 'novel')");
    chapter_ = exec("INSERT INTO chapter (project_id, title, order_index) VALUES (?1, '雨夜', 0)", project_);
  }
  void TearDown() override {
    env_.reset();
    ExportsTest::TearDown();
  }

  std::filesystem::path data_dir() { return app().data_dir(); }
  // Writes `bytes` at a media path of the data folder.
  std::string media(const std::string& rel, const std::string& bytes) {
    write_bytes(data_dir() / rel, bytes);
    return rel;
  }

  std::int64_t add_shot(const ShotSpec& s) {
    if (s.image) media(*s.image, test_png());
    return add_test_shot({.project_id = project_, .chapter_id = chapter_, .order_index = next_order_++,
                          .shot_type = s.shot_type, .dialogue = s.dialogue, .narration = s.narration,
                          .status = s.status, .source = s.source, .image_path = s.image});
  }
  std::int64_t add_task(std::int64_t shot, const std::string& kind, const std::string& path,
                        const std::string& status = "done", std::optional<std::int64_t> provider = std::nullopt) {
    return exec("INSERT INTO media_task (shot_id, kind, provider_id, status, result_path) VALUES (?1, ?2, ?3, ?4, ?5)",
                shot, kind, provider, status, path);
  }

  std::filesystem::path drafts_;
  std::unique_ptr<ScopedEnv> env_;
  std::int64_t project_ = 0, chapter_ = 0, next_order_ = 0;
};

}  // namespace scrivane::test
