// Fetching a finished clip from the address a video service reported. The
// address is outside input: only http and https are fetched (redirects
// too), the body is capped, and it is streamed into a temporary file that
// replaces the destination only when complete. No credentials are sent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "shared/error.h"
#include "tessel/client.h"

namespace scrivane::media {

// Far above any clip of a few seconds, far below a full disk.
inline constexpr std::uint64_t kMaxVideoBytes = 1ull << 30;

// Connect time-out 15 s, 120 s without data on a read, no overall limit;
// the library's defaults when that client cannot be built.
tessel::HttpClient http_client_with_timeouts();

// Errors: "下载视频失败: {}" (transport, refused address, size cap),
// "下载视频 HTTP {status}", "读取视频字节失败: {}", or Io for the file.
Result<void> download_video_file(std::string_view url, const std::filesystem::path& dest,
                                 std::uint64_t max_bytes = kMaxVideoBytes);

}  // namespace scrivane::media
