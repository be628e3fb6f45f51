/*
 * Writes the ffmpeg arguments and filter graphs that turn one shot's picture and its dubbing or
 * silence into 1080x1920 segments of an exact frame count, and reads sizes, turns and lengths out
 * of ffmpeg's text reports. The probed geometry decides whether pixels are squared and whether the
 * picture lies over a blurred copy of itself. segment_inputs and segment_graph serve a larger
 * command and belong together, as the graph counts on the order of the inputs; film_segment_args
 * and render_film_segment make one file from one shot. Lengths are held in whole frames, from
 * which seconds and sample counts are derived.
 */
#include "services/film/assembly/film_clip.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <numeric>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include "services/film/frames.h"
#include "services/media/ffmpeg.h"
#include "services/media/video/still_clip.h"
#include "shared/io_error.h"
#include "shared/process.h"
#include "shared/text.h"
#include "shared/utf8.h"

namespace scrivane::film {
namespace fs = std::filesystem;

namespace {

// Plain comparisons, which also hold for the bytes of UTF-8 text: those are negative where char is
// signed, and the <cctype> functions do not accept them.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A run of 1 to 5 digits at `at`; its end, or npos.
std::size_t digits_1_to_5(std::string_view s, std::size_t at) {
  std::size_t end = at;
  while (end < s.size() && is_digit(s[end])) ++end;
  const std::size_t n = end - at;
  // A longer run is refused, not cut: "123456" gives npos and not the end of "12345".
  return n >= 1 && n <= 5 ? end : std::string_view::npos;
}

// The whole text must be a number that fits: an empty text, a trailing character or an overflow
// gives nothing.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// "\s*[SAR a:b DAR c:d]" at `at`: a and b, or nothing.
std::optional<std::pair<std::string_view, std::string_view>> sar_tag(std::string_view s, std::size_t at) {
  while (at < s.size() && is_space(s[at])) ++at;
  // `s` is this function's own view, so eating its front leaves the caller's text alone. `at` must
  // not lie past the end; the caller passes the place after a character it has just seen.
  s.remove_prefix(at);
  if (!s.starts_with("[SAR ")) return std::nullopt;
  s.remove_prefix(5);
  auto number = [&s]() -> std::optional<std::string_view> {
    std::size_t n = 0;
    while (n < s.size() && is_digit(s[n])) ++n;
    if (n == 0) return std::nullopt;
    auto out = s.substr(0, n);
    s.remove_prefix(n);
    return out;
  };
  auto eat = [&s](std::string_view lit) {
    if (!s.starts_with(lit)) return false;
    s.remove_prefix(lit.size());
    return true;
  };
  auto num = number();
  if (!num || !eat(":")) return std::nullopt;
  auto den = number();
  // The conditions run left to right, each eating what it matched. The DAR numbers are only
  // checked for their shape and then dropped, since size and sample aspect already give the
  // displayed shape.
  if (!den || !eat(" DAR ") || !number() || !eat(":") || !number() || !eat("]")) return std::nullopt;
  return std::pair{*num, *den};
}

// The exit status is ignored: "ffmpeg -i file" without an output ends in an error, but only after
// it has printed the report wanted here. When ffmpeg cannot be run the text is empty, and the
// parsers find nothing in it.
std::string ffmpeg_stderr(const std::string& ffmpeg, const std::vector<std::string>& args) {
  ProcessOptions opts;
  opts.capture_stdout = false;
  opts.keep_tail_bytes = 256 * 1024;
  auto run = media::run_ffmpeg_probe(ffmpeg, args, opts);
  if (!run) return {};
  return utf8_lossy(run->err);
}

std::optional<double> parse_double(std::string_view s) {
  s = text::trim_whitespace(s);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Text left over after the number refuses the whole: "12.5x" gives nothing, not 12.5.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// Six decimals keep the text well within one frame of the count: 100 frames at 30 a second give
// "3.333333".
std::string frames_to_secs_text(std::uint32_t frames) {
  return fmt::format("{:.6f}", double(frames) / kFilmFps);
}

void push_encoder_args(std::vector<std::string>& args) {
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p", "-c:a",
                           "aac", "-ar", "44100", "-ac", "2"});
}

// The text starts with a comma because it is appended to a chain, and ends in "[v]", which
// segment_video cuts off by length; a change to that ending must be made in both places.
std::string fit_filter(bool crop) {
  // Scaled until it covers the frame, then cut: 1920x1080 becomes about 3413x1920 and loses its
  // sides.
  if (crop) return ",scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,setsar=1,format=yuv420p[v]";
  // The background is cropped and blurred at a quarter of the width and height, which costs far
  // less than at full size, then enlarged and darkened. The foreground is scaled to fit inside:
  // 1920x1080 becomes 1080 wide and about 608 high, centred with the blur above and below.
  return ",split=2[bg][fg];[bg]scale=270:480:force_original_aspect_ratio=increase,crop=270:480,"
         "boxblur=luma_radius=10:luma_power=2,scale=1080:1920,eq=brightness=-0.08[bgb];"
         "[fg]scale=1080:1920:force_original_aspect_ratio=decrease:force_divisible_by=2[fgs];"
         "[bgb][fgs]overlay=(W-w)/2:(H-h)/2,setsar=1,format=yuv420p[v]";
}

namespace {

// The turn of "displaymatrix: rotation of -90.00 degrees" in the stream's
// side data, the lines below its stream line up to the next stream or
// section; 0 when there is none.
int display_rotation(text::LineIter lines) {
  constexpr std::string_view kTag = "displaymatrix: rotation of ";
  while (auto line = lines.next()) {
    // Without this stop, a later stream's matrix would be taken for this one's.
    if (line->find("Stream #") != std::string_view::npos || line->starts_with("Output #") ||
        line->starts_with("Input #") || line->starts_with("Stream mapping"))
      return 0;
    const auto at = line->find(kTag);
    if (at == std::string_view::npos) continue;
    std::string_view rest = line->substr(at + kTag.size());
    rest = rest.substr(0, rest.find(' '));
    double degrees = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), degrees);
    // The range check comes before the rounding, so that the value surely fits the integer it is
    // turned into.
    if (ec != std::errc() || !std::isfinite(degrees) || std::abs(degrees) > 1e6) return 0;
    // Brings negative turns into 0 to 359: -90 % 360 is -90, plus 360 is 270. The caller can then
    // compare with 90 and 270 alone.
    return int(((std::lround(degrees) % 360) + 360) % 360);
  }
  return 0;
}

}  // namespace

