// One segment of a film: 1080×1920, 30 fps, an exact number of frames, H.264
// yuv420p with stereo AAC at 44.1 kHz, the dubbing placed 0.25 s in (or
// silence). Every segment has this form so that the join can trim by frame
// and sample counts without drift. Also the two probes the film build uses.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error.h"

namespace scrivane::film {

inline constexpr std::uint32_t kFilmFps = 30;
inline constexpr std::uint32_t kFilmSampleRate = 44100;
inline constexpr std::uint32_t kSamplesPerFrame = kFilmSampleRate / kFilmFps;

// frames / 30 with six digits after the point: 75 gives "2.500000".
std::string frames_to_secs_text(std::uint32_t frames);
// The encoder arguments every film encode ends with.
void push_encoder_args(std::vector<std::string>& args);

// Brings any picture to 1080×1920, ending in the label [v]: crop fills the
// frame; otherwise the whole picture sits on a blurred, darkened copy.
std::string fit_filter(bool crop);

// The picture as shown: a stream whose display matrix turns it by 90 or 270
// degrees has its stored width and height (and sample aspect) swapped.
struct VideoGeometry {
  bool ok = false;
  std::uint32_t width = 0, height = 0;
  std::uint32_t sar_num = 1, sar_den = 1;
  int rotation = 0;  // the display matrix's turn: 0, 90, 180 or 270 degrees counter-clockwise
};
// ffmpeg's description of the first video stream ("-hide_banner -i file")
// and its side data.
VideoGeometry parse_video_geometry(std::string_view ffmpeg_stderr);
VideoGeometry probe_video_geometry(const std::string& ffmpeg, const std::string& file);

// The "Duration:" of ffmpeg's report, in seconds; none for N/A or garbage.
std::optional<double> parse_media_duration(std::string_view ffmpeg_stderr);
// From the file's header, as ffmpeg reports the input; none when the report
// has no length.
std::optional<double> probe_media_duration(const std::string& ffmpeg, const std::string& file);

// A shot's picture and sound as the segment command renders them, for runs
// that render some of its frames inside a larger graph.
struct SegmentSource {
  std::string source;
  std::optional<std::string> dubbing;
  std::uint32_t frames = 0;
  bool crop = false;
  VideoGeometry geometry;
  std::uint32_t decoder_threads = 0;  // 0: ffmpeg's choice
  // A still picture whose zooming clip's frames the run makes itself; the
  // geometry is then that of the clip (probe_still_zoom).
  bool zoom_still = false;
};
// The still's zooming chain run on the picture for one frame, killed after
// `limit`: the geometry of the clip it would make of `frames` frames (its
// size, and its sample aspect as the H.264 encoder stores it), or why it
// refused the picture.
Result<VideoGeometry> probe_still_zoom(const std::string& ffmpeg, const std::string& picture, std::uint32_t frames,
                                       std::chrono::nanoseconds limit);

// Whether the picture is fitted onto its blurred copy (neither cropped nor
// 9:16). The overlay that does it ends its stream without a timestamp
// (Debian's ffmpeg 5.1), so a filter after it that reads the end, as fps
// does, takes it for the start of the last frame and drops that frame.
bool fits_over_blur(const SegmentSource& s);

// The picture input, then the sound: the dubbing or endless silence.
std::vector<std::string> segment_inputs(const SegmentSource& s);
// Frames [from, to) of the segment, from inputs `first` (picture) and
// `first + 1` (sound), as [{v}] and [{a}]. `suffix` follows the picture fit.
std::string segment_graph(const SegmentSource& s, std::size_t first, std::uint32_t from, std::uint32_t to,
                          std::string_view suffix, std::string_view v, std::string_view a);

// The segment command for a source of the given geometry.
std::vector<std::string> film_segment_args(const std::string& source, const std::optional<std::string>& dubbing,
                                           double seconds, bool crop, const VideoGeometry& geometry,
                                           const std::string& output);
// Probes the source, renders, and answers the rendered length (frames / 30).
Result<double> render_film_segment(const std::string& ffmpeg, const std::string& source,
                                   const std::optional<std::string>& dubbing, double seconds, bool crop,
                                   const std::filesystem::path& output);

}  // namespace scrivane::film
