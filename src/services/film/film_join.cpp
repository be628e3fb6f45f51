/*
 * Works in whole frames at the film's fixed rate and turns to seconds only when writing ffmpeg
 * arguments. Clip lengths become frame counts, the plan places each clip on the joined timeline,
 * and the filter graph and the subtitle windows are both derived from those same numbers, so
 * picture, sound and subtitles keep in step. Without a usable transition there is no plan, and the
 * clips are laid end to end.
 */
#include "services/film/film_join.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "services/film/film_clip.h"
#include "shared/text.h"

namespace scrivane::film {
namespace {

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// Sticks at the largest value where the sum would wrap; comparing with kMax - a avoids overflowing
// in the test itself.
std::uint32_t add_sat(std::uint32_t a, std::uint32_t b) { return b > kMax - a ? kMax : a + b; }

// (100 × h − 1) ÷ 60 for h sixtieths of a second, so that a boundary never
// rounds onto the next clip's first centisecond.
std::uint64_t centis(std::uint64_t h) { return h == 0 ? 0 : (100 * h - 1) / 60; }

}  // namespace

// Several spellings share one effect, as "dissolve" and "叠化" both give "fade". An empty or unknown
// name gives none, which the join treats as hard cuts.
std::optional<std::string_view> xfade_transition_name(std::string_view name) {
  const std::string_view t = text::trim_whitespace(name);
  struct Entry {
    std::string_view in, out;
  };
  static constexpr Entry kNames[] = {
      {"fade", "fade"},           {"dissolve", "fade"},       {"叠化", "fade"},
      {"fadeblack", "fadeblack"}, {"黑场", "fadeblack"},      {"fadewhite", "fadewhite"},
      {"白场", "fadewhite"},      {"slideleft", "slideleft"}, {"滑动", "slideleft"},
      {"slideright", "slideright"}, {"wipeleft", "wipeleft"}, {"擦除", "wipeleft"},
      {"circleopen", "circleopen"}, {"smoothleft", "smoothleft"},
  };
  for (const auto& e : kNames)
    if (e.in == t) return e.out;
  return std::nullopt;
}

// Clips of 90, 60 and 90 frames with 0.5 s requested overlap by 15 frames: they start at 0, 75 and
// 120, and the total is 210, the sum of 240 less two overlaps.
TransitionPlan plan_transitions(std::span<const std::uint32_t> frames, double requested) {
  double shortest = std::numeric_limits<double>::infinity();
  std::uint32_t smallest = kMax;
  for (auto f : frames) {
    shortest = std::min(shortest, double(f) / kFilmFps);
    smallest = std::min(smallest, f);
  }
  if (!frames.empty()) shortest *= 0.9;
  // Nine tenths of the shortest clip is the ceiling, but never below 0.1, because std::clamp
  // requires its upper bound not to be under its lower one.
  const double cap = std::max(shortest, 0.1);
  // NaN asks for the shortest transition.
  const double t = std::isnan(requested) ? 0.1 : std::clamp(requested, 0.1, cap);
  TransitionPlan plan;
  plan.overlap = secs_to_frames(std::min(t, 2.0));
  // Keeps the overlap at least one frame shorter than the shortest clip, so each start lies after
  // the one before. A 3-frame clip is allowed 0.1 s, or 3 frames, by the cap above and is cut to 2
  // here. The floor of 1 wins for clips of one frame or none.
  if (!frames.empty()) plan.overlap = std::max<std::uint32_t>(std::min(plan.overlap, smallest > 0 ? smallest - 1 : 0), 1);
  std::uint32_t end = 0;
  for (std::size_t j = 0; j < frames.size(); ++j) {
    // The comparison keeps the unsigned subtraction from wrapping when the film so far is no
    // longer than the overlap.
    const std::uint32_t start = j == 0 ? 0 : (end > plan.overlap ? end - plan.overlap : 0);
    plan.starts.push_back(start);
    end = add_sat(start, frames[j]);
  }
  plan.total = end;
  return plan;
}

// Brings each input to one frame rate, pixel format, time base and audio layout, which concat and
// xfade need to match across inputs. Video is cut by frames and audio by the same count times the
// samples per frame, so rounding cannot let the two drift apart over many clips. Timestamps
// restart at zero after the cut.
void push_concat_input_filters(std::string& graph, std::size_t i, std::uint32_t frames, bool output_range) {
  graph += fmt::format("[{}:v]fps={},{}format=yuv420p,setsar=1,settb=AVTB,trim=end_frame={},setpts=PTS-STARTPTS[v{}];",
                       i, kFilmFps, output_range ? "scale=out_range=tv," : "", frames, i);
  graph += fmt::format(
      "[{}:a]aformat=sample_fmts=fltp:sample_rates={}:channel_layouts=stereo,atrim=end_sample={},"
      "asetpts=PTS-STARTPTS[a{}];",
      i, kFilmSampleRate, std::uint64_t(frames) * kSamplesPerFrame, i);
}

// The graph must name its final outputs [vout] and [aout], as both ways of joining do.
void push_output_maps(std::vector<std::string>& args, std::string graph) {
  args.insert(args.end(), {"-filter_complex", std::move(graph), "-map", "[vout]", "-map", "[aout]"});
}

JoinCommand build_join_command(std::span<const FilmClip> clips, std::string_view transition, double requested,
                               const std::string& output, bool report_notice) {
  JoinCommand cmd;
  cmd.args = {"-y"};
  for (const auto& c : clips) {
    cmd.args.insert(cmd.args.end(), {"-i", c.path});
    cmd.frames.push_back(secs_to_frames(c.secs));
  }
  const auto xfade = xfade_transition_name(transition);
  // A transition needs two neighbours, so a single clip is joined plainly even when one was
  // chosen.
  cmd.transition_used = xfade && clips.size() >= 2;
  std::string graph;
  if (!cmd.transition_used) {
    for (std::size_t i = 0; i < clips.size(); ++i) push_concat_input_filters(graph, i, cmd.frames[i], false);
    // concat expects its inputs grouped by segment, as in [v0][a0][v1][a1].
    for (std::size_t i = 0; i < clips.size(); ++i) graph += fmt::format("[v{}][a{}]", i, i);
    graph += fmt::format("concat=n={}:v=1:a=1[vout][aout]", clips.size());
  } else {
    TransitionPlan plan = plan_transitions(cmd.frames, requested);
    const std::string duration = frames_to_secs_text(plan.overlap);
    for (std::size_t i = 0; i < clips.size(); ++i) push_concat_input_filters(graph, i, cmd.frames[i], true);
    // Each step blends the result so far with the next clip. Three clips give v0 and v1 into vx1,
    // then vx1 and v2 into vout. The offset counts from the start of the accumulated result, so
    // the planned start fits directly: frame 75 gives 74.5 / 30, or 2.4833. acrossfade takes no
    // offset and overlaps the end of its first input, so it relies on the exact audio cut.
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
    if (report_notice) {
      // The request under the fixed limits alone, without those set by clip length, so a smaller
      // overlap means that short clips forced it.
      const std::uint32_t wanted =
          std::max<std::uint32_t>(secs_to_frames(std::min(std::max(requested, 0.1), 2.0)), 1);
      if (plan.overlap < wanted) {
        const std::uint32_t smallest = *std::min_element(cmd.frames.begin(), cmd.frames.end());
        cmd.notice = fmt::format("转场已缩短为 {:.2f} 秒（设置 {:.2f} 秒，本章最短一段只有 {:.2f} 秒）",
                                 double(plan.overlap) / kFilmFps, double(wanted) / kFilmFps,
                                 double(smallest) / kFilmFps);
      }
    }
    cmd.plan = std::move(plan);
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

std::vector<ClipWindow> clip_windows(std::span<const std::uint32_t> frames, const TransitionPlan* plan) {
  std::vector<ClipWindow> out;
  if (!plan) {
    // Frames are doubled because centis takes sixtieths: clips of 90 and 60 frames give 0 to 299
    // and 299 to 499.
    std::uint64_t before = 0;
    for (auto f : frames) {
      out.push_back({centis(2 * before), centis(2 * (before + f))});
      before += f;
    }
    return out;
  }
  const std::uint64_t overlap = plan->overlap;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    // Neighbours change over in the middle of their overlap. Half the overlap plus the start, in
    // sixtieths, is overlap + 2 × start: with 15 and 75 that is 165, so one window ends and the
    // next begins at centisecond 274.
    const std::uint64_t start = k == 0 ? 0 : overlap + 2 * std::uint64_t(plan->starts[k]);
    const std::uint64_t end =
        k + 1 < frames.size() ? overlap + 2 * std::uint64_t(plan->starts[k + 1]) : 2 * std::uint64_t(plan->total);
    out.push_back({centis(start), centis(end)});
  }
  return out;
}

}  // namespace scrivane::film