// Only the first video stream counts. If its line shows no usable size, the search ends with `ok`
// unset and does not move on to another stream.
VideoGeometry parse_video_geometry(std::string_view report) {
  text::LineIter lines(report);
  while (auto line = lines.next()) {
    if (line->find("Stream #") == std::string_view::npos) continue;
    const auto video = line->find(": Video:");
    if (video == std::string_view::npos) continue;
    const std::string_view rest = line->substr(video + 8);
    // The first "WxH" that stands between separators, as in
    // ", 720x1280 [SAR 4:3 DAR 3:4],"; codec tags like 0x31637661 fail the
    // digit limits.
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] != ',' && !is_space(rest[i])) continue;
      const std::size_t w_end = digits_1_to_5(rest, i + 1);
      // The width must be followed directly by "x" and more text; otherwise the scan goes on from
      // the next separator.
      if (w_end == std::string_view::npos || w_end >= rest.size() || rest[w_end] != 'x') continue;
      const std::size_t h_end = digits_1_to_5(rest, w_end + 1);
      if (h_end == std::string_view::npos) continue;
      if (h_end < rest.size() && rest[h_end] != ',' && !is_space(rest[h_end])) continue;
      VideoGeometry g;
      auto w = parse_u32(rest.substr(i + 1, w_end - i - 1));
      auto h = parse_u32(rest.substr(w_end + 1, h_end - w_end - 1));
      if (!w || !h || *w == 0 || *h == 0) return {};
      g.ok = true;
      g.width = *w;
      g.height = *h;
      if (h_end < rest.size()) {
        // One past the height skips the separator; sar_tag skips further spaces itself. Without a
        // tag the geometry keeps its default sample aspect.
        if (auto sar = sar_tag(rest, h_end + 1)) {
          // The tag is known to hold digits, so the fallback to 1 is for a number too large for 32
          // bits.
          g.sar_num = parse_u32(sar->first).value_or(1);
          g.sar_den = parse_u32(sar->second).value_or(1);
        }
      }
      // The line gives the stored picture; ffmpeg's decoder turns it as
      // the display matrix says, and the film works on what it shows.
      g.rotation = display_rotation(lines);
      // A quarter turn swaps the pixel's sides along with the picture's: 1920x1080 with SAR 4:3 is
      // shown as 1080x1920 with SAR 3:4.
      if (g.rotation == 90 || g.rotation == 270) {
        std::swap(g.width, g.height);
        std::swap(g.sar_num, g.sar_den);
      }
      return g;
    }
    return {};
  }
  return {};
}

