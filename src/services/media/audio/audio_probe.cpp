/*
 * Decides whether an audio file can be taken, and how long it plays, from its content rather than
 * its name. Memory and open files are both wrapped as a ByteSource, which the WAV check reads
 * directly and libavformat reads through the io_read and io_seek callbacks. The recognise function
 * finds the format, codec and length; inspect adds the limits and the messages for the user. The
 * path check stands apart and looks only at file type, extension and size, so callers run it
 * before they read or open a file for import. The played length alone skips those limits.
 */
#include "services/media/audio/audio_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include <fmt/format.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "services/media/av_setup.h"
#include "shared/io_error.h"
#include "shared/text.h"
#include "shared/utf8.h"

namespace scrivane::media {
namespace fs = std::filesystem;

namespace {

constexpr const char* kUnreadable = "无法读取音频时长：文件不是受支持的音频格式，或已损坏";
constexpr const char* kTruncatedWav =
    "WAV 文件不完整（实际长度小于文件头声明的长度，疑似被截断），请重新导出后再导入";
// One hour; a sound of exactly this length still passes.
constexpr std::uint64_t kMaxDurationMs = 3'600'000;
// Bounds the reads spent on a file made of many tiny chunks; past this count the file is not
// called truncated.
constexpr int kMaxWavChunks = 64;
constexpr int kIoBufferBytes = 64 * 1024;

AppError invalid(std::string text) { return AppError::invalid_input(std::move(text)); }

// Random access to the bytes being inspected, in memory or in a file.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Up to `n` bytes from `offset`; fewer at the end, -1 on a read error.
  virtual std::int64_t read_at(std::uint64_t offset, void* out, std::size_t n) const = 0;

  // A read error (-1) and a short read both come out as false.
  bool read_exact(std::uint64_t offset, void* out, std::size_t n) const {
    return read_at(offset, out, n) == static_cast<std::int64_t>(n);
  }
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::int64_t read_at(std::uint64_t offset, void* out, std::size_t n) const override {
    // A seek may leave the position past the end; without this test the subtraction below would
    // wrap around.
    if (offset >= bytes_.size()) return 0;
    const std::size_t got = std::min<std::size_t>(n, bytes_.size() - offset);
    std::memcpy(out, bytes_.data() + offset, got);
    return static_cast<std::int64_t>(got);
  }

 private:
  std::string_view bytes_;
};

// Takes over the descriptor and closes it when destroyed, so the code that opened it must not
// close it again.
class FileSource final : public ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  std::uint64_t size() const override { return size_; }
  std::int64_t read_at(std::uint64_t offset, void* out, std::size_t n) const override {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd_, static_cast<char*>(out) + done, n - done, static_cast<off_t>(offset + done));
      // An interrupted read is repeated and a short one continued, so that fewer than n bytes mean
      // the end of the file and nothing else.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
  }

 private:
  int fd_;
  std::uint64_t size_;
};

// Assembled byte by byte, so the result depends neither on the machine's byte order nor on
// alignment; the casts come before the shifts to keep the top byte out of a signed int.
std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Walks the chunks up to "data" and compares its declared end with the real size. Anything that is
// not RIFF/WAVE, or ends before a "data" chunk, is false here and left to libavformat to judge.
// Example: "fmt " at 12 with 16 bytes leads to 36; a "data" chunk there of 1000 bytes needs 1044
// in the file, so a file of 900 is truncated.
bool truncated_wav(const ByteSource& src) {
  unsigned char head[12];
  if (!src.read_exact(0, head, sizeof head)) return false;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
  const std::uint64_t size = src.size();
  std::uint64_t offset = 12;
  for (int i = 0; i < kMaxWavChunks && offset < size; ++i) {
    unsigned char chunk[8];
    if (!src.read_exact(offset, chunk, sizeof chunk)) return false;
    const std::uint64_t length = le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0)
      return length != 0 && length != 0xFFFFFFFFu && offset + 8 + length > size;
    // Chunks are padded to an even length, and the 8 header bytes are not part of the declared
    // one: length 17 moves on by 26.
    offset += length + (length & 1) + 8;
  }
  return false;
}

