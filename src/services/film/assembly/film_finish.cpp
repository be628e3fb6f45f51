#include "services/film/assembly/film_finish.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "services/film/assembly/film_clip.h"
#include "services/film/subtitles/subtitle_font.h"
#include "services/film/subtitles/subtitle_options.h"
#include "services/film/subtitles/subtitles.h"
#include "services/media/ffmpeg.h"
#include "shared/file_write.h"
#include "shared/io_error.h"
#include "shared/log.h"
#include "shared/media_path.h"
#include "shared/text.h"

namespace scrivane::film {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "scrivane_lib::services::film";

bool wants_subtitles(FinishContext& ctx) {
  switch (ctx.options.burn_subtitles) {
    case BurnChoice::Off: return false;
    case BurnChoice::On: return true;
    case BurnChoice::FromSetting: break;
  }
  return subtitle_burn_setting(ctx.db, ctx.project ? std::string_view(ctx.project->content_type) : "").burn;
}

std::string first_non_blank_line(std::string_view text) {
  text::LineIter lines(text);
  while (auto line = lines.next())
    if (!text::is_blank(*line)) return std::string(text::trim_whitespace(*line));
  return {};
}

std::optional<AppError> write_work_files(const fs::path& work_dir, const fs::path& font,
                                         const SubtitleStyle& style, std::span<const SubtitleCue> cues) {
  std::error_code ec;
  const fs::path fonts = work_dir / "fonts";
  fs::create_directories(fonts, ec);
  if (ec) return io_error(fonts.native(), ec);
  fs::copy_file(font, fonts / std::string(kSubtitleFontFileName), fs::copy_options::overwrite_existing, ec);
  if (ec && is_no_space(ec.value())) return no_space_error(fonts / std::string(kSubtitleFontFileName));
  if (ec) return io_error(font.native(), ec);
  const fs::path ass = work_dir / "subs.ass";
  const std::string ass_text = write_ass_text(style.ass, cues);
  errno = 0;
  std::ofstream out(ass, std::ios::binary | std::ios::trunc);
  out << ass_text;
  out.close();
  if (!out) {
    if (auto full = disk_full_error(ass, errno, ass_text.size())) return full;
    return AppError::io(fmt::format("{}: 写入失败", ass.string()));
  }
  return std::nullopt;
}

// The cues of every shot in film order; an empty list when no shot speaks.
std::vector<SubtitleCue> film_cues(const JoinLayout& join, std::span<const storyboard::StoryboardShot> shots,
                                   std::string_view style_id) {
  const auto windows = clip_windows(join.frames, join.transition_used && join.plan ? &*join.plan : nullptr);
  std::vector<SubtitleCue> cues;
  for (std::size_t i = 0; i < shots.size() && i < windows.size(); ++i) {
    auto text = shot_subtitle_text(shots[i].dialogue, shots[i].narration);
    if (!text) continue;
    auto more = build_subtitle_cues(*text, style_id, windows[i].start, windows[i].end);
    cues.insert(cues.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return cues;
}

}  // namespace

bool prepare_subtitles(FinishContext& ctx, const JoinLayout& join, std::span<const storyboard::StoryboardShot> shots) {
  if (!wants_subtitles(ctx)) return false;
  const std::string style_id = ctx.options.subtitle_style ? *ctx.options.subtitle_style
                                                          : subtitle_style_from_setting(ctx.db);
  const SubtitleStyle& style = subtitle_style(style_id);
  const auto cues = film_cues(join, shots, style.id);
  if (cues.empty()) {
    ctx.notices.emplace_back("本章已出视频的分镜都没有对白 / 旁白（或只有 emoji），未烧录字幕");
    return false;
  }
  if (!probe_subtitles_filter(ctx.ffmpeg)) {
    ctx.notices.emplace_back(
        "当前 ffmpeg 不支持字幕烧录（没有 subtitles 滤镜 / libass），本次成片未烧字幕；字幕仍保留在剪映草稿里");
    return false;
  }
  auto font = prepare_subtitle_font(ctx.data_dir);
  if (!font) {
    ctx.notices.push_back(font.error().text());
    return false;
  }
  if (auto notice = subtitle_work_file_notice(write_work_files(ctx.work_dir, font->font_path, style, cues))) {
    ctx.notices.push_back(std::move(*notice));
    return false;
  }
  return true;
}

void note_burn_failure(FinishContext& ctx, const AppError& error) {
  log::warn(kLogTarget, "字幕烧录失败，改出无字幕成片: {}", error.display());
  ctx.notices.push_back(fmt::format("字幕烧录失败，已输出无字幕成片（{}）", first_non_blank_line(error.text())));
}

namespace {

// Burns the subtitles when they are wanted and can be made; false when the
// film still has to be joined without them.
bool try_burn(FinishContext& ctx, const PieceJoin& join, std::span<const storyboard::StoryboardShot> shots) {
  if (!prepare_subtitles(ctx, join, shots)) return false;
  auto burned = run_piece_join(ctx.ffmpeg, join, true, ctx.work_dir, ctx.spawn);
  if (burned) return true;
  note_burn_failure(ctx, burned.error());
  return false;
}

}  // namespace

std::vector<std::string> with_burned_subtitles_at(std::vector<std::string> args, std::uint32_t first_frame) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-filter_complex") {
      args[i + 1] += fmt::format(
          ";[vout]setpts=PTS+{}/({}*TB),format=yuv420p,subtitles=filename={}:fontsdir={},setpts=PTS-STARTPTS[vsub]",
          first_frame, kFilmFps, "subs.ass", "fonts");
      ++i;
    } else if (args[i] == "-map" && args[i + 1] == "[vout]") {
      args[i + 1] = "[vsub]";
      ++i;
    }
  }
  return args;
}

