/*
 * Opens a zip archive from its tail and hands out decoded, checksummed entry streams. Both ways of
 * opening wrap their input in a ZipFile and meet in read_directory, which locates the directory
 * through the end records, sets data_limit and then parses the entries. open_entry reads the local
 * header only when an entry is wanted, and stacks a bounded raw source, the codec and the CRC
 * check. The streams share the ZipFile, so a file's descriptor stays open until the reader and the
 * last stream are gone. The DOS date conversion used by the writer also lives here.
 */
#include "services/zip/zip_container.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "services/zip/zip_codecs.h"
#include "services/zip/zip_format.h"
#include "shared/file_read.h"
#include "shared/io_error.h"

namespace scrivane::zip {

using namespace format;

// The open archive, a file or bytes in memory, shared by the reader and
// every entry stream.
class ZipFile {
 public:
  explicit ZipFile(int fd) : fd_(fd) {}
  // fd_ stays -1, which is what sends read_at to the memory branch. The view does not own its
  // bytes.
  explicit ZipFile(std::string_view bytes) : bytes_(bytes) { size = bytes.size(); }
  ~ZipFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ZipFile(const ZipFile&) = delete;
  ZipFile& operator=(const ZipFile&) = delete;

  // Exactly n bytes at the offset, or an Io error (a short file included).
  Result<void> read_at(std::uint64_t offset, void* buf, std::size_t n) const {
    auto* p = static_cast<char*>(buf);
    if (fd_ < 0) {
      // Offset first, then n against the remainder: the subtraction cannot wrap, and offset + n,
      // which could overflow, is never formed.
      if (offset > bytes_.size() || n > bytes_.size() - offset)
        return fail(AppError::io("读取工程包失败: 文件比目录所记的短"));
      std::memcpy(p, bytes_.data() + offset, n);
      return {};
    }
    while (n > 0) {
      // pread leaves the descriptor's position alone, so streams sharing this file do not disturb
      // each other. It may return less than asked, hence the loop; 0 means the file ended early.
      const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail(io_error("读取工程包失败", errno));
      if (got == 0) return fail(AppError::io("读取工程包失败: 文件比目录所记的短"));
      p += got;
      n -= static_cast<std::size_t>(got);
      offset += static_cast<std::uint64_t>(got);
    }
    return {};
  }

  std::uint64_t size = 0;
  // Where entry data must end: the start of the central directory.
  std::uint64_t data_limit = 0;

 private:
  int fd_ = -1;
  std::string_view bytes_;
};

namespace {

// A window over the entry's encoded bytes. Once left_ is used up it answers 0, so a decoder cannot
// run on into the next entry.
class RawEntrySource final : public ByteSource {
 public:
  RawEntrySource(std::shared_ptr<ZipFile> file, std::uint64_t offset, std::uint64_t length)
      : file_(std::move(file)), offset_(offset), left_(length) {}
  Result<std::size_t> read(char* buf, std::size_t n) override {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
    if (k == 0) return 0;
    TRY(file_->read_at(offset_, buf, k));
    offset_ += k;
    left_ -= k;
    return k;
  }

 private:
  std::shared_ptr<ZipFile> file_;
  std::uint64_t offset_, left_;
};

// The decoded bytes, with the CRC-32 compared once the codec reports the end.
class CrcCheckedSource final : public ByteSource {
 public:
  CrcCheckedSource(std::unique_ptr<ByteSource> inner, std::uint32_t expected, std::string name)
      : inner_(std::move(inner)), expected_(expected), name_(std::move(name)) {}
  Result<std::size_t> read(char* buf, std::size_t n) override {
    // A read of zero bytes returns before the inner source is asked; its 0 would otherwise pass
    // for the end and the CRC would be compared too early.
    if (ended_ || n == 0) return 0;
    const std::size_t got = TRY(inner_->read(buf, n));
    if (got > 0) {
      crc_ = zip_crc32(crc_, std::string_view(buf, got));
      return got;
    }
    ended_ = true;
    if (crc_ != expected_)
      return fail(AppError::io(fmt::format("条目 {} 的 CRC-32 校验不符（记录 {:08x}，实际 {:08x}）", name_, expected_, crc_)));
    return 0;
  }