VideoGeometry probe_video_geometry(const std::string& ffmpeg, const std::string& file) {
  return parse_video_geometry(ffmpeg_stderr(ffmpeg, {"-hide_banner", "-i", file}));
}

// Reads the first "Duration:" up to its comma as hours, minutes and seconds: "00:01:02.50" gives 0
// + 60 + 2.5 = 62.5. "N/A" has no colon and so gives nothing.
std::optional<double> parse_media_duration(std::string_view report) {
  const auto at = report.find("Duration:");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = report.substr(at + 9);
  rest = text::trim_whitespace(rest.substr(0, rest.find(',')));
  double parts[3];
  for (int k = 0; k < 3; ++k) {
    const auto colon = rest.find(':');
    if (k < 2 && colon == std::string_view::npos) return std::nullopt;
    const std::string_view piece = k < 2 ? rest.substr(0, colon) : rest.substr(0, colon);
    auto v = parse_double(piece);
    if (!v) return std::nullopt;
    parts[k] = *v;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

std::optional<double> probe_media_duration(const std::string& ffmpeg, const std::string& file) {
  // The length stands in the report on the input; decoding it all would
  // tell no more.
  return parse_media_duration(ffmpeg_stderr(ffmpeg, {"-hide_banner", "-i", file}));
}

namespace {

// The closest fraction whose terms are at most `max`, found as the H.264
// encoder's wrapper finds the sample aspect it stores: by continued
// fractions, the last convergent or the semiconvergent nearer the value.
std::pair<std::uint32_t, std::uint32_t> reduce_within(std::uint64_t num, std::uint64_t den, std::uint64_t max) {
  // The greatest common divisor is 0 only for 0/0, which must not be divided by.
  if (const std::uint64_t g = std::gcd(num, den); g > 0) {
    num /= g;
    den /= g;
  }
  if (num <= max && den <= max) return {std::uint32_t(num), std::uint32_t(den)};
  // The two convergents before the first step, 0/1 and 1/0; each round makes the next from the
  // last two while num and den go through Euclid's division.
  std::uint64_t a0n = 0, a0d = 1, a1n = 1, a1d = 0;
  while (den) {
    std::uint64_t x = num / den;
    const std::uint64_t next_den = num - den * x;
    const std::uint64_t a2n = x * a1n + a0n, a2d = x * a1d + a0d;
    if (a2n > max || a2d > max) {
      // `x` is cut down to the largest factor that keeps both terms within `max`. Either term of
      // the last convergent can be 0 here (the first is 1/0), hence the two guards against
      // dividing by it.
      if (a1n) x = (max - a0n) / a1n;
      if (a1d) x = std::min(x, (max - a0d) / a1d);
      // The semiconvergent is taken only when it lies nearer. With max 4096, 5001/5000 has 1/1 as
      // its last convergent and x = 4095; 8190 > 5000 holds, so 4096/4095 is returned. For
      // 10001/10000 the test is 8190 > 10000, and 1/1 stays.
      if (den * (2 * x * a1d + a0d) > num * a1d) std::tie(a1n, a1d) = std::pair{x * a1n + a0n, x * a1d + a0d};
      break;
    }
    std::tie(a0n, a0d, a1n, a1d) = std::tuple{a1n, a1d, a2n, a2d};
    num = den;
    den = next_den;
  }
  return {std::uint32_t(a1n), std::uint32_t(a1d)};
}

}  // namespace

// Runs the zoom filter for a single frame into the null muxer, to learn the size and sample aspect
// the picture has after it. `frames` is the whole clip's length, because the filter's text is made
// from it.
Result<VideoGeometry> probe_still_zoom(const std::string& ffmpeg, const std::string& picture, std::uint32_t frames,
                                       std::chrono::nanoseconds limit) {
  const std::vector<std::string> args = {"-hide_banner", "-xerror", "-loop", "1", "-i", picture, "-vf",
                                         media::still_clip_filter(double(frames) / kFilmFps), "-frames:v", "1", "-f",
                                         "null", "-"};
  ProcessOptions opts;
  opts.capture_stdout = false;
  opts.keep_tail_bytes = 256 * 1024;
  opts.limit = limit;
  auto run = media::run_ffmpeg_probe(ffmpeg, args, opts);
  if (!run) return fail(AppError::custom(run.error().text));
  // Told apart from other failures before the exit status is looked at. Unlike the plain report
  // probes, this run has an output, so its status counts.
  if (run->timed_out) return fail(AppError::custom("ffmpeg 处理超时"));
  if (!run->succeeded()) return fail(media::ffmpeg_failed(run->err, args));
  // The output's stream line: the chain's size and the sample aspect it
  // carries, which the encoder would store in smaller terms.
  const std::string report = utf8_lossy(run->err);
  // The report lists the input first, and its stream line carries the picture's own size. Reading
  // starts at the output; if there is none, the empty text gives a geometry with `ok` unset,
  // returned as a success the caller has to check.
  const auto output = report.find("Output #0");
  VideoGeometry g =
      parse_video_geometry(output == std::string::npos ? std::string_view() : std::string_view(report).substr(output));
  if (g.ok) std::tie(g.sar_num, g.sar_den) = reduce_within(g.sar_num, g.sar_den, 4096);
  return g;
}

namespace {

// The picture chain of a segment: frames [from, to) of the clip forced to 30
// frames a second and held on its last frame, trimmed before the fit so that
// frames left out are never scaled.
std::string segment_video(const SegmentSource& s, std::size_t input, std::uint32_t from, std::uint32_t to) {
  const VideoGeometry& g = s.geometry;
  // An unknown geometry or a zero term leaves the pixels as they are; equal terms are square
  // already.
  const bool fix_sar = g.ok && g.sar_num != 0 && g.sar_den != 0 && g.sar_num != g.sar_den;
  const std::string trim = from == 0 ? fmt::format("trim=end_frame={}", to)
                                     : fmt::format("trim=start_frame={}:end_frame={}", from, to);
  // The crop chain also serves a picture that is 9:16 already: it fills the frame exactly, nothing
  // is cut off, and the blur is spared.
  std::string fit = fit_filter(!fits_over_blur(s));
  fit.resize(fit.size() - 3);  // its "[v]"
  // Made for the whole segment's length, not for to - from, so that a part shows the same stretch
  // of the zoom as the whole would.
  const std::string zoom = s.zoom_still ? media::still_clip_filter(double(s.frames) / kFilmFps) + "," : "";
  // The order matters. The zoom comes before the pixel fix, so for a zoomed still the geometry has
  // to describe the zoom's output. The fix widens to an even width: 720x1280 with SAR 4:3 becomes
  // 960x1280. The last frame is then held for a full segment length, so even a very short clip
  // reaches frame `to`, and setpts lets the trimmed part start at zero.
  return fmt::format("[{}:v]{}{}fps={},tpad=stop_mode=clone:stop_duration={},{},setpts=PTS-STARTPTS{}", input, zoom,
                     fix_sar ? "scale=trunc(iw*sar/2)*2:ih,setsar=1," : "", kFilmFps, frames_to_secs_text(s.frames),
                     trim, fit);
}

// The voice is delayed by 250 ms and padded without end before the trim, so the trim alone sets
// the length and a part starting later continues the same sound. Samples are counted after aformat
// has set the film's rate, and in 64 bits so that long films do not overflow.
std::string dubbing_audio(std::size_t input, std::uint32_t from, std::uint32_t to) {
  const std::string trim = from == 0 ? fmt::format("atrim=end_sample={}", std::uint64_t(to) * kSamplesPerFrame)
                                     : fmt::format("atrim=start_sample={}:end_sample={}",
                                                   std::uint64_t(from) * kSamplesPerFrame,
                                                   std::uint64_t(to) * kSamplesPerFrame);
  return fmt::format("[{}:a]aformat=sample_fmts=fltp:sample_rates={}:channel_layouts=stereo,adelay={}:all=1,apad,{},"
                     "asetpts=PTS-STARTPTS",
                     input, kFilmSampleRate, 250, trim);
}

// This source has no end of its own; whoever uses it must cut it, by atrim or by -t.
std::string silence_input() { return fmt::format("anullsrc=channel_layout=stereo:sample_rate={}", kFilmSampleRate); }

}  // namespace

// The shape is compared by cross-multiplying in 64 bits, without rounding: 810x1920 with SAR 4:3
// gives 810*16*4 = 51840 and 1920*9*3 = 51840, so it counts as 9:16. A picture of unknown geometry
// goes over the blur unless cropping is set.
bool fits_over_blur(const SegmentSource& s) {
  const VideoGeometry& g = s.geometry;
  // 9:16 as displayed: such a picture is only scaled and trimmed.
  const bool nine_sixteen = g.ok && std::uint64_t(g.width) * 16 * g.sar_num == std::uint64_t(g.height) * 9 * g.sar_den;
  return !s.crop && !nine_sixteen;
}

// Gives exactly two inputs, the picture and then the sound, with silence standing in for missing
// dubbing; segment_graph relies on this for its first + 1. Options stand before the "-i" they
// apply to.
std::vector<std::string> segment_inputs(const SegmentSource& s) {
  std::vector<std::string> args;
  if (s.decoder_threads > 0) args.insert(args.end(), {"-threads", std::to_string(s.decoder_threads)});
  if (s.zoom_still) args.insert(args.end(), {"-loop", "1"});
  args.insert(args.end(), {"-i", s.source});
  if (s.dubbing)
    args.insert(args.end(), {"-i", *s.dubbing});
  else
    args.insert(args.end(), {"-f", "lavfi", "-i", silence_input()});
  return args;
}

// `first` is the index of the segment's picture among all inputs of the command. `suffix` is
// filter text put between the fit and the label `v`. The text ends in ";", so further chains can
// follow directly. Silence is the same everywhere, so it is cut to to - from without a start
// offset.
std::string segment_graph(const SegmentSource& s, std::size_t first, std::uint32_t from, std::uint32_t to,
                          std::string_view suffix, std::string_view v, std::string_view a) {
  std::string graph = segment_video(s, first, from, to);
  graph += fmt::format("{}[{}];", suffix, v);
  if (s.dubbing)
    graph += dubbing_audio(first + 1, from, to);
  else
    graph += fmt::format("[{}:a]aformat=sample_fmts=fltp:sample_rates={}:channel_layouts=stereo,atrim=end_sample={},"
                         "asetpts=PTS-STARTPTS",
                         first + 1, kFilmSampleRate, std::uint64_t(to - from) * kSamplesPerFrame);
  graph += fmt::format("[{}];", a);
  return graph;
}

std::vector<std::string> film_segment_args(const std::string& source, const std::optional<std::string>& dubbing,
                                           double seconds, bool crop, const VideoGeometry& g,
                                           const std::string& output) {
  // Rounded to frames once; the picture, the sound and "-t" all take their length from this count
  // and so agree.
  const std::uint32_t frames = secs_to_frames(seconds);
  const std::string secs = frames_to_secs_text(frames);
  const SegmentSource s{source, dubbing, frames, crop, g};
  const std::string video = segment_video(s, 0, 0, frames) + "[v]";
  std::vector<std::string> args = {"-y", "-i", source};
  if (dubbing) {
    args.insert(args.end(), {"-i", *dubbing, "-filter_complex", video + ";" + dubbing_audio(1, 0, frames) + "[a]",
                             "-map", "[v]", "-map", "[a]"});
  } else {
    args.insert(args.end(),
                {"-f", "lavfi", "-i", silence_input(), "-filter_complex", video, "-map", "[v]", "-map", "1:a"});
  }
  push_encoder_args(args);
  // Ends the silent case, whose sound is mapped straight from the endless input; the dubbed sound
  // is already trimmed in the graph.
  args.insert(args.end(), {"-t", secs, output});
  return args;
}

Result<double> render_film_segment(const std::string& ffmpeg, const std::string& source,
                                   const std::optional<std::string>& dubbing, double seconds, bool crop,
                                   const fs::path& output) {
  std::error_code ec;
  fs::create_directories(output.parent_path(), ec);
  if (ec) return fail(io_error(output.parent_path().native(), ec));
  // A failed probe does not stop the segment: with `ok` unset it is rendered without the pixel
  // fix.
  const auto geometry = probe_video_geometry(ffmpeg, source);
  TRY(media::run_ffmpeg(ffmpeg, film_segment_args(source, dubbing, seconds, crop, geometry, output.string())));
  // The length in whole frames, which can differ slightly from the `seconds` asked for.
  return double(secs_to_frames(seconds)) / kFilmFps;
}

}  // namespace scrivane::film
