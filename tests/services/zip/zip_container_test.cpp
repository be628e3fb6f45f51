// The zip container against archives written by 7z in every method that the
// reader knows (zstd, which 7z cannot write, is encoded here with libzstd and
// stored with our writer), and our writer against 7z's test.
#include <zstd.h>

#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "services/zip/zip_codecs.h"
#include "services/zip/zip_container.h"
#include "shared/process.h"
#include "support/temp_dir.h"

namespace scrivane::test {
namespace {

using namespace scrivane::zip;

// False both when 7z cannot be started and when it exits with an error, so callers can skip in
// either case.
bool have_7z() {
  auto r = run_process("7z", {"i"});
  return r && r->succeeded();
}

// Text with long repeats (Deflate64's far distances and long matches), then
// random bytes that no codec shrinks.
std::string sample_bytes() {
  // The generator has a fixed seed, so every call returns the same 520006 bytes. The second block
  // repeats the first at a distance of 50006 bytes (the block plus six for "中间"), which is beyond
  // Deflate's 32 KiB window but within the 64 KiB of Deflate64.
  std::string out;
  std::mt19937 rng(7);
  std::string block;
  for (int i = 0; i < 50000; ++i) block.push_back(static_cast<char>('a' + rng() % 26));
  out += block + "中间" + block + block;
  for (int i = 0; i < 300000; ++i) out.push_back(static_cast<char>(rng()));
  out += std::string(70000, 'z');
  return out;
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  // Binary mode keeps line ends untouched. The temporary stream closes at the end of the
  // statement, so the file is complete for whoever opens it next, and an existing file is
  // replaced.
  std::ofstream(p, std::ios::binary) << bytes;
}

// Zero bytes read means the end, and shorter reads than the buffer are fine. An error met while
// decoding leaves through TRY, and the part read so far is dropped.
Result<std::string> read_all(ByteSource& src) {
  std::string out;
  char buf[8192];
  while (true) {
    const auto n = TRY(src.read(buf, sizeof buf));
    if (n == 0) return out;
    out.append(buf, n);
  }
}

Result<std::string> read_entry(const ZipReader& zip, std::string_view name) {
  const ZipEntry* e = zip.find(name);
  if (!e) return fail(AppError::not_found(std::string(name)));
  auto src = TRY(zip.open_entry(*e));
  return read_all(*src);
}

// The caller has to write sample.bin into the directory first. Running 7z inside that directory
// stores the bare name, which the tests look up. The archive is named after the method alone, so
// two calls with the same method share one file whatever their extra options.
std::string make_7z_archive(const TempDir& dir, const std::string& mm, const std::vector<std::string>& extra = {}) {
  const auto zip = dir.file("t_" + mm + ".zip");
  std::vector<std::string> args = {"a", "-tzip", "-mm=" + mm};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(zip);
  args.push_back("sample.bin");
  ProcessOptions opt;
  opt.working_dir = dir.path();
  auto r = run_process("7z", args, opt);
  EXPECT_TRUE(r && r->succeeded()) << mm << ": " << (r ? r->out + r->err : r.error().text);
  return zip;
}

TEST(ZipContainer, ReadsEveryMethodThat7zWrites) {
  if (!have_7z()) GTEST_SKIP() << "7z (p7zip-full) missing";
  TempDir dir;
  const std::string bytes = sample_bytes();
  write_file(dir.path() / "sample.bin", bytes);
  const struct {
    const char* mm;
    std::uint16_t method;
  } cases[] = {{"Copy", kZipStored}, {"Deflate", kZipDeflate}, {"Deflate64", kZipDeflate64},
               {"BZip2", kZipBzip2}, {"LZMA", kZipLzma},       {"XZ", kZipXz}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mm);
    auto zip = ZipReader::open(make_7z_archive(dir, c.mm));
    ASSERT_TRUE(zip) << zip.error().display();
    const ZipEntry* e = zip->find("sample.bin");
    ASSERT_TRUE(e);
    // Shows that 7z really used the method and did not fall back to storing, which would leave the
    // codec untested.
    EXPECT_EQ(e->method, c.method);
    auto got = read_entry(*zip, "sample.bin");
    ASSERT_TRUE(got) << got.error().display();
    // Compared as a bool, so that a failure prints the size and not half a megabyte of bytes.
    EXPECT_TRUE(*got == bytes) << got->size() << " bytes";
  }
}

TEST(ZipContainer, ReadsZstdEntriesAndChecksTheCrc) {
  // 7z cannot write method 93: the frame comes from libzstd.
  const std::string bytes = sample_bytes();
  // ZSTD_compressBound gives room for the worst case; the call returns the length really written,
  // and resize cuts the buffer to it.
  std::string frame(ZSTD_compressBound(bytes.size()), '\0');
  frame.resize(ZSTD_compress(frame.data(), frame.size(), bytes.data(), bytes.size(), 3));
  TempDir dir;
  const auto path = dir.file("zstd.zip");
  {
    // The block ends the writer's life before the reader opens the file.
    auto w = ZipWriter::create(path, 0);
    ASSERT_TRUE(w);
    // add_raw takes the CRC, the size and the packed bytes as they are given, which is what lets
    // the next two entries be wrong on purpose.
    ASSERT_TRUE(w->add_raw("good", kZipZstd, zip_crc32(0, bytes), bytes.size(), frame));
    // Flipping one bit makes the recorded CRC differ for certain, while the frame itself still
    // decodes in full.
    ASSERT_TRUE(w->add_raw("bad_crc", kZipZstd, zip_crc32(0, bytes) ^ 1, bytes.size(), frame));
    ASSERT_TRUE(w->add_raw("cut", kZipZstd, zip_crc32(0, bytes), bytes.size(), frame.substr(0, frame.size() / 2)));
    ASSERT_TRUE(w->finish());
  }
  // Opening succeeds in spite of the two bad entries: their damage shows only when they are read,
  // and the good one stays readable.
  auto zip = ZipReader::open(path);
  ASSERT_TRUE(zip) << zip.error().display();
  auto good = read_entry(*zip, "good");
  ASSERT_TRUE(good) << good.error().display();
  EXPECT_TRUE(*good == bytes);
  auto bad = read_entry(*zip, "bad_crc");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text().find("CRC-32"), std::string::npos) << bad.error().text();
  EXPECT_FALSE(read_entry(*zip, "cut"));
}