 private:
  std::unique_ptr<ByteSource> inner_;
  std::uint32_t expected_, crc_ = 0;
  std::string name_;
  bool ended_ = false;
};

// The directory's place and entry count, from the classic end record or its zip64 counterpart,
// whichever applies.
struct EndRecord {
  std::uint64_t entries = 0, cd_size = 0, cd_offset = 0;
  std::uint64_t limit = 0;  // the directory must end before this offset
};

Result<EndRecord> read_end_records(const ZipFile& file) {
  // What a user reads for a file that is no archive at all (or cut short).
  constexpr std::string_view kNoZip = "不是 zip 文件或已损坏";
  if (file.size < kEndSize) return fail(bad_zip(std::string(kNoZip)));
  // The record is 22 bytes plus a comment of at most 65535, so it must start within the last 65557
  // bytes.
  const std::uint64_t tail = std::min<std::uint64_t>(file.size, kEndSize + 0xFFFF);
  std::string buf(static_cast<std::size_t>(tail), '\0');
  TRY(file.read_at(file.size - tail, buf.data(), buf.size()));
  const auto* b = reinterpret_cast<const unsigned char*>(buf.data());
  std::optional<std::size_t> at;
  // Searches backwards, so the last fitting record wins. The decrement in the condition makes the
  // first i buf.size() - 22; a file of exactly 22 bytes gets one pass with i = 0.
  for (std::size_t i = buf.size() - kEndSize + 1; i-- > 0;) {
    // The signature may also occur by chance, so the comment length must fit as well. Bytes after
    // the comment are tolerated.
    if (le32(b + i) == kEndSig && i + kEndSize + le16(b + i + 20) <= buf.size()) {
      at = i;
      break;
    }
  }
  if (!at) return fail(bad_zip(std::string(kNoZip)));  // no end-of-directory record
  const unsigned char* e = b + *at;
  // Back to a file offset: with a size of 100000 the buffer starts at 34443, so a record at 65535
  // in it lies at 99978, 22 bytes before the end.
  const std::uint64_t end_pos = file.size - tail + *at;
  std::uint32_t disk = le16(e + 4), cd_disk = le16(e + 6);
  std::uint64_t disk_entries = le16(e + 8);
  EndRecord r{le16(e + 10), le32(e + 12), le32(e + 16), end_pos};
  // A field at its maximum may stand for a value kept in the zip64 record. Without a locator in
  // front of the end record the values are taken literally, so exactly 65535 entries can still be
  // read.
  const bool wants_zip64 = disk == 0xFFFF || cd_disk == 0xFFFF || disk_entries == 0xFFFF || r.entries == 0xFFFF ||
                           r.cd_size == kMax32 || r.cd_offset == kMax32;
  if (wants_zip64 && end_pos >= kLocatorSize) {
    unsigned char loc[kLocatorSize];
    TRY(file.read_at(end_pos - kLocatorSize, loc, sizeof loc));
    if (le32(loc) == kZip64LocatorSig) {
      const std::uint64_t z64 = le64(loc + 8);
      if (le32(loc + 4) != 0 || le32(loc + 16) > 1) return fail(bad_zip("不支持分卷 zip"));
      // The record must fit whole between z64 and the locator. The first comparison keeps the
      // subtraction in the second from wrapping.
      if (z64 > end_pos - kLocatorSize || end_pos - kLocatorSize - z64 < kZip64EndSize)
        return fail(bad_zip("zip64 目录结尾记录超出文件范围"));
      unsigned char rec[kZip64EndSize];
      TRY(file.read_at(z64, rec, sizeof rec));
      if (le32(rec) != kZip64EndSig) return fail(bad_zip("zip64 目录结尾记录无效"));
      disk = le32(rec + 16);
      cd_disk = le32(rec + 20);
      disk_entries = le64(rec + 24);
      // The limit moves down to the zip64 record, since the directory has to end before that one
      // too.
      r = EndRecord{le64(rec + 32), le64(rec + 40), le64(rec + 48), z64};
    }
  }
  if (disk != 0 || cd_disk != 0 || disk_entries != r.entries) return fail(bad_zip("不支持分卷 zip"));
  if (r.cd_offset > r.limit || r.cd_size > r.limit - r.cd_offset) return fail(bad_zip("中央目录超出文件范围"));
  if (r.cd_size > kMaxCentralDirectory) return fail(bad_zip("中央目录过大"));
  // Each entry takes at least 46 bytes, so a directory of 460 bytes can hold at most 10. Together
  // with the size cap this bounds the reserve in read_central_directory.
  if (r.entries > r.cd_size / kCentralSize) return fail(bad_zip("中央目录的条目数与其大小不符"));
  return r;
}

// Fields that hold 0xFFFFFFFF (or 0xFFFF for the disk) are in the zip64
// extra record, in this order, each only when its field overflowed.
Result<void> read_zip64_extra(const unsigned char* extra, std::size_t len, ZipEntry& entry, bool need_usize,
                              bool need_csize, bool need_offset) {
  std::size_t pos = 0;
  // Walks id/size/payload records. Fewer than four bytes left over at the end are ignored.
  while (pos + 4 <= len) {
    const std::uint16_t id = le16(extra + pos), size = le16(extra + pos + 2);
    if (pos + 4 + size > len) return fail(bad_zip(fmt::format("条目 {} 的扩展字段超出范围", entry.name)));
    if (id == 0x0001) {
      const unsigned char* p = extra + pos + 4;
      std::size_t left = size;
      auto take = [&](std::uint64_t& out) -> bool {
        if (left < 8) return false;
        out = le64(p);
        p += 8;
        left -= 8;
        return true;
      };
      // A field that is not needed takes nothing: if only the offset overflowed, the first 8 bytes
      // of the payload are the offset. Reading all three regardless would shift the values.
      if ((need_usize && !take(entry.uncompressed_size)) || (need_csize && !take(entry.compressed_size)) ||
          (need_offset && !take(entry.local_header_offset)))
        return fail(bad_zip(fmt::format("条目 {} 的 zip64 扩展字段不完整", entry.name)));
      return {};
    }
    pos += 4 + size;
  }
  if (need_usize || need_csize || need_offset)
    return fail(bad_zip(fmt::format("条目 {} 缺少 zip64 扩展字段", entry.name)));
  return {};
}

Result<std::vector<ZipEntry>> read_central_directory(const ZipFile& file, const EndRecord& end) {
  std::string cd(static_cast<std::size_t>(end.cd_size), '\0');
  TRY(file.read_at(end.cd_offset, cd.data(), cd.size()));
  const auto* b = reinterpret_cast<const unsigned char*>(cd.data());
  std::vector<ZipEntry> out;
  out.reserve(static_cast<std::size_t>(end.entries));
  std::size_t pos = 0;
  for (std::uint64_t i = 0; i < end.entries; ++i) {
    // pos grows only by lengths already checked against the buffer, so cd.size() - pos cannot
    // wrap.
    if (cd.size() - pos < kCentralSize || le32(b + pos) != kCentralSig)
      return fail(bad_zip(fmt::format("中央目录第 {} 条无效", i + 1)));
    const unsigned char* h = b + pos;
    const std::size_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
    if (cd.size() - pos - kCentralSize < name_len + extra_len + comment_len)
      return fail(bad_zip(fmt::format("中央目录第 {} 条超出目录范围", i + 1)));
    ZipEntry e;
    e.flags = le16(h + 8);
    e.method = le16(h + 10);
    e.dos_time = le16(h + 12);
    e.dos_date = le16(h + 14);
    e.crc32 = le32(h + 16);
    e.compressed_size = le32(h + 20);
    e.uncompressed_size = le32(h + 24);
    const std::uint16_t disk = le16(h + 34);
    e.external_attributes = le32(h + 38);
    e.local_header_offset = le32(h + 42);
    e.name.assign(reinterpret_cast<const char*>(h + kCentralSize), name_len);
    // Must come before the range check below, which needs the real 64-bit values and not the
    // 0xFFFFFFFF markers. The name is set earlier because the errors quote it.
    TRY(read_zip64_extra(h + kCentralSize + name_len, extra_len, e, e.uncompressed_size == kMax32,
                         e.compressed_size == kMax32, e.local_header_offset == kMax32));
    if (disk != 0 && disk != 0xFFFF) return fail(bad_zip("不支持分卷 zip"));
    // Header and data must end before the directory: with the directory at 1000 and a header at
    // 900, at most 70 compressed bytes fit. The local name and extra lengths are not known yet, so
    // open_entry checks again.
    if (e.local_header_offset > end.cd_offset || end.cd_offset - e.local_header_offset < kLocalSize ||
        e.compressed_size > end.cd_offset - e.local_header_offset - kLocalSize)
      return fail(bad_zip(fmt::format("条目 {} 的数据超出文件范围", e.name)));
    out.push_back(std::move(e));
    pos += kCentralSize + name_len + extra_len + comment_len;
  }
  return out;
}

}  // namespace

Result<ZipReader> ZipReader::open(const std::filesystem::path& path) {
  // Not blocking on a FIFO, and only a regular file: the reader seeks.
  auto opened = open_regular_file(path);
  if (!opened) {
    switch (opened.error().kind) {
      case FileReadFailure::Kind::Directory: return fail(io_error(path.string(), EISDIR));
      case FileReadFailure::Kind::NotRegular: return fail(bad_zip("选中的不是普通文件"));
      default: return fail(io_error(path.string(), opened.error().os_error));
    }
  }
  const int fd = *opened;
  // Owns the descriptor from here on, so the error returns below close it too.
  auto file = std::make_shared<ZipFile>(fd);
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) return fail(io_error(path.native(), errno));
  file->size = static_cast<std::uint64_t>(size);
  return read_directory(std::move(file));
}

