// Joining a film's segments: end to end, or with every pair of neighbours
// overlapping by one fixed number of frames under a video cross transition
// and an audio cross-fade. The film is joined in pieces of one or two clips
// each (one ffmpeg run holding every segment buffers them all, about half a
// gigabyte each), which read rendered segments or render the shots' sources
// themselves; the single-run command stays as the reference the pieces are
// held to. Also where each clip lies in the joined film, which
// the subtitles follow.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/film/transitions.h"

namespace scrivane::film {

struct FilmClip {
  std::string path;  // the segment file
  double secs = 0;   // its rendered length (frames / 30)
};


struct TransitionPlan {
  std::vector<std::uint32_t> starts;  // first frame of each clip in the joined film
  std::uint32_t overlap = 1;          // frames shared by neighbours
  std::uint32_t total = 0;            // frames of the joined film
};
TransitionPlan plan_transitions(std::span<const std::uint32_t> frames, double requested_secs);

void push_concat_input_filters(std::string& graph, std::size_t i, std::uint32_t frames, bool output_range);
void push_output_maps(std::vector<std::string>& args, std::string graph);

// What every way of joining knows of the film.
struct JoinLayout {
  bool transition_used = false;
  std::vector<std::uint32_t> frames;  // per clip
  std::optional<TransitionPlan> plan;  // with a transition
  std::optional<std::string> notice;   // the shortened transition, when asked for
};
JoinLayout join_layout(std::span<const FilmClip> clips, std::string_view transition, double requested_secs,
                       bool report_notice);

// The whole film in one run.
struct JoinCommand : JoinLayout {
  std::vector<std::string> args;
};
JoinCommand build_join_command(std::span<const FilmClip> clips, std::string_view transition, double requested_secs,
                               const std::string& output, bool report_notice);

// One piece of the film: with a transition, the part of clip k from the end
// of the transition before it (which the run makes from the last frames of
// the clip before and the first of clip k) to the start of the one after.
// Where clip k is shorter than two overlaps, the next transition starts
// inside this one, so the run also writes its last frames losslessly as a
// tail for the next run to blend from.
struct JoinRun {
  std::vector<std::string> args;  // the piece's graph ends in [vout] and [aout]
  std::string output;             // the piece file
  std::uint32_t first_frame = 0;  // of the piece in the film
  bool reads_previous_tail = false;
};
struct PieceJoin : JoinLayout {
  std::vector<JoinRun> runs;  // film order
  std::filesystem::path list_file;
  std::string list_text;  // the pieces for the concat demuxer
  // The pieces end to end: the picture copied, the sound encoded once.
  std::vector<std::string> concat_args;
};
PieceJoin build_piece_join(std::span<const FilmClip> clips, std::string_view transition, double requested_secs,
                           const std::filesystem::path& work_dir, const std::string& output, bool report_notice);

// Where a piece run takes a clip's frames from: a rendered segment, or the
// shot's own source rendered inside the run, so that its frames meet the
// encoder once.
struct PieceSource {
  std::vector<std::string> inputs;  // the arguments that open its inputs
  std::size_t input_count = 1;
  // Appends frames [from, to) from inputs `first`… as [v{label}] and
  // [a{label}], in the segments' form (the output range made TV with
  // `output_range`).
  std::function<void(std::string& graph, std::size_t first, std::size_t label, std::uint32_t from, std::uint32_t to,
                     bool output_range)>
      frames;
};
PieceSource segment_piece_source(const std::string& segment);

struct PieceEncoding {
  std::string name = "piece_{:04}.mov";  // in the work folder, by piece index
  std::uint32_t threads = 0;             // per run; 0: ffmpeg's choice
};
// How many piece runs go at once and with how many threads each: the cores
// shared among them, their sum held within a memory budget. A run at
// 1080×1920 (two decoders, the fit, x264's veryfast with its look-ahead of
// ten frames) holds about 0.3 GB with one thread and some 28 MB more for each
// further one, whatever the shot's length.
struct EncoderShare {
  std::size_t runs = 1;
  std::uint32_t threads = 1;
};
inline constexpr std::uint64_t kPieceRunsBudgetMb = 1280;
std::uint64_t piece_run_estimate_mb(std::uint32_t threads);
EncoderShare encoder_share(unsigned cores, std::size_t runs);

// Run k of the join: it reads clips[k − 1] (unless from the tail of the run
// before) and clips[k] only.
JoinRun build_piece_run(const JoinLayout& join, std::span<const PieceSource> clips, std::size_t k,
                        std::string_view transition, const std::filesystem::path& work_dir,
                        const PieceEncoding& encoding);
// The pieces listed in `list_file` end to end: the picture copied, the sound
// encoded once.
std::vector<std::string> concat_pieces_args(const std::filesystem::path& list_file, const std::string& output);
PieceJoin build_piece_join(std::span<const PieceSource> clips, JoinLayout layout, std::string_view transition,
                           const std::filesystem::path& work_dir, const std::string& output,
                           const PieceEncoding& encoding);

struct ClipWindow {
  std::uint64_t start = 0, end = 0;  // centiseconds
};
std::vector<ClipWindow> clip_windows(std::span<const std::uint32_t> frames, const TransitionPlan* plan);

}  // namespace scrivane::film
