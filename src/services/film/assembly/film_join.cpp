#include "services/film/assembly/film_join.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "services/film/assembly/film_clip.h"
#include "services/film/frames.h"
#include "services/media/video/local_video.h"
#include "shared/text.h"

namespace scrivane::film {
namespace {

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
// Whole thirtieths of a second and whole milliseconds.
constexpr std::uint32_t kPieceMovieTimescale = 100 * kFilmFps;

std::uint32_t add_sat(std::uint32_t a, std::uint32_t b) { return b > kMax - a ? kMax : a + b; }

// (100 × h − 1) ÷ 60 for h sixtieths of a second, so that a boundary never
// rounds onto the next clip's first centisecond.
std::uint64_t centis(std::uint64_t h) { return h == 0 ? 0 : (100 * h - 1) / 60; }

}  // namespace

TransitionPlan plan_transitions(std::span<const std::uint32_t> frames, double requested) {
  double shortest = std::numeric_limits<double>::infinity();
  std::uint32_t smallest = kMax;
  for (auto f : frames) {
    shortest = std::min(shortest, double(f) / kFilmFps);
    smallest = std::min(smallest, f);
  }
  if (!frames.empty()) shortest *= 0.9;
  const double cap = std::max(shortest, 0.1);
  // NaN asks for the shortest transition.
  const double t = std::isnan(requested) ? 0.1 : std::clamp(requested, 0.1, cap);
  TransitionPlan plan;
  plan.overlap = secs_to_frames(std::min(t, 2.0));
  if (!frames.empty()) plan.overlap = std::max<std::uint32_t>(std::min(plan.overlap, smallest > 0 ? smallest - 1 : 0), 1);
  std::uint32_t end = 0;
  for (std::size_t j = 0; j < frames.size(); ++j) {
    const std::uint32_t start = j == 0 ? 0 : (end > plan.overlap ? end - plan.overlap : 0);
    plan.starts.push_back(start);
    end = add_sat(start, frames[j]);
  }
  plan.total = end;
  return plan;
}

void push_concat_input_filters(std::string& graph, std::size_t i, std::uint32_t frames, bool output_range) {
  graph += fmt::format("[{}:v]fps={},{}format=yuv420p,setsar=1,settb=AVTB,trim=end_frame={},setpts=PTS-STARTPTS[v{}];",
                       i, kFilmFps, output_range ? "scale=out_range=tv," : "", frames, i);
  graph += fmt::format(
      "[{}:a]aformat=sample_fmts=fltp:sample_rates={}:channel_layouts=stereo,atrim=end_sample={},"
      "asetpts=PTS-STARTPTS[a{}];",
      i, kFilmSampleRate, std::uint64_t(frames) * kSamplesPerFrame, i);
}

void push_output_maps(std::vector<std::string>& args, std::string graph) {
  args.insert(args.end(), {"-filter_complex", std::move(graph), "-map", "[vout]", "-map", "[aout]"});
}

JoinLayout join_layout(std::span<const FilmClip> clips, std::string_view transition, double requested,
                       bool report_notice) {
  JoinLayout layout;
  for (const auto& c : clips) layout.frames.push_back(secs_to_frames(c.secs));
  layout.transition_used = xfade_transition_name(transition) && clips.size() >= 2;
  if (!layout.transition_used) return layout;
  TransitionPlan plan = plan_transitions(layout.frames, requested);
  if (report_notice) {
    const std::uint32_t wanted = std::max<std::uint32_t>(secs_to_frames(std::min(std::max(requested, 0.1), 2.0)), 1);
    if (plan.overlap < wanted) {
      const std::uint32_t smallest = *std::min_element(layout.frames.begin(), layout.frames.end());
      layout.notice = fmt::format("转场已缩短为 {:.2f} 秒（设置 {:.2f} 秒，本章最短一段只有 {:.2f} 秒）",
                                  double(plan.overlap) / kFilmFps, double(wanted) / kFilmFps,
                                  double(smallest) / kFilmFps);
    }
  }
  layout.plan = std::move(plan);
  return layout;
}

JoinCommand build_join_command(std::span<const FilmClip> clips, std::string_view transition, double requested,
                               const std::string& output, bool report_notice) {
  JoinCommand cmd;
  static_cast<JoinLayout&>(cmd) = join_layout(clips, transition, requested, report_notice);
  cmd.args = {"-y"};
  for (const auto& c : clips) cmd.args.insert(cmd.args.end(), {"-i", c.path});
  std::string graph;
  if (!cmd.transition_used) {
    for (std::size_t i = 0; i < clips.size(); ++i) push_concat_input_filters(graph, i, cmd.frames[i], false);
    for (std::size_t i = 0; i < clips.size(); ++i) graph += fmt::format("[v{}][a{}]", i, i);
    graph += fmt::format("concat=n={}:v=1:a=1[vout][aout]", clips.size());
  } else {
    const TransitionPlan& plan = *cmd.plan;
    const auto xfade = xfade_transition_name(transition);
    const std::string duration = frames_to_secs_text(plan.overlap);
    for (std::size_t i = 0; i < clips.size(); ++i) push_concat_input_filters(graph, i, cmd.frames[i], true);
    std::string prev_v = "v0", prev_a = "a0";
    for (std::size_t j = 1; j < clips.size(); ++j) {
      // Half a frame early, so that rounding never pushes the cut a frame late.
      const std::string offset =
          plan.starts[j] == 0 ? std::string("0") : fmt::format("{:.4f}", (double(plan.starts[j]) - 0.5) / kFilmFps);
      const bool last = j + 1 == clips.size();
      std::string v = last ? "vout" : fmt::format("vx{}", j), a = last ? "aout" : fmt::format("ax{}", j);
      graph += fmt::format("[{}][v{}]xfade=transition={}:duration={}:offset={}[{}];", prev_v, j, *xfade, duration,
                           offset, v);
      graph += fmt::format("[{}][a{}]acrossfade=d={}[{}];", prev_a, j, duration, a);
      prev_v = std::move(v);
      prev_a = std::move(a);
    }
    while (!graph.empty() && graph.back() == ';') graph.pop_back();
  }
  push_output_maps(cmd.args, std::move(graph));
  // Some ffmpeg releases (Debian's 5.1) drop a frame inside each xfade and
  // let the output's constant rate fill it in, one frame late: the film is
  // held to its planned length, which the subtitle windows follow.
  if (cmd.plan) cmd.args.insert(cmd.args.end(), {"-frames:v", std::to_string(cmd.plan->total)});
  push_encoder_args(cmd.args);
  cmd.args.push_back(output);
  return cmd;
}

namespace {

// Frames [from, to) of input i as [v{label}] and [a{label}], in the segments' form.
void push_piece_input(std::string& graph, std::size_t i, std::size_t label, std::uint32_t from, std::uint32_t to,
                      bool output_range) {
  graph += fmt::format(
      "[{}:v]fps={},{}format=yuv420p,setsar=1,settb=AVTB,trim=start_frame={}:end_frame={},setpts=PTS-STARTPTS[v{}];",
      i, kFilmFps, output_range ? "scale=out_range=tv," : "", from, to, label);
  graph += fmt::format(
      "[{}:a]aformat=sample_fmts=fltp:sample_rates={}:channel_layouts=stereo,atrim=start_sample={}:end_sample={},"
      "asetpts=PTS-STARTPTS[a{}];",
      i, kFilmSampleRate, std::uint64_t(from) * kSamplesPerFrame, std::uint64_t(to) * kSamplesPerFrame, label);
}

// Frames [from, to) of the labelled picture and sound, as [{out_v}] and [{out_a}].
std::string cut(std::string_view v, std::string_view a, std::uint32_t from, std::uint32_t to, std::string_view out_v,
                std::string_view out_a) {
  return fmt::format(
      "[{}]trim=start_frame={}:end_frame={},setpts=PTS-STARTPTS[{}];"
      "[{}]atrim=start_sample={}:end_sample={},asetpts=PTS-STARTPTS[{}];",
      v, from, to, out_v, a, std::uint64_t(from) * kSamplesPerFrame, std::uint64_t(to) * kSamplesPerFrame, out_a);
}

// The pieces share one encoding so that they join by stream copy; their
// sound stays uncompressed until the film's single encode. The concat join
// starts each piece where the one before ends by the file's length, which
// mov keeps in the movie's timescale: at its default of milliseconds a
// piece whose frames are not a multiple of three is rounded up and every
// later frame lands late, so the timescale holds thirtieths of a second.
void push_piece_encoder(std::vector<std::string>& args, const PieceEncoding& encoding) {
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p", "-c:a",
                           "pcm_s16le", "-ar", "44100", "-ac", "2"});
  if (encoding.threads > 0) args.insert(args.end(), {"-threads", std::to_string(encoding.threads)});
  args.insert(args.end(), {"-f", "mov", "-movie_timescale", std::to_string(kPieceMovieTimescale)});
}

