/*
 * Checks the subtitle font that the program carries: its bytes, its installation into a data
 * folder and the reading of its character widths. Installation is judged by the digest of the
 * file, so the tests damage, remove or block files and look at what gets written again. The reader
 * of widths is also run on a tiny font built by hand, where the width found tells which table was
 * used.
 */
#include "services/film/subtitles/subtitle_font.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "shared/digest.h"
#include "support/temp_dir.h"

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;

TEST(CarriedFont, IsTheCommittedSubsetWithItsLicence) {
  auto font = carried_subtitle_font();
  // "OTTO" opens an OpenType font with CFF outlines.
  EXPECT_EQ(font.substr(0, 4), "OTTO");
  EXPECT_EQ(sha256_hex(font), kSubtitleFontDigest);
  auto licence = carried_subtitle_font_licence();
  EXPECT_TRUE(licence.starts_with("Noto Sans CJK SC Bold"));
  EXPECT_NE(licence.find("SIL OPEN FONT LICENSE Version 1.1"), std::string_view::npos);
  auto metrics = subtitle_font_metrics();
  // Must stop the test here, because the lines below go through the pointer.
  ASSERT_NE(metrics, nullptr);
  EXPECT_GT(metrics->advances.size(), 7400u);  // GB2312 and ASCII
  EXPECT_EQ(metrics->advances.count(U'\u4E2D'), 1u);
}

TEST(InstallSubtitleFont, WritesVerifiesAndRewritesOnlyWhatDiffers) {
  test::TempDir data;
  auto first = install_subtitle_font(data.path());
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_TRUE(first->rewritten);
  EXPECT_EQ(first->font_path, data.path() / "fonts" / "NotoSansCJKsc-Bold-GB2312.otf");
  EXPECT_EQ(sha256_file_hex(first->font_path), std::string(kSubtitleFontDigest));
  EXPECT_EQ(sha256_file_hex(data.path() / "fonts" / "OFL.txt"), sha256_hex(carried_subtitle_font_licence()));
  EXPECT_FALSE(install_subtitle_font(data.path())->rewritten);

  // Other bytes under the font's name: rewritten once.
  { std::ofstream(first->font_path, std::ios::binary) << "OTTO broken"; }
  // The broken file still begins with "OTTO", so a look at its first bytes would not find the
  // damage; the digest does.
  EXPECT_TRUE(install_subtitle_font(data.path())->rewritten);
  EXPECT_FALSE(install_subtitle_font(data.path())->rewritten);

  // A lost licence comes back without the font being written.
  fs::remove(data.path() / "fonts" / "OFL.txt");
  auto again = install_subtitle_font(data.path());
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->rewritten);
  EXPECT_TRUE(fs::exists(data.path() / "fonts" / "OFL.txt"));
  // Nothing but the two files is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(data.path() / "fonts"), fs::directory_iterator()), 2);
}

TEST(InstallSubtitleFont, ConcurrentInstallsNeverShareATemporaryFile) {
  test::TempDir data;
  std::vector<std::thread> threads;
  // int and not bool: a vector<bool> packs its elements into shared bytes, and threads writing
  // neighbouring elements would race.
  std::vector<int> ok(8, 0);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { ok[i] = install_subtitle_font(data.path()).has_value(); });
  // All threads must end before ok is read, since nothing else orders their writes with the reads
  // below.
  for (auto& t : threads) t.join();
  for (int v : ok) EXPECT_EQ(v, 1);
  EXPECT_TRUE(file_digest_matches(subtitle_font_path(data.path()), kSubtitleFontDigest));
  EXPECT_EQ(std::distance(fs::directory_iterator(data.path() / "fonts"), fs::directory_iterator()), 2);
}

TEST(PrepareSubtitleFont, AnUnwritableFontFolderGivesTheNoticeNotASystemFont) {
  test::TempDir data;
  // Something that is not the font stands at its place, and the folder is
  // read-only (the folder alone would not stop a test run as root).
  fs::create_directories(subtitle_font_path(data.path()) / "in the way");
  fs::permissions(subtitle_fonts_dir(data.path()), fs::perms::owner_read | fs::perms::owner_exec);
  auto r = prepare_subtitle_font(data.path());
  // Given back before the first ASSERT, which leaves the test on failure, so the temporary folder
  // can still be removed.
  fs::permissions(subtitle_fonts_dir(data.path()), fs::perms::owner_all);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Custom);
  const std::string prefix = "字幕字体（Noto Sans CJK SC Bold）无法写入或校验失败（位置 " +
                             subtitle_font_path(data.path()).string() +
                             "）。为保证各平台字幕外观一致，不会改用系统字体；本次不烧录字幕（IO 错误: ";
  EXPECT_TRUE(r.error().text().starts_with(prefix)) << r.error().text();
  // The system's own error text stands before the closing bracket and can differ, so only the
  // start and the end are compared.
  EXPECT_TRUE(r.error().text().ends_with("）"));
}

