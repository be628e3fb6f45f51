/*
 * Produces test media by running ffmpeg in a shell and reading the result back, then derives
 * damaged or altered variants by patching bytes in memory. The plain fixtures are function-local
 * statics, so ffmpeg runs on first use and later calls return the same bytes. The malformed
 * pictures and clips build on those fixtures, apart from a few assembled by hand. The probe
 * functions ask ffprobe about a file on disk.
 */
#include "support/media_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <zlib.h>

namespace scrivane::test {
namespace fs = std::filesystem;

namespace {

// The exit status is dropped and a failed popen gives an empty string, so callers judge success by
// the output or by the file made.
std::string run_capture(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

}  // namespace

// Made by ffmpeg into a fresh temporary folder; a failure is fatal to the run.
std::string make_with_ffmpeg(const std::string& name, const std::string& args) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array; `dir` points
  // into it.
  char tmpl[] = "/tmp/scrivane-media-XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  if (!dir) throw std::runtime_error("mkdtemp failed");
  const fs::path out = fs::path(dir) / name;
  const std::string cmd = fmt::format("ffmpeg -hide_banner -loglevel error -y {} '{}' 2>&1", args, out.string());
  const std::string log = run_capture(cmd);
  // Read before the folder is removed. A missing file reads as empty, which is the sign of failure
  // checked below, with ffmpeg's messages taken from the log.
  std::string bytes = read_bytes(out);
  fs::remove_all(dir);
  if (bytes.empty()) throw std::runtime_error("ffmpeg could not make " + name + ": " + log);
  return bytes;
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string turned_mp4(std::string bytes, int degrees) {
  const auto at = bytes.find("tkhd");
  if (at == std::string::npos || at + 4 >= bytes.size()) throw std::runtime_error("no tkhd box");
  const std::size_t body = at + 4;
  // After version and flags, the times, ids and duration; then 16 bytes of
  // reserved, layer, group and volume before the matrix.
  const std::size_t matrix = body + (bytes[body] == 1 ? 36 : 24) + 16;
  if (matrix + 36 > bytes.size()) throw std::runtime_error("tkhd cut short");
  // Brings negative and large angles into 0..3 quarter turns: -90 becomes 270 and then 3, the same
  // as 270 itself.
  const int turn = ((degrees % 360) + 360) % 360 / 90;
  static constexpr int kCos[] = {1, 0, -1, 0}, kSin[] = {0, 1, 0, -1};
  // The matrix holds 16.16 fixed-point numbers, so 1.0 is 0x10000, except for the last column,
  // which is 2.30 and has 1.0 as 0x40000000.
  const std::int32_t one = 0x10000;
  const std::int32_t values[9] = {kCos[turn] * one, -kSin[turn] * one, 0, kSin[turn] * one, kCos[turn] * one, 0,
                                  0, 0, 0x40000000};
  for (int i = 0; i < 9; ++i) {
    const auto v = static_cast<std::uint32_t>(values[i]);
    for (int k = 0; k < 4; ++k) bytes[matrix + 4 * i + k] = static_cast<char>((v >> (24 - 8 * k)) & 0xff);
  }
  return bytes;
}

// If ffmpeg fails, the exception leaves the static uninitialised, so the next call tries again.
const std::string& test_png() {
  static const std::string bytes = make_with_ffmpeg("still.png", "-f lavfi -i color=c=0x3366cc:s=96x160 -frames:v 1");
  return bytes;
}

const std::string& test_picture() {
  static const std::string bytes = make_with_ffmpeg("pattern.png", "-f lavfi -i testsrc2=s=96x160 -frames:v 1");
  return bytes;
}

// Feeds the same all-zero row to deflate `height` times, so the full picture is never held in
// memory. For 20000 × 20000 a row is 1 + 2500 bytes.
std::string png_bomb(std::uint32_t width, std::uint32_t height) {
  auto be = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    // The checksum covers the type and the data but not the length in front of them.
    const auto crc = static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
    return be(static_cast<std::uint32_t>(data.size())) + body + be(crc);
  };
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit failed");
  const std::string row(1 + (width + 7) / 8, '\0');  // filter byte 0, then the packed pixels
  std::string idat;
  unsigned char out[65536];
  for (std::uint32_t y = 0; y < height; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    z.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled buffer may mean that more output is pending, so deflate is called again
    // until it leaves room.
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      ::deflate(&z, flush);
      idat.append(reinterpret_cast<const char*>(out), sizeof out - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", be(width) + be(height) + std::string{1, 0, 0, 0, 0}) +
         chunk("IDAT", idat) + chunk("IEND", "");
}

std::vector<BadPicture> bad_pictures() {
  auto be = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // Written by hand with zero in the checksum fields and no IDAT: the huge size exists in the
  // header alone. The tEXt filler lifts the file over the 1 KiB floor of the picture checks.
  const std::string huge = "\x89PNG\r\n\x1a\n" + be(13) + "IHDR" + be(100000) + be(100000) +
                           std::string{8, 6, 0, 0, 0} + be(0) + be(2000) + "tEXt" + std::string(2000, 'x') + be(0);
  static const std::string bomb = png_bomb(20000, 20000);
  const std::string& png = test_picture();
  return {
      {"huge.png", huge, "图片像素过大（超过解码上限），请缩小后再导入"},
      {"bomb.png", bomb, "图片像素过大（超过解码上限），请缩小后再导入"},
      {"cut.png", png.substr(0, png.size() / 2), "图片已损坏或无法解码："},
      {"note.png", std::string(3000, 'a'), "文件内容不是有效的 png / jpg / webp 图片"},
  };
}

bool is_picture_refusal(const std::string& got, const std::string& want) {
  // A text ending in the full-width colon is a prefix and needs at least one more byte after it;
  // the colon alone does not match.
  if (want.ends_with("：")) return got.starts_with(want) && got.size() > want.size();
  return got == want;
}

const std::string& test_clip() {
  static const std::string bytes = make_with_ffmpeg(
      "clip.mp4", "-f lavfi -i testsrc=size=96x160:rate=15 -t 5 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
  return bytes;
}

std::vector<MalformedClip> malformed_clips() {
  const std::string& good = test_clip();
  auto put_u32 = [](std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (24 - 8 * i));
  };
  // A full box's version-0 time scale follows size, type, version, flags
  // and two times.
  auto zero_time_scale = [&](std::string& bytes, std::string_view type) {
    const auto at = bytes.find(type);
    // `at` is the start of the type, so the time scale lies 4 (type) + 4 (version, flags) + 8
    // (times) = 16 bytes further on.
    if (at != std::string::npos) put_u32(bytes, at + 4 + 4 + 8, 0);
  };
  std::vector<MalformedClip> out;
  out.push_back({"cut in half", good.substr(0, good.size() / 2)});
  std::string mdat = good;
  // A box's 32-bit size stands directly before its type.
  put_u32(mdat, good.find("mdat") - 4, std::uint32_t(good.size() * 2));
  out.push_back({"mdat size past the end", mdat});
  std::string ftyp = good;
  // Size 9 is the 8-byte header plus one byte, so a reader looks for the next box inside ftyp's
  // own data.
  put_u32(ftyp, 0, 9);
  out.push_back({"ftyp size 9", ftyp});
  std::string scale = good;
  // Patching the first box of each type is enough, since the clip has a single track.
  zero_time_scale(scale, "mvhd");
  zero_time_scale(scale, "mdhd");
  out.push_back({"time scale 0", scale, true});
  return out;
}

const std::string& test_mp3() {
  static const std::string bytes =
      make_with_ffmpeg("sine.mp3", "-f lavfi -i sine=frequency=440:duration=2.5 -c:a libmp3lame -b:a 64k");
  return bytes;
}

const std::string& test_wav() {
  static const std::string bytes = make_with_ffmpeg("sine.wav", "-f lavfi -i sine=frequency=440:duration=1");
  return bytes;
}

std::optional<double> probe_duration(const fs::path& file) {
  const std::string out = run_capture(fmt::format(
      "ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 '{}'", file.string()));
  // stod throws on empty output or "N/A", and both become nullopt.
  try {
    return std::stod(out);
  } catch (...) {
    return std::nullopt;
  }
}

bool probes_as_video(const fs::path& file) {
  const std::string out = run_capture(fmt::format(
      "ffprobe -v error -select_streams v:0 -show_entries stream=codec_type -of csv=p=0 '{}'", file.string()));
  return out.find("video") != std::string::npos;
}

}  // namespace scrivane::test