// A tail is blended again by the next run: lossless, or the blend would
// lose quality twice.
void push_tail_encoder(std::vector<std::string>& args, const PieceEncoding& encoding) {
  args.insert(args.end(),
              {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", "-c:a", "pcm_f32le"});
  if (encoding.threads > 0) args.insert(args.end(), {"-threads", std::to_string(encoding.threads)});
}

}  // namespace

std::uint64_t piece_run_estimate_mb(std::uint32_t threads) { return 280 + 28 * std::uint64_t(threads); }

EncoderShare encoder_share(unsigned cores, std::size_t jobs) {
  constexpr std::uint32_t kMaxThreadsPerRun = 8;
  const std::size_t most = std::max<std::size_t>(1, std::min<std::size_t>(cores, jobs));
  for (std::size_t runs = most; runs > 1; --runs) {
    const auto threads = std::clamp<std::uint32_t>(std::uint32_t(cores / runs), 1, kMaxThreadsPerRun);
    // Two at once even when tight: shots side by side are what keeps a
    // film's wait short.
    if (runs * piece_run_estimate_mb(threads) <= kPieceRunsBudgetMb || runs == 2) return {runs, threads};
  }
  return {1, std::clamp<std::uint32_t>(cores, 1, kMaxThreadsPerRun)};
}

PieceSource segment_piece_source(const std::string& segment) {
  PieceSource source;
  source.inputs = {"-i", segment};
  source.input_count = 1;
  source.frames = [](std::string& graph, std::size_t first, std::size_t label, std::uint32_t from, std::uint32_t to,
                     bool output_range) { push_piece_input(graph, first, label, from, to, output_range); };
  return source;
}

PieceJoin build_piece_join(std::span<const FilmClip> clips, std::string_view transition, double requested,
                           const std::filesystem::path& work_dir, const std::string& output, bool report_notice) {
  std::vector<PieceSource> sources;
  for (const auto& c : clips) sources.push_back(segment_piece_source(c.path));
  return build_piece_join(sources, join_layout(clips, transition, requested, report_notice), transition, work_dir,
                          output, PieceEncoding{});
}

JoinRun build_piece_run(const JoinLayout& join, std::span<const PieceSource> clips, std::size_t k,
                        std::string_view transition, const std::filesystem::path& work_dir,
                        const PieceEncoding& encoding) {
  const std::size_t n = join.frames.size();
  auto tail = [&](std::size_t i) { return (work_dir / fmt::format("tail_{:04}.nut", i)).string(); };
  auto add_inputs = [](JoinRun& run, const PieceSource& source) {
    run.args.insert(run.args.end(), source.inputs.begin(), source.inputs.end());
  };
  const std::uint32_t f = join.frames[k];
  JoinRun run;
  run.args = {"-y"};
  run.output = (work_dir / fmt::format(fmt::runtime(encoding.name), k)).string();
  std::string graph;
  bool writes_tail = false;
  if (!join.transition_used) {
    add_inputs(run, clips[k]);
    clips[k].frames(graph, 0, 0, 0, f, false);
    graph += cut("v0", "a0", 0, f, "vout", "aout");
    for (std::size_t i = 0; i < k; ++i) run.first_frame += join.frames[i];
  } else {
    const TransitionPlan& plan = *join.plan;
    const std::uint32_t ov = plan.overlap;
    const bool last = k + 1 == n;
    const std::uint32_t keep = last ? f : f - ov;  // the frames up to the next transition
    run.first_frame = plan.starts[k];
    if (k == 0) {
      add_inputs(run, clips[0]);
      clips[0].frames(graph, 0, 0, 0, f, true);
      graph += cut("v0", "a0", 0, keep, "vout", "aout");
    } else {
      // Past its first overlap a blended clip is the clip itself, so the
      // frames to blend from are the previous clip's own last ones unless
      // that clip was too short.
      const std::uint32_t before = join.frames[k - 1];
      run.reads_previous_tail = k > 1 && before < 2 * ov;
      std::size_t next_input = 1;
      if (run.reads_previous_tail) {
        run.args.insert(run.args.end(), {"-i", tail(k - 1)});
        push_piece_input(graph, 0, 0, 0, ov, true);
      } else {
        add_inputs(run, clips[k - 1]);
        clips[k - 1].frames(graph, 0, 0, before - ov, before, true);
        next_input = clips[k - 1].input_count;
      }
      add_inputs(run, clips[k]);
      clips[k].frames(graph, next_input, 1, 0, f, true);
      const std::string duration = frames_to_secs_text(ov);
      // The xfade (Debian's 5.1) ends the blend once the clip before has
      // ended, even if that clip's last frame still waits for its partner in
      // clip k, which then shows alone: a chain that hands on its last frame
      // with its end (an overlay, an fps filter) leaves it so whenever clip
      // k's frames come later. The clip before goes on by one copy of its
      // last frame, made only when the xfade asks for it, so that what may be
      // dropped is that copy, which the blend's end shows as clip k anyway;
      // the copy's time is set anew, as the chain's end may carry none. The
      // xfade passes on one frame for each of clip k's but ends its stream at
      // a time inside the transition: numbered in order, the frames stand
      // where the plan has them (an fps filter would drop the last frame at
      // that early end).
      graph += fmt::format(
          "[v0]tpad=stop_mode=clone:stop=1,setpts=N/({}*TB)[vp];"
          "[vp][v1]xfade=transition={}:duration={}:offset=0,setpts=N/({}*TB),trim=end_frame={},"
          "setpts=PTS-STARTPTS[w];"
          "[a0][a1]acrossfade=d={},atrim=end_sample={}[wa];",
          kFilmFps, *xfade_transition_name(transition), duration, kFilmFps, f, duration,
          std::uint64_t(f) * kSamplesPerFrame);
      writes_tail = !last && f < 2 * ov;
      if (writes_tail) {
        graph += "[w]split=2[wp][wt];[wa]asplit=2[wap][wat];";
        graph += cut("wp", "wap", 0, keep, "vout", "aout");
        graph += cut("wt", "wat", f - ov, f, "vtail", "atail");
      } else {
        graph += cut("w", "wa", 0, keep, "vout", "aout");
      }
    }
  }
  while (!graph.empty() && graph.back() == ';') graph.pop_back();
  if (encoding.threads > 0)
    run.args.insert(run.args.end(), {"-filter_complex_threads", std::to_string(encoding.threads)});
  push_output_maps(run.args, std::move(graph));
  push_piece_encoder(run.args, encoding);
  run.args.push_back(run.output);
  if (writes_tail) {
    run.args.insert(run.args.end(), {"-map", "[vtail]", "-map", "[atail]"});
    push_tail_encoder(run.args, encoding);
    run.args.push_back(tail(k));
  }
  return run;
}

std::vector<std::string> concat_pieces_args(const std::filesystem::path& list_file, const std::string& output) {
  return {"-y",   "-f",  "concat", "-safe", "0",    "-i",   list_file.string(), "-map", "0:v", "-map", "0:a",
          "-c:v", "copy", "-c:a",  "aac",   "-ar",  "44100", "-ac",             "2",    output};
}

PieceJoin build_piece_join(std::span<const PieceSource> clips, JoinLayout layout, std::string_view transition,
                           const std::filesystem::path& work_dir, const std::string& output,
                           const PieceEncoding& encoding) {
  PieceJoin join;
  static_cast<JoinLayout&>(join) = std::move(layout);
  std::vector<std::filesystem::path> pieces;
  for (std::size_t k = 0; k < clips.size(); ++k) {
    join.runs.push_back(build_piece_run(join, clips, k, transition, work_dir, encoding));
    pieces.emplace_back(join.runs.back().output);
  }
  join.list_file = work_dir / "pieces.txt";
  join.list_text = media::concat_list(pieces);
  join.concat_args = concat_pieces_args(join.list_file, output);
  return join;
}

std::vector<ClipWindow> clip_windows(std::span<const std::uint32_t> frames, const TransitionPlan* plan) {
  std::vector<ClipWindow> out;
  if (!plan) {
    std::uint64_t before = 0;
    for (auto f : frames) {
      out.push_back({centis(2 * before), centis(2 * (before + f))});
      before += f;
    }
    return out;
  }
  const std::uint64_t overlap = plan->overlap;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const std::uint64_t start = k == 0 ? 0 : overlap + 2 * std::uint64_t(plan->starts[k]);
    const std::uint64_t end =
        k + 1 < frames.size() ? overlap + 2 * std::uint64_t(plan->starts[k + 1]) : 2 * std::uint64_t(plan->total);
    out.push_back({centis(start), centis(end)});
  }
  return out;
}

}  // namespace scrivane::film
