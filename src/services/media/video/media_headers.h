// What the headers of media files say without decoding them: an MP4 clip's
// movie length and picture size from its boxes, and whether a PNG is
// animated. The files come from AI services and users, so every length read
// is checked against the bytes that are really there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivane::media {

// Random access to a file's bytes (or to memory, for tests and fuzzing).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Exactly `n` bytes at `offset`, or false.
  virtual bool read_at(std::uint64_t offset, std::size_t n, char* out) = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read_at(std::uint64_t offset, std::size_t n, char* out) override;

 private:
  std::string_view bytes_;
};

class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::filesystem::path& path);
  bool is_open() const { return open_; }
  std::uint64_t size() const override { return size_; }
  bool read_at(std::uint64_t offset, std::size_t n, char* out) override;

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
  bool open_ = false;
};

struct Mp4Track {
  std::string handler;  // hdlr handler type: "vide", "soun", …
  std::uint32_t width = 0, height = 0;  // tkhd, whole pixels, as stored
  // The quarter turn of tkhd's matrix, counter-clockwise as ffmpeg reports
  // it: 0, 90, 180 or 270 (phones write clips stored sideways this way).
  int rotation = 0;
  // The picture as players show it: turned by 90 or 270, width and height
  // change places.
  std::uint32_t shown_width() const { return rotation % 180 ? height : width; }
  std::uint32_t shown_height() const { return rotation % 180 ? width : height; }
};

struct Mp4Movie {
  std::uint32_t timescale = 0;  // mvhd
  std::uint64_t duration = 0;   // mvhd, in timescale units
  std::vector<Mp4Track> tracks;  // in file order
};

// The moov box's mvhd and each trak's tkhd and hdlr; nothing when there is
// no moov with an mvhd or its boxes do not fit the file.
std::optional<Mp4Movie> read_mp4_movie(ByteSource& source);

// PNG signature, then up to 256 chunk headers: "acTL" before "IDAT" or
// "IEND" means animated; a short read ends the scan as not animated.
bool is_animated_png(ByteSource& source);

}  // namespace scrivane::media
