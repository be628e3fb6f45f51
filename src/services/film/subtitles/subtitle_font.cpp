/*
 * Exposes the font and licence linked into the program, installs them under the data folder and
 * measures the font's characters. Installing compares SHA-256 digests, writes only what is absent
 * or different, and reads each written file back to check it; prepare_subtitle_font wraps this and
 * turns a failure into one message for the user. Measuring parses the linked bytes rather than the
 * installed file, so it does not depend on an install having run.
 */
#include "services/film/subtitles/subtitle_font.h"

#include <array>
#include <algorithm>
#include <vector>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "shared/digest.h"
#include "shared/file_write.h"
#include "shared/io_error.h"

// The carried bytes, linked in by subtitle_font_data.cpp.
extern "C" const char scrivane_subtitle_font_begin[];
extern "C" const char scrivane_subtitle_font_end[];
extern "C" const char scrivane_subtitle_licence_begin[];
extern "C" const char scrivane_subtitle_licence_end[];

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;

// Big-endian reads that refuse to leave the bytes.
class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}
  bool u16(std::size_t at, std::uint16_t& v) const {
    // Subtracts instead of testing `at + 2`, which could wrap round for a huge offset and pass.
    if (at > b_.size() || b_.size() - at < 2) return false;
    v = static_cast<std::uint16_t>(byte(at) << 8 | byte(at + 1));
    return true;
  }
  bool u32(std::size_t at, std::uint32_t& v) const {
    if (at > b_.size() || b_.size() - at < 4) return false;
    v = std::uint32_t(byte(at)) << 24 | std::uint32_t(byte(at + 1)) << 16 | std::uint32_t(byte(at + 2)) << 8 |
        byte(at + 3);
    return true;
  }
  std::size_t size() const { return b_.size(); }

 private:
  unsigned byte(std::size_t at) const { return static_cast<unsigned char>(b_[at]); }
  std::string_view b_;
};

struct Table {
  std::size_t offset = 0, length = 0;
  bool found = false;
};

using Pairs = std::vector<std::pair<char32_t, std::uint16_t>>;  // code point, glyph

bool read_format12(const Reader& r, std::size_t sub, Pairs& out) {
  std::uint32_t count;
  if (!r.u32(sub + 12, count)) return false;
  // Groups of a sound font do not overlap, so together they cannot cover
  // more than all of Unicode; more is a broken (or hostile) table.
  std::uint64_t total = 0;
  for (std::uint32_t g = 0; g < count; ++g) {
    // Groups follow a 16-byte header, 12 bytes each: first code point, last code point, first
    // glyph.
    std::size_t at = sub + 16 + std::size_t(g) * 12;
    std::uint32_t start, end, glyph;
    if (!r.u32(at, start) || !r.u32(at + 4, end) || !r.u32(at + 8, glyph)) return false;
    if (end < start || end - start > 0x10FFFF) return false;
    total += std::uint64_t(end - start) + 1;
    if (total > 0x110000) return false;
    // Leaves by the break, because `c <= end` would hold for ever if `end` were 0xFFFFFFFF.
    for (std::uint32_t c = start;; ++c) {
      // Glyphs run in step with the code points: a group 0x41 to 0x43 starting at glyph 10 gives
      // 10, 11 and 12. The 64-bit sum cannot wrap, and larger results are held at 65535.
      std::uint64_t gid = std::uint64_t(glyph) + (c - start);
      out.emplace_back(static_cast<char32_t>(c), static_cast<std::uint16_t>(std::min<std::uint64_t>(gid, 65535)));
      if (c == end) break;
    }
  }
  return true;
}

