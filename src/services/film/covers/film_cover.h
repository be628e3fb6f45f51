// A film's cover: one 1080×1920 PNG from a moment of a video or from a
// picture, with an optional title of up to three lines in one of three fixed
// looks, laid out like the subtitles and drawn with the carried font through
// ffmpeg's subtitles filter, so it looks the same on every computer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "services/film/subtitles/subtitles.h"
#include "shared/error.h"

namespace scrivane::film {

inline constexpr std::size_t kCoverTitleMaxChars = 200;
inline constexpr std::size_t kCoverTitleMaxLines = 3;

struct CoverStyle {
  std::string_view id, label;
  AssStyle ass;
  double line_width;  // 900 - 2 × outline
};
// "top", "center", "bottom_bar", by index.
std::span<const CoverStyle> cover_styles();

// 0, 1 or 2 by the trimmed, lower-cased id; anything else is 0.
std::size_t parse_cover_style(std::string_view style);
// The title's lines (none for an empty or emoji-only title), or InvalidInput
// for a title longer than 200 characters or needing more than three lines.
Result<std::vector<std::string>> layout_cover_title(std::string_view title, std::size_t style);

// The "Duration:" that ffmpeg reports for the file, when above 0.
std::optional<double> probe_video_duration_secs(const std::string& ffmpeg, const std::string& video);
// The requested moment clamped to the video, the middle without a request,
// else 0.
double pick_cover_frame_time(std::optional<double> requested, std::optional<double> length);

struct CoverVideo {
  std::filesystem::path path;
  double at_secs = 0;
};
struct CoverImage {
  std::filesystem::path path;
};
using CoverInput = std::variant<CoverVideo, CoverImage>;

// The number of frames ffmpeg's showinfo filter reported.
std::size_t count_showinfo_frames(std::string_view ffmpeg_stderr);
// "-ss", "S.mmm", "-t", "v+0.5", "-i", video.
std::vector<std::string> cover_seek_args(std::uint64_t seek_ms, double offset, const std::string& video);

struct CoverFrame {
  std::vector<std::string> seek_args;
  std::size_t index = 0;  // the frame after the seek point
};
// The last frame not later than `at_secs`, found by decoding a short stretch
// before it (back-offs of 0.5, 4 and 32 s, then from the start).
Result<CoverFrame> find_cover_frame(const std::string& ffmpeg, const std::string& video, double at_secs);

// Renders "cover.png" in `work_dir` (created here) and answers its path.
Result<std::filesystem::path> render_cover_png(const std::string& ffmpeg, const std::filesystem::path& data_dir,
                                               const std::filesystem::path& work_dir, const CoverInput& input,
                                               const std::vector<std::string>& title_lines, std::size_t style,
                                               bool crop);

}  // namespace scrivane::film