// libavformat reads through these, so the same code serves memory and files.
struct IoCursor {
  const ByteSource* src;
  std::uint64_t pos = 0;
};

int io_read(void* opaque, std::uint8_t* buf, int n) {
  auto* cur = static_cast<IoCursor*>(opaque);
  const std::int64_t got = cur->src->read_at(cur->pos, buf, static_cast<std::size_t>(n));
  if (got < 0) return AVERROR(EIO);
  // The callback has to report the end as AVERROR_EOF, as a plain 0 is not a valid answer for
  // libavformat.
  if (got == 0) return AVERROR_EOF;
  cur->pos += static_cast<std::uint64_t>(got);
  return static_cast<int>(got);
}

std::int64_t io_seek(void* opaque, std::int64_t offset, int whence) {
  auto* cur = static_cast<IoCursor*>(opaque);
  const auto size = static_cast<std::int64_t>(cur->src->size());
  std::int64_t base = 0;
  // AVSEEK_FORCE is a flag added to the mode and has to be masked off before the comparison.
  // AVSEEK_SIZE asks for the size and must leave the position alone.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<std::int64_t>(cur->pos); break;
    case SEEK_END: base = size; break;
    default: return AVERROR(EINVAL);
  }
  // The first test keeps the sum from overflowing, the second refuses a position before the start.
  // A position past the end is allowed; the next read then reports the end.
  if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0)
    return AVERROR(EINVAL);
  cur->pos = static_cast<std::uint64_t>(base + offset);
  return base + offset;
}