Result<ZipReader> ZipReader::open_bytes(std::string_view bytes) {
  return read_directory(std::make_shared<ZipFile>(bytes));
}

Result<ZipReader> ZipReader::read_directory(std::shared_ptr<ZipFile> file) {
  const auto end = TRY(read_end_records(*file));
  // open_entry measures entry data against this, so it is set before a reader exists.
  file->data_limit = end.cd_offset;
  ZipReader reader;
  reader.entries_ = TRY(read_central_directory(*file, end));
  reader.file_ = std::move(file);
  // emplace keeps the existing key, so the first of several equal names is the one find returns;
  // the later ones are reachable through entries() only.
  for (std::size_t i = 0; i < reader.entries_.size(); ++i) reader.by_name_.emplace(reader.entries_[i].name, i);
  return reader;
}

// The pointer leads into entries_ and is valid only as long as that vector is; nullptr when the
// name is absent.
const ZipEntry* ZipReader::find(std::string_view name) const {
  const auto it = by_name_.find(std::string(name));
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

Result<std::unique_ptr<ByteSource>> ZipReader::open_entry(const ZipEntry& entry) const {
  if (entry.encrypted()) return fail(AppError::not_found(fmt::format("条目 {} 已加密", entry.name)));
  if (!zip_method_supported(entry.method))
    return fail(AppError::not_found(fmt::format("条目 {} 的压缩方式 {} 不受支持", entry.name, entry.method)));
  unsigned char h[kLocalSize];
  TRY(file_->read_at(entry.local_header_offset, h, sizeof h));
  if (le32(h) != kLocalSig) return fail(bad_zip(fmt::format("条目 {} 的本地头无效", entry.name)));
  // The name and extra lengths come from the local header because its extra field may differ from
  // the directory's copy. A header at 100 with a 5-byte name and 20 extra bytes puts the data at
  // 155. Sizes, method and CRC come from the directory entry.
  const std::uint64_t data = entry.local_header_offset + kLocalSize + le16(h + 26) + le16(h + 28);
  if (data > file_->data_limit || entry.compressed_size > file_->data_limit - data)
    return fail(bad_zip(fmt::format("条目 {} 的数据超出文件范围", entry.name)));
  auto raw = std::make_unique<RawEntrySource>(file_, data, entry.compressed_size);
  auto decoded = TRY(make_zip_decoder(entry.method, entry.flags, entry.uncompressed_size, std::move(raw)));
  return std::make_unique<CrcCheckedSource>(std::move(decoded), entry.crc32, entry.name);
}

std::uint32_t dos_date_time_utc(std::time_t when) {
  std::tm tm{};
  // The year has seven bits counted from 1980, hence tm_year 80 to 207. The fallback sets month 1
  // and day 1, as a zero in either is no valid date.
  if (!::gmtime_r(&when, &tm) || tm.tm_year < 80 || tm.tm_year > 207) return (((1 << 5) | 1) << 16);
  // Year, month and day in 7, 4 and 5 bits: 2024-03-15 gives 44, 3 and 15, which pack to 0x586F.
  const std::uint32_t date = static_cast<std::uint32_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  // Seconds are stored halved to fit five bits, so odd ones round down: 13:45:31 becomes 0x6DAF
  // and reads back as 13:45:30.
  const std::uint32_t time = static_cast<std::uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return (date << 16) | time;
}

}  // namespace scrivane::zip
