// The program's one zip container (project packages, .xlsx workbooks, the
// novel zip), written and read by our own code: Debian's libzip reads neither
// xz nor zstd entries and nothing packaged reads Deflate64. Entries are read
// and written raw; the codecs live in zip_codecs. Zip64 sizes, offsets and
// counts are read and written.
//
// The reader trusts nothing in the file: every offset, size and count of the
// end records, the central directory and the local headers is checked
// against the file and the directory before it is used.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/error.h"
#include "shared/lifetime.h"

namespace scrivane::zip {

inline constexpr std::uint16_t kZipStored = 0;
inline constexpr std::uint16_t kZipDeflate = 8;
inline constexpr std::uint16_t kZipDeflate64 = 9;
inline constexpr std::uint16_t kZipBzip2 = 12;
inline constexpr std::uint16_t kZipLzma = 14;
inline constexpr std::uint16_t kZipZstd = 93;
inline constexpr std::uint16_t kZipXz = 95;

// A pull stream of bytes: read answers how many bytes it put into `buf`, 0
// only at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Result<std::size_t> read(char* buf, std::size_t n) = 0;
};

struct ZipEntry {
  std::string name;
  std::uint16_t method = 0, flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0, uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint16_t dos_time = 0, dos_date = 0;
  std::uint32_t external_attributes = 0;
  // Traditional (bit 0) or strong (bit 6) encryption.
  bool encrypted() const { return (flags & 0x0041) != 0; }
};

class ZipFile;

class ZipReader {
 public:
  // Io when the file cannot be opened; InvalidInput with the reason when it
  // is no readable zip archive.
  static Result<ZipReader> open(const std::filesystem::path& path);
  // The same over an archive in memory, which must outlive the reader and
  // every entry stream.
  static Result<ZipReader> open_bytes(std::string_view bytes SCRIVANE_LIFETIMEBOUND);

  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The first entry of exactly that name.
  const ZipEntry* find(std::string_view name) const;

  // The entry's decompressed bytes; at their end the CRC-32 is compared and
  // a mismatch is an Io error. NotFound for an encrypted entry or a method
  // without codec; InvalidInput for a local header that does not fit.
  Result<std::unique_ptr<ByteSource>> open_entry(const ZipEntry& entry) const;

 private:
  static Result<ZipReader> read_directory(std::shared_ptr<ZipFile> file);

  std::shared_ptr<ZipFile> file_;
  std::vector<ZipEntry> entries_;
  std::unordered_map<std::string, std::size_t> by_name_;
};

// The DOS date and time of a UTC moment; before 1980 or after 2107 gives
// 1980-01-01 00:00:00. Time in the low half, date in the high half.
std::uint32_t dos_date_time_utc(std::time_t when);

class ZipWriter {
 public:
  // Creates the file, which must not exist yet (nor be a link); Io on
  // failure, EEXIST when it does. Every entry carries
  // `modified` as its DOS time (UTC) and the Unix mode 0100644.
  static Result<ZipWriter> create(const std::filesystem::path& path, std::time_t modified);
  // The same into the empty file that `fd` holds open for writing (a copy
  // of the descriptor is taken); a full disk names `path`.
  static Result<ZipWriter> create_in(int fd, const std::filesystem::path& path, std::time_t modified);
  // The same archive built in memory; finish_bytes ends it and hands its
  // bytes over.
  static ZipWriter in_memory(std::time_t modified);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ~ZipWriter();

  // A whole entry from memory, stored or deflated.
  Result<void> add(std::string_view name, std::uint16_t method, std::string_view bytes);
  // An entry whose bytes are already encoded with `method`; the sizes and
  // CRC are written as given (test fixtures, other codecs).
  Result<void> add_raw(std::string_view name, std::uint16_t method, std::uint32_t crc32,
                       std::uint64_t uncompressed_size, std::string_view encoded);

  // A stored entry streamed in pieces; `size_hint` decides whether the local
  // header reserves zip64 sizes. The header is patched at end_stored.
  Result<void> begin_stored(std::string_view name, std::uint64_t size_hint);
  Result<void> write(std::string_view piece);
  Result<void> end_stored();

  // Central directory and end records; the file is closed.
  Result<void> finish();
  // finish of an archive in memory, with its bytes.
  Result<std::string> finish_bytes();

 private:
  struct Impl;
  explicit ZipWriter(std::unique_ptr<Impl> impl);
  static Result<ZipWriter> on_descriptor(int fd, const std::filesystem::path& path, std::time_t modified);
  std::unique_ptr<Impl> impl_;
};

}  // namespace scrivane::zip