struct IoDeleter {
  void operator()(AVIOContext* io) const {
    if (!io) return;
    // The buffer is freed through the context, because libavformat may have replaced the one it
    // was given.
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct FormatDeleter {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};

struct Recognised {
  std::string format;      // the demuxer's short name
  std::string long_name;   // its description
  AVCodecID codec = AV_CODEC_ID_NONE;
  // AV_NOPTS_VALUE stands for an unknown length, which inspect refuses.
  std::int64_t duration_us = AV_NOPTS_VALUE;
};

// The stream's packets added up, less the samples the demuxer marks to be
// skipped at the start and discarded at the end; none when a packet has no
// duration.
std::optional<std::int64_t> played_length_us(AVFormatContext* ctx, int index) {
  const AVStream* stream = ctx->streams[index];
  const int rate = stream->codecpar->sample_rate;
  if (rate <= 0) return std::nullopt;
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> pkt(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
  if (!pkt) return std::nullopt;
  std::int64_t total = 0, skipped = 0;
  while (av_read_frame(ctx, pkt.get()) >= 0) {
    const bool ours = pkt->stream_index == index;
    const std::int64_t duration = pkt->duration;
    std::size_t size = 0;
    const std::uint8_t* skip = ours ? av_packet_get_side_data(pkt.get(), AV_PKT_DATA_SKIP_SAMPLES, &size) : nullptr;
    // The side data begins with two little-endian 32-bit counts: samples to skip at the start,
    // then samples to discard at the end.
    if (skip && size >= 8) skipped += std::int64_t(le32(skip)) + std::int64_t(le32(skip + 4));
    // Frees the side data and resets the packet, so duration and skip counts have to be taken
    // before this line.
    av_packet_unref(pkt.get());
    if (!ours) continue;
    if (duration <= 0) return std::nullopt;
    total += duration;
  }
  // Packet durations count in the stream's time base but skipped samples in the sample rate, so
  // each is converted to microseconds before subtracting.
  const std::int64_t us = av_rescale_q(total, stream->time_base, AVRational{1, AV_TIME_BASE}) -
                          av_rescale(skipped, AV_TIME_BASE, rate);
  return us > 0 ? us : 0;
}

// What libavformat makes of the content; none when it recognises no format
// with an audio stream.
std::optional<Recognised> recognise(const ByteSource& src) {
  prepare_av_library();
  // Declaration order matters in this function: cursor, io, ctx are destroyed in reverse, so the
  // format context closes while its I/O context lives, and that one goes before the cursor it
  // points to.
  IoCursor cursor{&src};
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (!buffer) return std::nullopt;
  std::unique_ptr<AVIOContext, IoDeleter> io(
      avio_alloc_context(buffer, kIoBufferBytes, 0, &cursor, io_read, nullptr, io_seek));
  if (!io) {
    // Until the I/O context exists, the buffer has no other owner.
    av_free(buffer);
    return std::nullopt;
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return std::nullopt;
  raw->pb = io.get();
  // Tells libavformat that the I/O context is the caller's, so closing the input leaves it for
  // IoDeleter to free.
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&raw, nullptr, nullptr, nullptr) < 0) return std::nullopt;  // frees raw
  std::unique_ptr<AVFormatContext, FormatDeleter> ctx(raw);
  if (avformat_find_stream_info(ctx.get(), nullptr) < 0) return std::nullopt;
  const int index = av_find_best_stream(ctx.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return std::nullopt;
  const AVStream* stream = ctx->streams[index];
  Recognised out;
  out.format = ctx->iformat->name ? ctx->iformat->name : "";
  out.long_name = ctx->iformat->long_name ? ctx->iformat->long_name : out.format;
  out.codec = stream->codecpar->codec_id;
  if (out.format == "mp3") {
    // MP3 frames carry the encoder's delay and padding, which the
    // container's length counts; the played length leaves them out.
    out.duration_us = played_length_us(ctx.get(), index).value_or(AV_NOPTS_VALUE);
  }
  if (out.duration_us != AV_NOPTS_VALUE) return out;
  // The container's length is already in microseconds, while the stream's counts in its own time
  // base and has to be rescaled. An MP3 arrives here too when its packets gave no length.
  if (ctx->duration != AV_NOPTS_VALUE && ctx->duration >= 0)
    out.duration_us = ctx->duration;
  else if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0)
    out.duration_us = av_rescale_q(stream->duration, stream->time_base, AVRational{1, AV_TIME_BASE});
  return out;
}

// The stored extension of a recognised format, or none for a format the
// program does not take.
std::optional<std::string> stored_extension(const Recognised& r) {
  if (r.format == "mp3") return "mp3";
  if (r.format == "aac") return "aac";
  if (r.format == "flac") return "flac";
  if (r.format == "wav") return "wav";
  // libavformat names this demuxer with a list of names, hence the prefix test; the whole MP4
  // family is stored as m4a.
  if (r.format.starts_with("mov,mp4,m4a")) return "m4a";
  // Ogg is only a container, so the codec decides; Speex or FLAC inside it is refused.
  if (r.format == "ogg" && (r.codec == AV_CODEC_ID_OPUS || r.codec == AV_CODEC_ID_VORBIS)) return "ogg";
  return std::nullopt;
}

// The name the refusal shows.
std::string display_name(const Recognised& r) {
  if (r.format == "ogg") {
    if (r.codec == AV_CODEC_ID_SPEEX) return "Speex";
    if (r.codec == AV_CODEC_ID_FLAC) return "Ogg FLAC";
    if (const char* codec = avcodec_get_name(r.codec)) return fmt::format("Ogg {}", codec);
  }
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"aiff", "AIFF"}, {"ape", "APE"}, {"mpc", "Musepack"}, {"mpc8", "Musepack"}, {"wv", "WavPack"},
      {"w64", "Wave64"}, {"caf", "CAF"}, {"amr", "AMR"}, {"tta", "TTA"}, {"dsf", "DSD"},
  };
  for (const auto& [name, shown] : kNames)
    if (r.format == name) return std::string(shown);
  return r.long_name;
}

