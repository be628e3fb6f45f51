/*
 * Turns the raw bytes of a zip entry into its content, with one pull-style source per compression
 * method, and also offers raw Deflate compression and the CRC. make_zip_decoder picks the source,
 * which takes ownership of the raw one. The library-backed sources share one pattern: Input holds
 * a chunk of raw bytes, the codec takes what it can, and the unused rest waits for the next round
 * or the next read. Their loops run until at least one byte comes out, so a result of 0 for a
 * non-empty buffer means the end of the content.
 */
#include "services/zip/zip_codecs.h"

#include <array>
#include <cstring>

#include <bzlib.h>
#include <fmt/format.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include "services/zip/deflate64.h"

namespace scrivane::zip {
namespace {

constexpr std::size_t kInChunk = 64 * 1024;

// The raw entry bytes as input of a block codec: refills on demand and
// remembers the end, so a codec that wants more after it reports the stream
// as cut short.
class Input {
 public:
  explicit Input(std::unique_ptr<ByteSource> raw) : raw_(std::move(raw)) {}
  // Refills when empty; false at the end of the raw bytes.
  Result<bool> fill() {
    // Bytes the codec left over are served first; the buffer is refilled only once it is used up,
    // since a refill overwrites it.
    if (pos_ < len_) return true;
    len_ = TRY(raw_->read(buf_.data(), buf_.size()));
    pos_ = 0;
    return len_ > 0;
  }
  const char* data() const { return buf_.data() + pos_; }
  std::size_t size() const { return len_ - pos_; }
  // n must not exceed size(), or the unsigned difference in size() wraps around.
  void consume(std::size_t n) { pos_ += n; }

 private:
  std::unique_ptr<ByteSource> raw_;
  std::array<char, kInChunk> buf_{};
  std::size_t pos_ = 0, len_ = 0;
};

AppError truncated(std::string_view codec) { return AppError::io(fmt::format("{} 数据不完整", codec)); }

class InflateSource final : public ByteSource {
 public:
  explicit InflateSource(std::unique_ptr<ByteSource> raw) : in_(std::move(raw)) {
    // Zeroed allocator fields make zlib use its own defaults. The negative window bits select raw
    // Deflate, as zip entries carry no zlib header or checksum trailer.
    std::memset(&zs_, 0, sizeof zs_);
    ok_ = inflateInit2(&zs_, -MAX_WBITS) == Z_OK;
  }
  ~InflateSource() override {
    if (ok_) inflateEnd(&zs_);
  }
  Result<std::size_t> read(char* buf, std::size_t n) override {
    if (!ok_) return fail(AppError::io("zlib 初始化失败"));
    if (done_ || n == 0) return 0;
    zs_.next_out = reinterpret_cast<Bytef*>(buf);
    // avail_out is a 32-bit count, so a larger request is served in part, at most 1 GiB per call.
    zs_.avail_out = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    const uInt want = zs_.avail_out;
    while (zs_.avail_out == want && !done_) {
      if (!TRY(in_.fill())) return fail(truncated("Deflate"));
      zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in_.data()));
      zs_.avail_in = static_cast<uInt>(in_.size());
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      // avail_in is what inflate left unread; the difference is what it took. With 100 bytes
      // offered and 30 left, 70 are consumed.
      in_.consume(in_.size() - zs_.avail_in);
      if (rc == Z_STREAM_END) done_ = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR)
        return fail(AppError::io(fmt::format("Deflate 数据损坏：{}", zs_.msg ? zs_.msg : "?")));
    }
    return want - zs_.avail_out;
  }

 private:
  Input in_;
  z_stream zs_;
  bool ok_ = false, done_ = false;
};

class Bzip2Source final : public ByteSource {
 public:
  explicit Bzip2Source(std::unique_ptr<ByteSource> raw) : in_(std::move(raw)) {
    // As with zlib, null allocator fields select the library's defaults.
    std::memset(&bz_, 0, sizeof bz_);
    ok_ = BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK;
  }
  ~Bzip2Source() override {
    if (ok_) BZ2_bzDecompressEnd(&bz_);
  }
  Result<std::size_t> read(char* buf, std::size_t n) override {
    if (!ok_) return fail(AppError::io("bzip2 初始化失败"));
    if (done_ || n == 0) return 0;
    bz_.next_out = buf;
    bz_.avail_out = static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30));
    const unsigned want = bz_.avail_out;
    while (bz_.avail_out == want && !done_) {
      if (!TRY(in_.fill())) return fail(truncated("BZip2"));
      bz_.next_in = const_cast<char*>(in_.data());
      bz_.avail_in = static_cast<unsigned>(in_.size());
      const int rc = BZ2_bzDecompress(&bz_);
      in_.consume(in_.size() - bz_.avail_in);
      if (rc == BZ_STREAM_END) done_ = true;
      else if (rc != BZ_OK) return fail(AppError::io(fmt::format("BZip2 数据损坏（{}）", rc)));
    }
    return want - bz_.avail_out;
  }

 private:
  Input in_;
  bz_stream bz_;
  bool ok_ = false, done_ = false;
};

