#include "services/film/assembly/film_finish.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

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
std::vector<SubtitleCue> film_cues(const JoinLayout& join, std::span<const shots::StoryboardShot> shots,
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

bool prepare_subtitles(FinishContext& ctx, const JoinLayout& join, std::span<const shots::StoryboardShot> shots) {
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
bool try_burn(FinishContext& ctx, const PieceJoin& join, std::span<const shots::StoryboardShot> shots) {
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
                           std::span<const shots::StoryboardShot> shots) {
  if (try_burn(ctx, join, shots)) return {};
  return run_piece_join(ctx.ffmpeg, join, false, ctx.work_dir, ctx.spawn);
}

namespace {

// The music is brought to the film's rate and two channels first: the mix
// settles on one layout for all its inputs, so mono music made a mono film.
std::string music_graph(double volume, double film_secs) {
  const std::string fade_out = film_secs > 3 ? fmt::format(",afade=t=out:st={:.3f}:d=2", film_secs - 2) : "";
  return fmt::format(
      "[1:a]aformat=sample_fmts=fltp:sample_rates={}:channel_layouts=stereo,volume={},afade=t=in:st=0:d=1{}[bg];"
      "[0:a][bg]amix=inputs=2:duration=first:dropout_transition=0[aout]",
      kFilmSampleRate, volume, fade_out);
}

// The music to mix under the film, or none: none chosen, volume 0, or a
// variant's own file gone (which is noted in `notices`).
std::optional<ChosenMusic> chosen_music(const FinishContext& ctx, std::vector<std::string>& notices) {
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
      notices.emplace_back("变体指定的背景音乐文件不存在，已输出无背景音乐的成片");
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
          "-map", "0:v",    "-map",   "[aout]", "-c:v", "copy",        "-c:a", "aac", "-ar", "44100", "-ac", "2",
          output};
}

double probed_film_secs(std::uint32_t frames) {
  // What the header of the joined film reports: its length cut to
  // centiseconds.
  return double(std::uint64_t(frames) * 100 / kFilmFps) / 100;
}

namespace {

constexpr std::string_view kSoundFifo = "sound.fifo", kSoundFile = "sound.mp4";
constexpr int kSoundNice = 10;

// The raw samples every piece writes: those its own file holds.
const std::vector<std::string> kPieceSamples = {"-c:a", "pcm_s16le", "-ar", "44100", "-ac", "2", "-f", "s16le"};

std::string piece_samples_path(const fs::path& work_dir, std::size_t k) {
  return (work_dir / fmt::format("samples_{:04}.pcm", k)).string();
}

// The join's sound made from the pieces' samples end to end: with the music
// mixed in as the join's run mixes it, or encoded as the plain join does.
std::vector<std::string> streamed_sound_args(const fs::path& fifo, const std::optional<ChosenMusic>& music,
                                             double film_secs, const fs::path& output) {
  std::vector<std::string> args = {"-y", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", fifo.string()};
  if (music)
    args.insert(args.end(), {"-stream_loop", "-1", "-i", music->file.string(), "-filter_complex",
                             music_graph(music->volume, film_secs), "-map", "[aout]", "-c:a", "aac", "-ar",
                             "44100", "-ac", "2"});
  else
    args.insert(args.end(), {"-map", "0:a", "-c:a", "aac", "-ar", "44100", "-ac", "2"});
  args.insert(args.end(), {"-f", "mp4", output.string()});
  return args;
}

// The whole of `file` into `fd`.
bool copy_into(const std::string& file, int fd) {
  const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::vector<char> buf(1 << 18);
  bool ok = true;
  while (ok) {
    const ssize_t got = ::read(in, buf.data(), buf.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const ssize_t put = ::write(fd, buf.data() + at, std::size_t(got - at));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ok = false;
        break;
      }
      at += put;
    }
  }
  ::close(in);
  return ok;
}

}  // namespace

StreamedSound::StreamedSound(FinishContext& ctx, std::size_t pieces, std::uint32_t film_frames)
    : work_dir_(ctx.work_dir), n_(pieces), done_(pieces, 0) {
  music_ = chosen_music(ctx, music_notices_);
  if (n_ == 0) return;
  fifo_ = work_dir_ / std::string(kSoundFifo);
  sound_ = work_dir_ / std::string(kSoundFile);
  std::error_code ec;
  fs::remove(fifo_, ec);
  if (::mkfifo(fifo_.c_str(), 0600) != 0) {
    log::warn(kLogTarget, "成片声音管道无法创建，声音在拼接时编码: {}", std::strerror(errno));
    return;
  }
  try {
    feeder_ = std::thread([this] { feed(); });
    encoder_ = std::thread([this, ffmpeg = ctx.ffmpeg,
                            args = streamed_sound_args(fifo_, music_, probed_film_secs(film_frames), sound_)] {
      // Below the renders: the sound takes the cores they leave, as their
      // last ones end one by one, instead of slowing the ones still running.
      // The encoder inherits this thread's nice value.
      (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kSoundNice);
      auto ran = media::run_ffmpeg(ffmpeg, args, work_dir_);
      if (!ran) log::warn(kLogTarget, "成片声音先行编码失败，改在拼接时编码: {}", ran.error().display());
      encoded_ = bool(ran);
      encoder_ended_ = true;
    });
  } catch (const std::system_error& e) {
    // No thread for the encoder: the feeder, finding no reader, gives up.
    log::warn(kLogTarget, "成片声音无法先行编码，声音在拼接时编码: {}", e.what());
    encoder_ended_ = abandoned_ = true;
    stop();
    return;
  }
  active_ = true;
}

StreamedSound::~StreamedSound() {
  // A build that ends without its join (a failed piece, a cancel) waits
  // only for the piece being fed, not for the rest of the sound.
  abandoned_ = true;
  stop();
}

std::vector<std::string> StreamedSound::with_samples(std::vector<std::string> args, std::size_t k) const {
  if (!active_) return args;
  // The samples' output goes first, so that the piece's file stays the last
  // argument.
  std::vector<std::string> samples = {"-map", "[asamples]"};
  samples.insert(samples.end(), kPieceSamples.begin(), kPieceSamples.end());
  samples.push_back(piece_samples_path(work_dir_, k));
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-filter_complex") {
      args[i + 1] += ";[aout]asplit=2[apiece][asamples]";
      args.insert(args.begin() + std::ptrdiff_t(i) + 2, samples.begin(), samples.end());
      i += 1 + samples.size();
    } else if (args[i] == "-map" && args[i + 1] == "[aout]") {
      args[i + 1] = "[apiece]";
      ++i;
    }
  }
  return args;
}