Result<AudioInfo> inspect(const ByteSource& src) {
  // Comes first because libavformat may open a cut WAV without complaint, and the user should read
  // that the export is incomplete.
  if (truncated_wav(src)) return fail(invalid(kTruncatedWav));
  auto found = recognise(src);
  if (!found) return fail(invalid(kUnreadable));
  auto ext = stored_extension(*found);
  if (!ext)
    return fail(invalid(fmt::format("音频格式不受支持（识别为 {}），请转成 mp3 / wav / m4a / aac / ogg / flac 后再导入",
                                    display_name(*found))));
  // Below one millisecond the length counts as unreadable; from there up to 100 ms the next check
  // names it too short. A sound of 50,000 us is reported as 0.05 seconds.
  if (found->duration_us == AV_NOPTS_VALUE || found->duration_us < 1000) return fail(invalid(kUnreadable));
  const double secs = static_cast<double>(found->duration_us) / 1e6;
  const auto ms = static_cast<std::uint64_t>(found->duration_us / 1000);
  if (found->duration_us < 100'000) return fail(invalid(fmt::format("音频时长过短（{:.2f} 秒），疑似空文件或已损坏", secs)));
  if (found->duration_us > static_cast<std::int64_t>(kMaxDurationMs) * 1000)
    return fail(invalid(fmt::format("音频过长（{} 分钟，单个配音上限 {} 分钟），请确认选对了文件", secs / 60.0, 60)));
  return AudioInfo{ms, std::move(*ext), std::move(found->format)};
}

bool supported_extension(const fs::path& path) {
  const std::string ext = path.extension().string();
  // A missing extension or a lone dot is refused, and so is one that is not valid UTF-8, which
  // utf8_lossy would alter.
  if (ext.size() < 2 || utf8_lossy(ext) != ext) return false;
  const std::string lower = text::ascii_lower(ext.substr(1));
  for (std::string_view ok : {"mp3", "wav", "m4a", "aac", "ogg", "flac"})
    if (lower == ok) return true;
  return false;
}

}  // namespace

std::string too_large_audio_message(std::uint64_t size) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // Rounds up to tenths, so a file one byte over 50 MiB shows as 50.1 and not as 50.0. Whole MiB
  // and remainder are handled apart, so a huge size cannot overflow when multiplied by 10.
  const std::uint64_t tenths = size / kMiB * 10 + ((size % kMiB) * 10 + kMiB - 1) / kMiB;
  return fmt::format("音频文件过大（{}.{} MiB，上限 {} MiB）", tenths / 10, tenths % 10, kMaxAudioFileBytes / kMiB);
}

Result<std::uint64_t> check_audio_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    if (fs::is_directory(path, ec)) return fail(invalid("路径是目录，不是音频文件"));
    return fail(invalid("音频文件不存在"));
  }
  // Only a first filter by name; the content decides the real format in inspect.
  if (!supported_extension(held_path_target(path))) return fail(invalid("仅支持 mp3 / wav / m4a / aac / ogg / flac 音频"));
  const std::uint64_t size = fs::file_size(path, ec);
  if (ec) return fail(io_error(path.string(), ec));
  if (size == 0) return fail(invalid("音频文件为空（0 字节）"));
  if (size > kMaxAudioFileBytes) return fail(invalid(too_large_audio_message(size)));
  return size;
}

Result<AudioInfo> inspect_audio_bytes(std::string_view bytes) { return inspect(MemorySource(bytes)); }

Result<AudioInfo> inspect_audio_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_error(path.native(), errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // The error number is saved first, since close may overwrite it.
    const int err = errno;
    ::close(fd);
    return fail(io_error(path.native(), err));
  }
  // The temporary source lives until inspect has returned, and then closes the descriptor.
  return inspect(FileSource(fd, static_cast<std::uint64_t>(st.st_size)));
}

// Applies neither the duration limits nor the truncation check of inspect: a 40 ms sound or one of
// two hours still gets its length here. Each failure is none, without a reason.
std::optional<std::int64_t> played_audio_length_us(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const FileSource src(fd, static_cast<std::uint64_t>(st.st_size));
  auto found = recognise(src);
  if (!found || found->duration_us == AV_NOPTS_VALUE || found->duration_us < 0) return std::nullopt;
  return found->duration_us;
}

bool is_truncated_wav(std::string_view bytes) { return truncated_wav(MemorySource(bytes)); }

}  // namespace scrivane::media
