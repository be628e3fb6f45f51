#include "services/media/ffmpeg.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/media/ffmpeg_banner.h"
#include "shared/io_error.h"
#include "shared/log.h"
#include "shared/process.h"
#include "shared/text.h"
#include "shared/utf8.h"
#include "shared/record_json.h"

namespace scrivane::media {
namespace {

constexpr const char* kLogTarget = "scrivane_lib::services::media";
constexpr std::size_t kTailLines = 8;
// What the log keeps of a failure: enough to see the options and the error.
constexpr std::size_t kLogTailLines = 40;

// The phrases of the causes a user can act on, most telling first: a full
// disk makes the encoder and the muxer fail too, and an input that cannot be
// read often follows from a missing decoder.
constexpr std::string_view kCausePhrases[][5] = {
    {"No space left on device", "Disk quota exceeded", "File too large"},
    {"Unknown encoder", "Unknown decoder", "Encoder (codec", "Decoder (codec", "No such filter"},
    {"No such file or directory", "Permission denied", "Invalid data found when processing input",
     "moov atom not found", "Input/output error"},
};
// Enough for the last lines of any failure; progress output can run to
// megabytes over a long encode.
constexpr std::size_t kKeepStderrBytes = 256 * 1024;

std::vector<std::string> stderr_lines(std::string_view bytes) {
  const std::string text = utf8_lossy(bytes);
  std::vector<std::string> lines;
  text::LineIter it(text);
  while (auto line = it.next()) lines.emplace_back(*line);
  return lines;
}

std::string last_lines(const std::vector<std::string>& lines, std::size_t count = kTailLines) {
  std::size_t from = lines.size() > count ? lines.size() - count : 0;
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

AppError start_failure(const ProcessError& e) {
  if (e.stage == ProcessError::Stage::Wait) return AppError::custom(fmt::format("等待 ffmpeg 失败: {}", e.text));
  return AppError::custom(fmt::format("启动 ffmpeg 失败: {}", e.text));
}

// Absolute paths among the arguments, longest first, so that a folder never
// shortens part of a file below it.
std::string without_paths(std::string line, std::span<const std::string> args) {
  std::vector<std::string_view> paths;
  for (const auto& a : args)
    if (a.size() > 1 && a.front() == '/') paths.push_back(a);
  std::sort(paths.begin(), paths.end(), [](auto a, auto b) { return a.size() > b.size(); });
  for (auto path : paths) {
    const std::string name = std::filesystem::path(path).filename().string();
    for (auto at = line.find(path); at != std::string::npos; at = line.find(path, at + name.size()))
      line.replace(at, path.size(), name);
  }
  return line;
}

std::string trimmed(std::string_view s) { return std::string(text::trim_whitespace(s)); }

// A failure's message, and the log line that keeps its whole tail.
AppError failure_message(std::string_view stderr_bytes, std::span<const std::string> args, std::string tail) {
  log::warn(kLogTarget, "ffmpeg 处理失败，错误输出末尾:\n{}", last_lines(stderr_lines(stderr_bytes), kLogTailLines));
  if (auto cause = ffmpeg_cause_line(utf8_lossy(stderr_bytes), args)) {
    // A full disk is said as every other write says it, at the output's
    // folder (the last path among the arguments).
    const bool no_space = cause->find("No space left on device") != std::string::npos;
    if (no_space || cause->find("Disk quota exceeded") != std::string::npos) {
      auto output = std::find_if(args.rbegin(), args.rend(), [](const std::string& a) { return a.starts_with('/'); });
      return no_space_error(output == args.rend() ? std::filesystem::path() : std::filesystem::path(*output),
                            std::nullopt, no_space ? ENOSPC : EDQUOT);
    }
    tail = std::move(*cause);
  }
  return AppError::custom(fmt::format("ffmpeg 处理失败:\n{}", tail));
}

}  // namespace

std::optional<std::string> ffmpeg_cause_line(std::string_view stderr_text, std::span<const std::string> args) {
  // Progress lines end in a carriage return, so the cause may follow one.
  std::vector<std::string_view> pieces;
  for (std::string_view rest = stderr_text; !rest.empty();) {
    const auto cut = rest.find_first_of("\r\n");
    pieces.push_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  for (const auto& phrases : kCausePhrases)
    for (auto piece : pieces)
      for (auto phrase : phrases)
        if (!phrase.empty() && piece.find(phrase) != std::string_view::npos)
          return without_paths(trimmed(piece), args);
  return std::nullopt;
}

AppError ffmpeg_failed(std::string_view stderr_bytes, std::span<const std::string> args) {
  return failure_message(stderr_bytes, args, last_lines(stderr_lines(stderr_bytes)));
}

std::filesystem::path ffmpeg_bin_path(const std::filesystem::path& data_dir) {
  return data_dir / "bin" / "ffmpeg";
}

std::optional<FfmpegLocation> locate_ffmpeg(const std::filesystem::path& data_dir) {
  auto own = ffmpeg_bin_path(data_dir);
  std::error_code ec;
  if (std::filesystem::is_regular_file(own, ec)) return FfmpegLocation{own.string(), "bundled"};
  ProcessOptions opts;
  opts.capture_stdout = false;
  opts.capture_stderr = false;
  auto run = run_ffmpeg_probe("ffmpeg", {"-version"}, opts);
  if (run && run->succeeded()) return FfmpegLocation{"ffmpeg", "system"};
  return std::nullopt;
}

nlohmann::ordered_json FfmpegStatus::to_json() const { return record_json::write(*this); }

FfmpegStatus ffmpeg_status(const std::filesystem::path& data_dir) {
  auto loc = locate_ffmpeg(data_dir);
  if (!loc) return {};
  return {true, loc->path, loc->source};
}

std::expected<ProcessOutcome, ProcessError> run_ffmpeg_probe(const std::string& program,
                                                            const std::vector<std::string>& args,
                                                            const ProcessOptions& options) {
  return run_process(program, args, options);
}

Result<void> run_ffmpeg(const std::string& program, const std::vector<std::string>& args,
                        const std::optional<std::filesystem::path>& working_dir) {
  ProcessOptions opts;
  opts.working_dir = working_dir;
  opts.capture_stdout = false;  // ffmpeg writes its output files, not to stdout
  opts.keep_tail_bytes = kKeepStderrBytes;
  auto run = run_process(program, args, opts);
  if (!run) return fail(start_failure(run.error()));
  if (run->succeeded()) return {};
  return fail(ffmpeg_failed(run->err, args));
}

namespace {

// Standard error of a run that succeeded within `limit`.
Result<std::string> run_with_limit(const std::string& program, const std::vector<std::string>& args,
                                   std::chrono::nanoseconds limit) {
  ProcessOptions opts;
  opts.capture_stdout = false;
  opts.limit = limit;
  opts.keep_tail_bytes = kKeepStderrBytes;
  auto run = run_process(program, args, opts);
  if (!run) return fail(start_failure(run.error()));
  if (run->succeeded()) return std::move(run->err);
  std::string tail = last_lines(meaningful_stderr_lines(run->err));
  if (run->timed_out) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return fail(AppError::custom(fmt::format("ffmpeg 处理超时（{} 秒未结束，已终止）:\n{}", secs, tail)));
  }
  return fail(failure_message(run->err, args, std::move(tail)));
}

}  // namespace

Result<void> run_ffmpeg_with_timeout(const std::string& program, const std::vector<std::string>& args,
                                     std::chrono::nanoseconds limit) {
  TRY(run_with_limit(program, args, limit));
  return {};
}

Result<void> probe_video_decodes(const std::string& program, const std::string& video_path) {
  return run_ffmpeg_with_timeout(
      program, {"-hide_banner", "-v", "error", "-xerror", "-i", video_path, "-frames:v", "1", "-f", "null", "-"},
      std::chrono::seconds(30));
}

Result<std::string> probe_video_decodes_report(const std::string& program, const std::string& video_path) {
  auto err = TRY(run_with_limit(
      program, {"-hide_banner", "-xerror", "-i", video_path, "-frames:v", "1", "-f", "null", "-"},
      std::chrono::seconds(30)));
  return utf8_lossy(err);
}

std::vector<std::string> meaningful_stderr_lines(std::string_view stderr_text) {
  std::vector<std::string> kept;
  for (auto& line : stderr_lines(stderr_text))
    if (!text::is_blank(line) && !is_ffmpeg_banner_line(line)) kept.push_back(std::move(line));
  return kept;
}

}  // namespace scrivane::media