void StreamedSound::piece_done(std::size_t k, bool ok) {
  if (!active_ || k >= n_) return;
  {
    std::lock_guard lock(mutex_);
    if (done_[k] == 0) done_[k] = ok ? 1 : -1;
  }
  cv_.notify_all();
}

void StreamedSound::feed() {
  // A write to an encoder that has ended fails with EPIPE instead of
  // ending the program.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  // Opened without blocking (it succeeds once the encoder waits on its
  // end), so that an encoder that ends without opening it cannot hold the
  // feeder; close-on-exec, so that no other run keeps the pipe open after
  // the last piece.
  int fd = -1;
  while ((fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
    if (encoder_ended_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  bool ok = true;
  for (std::size_t k = 0; k < n_ && ok && !abandoned_; ++k) {
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return done_[k] != 0; });
      ok = done_[k] > 0;
    }
    if (ok) ok = copy_into(piece_samples_path(work_dir_, k), fd);
  }
  ::close(fd);
  fed_ = ok && !abandoned_;
}

void StreamedSound::stop() {
  {
    std::lock_guard lock(mutex_);
    for (auto& d : done_)
      if (d == 0) d = -1;
  }
  cv_.notify_all();
  if (feeder_.joinable()) feeder_.join();
  if (encoder_.joinable()) encoder_.join();
}

std::optional<fs::path> StreamedSound::finish() {
  if (!active_) return std::nullopt;
  stop();
  if (!fed_ || !encoded_) return std::nullopt;
  return sound_;
}

Result<void> join_pieces_with_music(FinishContext& ctx, const fs::path& list_file, std::uint32_t film_frames,
                                    StreamedSound* sound) {
  // The music's notice stands where the join would have made it.
  std::optional<ChosenMusic> music;
  if (sound) {
    ctx.notices.insert(ctx.notices.end(), sound->music_notices().begin(), sound->music_notices().end());
    music = sound->music();
    if (const auto file = sound->finish()) {
      auto muxed = media::run_ffmpeg(ctx.ffmpeg,
                                     {"-y", "-f", "concat", "-safe", "0", "-i", list_file.string(), "-i",
                                      file->string(), "-map", "0:v", "-map", "1:a", "-c", "copy", ctx.output.string()},
                                     ctx.work_dir);
      if (muxed) return {};
      log::warn(kLogTarget, "成片画面与先行编码的声音合并失败，改为拼接时编码: {}", muxed.error().display());
    }
  } else {
    music = chosen_music(ctx, ctx.notices);
  }
  if (music) {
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
