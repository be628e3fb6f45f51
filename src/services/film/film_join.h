// Joining a film's segments in one ffmpeg run: end to end, or with every
// pair of neighbours overlapping by one fixed number of frames under a
// video cross transition and an audio cross-fade. Also where each clip lies
// in the joined film, which the subtitles follow.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scrivane::film {

struct FilmClip {
  std::string path;  // the segment file
  double secs = 0;   // its rendered length (frames / 30)
};

// The xfade name for a transition choice (trimmed, case kept), or none for
// hard cuts.
std::optional<std::string_view> xfade_transition_name(std::string_view name);

struct TransitionPlan {
  std::vector<std::uint32_t> starts;  // first frame of each clip in the joined film
  std::uint32_t overlap = 1;          // frames shared by neighbours
  std::uint32_t total = 0;            // frames of the joined film
};
TransitionPlan plan_transitions(std::span<const std::uint32_t> frames, double requested_secs);

void push_concat_input_filters(std::string& graph, std::size_t i, std::uint32_t frames, bool output_range);
void push_output_maps(std::vector<std::string>& args, std::string graph);

struct JoinCommand {
  std::vector<std::string> args;
  bool transition_used = false;
  std::vector<std::uint32_t> frames;  // per clip
  std::optional<TransitionPlan> plan;  // with a transition
  std::optional<std::string> notice;   // the shortened transition, when asked for
};
JoinCommand build_join_command(std::span<const FilmClip> clips, std::string_view transition, double requested_secs,
                               const std::string& output, bool report_notice);

struct ClipWindow {
  std::uint64_t start = 0, end = 0;  // centiseconds
};
std::vector<ClipWindow> clip_windows(std::span<const std::uint32_t> frames, const TransitionPlan* plan);

}  // namespace scrivane::film
