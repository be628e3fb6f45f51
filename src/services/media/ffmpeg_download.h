// Fetching ffmpeg when none is found: an archive is downloaded once (https,
// or plain http to a loopback address for tests), checked against its
// SHA-256, and ffmpeg taken out of it into "bin" of the application data
// folder, where locate_ffmpeg finds it from then on. The steps reach the page
// as "ffmpeg://download-progress" events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "database/db.h"
#include "shared/error.h"
#include "shared/events.h"
#include "services/service_context.h"

namespace scrivane::media {

inline constexpr std::string_view kFfmpegProgressEvent = "ffmpeg://download-progress";
// Settings: the archive's address and the SHA-256 it must have. Neither is
// writable through the RPC endpoint: a tool could otherwise make the program
// fetch and run a program of its choosing.
inline constexpr std::string_view kFfmpegUrlKey = "ffmpeg_download_url";
inline constexpr std::string_view kFfmpegSha256Key = "ffmpeg_download_sha256";

struct FfmpegDownloadLimits {
  std::uint64_t max_archive_bytes = 400ull << 20;
  std::uint64_t max_program_bytes = 1ull << 30;
};

// The ffmpeg to run: the one found, or else the one just downloaded (its
// full path). Concurrent callers share one download.
Result<std::string> ensure_ffmpeg_installed(const ServiceContext& ctx, const FfmpegDownloadLimits& limits = {});

}  // namespace scrivane::media