// liblzma for both LZMA (method 14: a 4-byte version and size header, the
// LZMA1 properties, then the raw stream) and xz (method 95).
class LzmaSource final : public ByteSource {
 public:
  LzmaSource(std::unique_ptr<ByteSource> raw, bool xz, bool end_marker, std::uint64_t size)
      : in_(std::move(raw)), xz_(xz), end_marker_(end_marker), size_(size) {}
  ~LzmaSource() override {
    // Works even if start() never ran, because ls_ begins as LZMA_STREAM_INIT. The options were
    // allocated by lzma_properties_decode with the default allocator, so free() is the matching
    // release.
    lzma_end(&ls_);
    std::free(options_);
  }
  Result<std::size_t> read(char* buf, std::size_t n) override {
    // Set up on the first read, because the LZMA header has to be pulled from the raw source,
    // which can fail.
    if (!started_) TRY(start());
    if (done_ || n == 0) return 0;
    ls_.next_out = reinterpret_cast<std::uint8_t*>(buf);
    ls_.avail_out = n;
    while (ls_.avail_out == n && !done_) {
      const bool more = TRY(in_.fill());
      ls_.next_in = reinterpret_cast<const std::uint8_t*>(in_.data());
      ls_.avail_in = in_.size();
      // When the raw bytes run out, the decoder may still hold output, so it is called on with
      // LZMA_FINISH and no input. Only if that yields neither a byte nor the end of the stream is
      // the data reported as cut short.
      const lzma_ret rc = lzma_code(&ls_, more ? LZMA_RUN : LZMA_FINISH);
      in_.consume(in_.size() - ls_.avail_in);
      if (rc == LZMA_STREAM_END) done_ = true;
      else if (rc != LZMA_OK) return fail(AppError::io(fmt::format("{} 数据损坏（{}）", xz_ ? "xz" : "LZMA", int(rc))));
      else if (!more && ls_.avail_out == n) return fail(truncated(xz_ ? "xz" : "LZMA"));
    }
    return n - ls_.avail_out;
  }

 private:
  Result<void> start() {
    // Set before anything can fail, so a failed start is not repeated on a source whose header is
    // already partly consumed.
    started_ = true;
    if (xz_) {
      if (lzma_stream_decoder(&ls_, kMemLimit, 0) != LZMA_OK) return fail(AppError::io("xz 初始化失败"));
      return {};
    }
    std::uint8_t head[4];
    TRY(take(head, 4));
    // The size is little-endian after two version bytes, which are not checked: 05 00 gives 5.
    const std::size_t props_size = head[2] | (head[3] << 8);
    if (props_size != 5) return fail(AppError::io("LZMA 属性长度无效"));
    std::uint8_t props[5];
    TRY(take(props, 5));
    // The filter list ends with LZMA_VLI_UNKNOWN. The properties are decoded as plain LZMA1; the
    // id is switched below, since only the extended filter heeds the ext_ fields.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, props, 5) != LZMA_OK)
      return fail(AppError::io("LZMA 属性无效"));
    // Kept in the member at once, so the destructor frees the options on the error returns below
    // too.
    options_ = filters[0].options;
    auto* opt = static_cast<lzma_options_lzma*>(options_);
    // lzma_raw_decoder takes no memory limit, so the dictionary size is checked before it
    // allocates.
    if (opt->dict_size > kMaxLzmaDict) return fail(AppError::io("LZMA 字典过大"));
    // The end marker may or may not be there; without the flag the declared
    // size ends the stream.
    opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // UINT64_MAX means the size is unknown and the end marker closes the stream. Otherwise the
    // size is split into halves: 5 GiB gives high 1 and low 0x40000000.
    const std::uint64_t size = end_marker_ ? UINT64_MAX : size_;
    opt->ext_size_low = static_cast<std::uint32_t>(size);
    opt->ext_size_high = static_cast<std::uint32_t>(size >> 32);
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    if (lzma_raw_decoder(&ls_, filters) != LZMA_OK) return fail(AppError::io("LZMA 初始化失败"));
    return {};
  }

  // Loops because the header may be spread over several refills.
  Result<void> take(std::uint8_t* out, std::size_t n) {
    while (n > 0) {
      if (!TRY(in_.fill())) return fail(truncated("LZMA"));
      const std::size_t k = std::min(n, in_.size());
      std::memcpy(out, in_.data(), k);
      in_.consume(k);
      out += k;
      n -= k;
    }
    return {};
  }

  // A bound on what a crafted header can make the decoder allocate.
  static constexpr std::uint64_t kMemLimit = 512ull << 20;
  static constexpr std::uint32_t kMaxLzmaDict = 256u << 20;

  Input in_;
  bool xz_, end_marker_;
  std::uint64_t size_;
  lzma_stream ls_ = LZMA_STREAM_INIT;
  void* options_ = nullptr;
  bool started_ = false, done_ = false;
};

