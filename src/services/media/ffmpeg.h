// Where ffmpeg comes from and how it is run. Every film, cover, still clip
// and long shot video runs ffmpeg through these; failures come back as one
// Chinese message that ends with the cause ffmpeg named (a full disk, an
// input it cannot read, a missing encoder or filter) or, when it named none
// we know, the tail of its error output. The whole tail goes to the log.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/error.h"
#include "shared/process.h"
#include "shared/record.h"

namespace scrivane::media {

// The program's own copy: "bin/ffmpeg" in the application data folder.
std::filesystem::path ffmpeg_bin_path(const std::filesystem::path& data_dir);

struct FfmpegLocation {
  std::string path;    // the full path of the own copy, or "ffmpeg" from PATH
  std::string source;  // "bundled" or "system"
};

// The own copy when it is a regular file (it is not run for this), else
// "ffmpeg" on PATH when "ffmpeg -version" exits with 0, else nothing.
// Nothing is cached: a file put into bin is used from the next call on.
std::optional<FfmpegLocation> locate_ffmpeg(const std::filesystem::path& data_dir);

struct FfmpegStatus {
  SCRIVANE_ANSWER_RECORD(FfmpegStatus);
  bool installed = false;
  std::string path;
  std::string source = "none";

  nlohmann::ordered_json to_json() const;  // {installed, path, source}

  template <class V> void visit(V& v) {
    v.field("installed", installed); v.field("path", path); v.field("source", source);
  }
};
FfmpegStatus ffmpeg_status(const std::filesystem::path& data_dir);

// Waits for the end; a failure carries the cause line, else the last 8 lines
// of standard error (banner lines included).
Result<void> run_ffmpeg(const std::string& program, const std::vector<std::string>& args,
                        const std::optional<std::filesystem::path>& working_dir = std::nullopt);

// Kills ffmpeg once `limit` has passed; a failure carries the cause line,
// else the last 8 meaningful lines of standard error (no blank or banner
// lines).
Result<void> run_ffmpeg_with_timeout(const std::string& program, const std::vector<std::string>& args,
                                     std::chrono::nanoseconds limit);

// Runs ffmpeg for what it prints rather than for a file it writes (a probe:
// durations, frame sizes, frame info, the filter list), whatever its exit
// code, which the reader judges. Every start of ffmpeg goes through here or
// the two runners above.
std::expected<ProcessOutcome, ProcessError> run_ffmpeg_probe(const std::string& program,
                                                            const std::vector<std::string>& args,
                                                            const ProcessOptions& options = {});

// "ffmpeg 处理失败" with the cause line or the last lines of ffmpeg's
// standard error; absolute paths among `args` are cut to their file names in
// the cause line, so the data folder's location stays in the log.
AppError ffmpeg_failed(std::string_view stderr_bytes, std::span<const std::string> args = {});

// The line of standard error that names why ffmpeg failed, when it names one
// of the causes a user can act on; paths among `args` cut to file names.
std::optional<std::string> ffmpeg_cause_line(std::string_view stderr_text, std::span<const std::string> args = {});

// Whether ffmpeg decodes the first video frame of the file (30 s limit).
Result<void> probe_video_decodes(const std::string& program, const std::string& video_path);
// The same check answering ffmpeg's report, which describes the file's
// streams as "-i" alone would: one run gives the picture's size too. Its
// failure names the cause among ffmpeg's messages at the default level.
Result<std::string> probe_video_decodes_report(const std::string& program, const std::string& video_path);

// Standard error without blank lines and without the version banner
// (is_ffmpeg_banner_line, services/media/ffmpeg_banner.h).
std::vector<std::string> meaningful_stderr_lines(std::string_view stderr_text);

}  // namespace scrivane::media