TEST(ZipContainer, EncryptedAndUnknownMethodsAreNotFound) {
  if (!have_7z()) GTEST_SKIP() << "7z (p7zip-full) missing";
  TempDir dir;
  // Compressible, so that 7z does not fall back to storing it.
  write_file(dir.path() / "sample.bin", std::string(20000, 's') + "secret bytes");
  for (const auto& [mm, extra] : {std::pair<std::string, std::vector<std::string>>{"PPMd", {}},
                                  {"Deflate", {"-pSECRET", "-mem=ZipCrypto"}},
                                  {"Deflate", {"-pSECRET", "-mem=AES256"}}}) {
    // The extra options are either empty or a pair, so the second one exists here and tells the
    // two Deflate cases apart.
    SCOPED_TRACE(mm + (extra.empty() ? "" : " " + extra[1]));
    auto zip = ZipReader::open(make_7z_archive(dir, mm, extra));
    ASSERT_TRUE(zip) << zip.error().display();
    // The entry is still listed in the directory; it is open_entry that refuses it.
    const ZipEntry* e = zip->find("sample.bin");
    ASSERT_TRUE(e);
    auto opened = zip->open_entry(*e);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), AppError::Kind::NotFound);
    // Both Deflate cases use the same file name, and 7z's "a" command updates an archive that
    // exists. Without the removal the second case would start from the first one's entry.
    std::filesystem::remove(dir.file("t_" + mm + ".zip"));
  }
}

TEST(ZipContainer, WrittenArchivesPass7zTestAndReadBack) {
  TempDir dir;
  const auto path = dir.file("ours.zip");
  const std::string text = std::string(100000, 'x') + "结尾";
  const std::string media = sample_bytes();
  {
    auto w = ZipWriter::create(path, 1700000000);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->add("manifest.json", kZipDeflate, text));
    // Announces 520001 bytes while 520006 follow. The entry has to read back at its full length,
    // so end_stored must record what was written and not what was announced.
    ASSERT_TRUE(w->begin_stored("media/a.bin", media.size() - 5));  // the file grew while copied
    // substr shortens the last piece by itself: after 63 full ones, 3910 bytes remain.
    for (std::size_t i = 0; i < media.size(); i += 8192) ASSERT_TRUE(w->write(std::string_view(media).substr(i, 8192)));
    ASSERT_TRUE(w->end_stored());
    // A repeated name is refused without spoiling the writer: finish still succeeds, and the
    // archive holds two entries.
    auto dup = w->add("media/a.bin", kZipStored, "again");
    ASSERT_FALSE(dup);
    EXPECT_NE(dup.error().text().find("条目名重复"), std::string::npos);
    ASSERT_TRUE(w->finish());
  }
  auto zip = ZipReader::open(path);
  ASSERT_TRUE(zip) << zip.error().display();
  ASSERT_EQ(zip->entries().size(), 2u);
  EXPECT_EQ(zip->entries()[0].name, "manifest.json");
  EXPECT_EQ(zip->entries()[0].method, kZipDeflate);
  EXPECT_EQ(zip->entries()[1].method, kZipStored);
  // The upper 16 bits carry the Unix mode, here a regular file with rw-r--r--.
  EXPECT_EQ(zip->entries()[1].external_attributes >> 16, 0100644u);
  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(zip->entries()[0].dos_date, ((2023 - 1980) << 9) | (11 << 5) | 14);
  // DOS time counts seconds in steps of two, so 20 seconds are stored as 10.
  EXPECT_EQ(zip->entries()[0].dos_time, (22 << 11) | (13 << 5) | 10);
  EXPECT_EQ(*read_entry(*zip, "manifest.json"), text);
  EXPECT_TRUE(*read_entry(*zip, "media/a.bin") == media);
  // Only this cross-check depends on 7z; everything above runs without it.
  if (have_7z()) {
    auto r = run_process("7z", {"t", path});
    EXPECT_TRUE(r && r->succeeded()) << (r ? r->out : "");
  }
}

