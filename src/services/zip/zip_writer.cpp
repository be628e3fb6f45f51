/*
 * Builds a zip archive front to back, into a file or into memory. Entries pass through emit into a
 * shared buffer that flush drains, while a list of what was written is kept for the central
 * directory that finish appends. Whole entries go in with one call; a streamed one needs
 * begin_stored, any number of writes and end_stored, and no other entry may start in between.
 * end_stored is the one place that goes back, to overwrite the provisional local header. After a
 * successful finish nothing more can be added.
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
#include "shared/io_error.h"

namespace scrivane::zip {

using namespace format;

// ---- writer ------------------------------------------------------------------

struct ZipWriter::Impl {
  // What finish needs to write an entry's central directory record.
  struct Written {
    std::string name;
    std::uint16_t method;
    std::uint32_t crc;
    std::uint64_t csize, usize, offset;
  };
  // The streamed entry in progress. zip64 is fixed when it begins, because it determines the
  // length of the header that is patched later.
  struct Open {
    std::string name;
    std::uint64_t header_offset = 0;
    std::uint32_t crc = 0;
    std::uint64_t written = 0;
    bool zip64 = false;
  };

  int fd = -1;
  std::filesystem::path path;  // the file's, which a full disk names
  bool in_memory = false;  // the archive is built in `out` rather than a file
  bool closed = false;
  std::string out;
  std::uint32_t dos = 0;
  std::uint64_t offset = 0;  // bytes handed to the file, buffer included
  std::uint64_t flushing = 0;  // bytes before this are on their way to the disk
  std::string buffer;
  std::vector<Written> entries;
  std::unordered_set<std::string> names;
  std::optional<Open> open;

  ~Impl() {
    // Still set only when finish did not get as far as closing the file. The unfinished file
    // itself is not removed.
    if (fd >= 0) ::close(fd);
  }

  AppError write_error(int err) const {
    if (is_no_space(err)) return no_space_error(path, std::nullopt, err);
    return io_error("写入 zip 失败", err);
  }

  Result<void> flush() {
    if (in_memory) {
      out.append(buffer);
      buffer.clear();
      return {};
    }
    std::size_t done = 0;
    while (done < buffer.size()) {
      // write may take only part of the buffer, so done marks where the next call resumes.
      const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(write_error(errno));
      done += static_cast<std::size_t>(n);
    }
    buffer.clear();
    start_writeback();
    return {};
  }

  // The written part goes to the disk while the rest is written, so that
  // the sync at the end waits for the last pieces only. The newest
  // megabytes wait: an entry's header is patched once its data is in.
  void start_writeback() {
    constexpr std::uint64_t kLag = 4u << 20, kStep = 8u << 20;
    // The first call that does anything comes at an offset of 12 MiB or more: at exactly 12 it
    // submits the first 8 and leaves the newest 4 alone.
    if (offset < flushing + kLag + kStep) return;
    // Only a head start whose result is ignored; the fsync in finish is what reports whether the
    // data reached the disk.
    const std::uint64_t until = offset - kLag;
    (void)::sync_file_range(fd, static_cast<off_t>(flushing), static_cast<off_t>(until - flushing),
                            SYNC_FILE_RANGE_WRITE);
    flushing = until;
  }

  Result<void> emit(std::string_view bytes) {
    buffer.append(bytes);
    // Counted at once, flushed or not, so offset is always the archive position of the next byte.
    // Header and directory offsets are taken from it.
    offset += bytes.size();
    if (buffer.size() >= (1u << 20)) TRY(flush());
    return {};
  }

  // Run before an entry's first byte is emitted, so a refused name leaves the archive unchanged.
  // The name's length is stored in 16 bits, hence the limit.
  Result<void> claim(std::string_view name) {
    if (closed) return fail(AppError::custom("zip 已关闭"));
    if (open) return fail(AppError::custom("上一个条目尚未写完"));
    if (name.size() > 0xFFFF) return fail(AppError::custom("条目名过长"));
    if (!names.emplace(name).second) return fail(AppError::custom(fmt::format("条目名重复：{}", name)));
    return {};
  }

  // The length depends only on the name and zip64: 30 bytes plus the name, and 20 more with zip64.
  // end_stored relies on this to overwrite a header in place.
  std::string local_header(std::string_view name, std::uint16_t method, std::uint32_t crc, std::uint64_t csize,
                           std::uint64_t usize, bool zip64) const {
    std::string h;
    put32(h, kLocalSig);
    // Version needed to extract: 4.5 for zip64, otherwise 2.0.
    put16(h, zip64 ? 45 : 20);
    put16(h, kUtf8Flag);
    put16(h, method);
    // Time sits in the low half and is written first, so one put32 fills both the time and the
    // date field.
    put32(h, dos);
    put32(h, crc);
    // With zip64 both sizes are marked, even if only one is large, as a local header's zip64 field
    // must carry both.
    put32(h, zip64 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(csize));
    put32(h, zip64 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(usize));
    put16(h, static_cast<std::uint16_t>(name.size()));
    put16(h, zip64 ? 20 : 0);
    h.append(name);
    if (zip64) {
      put16(h, 0x0001);
      put16(h, 16);
      // Uncompressed size first, the reverse of the order in the fixed header above.
      put64(h, usize);
      put64(h, csize);
    }
    return h;
  }
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here rather than in the header, where Impl is incomplete and unique_ptr could not
// destroy it.
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

// A writer on a descriptor of its own, or the error that made none.
Result<ZipWriter> ZipWriter::on_descriptor(int fd, const std::filesystem::path& path, std::time_t modified) {
  // errno is still that of the open or fcntl in the caller's argument; no other call may come
  // before this check.
  if (fd < 0) return fail(io_error(path.native(), errno));
  auto impl = std::make_unique<Impl>();
  impl->fd = fd;
  impl->path = path;
  impl->dos = dos_date_time_utc(modified);
  return ZipWriter(std::move(impl));
}

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path, std::time_t modified) {
  return on_descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644), path,
                       modified);
}

Result<ZipWriter> ZipWriter::create_in(int fd, const std::filesystem::path& path, std::time_t modified) {
  // The writer closes its copy and the caller keeps the original. Both share one file position,
  // and header offsets count from 0, so the file must be empty and positioned at its start.
  return on_descriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0), path, modified);
}

ZipWriter ZipWriter::in_memory(std::time_t modified) {
  auto impl = std::make_unique<Impl>();
  impl->in_memory = true;
  impl->dos = dos_date_time_utc(modified);
  return ZipWriter(std::move(impl));
}

Result<void> ZipWriter::add(std::string_view name, std::uint16_t method, std::string_view bytes) {
  if (method == kZipStored) return add_raw(name, method, zip_crc32(0, bytes), bytes.size(), bytes);
  if (method != kZipDeflate) return fail(AppError::custom(fmt::format("不会写压缩方式 {}", method)));
  const auto packed = TRY(deflate_raw(bytes, 6));
  // The CRC and the size passed on describe the original bytes, not the packed ones.
  return add_raw(name, method, zip_crc32(0, bytes), bytes.size(), packed);
}

Result<void> ZipWriter::add_raw(std::string_view name, std::uint16_t method, std::uint32_t crc32,
                                std::uint64_t uncompressed_size, std::string_view encoded) {
  TRY(impl_->claim(name));
  const bool zip64 = encoded.size() >= kMax32 || uncompressed_size >= kMax32;
  const std::uint64_t at = impl_->offset;
  TRY(impl_->emit(impl_->local_header(name, method, crc32, encoded.size(), uncompressed_size, zip64)));
  TRY(impl_->emit(encoded));
  // Recorded only once header and data were both accepted, so a failed entry does not get into the
  // directory.
  impl_->entries.push_back({std::string(name), method, crc32, encoded.size(), uncompressed_size, at});
  return {};
}

Result<void> ZipWriter::begin_stored(std::string_view name, std::uint64_t size_hint) {
  TRY(impl_->claim(name));
  // Room for the file to grow a little while it is copied.
  const bool zip64 = size_hint >= kMax32 - (64u << 20);
  Impl::Open open{std::string(name), impl_->offset, 0, 0, zip64};
  // CRC 0 and the hinted sizes are provisional; end_stored replaces them with the real ones.
  TRY(impl_->emit(impl_->local_header(name, kZipStored, 0, size_hint, size_hint, zip64)));
  impl_->open = std::move(open);
  return {};
}

Result<void> ZipWriter::write(std::string_view piece) {
  if (!impl_->open) return fail(AppError::custom("没有打开的条目"));
  impl_->open->crc = zip_crc32(impl_->open->crc, piece);
  impl_->open->written += piece.size();
  return impl_->emit(piece);
}

Result<void> ZipWriter::end_stored() {
  if (!impl_->open) return fail(AppError::custom("没有打开的条目"));
  auto open = std::move(*impl_->open);
  impl_->open.reset();
  // The header was laid out without room for 64-bit sizes, and the data behind it cannot be moved.
  if (!open.zip64 && open.written >= kMax32)
    return fail(AppError::custom(fmt::format("条目 {} 在写入时超过了 4 GiB", open.name)));
  // The provisional header may still be in the buffer. In memory there would be nothing in `out`
  // to replace; on disk a later flush would write the old header over the patched one.
  TRY(impl_->flush());
  const std::string header = impl_->local_header(open.name, kZipStored, open.crc, open.written, open.written, open.zip64);
  if (impl_->in_memory) {
    impl_->out.replace(static_cast<std::size_t>(open.header_offset), header.size(), header);
    impl_->entries.push_back({open.name, kZipStored, open.crc, open.written, open.written, open.header_offset});
    return {};
  }
  std::size_t done = 0;
  while (done < header.size()) {
    // pwrite does not move the file position, so the next flush carries on at the end of the data.
    const ssize_t n = ::pwrite(impl_->fd, header.data() + done, header.size() - done,
                               static_cast<off_t>(open.header_offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(impl_->write_error(errno));
    done += static_cast<std::size_t>(n);
  }
  impl_->entries.push_back({open.name, kZipStored, open.crc, open.written, open.written, open.header_offset});
  return {};
}

Result<void> ZipWriter::finish() {
  if (impl_->closed) return fail(AppError::custom("zip 已关闭"));
  if (impl_->open) return fail(AppError::custom("最后一个条目尚未写完"));
  const std::uint64_t cd_offset = impl_->offset;
  std::string cd;
  for (const auto& e : impl_->entries) {
    // Unlike in the local header, each field is judged separately. The extra field holds just the
    // marked ones, in the order read_zip64_extra expects; if only the offset is large, the payload
    // is 8 bytes.
    const bool big_u = e.usize >= kMax32, big_c = e.csize >= kMax32, big_o = e.offset >= kMax32;
    std::string extra;
    if (big_u || big_c || big_o) {
      put16(extra, 0x0001);
      put16(extra, static_cast<std::uint16_t>(8 * (big_u + big_c + big_o)));
      if (big_u) put64(extra, e.usize);
      if (big_c) put64(extra, e.csize);
      if (big_o) put64(extra, e.offset);
    }
    const std::uint16_t version = extra.empty() ? 20 : 45;
    put32(cd, kCentralSig);
    put16(cd, static_cast<std::uint16_t>((3 << 8) | version));  // made by Unix: the mode below is read
    put16(cd, version);
    put16(cd, kUtf8Flag);
    put16(cd, e.method);
    put32(cd, impl_->dos);
    put32(cd, e.crc);
    put32(cd, big_c ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(e.csize));
    put32(cd, big_u ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(e.usize));
    put16(cd, static_cast<std::uint16_t>(e.name.size()));
    put16(cd, static_cast<std::uint16_t>(extra.size()));
    put16(cd, 0);  // comment
    put16(cd, 0);  // disk
    put16(cd, 0);  // internal attributes
    // The Unix mode belongs in the upper half of the external attributes.
    put32(cd, kUnixMode0644 << 16);
    put32(cd, big_o ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(e.offset));
    cd.append(e.name);
    cd.append(extra);
  }
  TRY(impl_->emit(cd));
  const std::uint64_t count = impl_->entries.size(), cd_size = cd.size();
  std::string end;
  // 0xFFFF entries already count as overflow, since that value is the marker itself.
  if (count >= 0xFFFF || cd_size >= kMax32 || cd_offset >= kMax32) {
    // The directory has been emitted and the end records not yet, so offset is exactly where the
    // zip64 record will start. The locator below points there.
    const std::uint64_t z64 = impl_->offset;
    put32(end, kZip64EndSig);
    // The stored size leaves out the signature and the size field itself: 56 - 12 = 44.
    put64(end, kZip64EndSize - 12);
    put16(end, (3 << 8) | 45);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    // Entries on this disk, then entries in total; read_end_records rejects archives where they
    // differ.
    put64(end, count);
    put64(end, count);
    put64(end, cd_size);
    put64(end, cd_offset);
    put32(end, kZip64LocatorSig);
    put32(end, 0);
    put64(end, z64);
    put32(end, 1);
  }
  put32(end, kEndSig);
  put16(end, 0);
  put16(end, 0);
  // Capped values send the reader to the zip64 record: 70000 entries appear here as 65535 and
  // there as 70000.
  put16(end, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, 0xFFFF)));
  put16(end, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, 0xFFFF)));
  put32(end, static_cast<std::uint32_t>(std::min<std::uint64_t>(cd_size, kMax32)));
  put32(end, static_cast<std::uint32_t>(std::min<std::uint64_t>(cd_offset, kMax32)));
  put16(end, 0);
  TRY(impl_->emit(end));
  TRY(impl_->flush());
  if (impl_->in_memory) {
    impl_->closed = true;
    return {};
  }
  // On disk before the caller renames it into place.
  if (::fsync(impl_->fd) != 0) return fail(impl_->write_error(errno));
  // Taken out of Impl before closing, so the destructor cannot close the same number again, even
  // when close reports an error.
  const int fd = std::exchange(impl_->fd, -1);
  impl_->closed = true;
  if (::close(fd) != 0) return fail(impl_->write_error(errno));
  return {};
}

Result<std::string> ZipWriter::finish_bytes() {
  TRY(finish());
  // Moves the archive out rather than copying it. A second call fails in finish, because the
  // writer is already closed.
  return std::move(impl_->out);
}

}  // namespace scrivane::zip
