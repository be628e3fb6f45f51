/*
 * Reads a file's length from its container through libavformat, with the library set up first and
 * the context closed before returning.
 */
#include "services/media/audio_duration.h"

#include "services/media/av_setup.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace scrivane::media {

std::optional<std::int64_t> audio_duration_us(const std::filesystem::path& path) {
  prepare_av_library();
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::optional<std::int64_t> out;
  // An unknown or negative length leaves the result empty. A length of 1234567 becomes 1234000.
  if (avformat_find_stream_info(ctx, nullptr) >= 0 && ctx->duration != AV_NOPTS_VALUE && ctx->duration >= 0) {
    // AV_TIME_BASE is microseconds; cut to whole milliseconds.
    out = ctx->duration / 1000 * 1000;
  }
  avformat_close_input(&ctx);
  return out;
}

}  // namespace scrivane::media
