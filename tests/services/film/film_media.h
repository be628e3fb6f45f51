// Small real media for the film tests, made by Debian's ffmpeg from lavfi
// sources at test time, and ffprobe's view of the results.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "services/media/ffmpeg.h"
#include "shared/process.h"

namespace scrivane::test {

// A clip of `secs` from a lavfi video source, without audio.
inline void make_clip(const std::filesystem::path& out, const std::string& source, double secs,
                      const std::vector<std::string>& extra = {}) {
  std::filesystem::create_directories(out.parent_path());
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                                   "-t", fmt::format("{}", secs)};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", out.string()});
  auto r = media::run_ffmpeg("ffmpeg", args);
  ASSERT_TRUE(r) << r.error().text();
}

// A mono sine tone as WAV, `secs` long (a dubbing stand-in).
inline void make_tone(const std::filesystem::path& out, double secs, int hz = 440) {
  std::filesystem::create_directories(out.parent_path());
  auto r = media::run_ffmpeg("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                        fmt::format("sine=frequency={}:sample_rate=22050:duration={}", hz, secs),
                                        out.string()});
  ASSERT_TRUE(r) << r.error().text();
}

inline void make_png(const std::filesystem::path& out, const std::string& colour, int w, int h) {
  std::filesystem::create_directories(out.parent_path());
  auto r = media::run_ffmpeg("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                        fmt::format("color=c={}:s={}x{}", colour, w, h), "-frames:v", "1",
                                        out.string()});
  ASSERT_TRUE(r) << r.error().text();
}

// ffprobe's "key=value" lines for one stream kind ("v:0", "a:0").
inline std::string probe_stream(const std::filesystem::path& file, const std::string& stream,
                                const std::string& entries) {
  auto run = run_process("ffprobe", {"-v", "error", "-count_packets", "-select_streams", stream, "-show_entries",
                                     "stream=" + entries, "-of", "default=noprint_wrappers=1", file.string()});
  return run && run->succeeded() ? run->out : std::string();
}

inline std::string probe_value(const std::filesystem::path& file, const std::string& stream, const std::string& key) {
  const std::string out = probe_stream(file, stream, key);
  const auto at = out.find(key + "=");
  if (at == std::string::npos) return {};
  const auto from = at + key.size() + 1;
  return out.substr(from, out.find('\n', from) - from);
}

// Frames of the first video stream.
inline std::int64_t video_frames(const std::filesystem::path& file) {
  const std::string v = probe_value(file, "v:0", "nb_read_packets");
  return v.empty() ? -1 : std::stoll(v);
}

// One grey frame at `secs`, scaled to w×h, as raw bytes.
inline std::string gray_frame(const std::filesystem::path& file, double secs, int w, int h) {
  auto run = run_process("ffmpeg", {"-hide_banner", "-loglevel", "error", "-ss", fmt::format("{}", secs), "-i",
                                    file.string(), "-frames:v", "1", "-vf", fmt::format("scale={}:{}", w, h), "-f",
                                    "rawvideo", "-pix_fmt", "gray", "-"});
  return run && run->succeeded() ? run->out : std::string();
}

}  // namespace scrivane::test