class ZstdSource final : public ByteSource {
 public:
  explicit ZstdSource(std::unique_ptr<ByteSource> raw) : in_(std::move(raw)), ds_(ZSTD_createDStream()) {
    // The default window limit (128 MiB) bounds the memory a header can ask for.
    if (ds_) ZSTD_initDStream(ds_);
  }
  // ZSTD_freeDStream accepts null, so a failed creation needs no check.
  ~ZstdSource() override { ZSTD_freeDStream(ds_); }
  Result<std::size_t> read(char* buf, std::size_t n) override {
    if (!ds_) return fail(AppError::io("zstd 初始化失败"));
    if (done_ || n == 0) return 0;
    ZSTD_outBuffer out{buf, n, 0};
    while (out.pos == 0 && !done_) {
      if (!TRY(in_.fill())) {
        if (frame_open_) return fail(truncated("zstd"));
        done_ = true;
        break;
      }
      ZSTD_inBuffer in{in_.data(), in_.size(), 0};
      const std::size_t rc = ZSTD_decompressStream(ds_, &out, &in);
      in_.consume(in.pos);
      if (ZSTD_isError(rc)) return fail(AppError::io(fmt::format("zstd 数据损坏：{}", ZSTD_getErrorName(rc))));
      // zstd returns 0 once a frame is fully decoded and flushed. More input then starts a new
      // frame, so frames in a row are read as one content.
      frame_open_ = rc != 0;
    }
    return out.pos;
  }

 private:
  Input in_;
  ZSTD_DStream* ds_;
  bool done_ = false, frame_open_ = false;
};

}  // namespace

// Must list the same methods as make_zip_decoder.
bool zip_method_supported(std::uint16_t method) {
  switch (method) {
    case kZipStored: case kZipDeflate: case kZipDeflate64: case kZipBzip2: case kZipLzma: case kZipZstd:
    case kZipXz: return true;
    default: return false;
  }
}

// Reads nothing from raw, so damaged data shows up at read() and only an unknown method fails
// here. The declared size matters only for LZMA without an end marker; the other decoders find the
// end in the data.
Result<std::unique_ptr<ByteSource>> make_zip_decoder(std::uint16_t method, std::uint16_t flags,
                                                     std::uint64_t uncompressed_size,
                                                     std::unique_ptr<ByteSource> raw) {
  switch (method) {
    // Stored entries need no decoding, so the raw source itself is handed back.
    case kZipStored: return Result<std::unique_ptr<ByteSource>>(std::move(raw));
    case kZipDeflate: return std::make_unique<InflateSource>(std::move(raw));
    case kZipDeflate64: return make_deflate64_decoder(std::move(raw));
    case kZipBzip2: return std::make_unique<Bzip2Source>(std::move(raw));
    case kZipLzma:
      return std::make_unique<LzmaSource>(std::move(raw), false, (flags & 0x0002) != 0, uncompressed_size);
    case kZipXz: return std::make_unique<LzmaSource>(std::move(raw), true, false, uncompressed_size);
    case kZipZstd: return std::make_unique<ZstdSource>(std::move(raw));
    default: return fail(AppError::not_found(fmt::format("不支持的压缩方式 {}", method)));
  }
}

Result<std::string> deflate_raw(std::string_view bytes, int level) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return fail(AppError::custom("zlib 初始化失败"));
  // Grown on demand: text shrinks a lot, so the worst-case bound would waste memory.
  std::string out(std::min<std::size_t>(deflateBound(&zs, static_cast<uLong>(bytes.size())), bytes.size() / 4 + 65536),
                  '\0');
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  std::size_t offered = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (zs.avail_in == 0 && offered < bytes.size()) {
      // zlib counts input in 32 bits, so larger texts are offered in pieces of up to 1 GiB.
      const std::size_t k = std::min<std::size_t>(bytes.size() - offered, 1u << 30);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + offered));
      zs.avail_in = static_cast<uInt>(k);
      offered += k;
    }
    const std::size_t used = reinterpret_cast<char*>(zs.next_out) - out.data();
    if (used == out.size()) out.resize(out.size() * 2);
    // resize() may have moved the buffer, so the write position is rebuilt from the offset.
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used, 1u << 30));
    // Z_FINISH is passed once the last piece is offered and on each later call, as zlib requires.
    // Empty input finishes on the first call and yields a valid empty stream.
    rc = deflate(&zs, offered == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
  }
  const std::size_t used = reinterpret_cast<char*>(zs.next_out) - out.data();
  // Released before the result is checked, so a failed run frees its state too.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return fail(AppError::custom(fmt::format("Deflate 压缩失败（{}）", rc)));
  out.resize(used);
  return out;
}

// Continues a running checksum: start with 0 and pass each result into the next call. Empty bytes
// return crc unchanged, without handing zlib a null pointer, for which it would return 0.
std::uint32_t zip_crc32(std::uint32_t crc, std::string_view bytes) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const std::size_t k = std::min<std::size_t>(bytes.size() - offset, 1u << 30);
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + offset), static_cast<uInt>(k)));
    offset += k;
  }
  return crc;
}

}  // namespace scrivane::zip
