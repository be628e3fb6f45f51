#include "services/media/ffmpeg.h"

#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/process.h"
#include "shared/text.h"
#include "shared/utf8.h"

namespace scrivane::media {
namespace {

constexpr std::size_t kTailLines = 8;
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

std::string last_lines(const std::vector<std::string>& lines) {
  std::size_t from = lines.size() > kTailLines ? lines.size() - kTailLines : 0;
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

}  // namespace

AppError ffmpeg_failed(std::string_view stderr_bytes) {
  return AppError::custom(fmt::format("ffmpeg 处理失败:\n{}", last_lines(stderr_lines(stderr_bytes))));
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
  auto run = run_process("ffmpeg", {"-version"}, opts);
  if (run && run->succeeded()) return FfmpegLocation{"ffmpeg", "system"};
  return std::nullopt;
}

nlohmann::ordered_json FfmpegStatus::to_json() const {
  nlohmann::ordered_json j;
  j["installed"] = installed;
  j["path"] = path;
  j["source"] = source;
  return j;
}

FfmpegStatus ffmpeg_status(const std::filesystem::path& data_dir) {
  auto loc = locate_ffmpeg(data_dir);
  if (!loc) return {};
  return {true, loc->path, loc->source};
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
  return fail(ffmpeg_failed(run->err));
}

Result<void> run_ffmpeg_with_timeout(const std::string& program, const std::vector<std::string>& args,
                                     std::chrono::nanoseconds limit) {
  ProcessOptions opts;
  opts.capture_stdout = false;
  opts.limit = limit;
  opts.keep_tail_bytes = kKeepStderrBytes;
  auto run = run_process(program, args, opts);
  if (!run) return fail(start_failure(run.error()));
  if (run->succeeded()) return {};
  std::string tail = last_lines(meaningful_stderr_lines(run->err));
  if (run->timed_out) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return fail(AppError::custom(fmt::format("ffmpeg 处理超时（{} 秒未结束，已终止）:\n{}", secs, tail)));
  }
  return fail(AppError::custom(fmt::format("ffmpeg 处理失败:\n{}", tail)));
}

Result<void> probe_video_decodes(const std::string& program, const std::string& video_path) {
  return run_ffmpeg_with_timeout(
      program, {"-hide_banner", "-v", "error", "-xerror", "-i", video_path, "-frames:v", "1", "-f", "null", "-"},
      std::chrono::seconds(30));
}

std::vector<std::string> meaningful_stderr_lines(std::string_view stderr_text) {
  std::vector<std::string> kept;
  for (auto& line : stderr_lines(stderr_text))
    if (!text::is_blank(line) && !text::is_ffmpeg_banner_line(line)) kept.push_back(std::move(line));
  return kept;
}

}  // namespace scrivane::media