// The novel zip and the workbooks are made and read in memory: the same bytes
// as the file, the streamed entry's header patched in place.
TEST(ZipContainer, AnArchiveInMemoryHasTheFilesBytes) {
  TempDir dir;
  const auto path = dir.file("ours.zip");
  const std::string text = std::string(50000, 'y') + "正文";
  const std::string media = sample_bytes();
  // Both writers get the same calls and the same timestamp, as any difference would show in the
  // byte comparison. A failed ASSERT in here leaves only the lambda, not the test.
  auto fill = [&](ZipWriter& w) {
    ASSERT_TRUE(w.add("正文.txt", kZipDeflate, text));
    // This time the announced size is seven bytes too large, the opposite of the test above.
    ASSERT_TRUE(w.begin_stored("media/a.bin", media.size() + 7));
    for (std::size_t i = 0; i < media.size(); i += 5000) ASSERT_TRUE(w.write(std::string_view(media).substr(i, 5000)));
    ASSERT_TRUE(w.end_stored());
  };
  auto file = ZipWriter::create(path, 1700000000);
  ASSERT_TRUE(file);
  fill(*file);
  ASSERT_TRUE(file->finish());
  auto memory = ZipWriter::in_memory(1700000000);
  fill(memory);
  const auto bytes = memory.finish_bytes();
  ASSERT_TRUE(bytes) << bytes.error().display();
  EXPECT_TRUE(*bytes == read_file_bytes(path));
  // Once its bytes are handed out, the writer takes no more entries.
  EXPECT_FALSE(memory.add("late", kZipStored, "x"));

  auto zip = ZipReader::open_bytes(*bytes);
  ASSERT_TRUE(zip) << zip.error().display();
  ASSERT_EQ(zip->entries().size(), 2u);
  EXPECT_EQ(*read_entry(*zip, "正文.txt"), text);
  EXPECT_TRUE(*read_entry(*zip, "media/a.bin") == media);
}

TEST(ZipContainer, DosTimesClampToTheirRange) {
  // The date sits in the upper 16 bits and the time in the lower. Years count from 1980, so
  // 1980-01-01 is year 0, month 1, day 1: (1 << 5) | 1 = 33.
  EXPECT_EQ(dos_date_time_utc(0), ((1u << 5) | 1u) << 16);            // 1970
  EXPECT_EQ(dos_date_time_utc(315532800), ((1u << 5) | 1u) << 16);    // 1980-01-01 00:00:00
  // The year has seven bits, 0 to 127, which ends at 2107. A later time goes to the start of 1980
  // as well, not to the last date that fits.
  EXPECT_EQ(dos_date_time_utc(4354819200), ((1u << 5) | 1u) << 16);   // 2108-01-01
  // One day and one second into 1980 gives day 2; the shift drops the time half.
  EXPECT_EQ(dos_date_time_utc(315532801 + 86400) >> 16, (1u << 5) | 2u);
}

TEST(ZipContainer, RefusesDamagedDirectories) {
  TempDir dir;
  const auto path = dir.file("base.zip");
  {
    auto w = ZipWriter::create(path, 0);
    ASSERT_TRUE(w->add("a", kZipDeflate, "hello hello hello"));
    ASSERT_TRUE(w->add("b", kZipStored, "world"));
    ASSERT_TRUE(w->finish());
  }
  const std::string good = read_file_bytes(path);
  // The end record is 22 bytes long when the archive has no comment, so this is where it starts.
  const std::size_t end = good.size() - 22;
  // Overwrites as many bytes as it is given, so the length and all other offsets stay as they
  // were.
  auto patched = [&](std::size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  // Each case breaks one rule and leaves the rest intact. Numbers are little-endian:
  // "\x00\x00\x00\x10" puts the directory at 268435456, and "\x30\x00" claims 48 entries where
  // there are two. The explicit lengths are needed because a zero byte would otherwise end the
  // string.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"no end record", good.substr(0, end)},
      {"directory past the end record", patched(end + 16, std::string("\x00\x00\x00\x10", 4))},
      {"more entries than the directory holds", patched(end + 8, std::string("\x30\x00\x30\x00", 4))},
      {"split archive", patched(end + 4, std::string("\x01\x00", 2))},
      {"entry data past the directory", patched(good.find("PK\x01\x02") + 20, std::string("\xff\xff\x00\x00", 4))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, c.bytes);
    auto zip = ZipReader::open(path);
    ASSERT_FALSE(zip);
    EXPECT_EQ(zip.error().kind(), AppError::Kind::InvalidInput) << zip.error().display();
    // The same bytes from memory have to give an equal error, so neither way of opening may be
    // stricter than the other.
    auto in_memory = ZipReader::open_bytes(c.bytes);
    ASSERT_FALSE(in_memory);
    EXPECT_EQ(in_memory.error(), zip.error());
  }
}

}  // namespace
}  // namespace scrivane::test