bool read_format4(const Reader& r, std::size_t sub, Pairs& out) {
  std::uint16_t seg_x2;
  if (!r.u16(sub + 6, seg_x2)) return false;
  const std::size_t segs = seg_x2 / 2;
  // `seg_x2` is the byte length of each of four parallel arrays, and the extra 2 skips the padding
  // word after the first. With `sub` 0 and `seg_x2` 4 they start at 14, 20, 24 and 28.
  const std::size_t ends = sub + 14, starts = ends + seg_x2 + 2, deltas = starts + seg_x2, ranges = deltas + seg_x2;
  for (std::size_t i = 0; i < segs; ++i) {
    std::uint16_t end, start, delta, range;
    if (!r.u16(ends + 2 * i, end) || !r.u16(starts + 2 * i, start) || !r.u16(deltas + 2 * i, delta) ||
        !r.u16(ranges + 2 * i, range))
      return false;
    // A start of 0xFFFF belongs to the closing segment, which maps no real character.
    if (end < start || start == 0xFFFF) continue;
    for (std::uint32_t c = start; c <= end; ++c) {
      std::uint16_t glyph;
      if (range == 0) {
        // Wraps modulo 65536, which is how a delta moves downwards: 0x41 + 0xFFC3 = 0x10004, so
        // glyph 4.
        glyph = static_cast<std::uint16_t>(c + delta);
      } else {
        std::uint16_t raw;
        // `range` counts bytes from its own slot in the array, so the slot's position is part of
        // the sum.
        if (!r.u16(ranges + 2 * i + range + 2 * (c - start), raw)) return false;
        glyph = raw == 0 ? 0 : static_cast<std::uint16_t>(raw + delta);
      }
      if (glyph != 0) out.emplace_back(static_cast<char32_t>(c), glyph);
    }
  }
  return true;
}

}  // namespace

// The length is the distance between the two linked symbols. The view points at static data and
// stays valid for the whole run.
std::string_view carried_subtitle_font() {
  return {scrivane_subtitle_font_begin, static_cast<std::size_t>(scrivane_subtitle_font_end - scrivane_subtitle_font_begin)};
}

std::string_view carried_subtitle_font_licence() {
  return {scrivane_subtitle_licence_begin,
          static_cast<std::size_t>(scrivane_subtitle_licence_end - scrivane_subtitle_licence_begin)};
}

fs::path subtitle_fonts_dir(const fs::path& data_dir) { return data_dir / "fonts"; }
fs::path subtitle_font_path(const fs::path& data_dir) { return subtitle_fonts_dir(data_dir) / kSubtitleFontFileName; }

// A file that cannot be read counts as a mismatch, which makes the installer write it.
bool file_digest_matches(const fs::path& path, std::string_view expected_hex) {
  auto digest = sha256_file_hex(path);
  return digest && *digest == expected_hex;
}

Result<void> write_file_verified(const fs::path& path, std::string_view bytes, std::string_view expected_hex) {
  // A unique temporary name and an atomic rename: two films installing at
  // once never write into one temporary file, and readers never see half a font.
  TRY(write_file_replacing(path, bytes));
  // On a mismatch the file stays in place; the next install finds the wrong digest and writes it
  // again.
  if (!file_digest_matches(path, expected_hex))
    return fail(AppError::custom(fmt::format("写出后校验不一致：{}", path.string())));
  return {};
}

