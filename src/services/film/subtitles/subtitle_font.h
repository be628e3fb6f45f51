// The subtitle font the program carries: Noto Sans CJK SC Bold reduced to
// GB2312, with its licence. Before subtitles are burned both are put into
// the "fonts" folder of the application data folder and checked byte for
// byte; a film never falls back to a system font. The same bytes give the
// advance widths with which subtitle lines are measured.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shared/error.h"

namespace scrivane::film {

inline constexpr std::string_view kSubtitleFontFamily = "Noto Sans CJK SC";
inline constexpr std::string_view kSubtitleFontFileName = "NotoSansCJKsc-Bold-GB2312.otf";
inline constexpr std::string_view kSubtitleFontLicenceName = "OFL.txt";
// SHA-256 of the carried font (scripts/make_subtitle_font.sh makes it).
inline constexpr std::string_view kSubtitleFontDigest =
    "5ec1e27d0fc41a4cec08311b278cd81f05a89b6cd308e6c23fbb6c75c72ecaa2";

std::string_view carried_subtitle_font();
std::string_view carried_subtitle_font_licence();

std::filesystem::path subtitle_fonts_dir(const std::filesystem::path& data_dir);
std::filesystem::path subtitle_font_path(const std::filesystem::path& data_dir);

struct FontInstall {
  std::filesystem::path font_path;
  bool rewritten = false;  // the font file was written by this call
};

// Writes the font and the licence where they differ from the carried
// copies. Io errors, or "写出后校验不一致：{path}".
Result<FontInstall> install_subtitle_font(const std::filesystem::path& data_dir);
// The same for a film: any failure is the one notice that subtitles will
// not be burned this time.
Result<FontInstall> prepare_subtitle_font(const std::filesystem::path& data_dir);

bool file_digest_matches(const std::filesystem::path& path, std::string_view expected_hex);
// Whole-file replacement, then the digest of what landed on disk.
Result<void> write_file_verified(const std::filesystem::path& path, std::string_view bytes,
                                 std::string_view expected_hex);

struct SubtitleFontMetrics {
  std::unordered_map<char32_t, std::uint16_t> advances;  // font units
  std::uint16_t units_per_em = 0;
  std::uint16_t win_ascent = 0;
  std::uint16_t win_descent = 0;
};

// Reads advance widths through the font's cmap (format 12 preferred over
// format 4), head, hhea, hmtx and OS/2; nothing when any read falls outside
// the bytes or a needed table is missing. The bytes are outside input.
std::optional<SubtitleFontMetrics> read_font_metrics(std::string_view font);
// The carried font's metrics, read once per process; null when unreadable.
const SubtitleFontMetrics* subtitle_font_metrics();

}  // namespace scrivane::film