// A font of five tables written by hand: glyph advances 500, 600, 700; the
// format 4 table maps "A" to glyph 1, the format 12 table "A" and "B" to 2, 3.
std::string tiny_font(bool with_format12) {
  std::string out;
  // Font files store numbers with the high byte first. Both helpers append to out, whatever string
  // it holds at that moment.
  auto u16 = [&](unsigned v) { out += char(v >> 8 & 0xFF), out += char(v & 0xFF); };
  auto u32 = [&](unsigned long v) { u16(unsigned(v >> 16 & 0xFFFF)), u16(unsigned(v & 0xFFFF)); };
  std::string head(54, '\0'), hhea(36, '\0'), os2(78, '\0');
  head[18] = 0x04, head[19] = 0x00;          // 1024 units per em
  hhea[35] = 3;                              // three horizontal metrics
  os2[74] = 0x03, os2[75] = 0x20, os2[77] = 0xC8;  // ascent 800, descent 200
  std::string hmtx;
  // Four bytes for each glyph: the width, then a side bearing of zero.
  for (unsigned adv : {500u, 600u, 700u}) hmtx += char(adv >> 8), hmtx += char(adv & 0xFF), hmtx += '\0', hmtx += '\0';
  std::string f4, f12, cmap;
  {
    // Swapping lends the table's string to out, so the helpers write into it; the second swap puts
    // out back as it was.
    std::swap(out, f4);
    u16(4), u16(32), u16(0), u16(4), u16(4), u16(1), u16(0);
    // The delta is added modulo 65536: 0x41 + 0xFFC0 wraps to glyph 1. The closing segment 0xFFFF
    // with delta 1 wraps to glyph 0.
    u16(0x41), u16(0xFFFF), u16(0), u16(0x41), u16(0xFFFF), u16((1 - 0x41) & 0xFFFF), u16(1), u16(0), u16(0);
    std::swap(out, f4);
    std::swap(out, f12);
    // One group, 0x41 to 0x42 starting at glyph 2. The sizes add up to the 28 bytes stated.
    u16(12), u16(0), u32(28), u32(0), u32(1), u32(0x41), u32(0x42), u32(2);
    std::swap(out, f12);
    std::swap(out, cmap);
    unsigned n = with_format12 ? 2 : 1;
    u16(0), u16(n);
    // Offsets count from the start of cmap: 4 bytes of header and 8 for each record. With two
    // records the format 4 table begins at 20 and the format 12 table at 20 + 32 = 52.
    u16(3), u16(1), u32(4 + 8 * n);
    if (with_format12) u16(3), u16(10), u32(4 + 8 * n + f4.size());
    cmap = out + f4 + (with_format12 ? f12 : "");
    out.clear();
  }
  // Listed by ascending tag, as the table directory wants them; capitals sort before small
  // letters.
  const std::pair<const char*, std::string*> tables[] = {
      {"OS/2", &os2}, {"cmap", &cmap}, {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx}};
  u32(0x4F54544F), u16(5), u16(0), u16(0), u16(0);
  // The data begins after a 12-byte header and five records of 16 bytes, at 92.
  std::size_t offset = 12 + 16 * 5;
  std::string body;
  for (auto& [tag, data] : tables) {
    out += tag;
    u32(0), u32(offset), u32(data->size());
    body += *data;
    offset += data->size();
  }
  return out + body;
}

TEST(FontMetrics, PrefersTheFullRangeCmapAndChecksEveryRead) {
  auto both = read_font_metrics(tiny_font(true));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->units_per_em, 1024);
  EXPECT_EQ(both->win_ascent, 800);
  EXPECT_EQ(both->win_descent, 200);
  // "A" is glyph 2 with width 700, not glyph 1 with 600, so format 12 was used. "B" is glyph 3,
  // past the three stored widths, and takes the last one.
  EXPECT_EQ(both->advances, (std::unordered_map<char32_t, std::uint16_t>{{U'A', 700}, {U'B', 700}}));
  auto basic = read_font_metrics(tiny_font(false));
  ASSERT_TRUE(basic);
  EXPECT_EQ(basic->advances, (std::unordered_map<char32_t, std::uint16_t>{{U'A', 600}}));
  // Cut anywhere, the font reads as nothing rather than as garbage.
  const std::string whole = tiny_font(true);
  // The whole font is 352 bytes. 0, 4 and 40 end before the directory is complete, 272 ends inside
  // head, and 351 lacks only the last byte of hmtx, part of a side bearing.
  for (std::size_t n : {0ul, 4ul, 40ul, whole.size() - 80, whole.size() - 1})
    EXPECT_FALSE(read_font_metrics(whole.substr(0, n))) << n;
}

}  // namespace
}  // namespace scrivane::film