Result<FontInstall> install_subtitle_font(const fs::path& data_dir) {
  const auto dir = subtitle_fonts_dir(data_dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(io_error(dir.string(), ec, OsErrorNumber::Append));
  FontInstall result{subtitle_font_path(data_dir), false};
  if (!file_digest_matches(result.font_path, kSubtitleFontDigest)) {
    TRY(write_file_verified(result.font_path, carried_subtitle_font(), kSubtitleFontDigest));
    // Reports the font only; writing the licence below does not set it.
    result.rewritten = true;
  }
  const auto licence = carried_subtitle_font_licence();
  // The licence has no fixed digest here: the expected value is computed from the linked bytes.
  const auto licence_digest = sha256_hex(licence);
  const auto licence_path = dir / kSubtitleFontLicenceName;
  if (!file_digest_matches(licence_path, licence_digest))
    TRY(write_file_verified(licence_path, licence, licence_digest));
  return result;
}

Result<FontInstall> prepare_subtitle_font(const fs::path& data_dir) {
  auto installed = install_subtitle_font(data_dir);
  if (installed) return installed;
  return fail(AppError::custom(fmt::format(
      "字幕字体（{} Bold）无法写入或校验失败（位置 {}）。为保证各平台字幕外观一致，不会改用系统字体；本次不烧录字幕（{}）",
      kSubtitleFontFamily, subtitle_font_path(data_dir).string(), installed.error().display())));
}

std::optional<SubtitleFontMetrics> read_font_metrics(std::string_view font) {
  const Reader r(font);
  std::uint16_t num_tables;
  if (!r.u16(4, num_tables)) return std::nullopt;
  std::array<std::pair<const char*, Table>, 5> tables{
      {{"head", {}}, {"hhea", {}}, {"hmtx", {}}, {"cmap", {}}, {"OS/2", {}}}};
  for (std::size_t i = 0; i < num_tables; ++i) {
    // Table records start at byte 12 and take 16 bytes each: tag, checksum, offset, length.
    const std::size_t rec = 12 + 16 * i;
    std::uint32_t offset, length;
    if (rec + 4 > font.size() || !r.u32(rec + 8, offset) || !r.u32(rec + 12, length)) return std::nullopt;
    // Added in 64 bits, so two large values cannot wrap to a small sum and pass.
    if (std::uint64_t(offset) + length > font.size()) return std::nullopt;
    for (auto& [tag, table] : tables)
      if (font.substr(rec, 4) == tag) table = {offset, length, true};
  }
  for (auto& t : tables)
    if (!t.second.found) return std::nullopt;
  const Table head = tables[0].second, hhea = tables[1].second, hmtx = tables[2].second, cmap = tables[3].second,
              os2 = tables[4].second;

  SubtitleFontMetrics m;
  std::uint16_t n_metrics, last_advance;
  if (!r.u16(head.offset + 18, m.units_per_em) || !r.u16(hhea.offset + 34, n_metrics)) return std::nullopt;
  if (n_metrics == 0 || hmtx.length < 4u * n_metrics) return std::nullopt;
  // Glyphs numbered `n_metrics` or higher have no advance of their own and share the last one.
  // With 100 entries, glyph 40 reads its own and glyph 250 takes this value.
  if (!r.u16(hmtx.offset + 4u * n_metrics - 4, last_advance)) return std::nullopt;

  std::uint16_t records;
  if (!r.u16(cmap.offset + 2, records)) return std::nullopt;
  // Format 12 can reach beyond U+FFFF and format 4 cannot, so `full` wins when both exist.
  std::optional<std::size_t> full, basic;
  for (std::size_t i = 0; i < records; ++i) {
    const std::size_t rec = cmap.offset + 4 + 8 * i;
    std::uint16_t platform, encoding, format;
    std::uint32_t sub;
    if (!r.u16(rec, platform) || !r.u16(rec + 2, encoding) || !r.u32(rec + 4, sub)) return std::nullopt;
    const std::size_t at = cmap.offset + sub;
    if (!r.u16(at, format)) return std::nullopt;
    if (format == 12 && ((platform == 3 && encoding == 10) || (platform == 0 && encoding == 4))) full = at;
    if (format == 4 && ((platform == 3 && encoding == 1) || (platform == 0 && encoding == 3))) basic = at;
  }
  Pairs pairs;
  if (full) {
    if (!read_format12(r, *full, pairs)) return std::nullopt;
  } else if (basic) {
    if (!read_format4(r, *basic, pairs)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  m.advances.reserve(pairs.size());
  for (auto [c, glyph] : pairs) {
    std::uint16_t advance = last_advance;
    if (glyph < n_metrics && !r.u16(hmtx.offset + 4u * glyph, advance)) return std::nullopt;
    m.advances[c] = advance;
  }
  if (!r.u16(os2.offset + 74, m.win_ascent) || !r.u16(os2.offset + 76, m.win_descent)) return std::nullopt;
  return m;
}

const SubtitleFontMetrics* subtitle_font_metrics() {
  // Parsed on the first call only, and the language makes that start-up thread-safe. A failed
  // parse is remembered too, so later calls also return null.
  static const std::optional<SubtitleFontMetrics> metrics = read_font_metrics(carried_subtitle_font());
  return metrics ? &*metrics : nullptr;
}

}  // namespace scrivane::film