Result<void> run_piece_join(const std::string& ffmpeg, const PieceJoin& join, bool burn, const fs::path& work_dir,
                            const SpawnWork* spawn) {
  // A run that blends from the tail of the run before follows it; the
  // others start chains that render side by side.
  std::vector<std::size_t> chain_starts;
  for (std::size_t k = 0; k < join.runs.size(); ++k)
    if (!join.runs[k].reads_previous_tail) chain_starts.push_back(k);
  std::vector<std::optional<AppError>> errors(chain_starts.size());
  share_work(chain_starts.size(), usable_cores(), spawn ? *spawn : SpawnWork(), [&](std::size_t c) {
    const std::size_t end = c + 1 < chain_starts.size() ? chain_starts[c + 1] : join.runs.size();
    for (std::size_t k = chain_starts[c]; k < end; ++k) {
      const JoinRun& run = join.runs[k];
      auto ran = media::run_ffmpeg(ffmpeg, burn ? with_burned_subtitles_at(run.args, run.first_frame) : run.args,
                                   work_dir);
      if (!ran) {
        errors[c] = std::move(ran).error();
        return false;
      }
    }
    return true;
  });
  for (auto& error : errors)
    if (error) return fail(std::move(*error));
  TRY(write_file_replacing(join.list_file, join.list_text));
  return media::run_ffmpeg(ffmpeg, join.concat_args, work_dir);
}

Result<void> burn_and_join(FinishContext& ctx, const PieceJoin& join,
                           std::span<const storyboard::StoryboardShot> shots) {
  if (try_burn(ctx, join, shots)) return {};
  return run_piece_join(ctx.ffmpeg, join, false, ctx.work_dir, ctx.spawn);
}

namespace {

std::string music_graph(double volume, double film_secs) {
  const std::string fade_out = film_secs > 3 ? fmt::format(",afade=t=out:st={:.3f}:d=2", film_secs - 2) : "";
  return fmt::format(
      "[1:a]volume={},afade=t=in:st=0:d=1{}[bg];[0:a][bg]amix=inputs=2:duration=first:dropout_transition=0[aout]",
      volume, fade_out);
}

struct ChosenMusic {
  fs::path file;
  double volume = 0;
  bool own_choice = false;  // not the work's own music
};

// The music to mix under the film, or none: none chosen, volume 0, or a
// variant's own file gone (which is noted).
std::optional<ChosenMusic> chosen_music(FinishContext& ctx) {
  if (!ctx.project) return std::nullopt;
  const MusicChoice& choice = ctx.options.music;
  std::string path;
  switch (choice.kind) {
    case MusicChoice::Kind::None: return std::nullopt;
    case MusicChoice::Kind::Inherit: path = ctx.project->bgm_path.value_or(""); break;
    case MusicChoice::Kind::File: path = choice.path; break;
  }
  if (path.empty()) return std::nullopt;
  const double volume = ctx.options.music_volume.value_or(ctx.project->bgm_volume);
  auto music = resolve_stored_media_path(ctx.data_dir, path, "背景音乐");
  std::error_code ec;
  if (!music || !fs::is_regular_file(*music, ec)) {
    if (choice.kind == MusicChoice::Kind::File)
      ctx.notices.emplace_back("变体指定的背景音乐文件不存在，已输出无背景音乐的成片");
    return std::nullopt;
  }
  if (std::isnan(volume)) return std::nullopt;
  const double v = std::clamp(volume, 0.0, 1.0);
  if (v == 0) return std::nullopt;
  return ChosenMusic{std::move(*music), v, choice.kind != MusicChoice::Kind::Inherit};
}

void note_mix_failure(FinishContext& ctx, const ChosenMusic& music, const AppError& error) {
  log::warn(kLogTarget, "BGM 混音失败，输出无 BGM 成片: {}", error.display());
  if (music.own_choice) ctx.notices.emplace_back("背景音乐混音失败，已输出无背景音乐的成片");
}

}  // namespace

std::vector<std::string> concat_with_music_args(const fs::path& list_file, const std::string& music, double volume,
                                                double film_secs, const std::string& output) {
  // The sound as the mix of a joined film had it: the rate and layout the
  // mix settles on.
  return {"-y",   "-f",     "concat", "-safe", "0",    "-i",           list_file.string(),
          "-stream_loop", "-1", "-i", music,   "-filter_complex", music_graph(volume, film_secs),
          "-map", "0:v",    "-map",   "[aout]", "-c:v", "copy",        "-c:a", "aac", output};
}

double probed_film_secs(std::uint32_t frames) {
  // What the header of the joined film reports: its length cut to
  // centiseconds.
  return double(std::uint64_t(frames) * 100 / kFilmFps) / 100;
}

Result<void> join_pieces_with_music(FinishContext& ctx, const fs::path& list_file, std::uint32_t film_frames) {
  if (const auto music = chosen_music(ctx)) {
    auto mixed = media::run_ffmpeg(ctx.ffmpeg,
                                   concat_with_music_args(list_file, music->file.string(), music->volume,
                                                          probed_film_secs(film_frames), ctx.output.string()),
                                   ctx.work_dir);
    if (mixed) return {};
    note_mix_failure(ctx, *music, mixed.error());
  }
  return media::run_ffmpeg(ctx.ffmpeg, concat_pieces_args(list_file, ctx.output.string()), ctx.work_dir);
}

}  // namespace scrivane::film
