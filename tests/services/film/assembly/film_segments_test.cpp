// Segments and joins: the exact frame grid every film is built on, checked
// on the arguments and on what Debian's ffmpeg makes of them.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <tuple>
#include <thread>

#include "services/film/assembly/film_clip.h"
#include "services/film/assembly/film_finish.h"
#include "services/film/assembly/film_join.h"
#include "services/film/film_media.h"
#include "services/media/ffmpeg.h"
#include "services/media/video/still_clip.h"
#include "shared/process.h"
#include "support/temp_dir.h"

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The needle is looked for inside each argument, which finds one filter in the middle of a long
// graph; text that spans two arguments is not found.
bool has(const std::vector<std::string>& args, std::string_view needle) {
  for (const auto& a : args)
    if (a.find(needle) != std::string::npos) return true;
  return false;
}

// Gives the argument after the first occurrence of the flag, so with a repeated flag such as -map
// the later ones are not seen. A flag that is absent or stands last gives an empty string, which
// the hard-cut checks use to show that -frames:v is not there.
std::string arg_after(const std::vector<std::string>& args, std::string_view flag) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == flag) return args[i + 1];
  return {};
}

using Span = std::pair<std::uint64_t, std::uint64_t>;
Span span_of(const ClipWindow& w) { return {w.start, w.end}; }

TEST(FilmProbes, GeometryAndDurationFromFfmpegReports) {
  // The first report holds several traps: the stream id [0x1] and the codec tag 0x31637661 both
  // look like a width, an x and a height, yet the size is 720x1280. A report without a sample
  // aspect counts as 1:1, while a width of six digits or of zero makes the whole geometry invalid.
  struct Case {
    std::string_view report;
    bool ok;
    std::uint32_t w, h, num, den;
  } cases[] = {
      {"  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 720x1280 [SAR 4:3 "
       "DAR 3:4], 30 fps\n",
       true, 720, 1280, 4, 3},
      {"  Stream #0:0: Video: png, rgb24(pc), 96x160, 25 tbr\n", true, 96, 160, 1, 1},
      {"  Stream #0:1: Audio: aac, 44100 Hz\n  Stream #0:0: Video: h264, yuv420p, 1920x1080\n", true, 1920, 1080, 1, 1},
      {"  Stream #0:0: Video: h264, yuv420p, 123456x10, 30 fps\n", false, 0, 0, 1, 1},
      {"  Stream #0:0: Video: h264, yuv420p, 0x1280, 30 fps\n", false, 0, 0, 1, 1},
      {"Input #0, wav\n  Stream #0:0: Audio: pcm_s16le\n", false, 0, 0, 1, 1},
      // Only the first video line counts.
      {"  Stream #0:0: Video: mjpeg, none\n  Stream #0:1: Video: h264, 640x360,\n", false, 0, 0, 1, 1},
  };
  for (const auto& c : cases) {
    const auto g = parse_video_geometry(c.report);
    EXPECT_EQ(g.ok, c.ok) << c.report;
    // For a refused report only `ok` is compared; the numbers in those rows are not looked at.
    if (!c.ok) continue;
    EXPECT_EQ(g.width, c.w) << c.report;
    EXPECT_EQ(g.height, c.h) << c.report;
    EXPECT_EQ(g.sar_num, c.num) << c.report;
    EXPECT_EQ(g.sar_den, c.den) << c.report;
  }
  // The display matrix in the stream's side data turns the stored picture:
  // a quarter turn either way swaps the sides and the sample aspect.
  const std::string_view stream =
      "  Stream #0:0[0x1](und): Video: h264 (High), yuv420p(progressive), 540x960 [SAR 4:3 DAR 3:4], 30 fps\n"
      "    Metadata:\n      handler_name    : VideoHandler\n    Side data:\n";
  // Angles come out between 0 and 359, so -90 becomes 270 and -270 becomes 90. A half turn keeps
  // the sides: 540x960 at 4:3 stays so at 180, but becomes 960x540 at 3:4 at 90 or 270. An angle
  // that is not a number counts as no turn.
  struct Turn {
    std::string_view side_data;
    int rotation;
    std::uint32_t w, h, num, den;
  } turns[] = {
      {"      displaymatrix: rotation of -90.00 degrees\n", 270, 960, 540, 3, 4},
      {"      displaymatrix: rotation of 90.00 degrees\n", 90, 960, 540, 3, 4},
      {"      displaymatrix: rotation of -180.00 degrees\n", 180, 540, 960, 4, 3},
      {"      displaymatrix: rotation of 180.00 degrees\n", 180, 540, 960, 4, 3},
      {"      displaymatrix: rotation of -270.00 degrees\n", 90, 960, 540, 3, 4},
      {"      displaymatrix: rotation of 0.00 degrees\n", 0, 540, 960, 4, 3},
      {"      displaymatrix: rotation of nan degrees\n", 0, 540, 960, 4, 3},
      // Another stream's side data is not this one's.
      {"  Stream #0:1: Audio: aac\n      displaymatrix: rotation of -90.00 degrees\n", 0, 540, 960, 4, 3},
      {"Output #0, null, to 'pipe:':\n      displaymatrix: rotation of -90.00 degrees\n", 0, 540, 960, 4, 3},
  };
  for (const auto& t : turns) {
    const auto g = parse_video_geometry(std::string(stream) + std::string(t.side_data));
    EXPECT_TRUE(g.ok) << t.side_data;
    EXPECT_EQ(std::tuple(g.rotation, g.width, g.height, g.sar_num, g.sar_den),
              std::tuple(t.rotation, t.w, t.h, t.num, t.den))
        << t.side_data;
  }
  EXPECT_DOUBLE_EQ(*parse_media_duration("  Duration: 00:00:02.48, start: 0.000000, bitrate: 2 kb/s"), 2.48);
  // 1 × 3600 + 2 × 60 + 3.5 = 3723.5 s; a single decimal is read as tenths.
  EXPECT_DOUBLE_EQ(*parse_media_duration("Duration: 01:02:03.5, x"), 3723.5);
  // An unknown length gives no value rather than zero, and so does a time with two fields, which
  // is not taken for minutes and seconds.
  EXPECT_FALSE(parse_media_duration("  Duration: N/A, bitrate: N/A"));
  EXPECT_FALSE(parse_media_duration("  Duration: 00:02.48, x"));
  EXPECT_FALSE(parse_media_duration("no report"));
}

TEST(FilmSegmentArgs, FitFrameGridAndDubbing) {
  auto geo = [](std::uint32_t w, std::uint32_t h, std::uint32_t n = 1, std::uint32_t d = 1) {
    return VideoGeometry{true, w, h, n, d};
  };
  // The fit follows the shape as shown, not as stored. 720x1280 is 9:16 and only scaled, but with
  // 4:3 pixels it shows as 960x1280, which is 3:4: the pixels are squared first and the picture
  // goes onto its blurred copy. An unknown geometry takes the blurred fit too, since nothing says
  // that scaling alone would do.
  struct Case {
    VideoGeometry g;
    bool crop_mode;
    bool blurred, sar_fix;
  } cases[] = {
      {geo(1080, 1920), false, false, false}, {geo(720, 1280), false, false, false},
      {geo(1920, 1080), false, true, false},  {geo(1920, 1080), true, false, false},
      {geo(720, 1280, 4, 3), false, true, true}, {VideoGeometry{}, false, true, false},
  };
  for (const auto& c : cases) {
    const auto args = film_segment_args("in.mp4", std::nullopt, 2.5, c.crop_mode, c.g, "out.mp4");
    EXPECT_EQ(has(args, "split=2[bg][fg]"), c.blurred) << c.g.width << "x" << c.g.height << " " << c.crop_mode;
    EXPECT_EQ(has(args, "scale=trunc(iw*sar/2)*2:ih,setsar=1,"), c.sar_fix) << c.g.width;
    // 2.5 s is 75 frames exactly, so the length passes through unchanged.
    EXPECT_EQ(arg_after(args, "-t"), "2.500000");
    EXPECT_EQ(arg_after(args, "-f"), "lavfi");
  }
  // 2.75 s is 82.5 frames, rounded away from zero.
  const auto dubbed = film_segment_args("in.mp4", "voice.wav", 2.75, false, geo(720, 1280), "out.mp4");
  // The length is written from the whole frame count, 83 ÷ 30 = 2.766667, and not from the 2.75
  // asked for, so that picture and sound end together.
  EXPECT_EQ(arg_after(dubbed, "-t"), "2.766667");
  const std::string graph = arg_after(dubbed, "-filter_complex");
  // The last frame is held for the full length of the segment, enough for a clip of any length,
  // and the trim then cuts at exactly 83 frames.
  EXPECT_NE(graph.find("tpad=stop_mode=clone:stop_duration=2.766667,trim=end_frame=83,"), std::string::npos);
  // One frame is 44100 ÷ 30 = 1470 samples, so 83 frames are 122010. The voice starts 250 ms in,
  // apad then goes on with silence without end, and atrim is what stops it.
  EXPECT_NE(graph.find("adelay=250:all=1,apad,atrim=end_sample=122010,"), std::string::npos);
  EXPECT_EQ(dubbed.back(), "out.mp4");
  EXPECT_EQ(frames_to_secs_text(75), "2.500000");
}

TEST(FilmSegmentRender, DubbedPortraitClipBecomesAnExactSegment) {
  TempDir dir;
  const fs::path clip = dir.path() / "clip.mp4", voice = dir.path() / "voice.wav", seg = dir.path() / "seg.mp4";
  test::make_clip(clip, "testsrc=size=720x1280:rate=24", 1);
  test::make_tone(voice, 0.8);
  // The clip has 24 frames in one second and the voice ends at 0.25 + 0.8 = 1.05 s, both short of
  // 1.6 s. The segment must still hold 1.6 × 30 = 48 frames, so the picture is held and the sound
  // padded.
  auto secs = render_film_segment("ffmpeg", clip.string(), voice.string(), 1.6, false, seg);
  ASSERT_TRUE(secs) << secs.error().text();
  EXPECT_DOUBLE_EQ(*secs, 1.6);
  EXPECT_EQ(test::probe_stream(seg, "v:0", "width,height,nb_read_packets"),
            "width=1080\nheight=1920\nnb_read_packets=48\n");
  EXPECT_EQ(test::probe_stream(seg, "a:0", "sample_rate,channels"), "sample_rate=44100\nchannels=2\n");
}

TEST(FilmSegmentRender, LandscapeFitsByBothModesAndNonSquarePixelsAreCorrected) {
  TempDir dir;
  // A picture full of fine detail: cropped, the band above the middle keeps
  // it; fitted, that band is the smooth blurred copy.
  const fs::path wide = dir.path() / "wide.mp4";
  // Each luma value is random while both chroma planes stay at 128, which gives grey noise whose
  // neighbouring pixels differ strongly until a blur evens them out.
  test::make_clip(wide, "nullsrc=s=1920x1080:r=30,geq=lum='255*random(1)':cb=128:cr=128", 0.5);
  const fs::path blurred = dir.path() / "blur.mp4", cropped = dir.path() / "crop.mp4";
  ASSERT_TRUE(render_film_segment("ffmpeg", wide.string(), std::nullopt, 0.5, false, blurred));
  ASSERT_TRUE(render_film_segment("ffmpeg", wide.string(), std::nullopt, 0.5, true, cropped));
  for (const auto& f : {blurred, cropped})
    EXPECT_EQ(test::probe_stream(f, "v:0", "width,height,sample_aspect_ratio"),
              "width=1080\nheight=1920\nsample_aspect_ratio=1:1\n");
  // The mean step between horizontal neighbours over the first `rows` rows, each of which has w -
  // 1 such pairs. The casts matter because char may be signed: a grey of 200 would otherwise count
  // as -56.
  auto roughness = [](const std::string& frame, int w, int rows) {
    double sum = 0;
    for (int y = 0; y < rows; ++y)
      for (int x = 1; x < w; ++x) sum += std::abs(int((unsigned char)frame[y * w + x]) - (unsigned char)frame[y * w + x - 1]);
    return sum / (rows * (w - 1));
  };
  // At 540 wide a fitted 16:9 picture is about 304 rows high and, centred, starts near row 328 of
  // 960. The first 250 rows therefore hold nothing but the background.
  const auto b = test::gray_frame(blurred, 0.2, 540, 960), c = test::gray_frame(cropped, 0.2, 540, 960);
  // The roughness reads the frame by index with no check of its own, so a failed grab has to stop
  // the test here.
  ASSERT_EQ(b.size(), 540u * 960);
  ASSERT_EQ(c.size(), b.size());
  EXPECT_LT(roughness(b, 540, 250) * 4, roughness(c, 540, 250));

  const fs::path anamorphic = dir.path() / "sar.mp4", fixed = dir.path() / "sar_seg.mp4";
  // setsar changes only the shape the pixels are said to have; the stored picture stays 720x1280.
  test::make_clip(anamorphic, "testsrc=size=720x1280:rate=30", 0.5, {"-vf", "setsar=4/3"});
  const auto g = probe_video_geometry("ffmpeg", anamorphic.string());
  ASSERT_TRUE(g.ok);
  // Multiplying crosswise accepts the ratio 4:3 in any terms, such as 8:6.
  EXPECT_EQ(g.sar_num * 3, g.sar_den * 4);
  // The build reads the size from its decode check's report.
  const auto checked = media::probe_video_decodes_report("ffmpeg", anamorphic.string());
  ASSERT_TRUE(checked) << checked.error().display();
  const auto from_check = parse_video_geometry(*checked);
  EXPECT_EQ(std::tuple(from_check.ok, from_check.width, from_check.height, from_check.sar_num, from_check.sar_den),
            std::tuple(g.ok, g.width, g.height, g.sar_num, g.sar_den));
  ASSERT_TRUE(render_film_segment("ffmpeg", anamorphic.string(), std::nullopt, 0.5, false, fixed));
  EXPECT_EQ(test::probe_stream(fixed, "v:0", "width,height,sample_aspect_ratio,nb_read_packets"),
            "width=1080\nheight=1920\nsample_aspect_ratio=1:1\nnb_read_packets=15\n");
}

// A still's segment made inside its run from the picture: the geometry the
// zooming clip would have had (which picks the fit), and its frames.
TEST(FilmStillSegment, TheRunMakesTheZoomingClipsFrames) {
  TempDir dir;
  struct Case {
    std::string_view name, vf;
    int w, h;
    bool frames;  // the frames compared too: the cropped fit, and the blurred one
  } cases[] = {
      {"portrait.png", "null", 180, 320, true},  // 9:16 exactly
      {"odd.png", "null", 1022, 1536, true},     // scaled to 1278 wide: not quite square pixels
      {"long.png", "null", 1001, 1537, false},   // a sample aspect in terms above 4096
      {"anamorphic.jpg", "setsar=4/3", 300, 200, false},
      {"unset.png", "setsar=0", 400, 400, false},  // no sample aspect at all
  };
  constexpr std::uint32_t kFrames = 8;
  const auto limit = std::chrono::seconds(60);
  // Every frame of the segment, 27×48 in grey.
  auto gray_frames = [&](const SegmentSource& s) {
    auto args = segment_inputs(s);
    // The quiet options go in front because segment_inputs gives the input arguments, which they
    // have to precede.
    args.insert(args.begin(), {"-hide_banner", "-loglevel", "error"});
    const std::string graph = segment_graph(s, 0, 0, kFrames, ",scale=27:48,format=gray", "v", "a");
    args.insert(args.end(), {"-filter_complex", graph + "[a]anullsink", "-map", "[v]", "-f", "rawvideo", "-"});
    auto run = run_process("ffmpeg", args);
    return run && run->succeeded() ? run->out : std::string();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const fs::path picture = dir.path() / std::string(c.name), clip = dir.path() / (std::string(c.name) + ".mp4");
    ASSERT_TRUE(media::run_ffmpeg("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                             fmt::format("testsrc2=s={}x{}", c.w, c.h), "-vf", std::string(c.vf),
                                             "-frames:v", "1", picture.string()}));
    // The reference takes the long way: the zoom is encoded into a clip of 8 ÷ 30 s, whose
    // geometry is then read like that of any video.
    ASSERT_TRUE(media::run_ffmpeg("ffmpeg", media::render_still_clip(picture, double(kFrames) / 30, clip)));
    const auto from_clip = probe_video_geometry("ffmpeg", clip.string());
    // The probe works from the picture alone and must reach the clip's size and sample aspect to
    // the last digit, since a slightly different shape could pick the other fit.
    auto zoomed = probe_still_zoom("ffmpeg", picture.string(), kFrames, limit);
    ASSERT_TRUE(zoomed) << zoomed.error().text();
    EXPECT_TRUE(zoomed->ok);
    EXPECT_EQ(std::tuple(zoomed->width, zoomed->height, zoomed->sar_num, zoomed->sar_den),
              std::tuple(from_clip.width, from_clip.height, from_clip.sar_num, from_clip.sar_den));
    if (!c.frames) continue;
    // Both sources differ in where the zoom happens: `inside` reads the picture and needs
    // zoom_still, while `outside` reads a clip that has the zoom in it already.
    SegmentSource inside{picture.string(), std::nullopt, kFrames, false, *zoomed};
    inside.zoom_still = true;
    const SegmentSource outside{clip.string(), std::nullopt, kFrames, false, from_clip};
    const std::string a = gray_frames(inside), b = gray_frames(outside);
    // 8 frames of 27 × 48 bytes are 10368. The loop below indexes both strings by the length of
    // the first, so the sizes have to agree before it.
    ASSERT_EQ(a.size(), std::size_t(kFrames) * 27 * 48);
    ASSERT_EQ(b.size(), a.size());
    double gap = 0;
    // Going through uint8_t keeps greys above 127 from turning negative where char is signed.
    for (std::size_t i = 0; i < a.size(); ++i) gap += std::abs(int(std::uint8_t(a[i])) - int(std::uint8_t(b[i])));
    EXPECT_LT(gap / double(a.size()), 1.5);  // the clip's encode is all that differs
  }
  // A picture the looped input refuses: the film shows it without the zoom.
  const fs::path gif = dir.path() / "still.gif";
  ASSERT_TRUE(media::run_ffmpeg("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc2=s=90x160", "-frames:v", "1", gif.string()}));
  EXPECT_FALSE(probe_still_zoom("ffmpeg", gif.string(), kFrames, limit));
}

TEST(FilmJoinPlan, TransitionNamesPlansGraphsAndWindows) {
  // Spaces around a name are dropped and the Chinese names map to xfade's, while xfade's own names
  // pass through. Case counts, so "Fade" is unknown and, like "none" and the empty name, gives no
  // transition.
  const std::pair<std::string_view, std::optional<std::string_view>> names[] = {
      {"fade", "fade"},         {" 叠化 ", "fade"},    {"dissolve", "fade"},     {"黑场", "fadeblack"},
      {"白场", "fadewhite"},    {"滑动", "slideleft"}, {"擦除", "wipeleft"},     {"slideright", "slideright"},
      {"circleopen", "circleopen"}, {"smoothleft", "smoothleft"}, {"Fade", std::nullopt}, {"none", std::nullopt},
      {"", std::nullopt},
  };
  for (auto [in, out] : names) EXPECT_EQ(xfade_transition_name(in), out) << in;

  const std::uint32_t frames[] = {90, 60, 75};
  // 0.3 s is 9 frames, and each clip starts that much before the one ahead of it ends: 90 - 9 =
  // 81, then 81 + 60 - 9 = 132. The film ends at 132 + 75 = 207, which is the sum of 225 less two
  // overlaps.
  const auto plan = plan_transitions(frames, 0.3);
  EXPECT_EQ(plan.overlap, 9u);
  EXPECT_EQ(plan.starts, (std::vector<std::uint32_t>{0, 81, 132}));
  EXPECT_EQ(plan.total, 207u);

  const std::vector<FilmClip> clips = {{"a.mp4", 3.0}, {"b.mp4", 2.0}, {"c.mp4", 2.5}};
  const auto join = build_join_command(clips, "fade", 0.3, "out.mp4", true);
  ASSERT_TRUE(join.transition_used);
  EXPECT_FALSE(join.notice);
  const std::string graph = arg_after(join.args, "-filter_complex");
  // The offsets lie half a frame before the planned starts: 80.5 ÷ 30 = 2.6833 for frame 81 and
  // 131.5 ÷ 30 = 4.3833 for frame 132. Where a blend begins thus does not hang on how a frame's
  // time is rounded.
  const std::string tail =
      "[a2];[v0][v1]xfade=transition=fade:duration=0.300000:offset=2.6833[vx1];[a0][a1]acrossfade=d=0.300000[ax1];"
      "[vx1][v2]xfade=transition=fade:duration=0.300000:offset=4.3833[vout];[ax1][a2]acrossfade=d=0.300000[aout]";
  EXPECT_TRUE(graph.ends_with(tail)) << graph;
  EXPECT_EQ(arg_after(join.args, "-frames:v"), "207");
  EXPECT_NE(graph.find("[0:v]fps=30,scale=out_range=tv,format=yuv420p,setsar=1,settb=AVTB,trim=end_frame=90,"),
            std::string::npos);
  // The sound is cut by samples to match the frames: 75 × 1470 = 110250.
  EXPECT_NE(graph.find("[2:a]aformat=sample_fmts=fltp:sample_rates=44100:channel_layouts=stereo,atrim=end_sample=110250,"),
            std::string::npos);
  // Windows count in hundredths of a second and change over in the middle of an overlap. The first
  // change is at 81 + 4.5 = 85.5 frames, or 2.85 s, the second at 136.5 frames, or 4.55 s, and the
  // film ends at 6.90 s; the expected numbers lie one hundredth below each. A window starts where
  // the one before it ends, so no two overlap.
  const auto windows = clip_windows(join.frames, &*join.plan);
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(span_of(windows[0]), Span(0, 284));
  EXPECT_EQ(span_of(windows[1]), Span(284, 454));
  EXPECT_EQ(span_of(windows[2]), Span(454, 689));

  // Too long for one-second clips: 90 % of the shortest, with the notice
  // only when asked for.
  const std::vector<FilmClip> short_clips = {{"a.mp4", 1.0}, {"b.mp4", 1.0}};
  // 2.0 s would be 60 frames, more than either clip has. 90 % of the shortest clip's 30 frames
  // gives 27, the 0.90 s that the notice names.
  const auto shortened = build_join_command(short_clips, "fade", 2.0, "out.mp4", true);
  EXPECT_EQ(shortened.plan->overlap, 27u);
  EXPECT_EQ(shortened.notice, "转场已缩短为 0.90 秒（设置 2.00 秒，本章最短一段只有 1.00 秒）");
  EXPECT_FALSE(build_join_command(short_clips, "fade", 2.0, "out.mp4", false).notice);

  // An unknown name ends in the same hard cut as "none" instead of an error. The clips are then
  // concatenated without a frame limit.
  for (auto name : {"none", "Fade"}) {
    const auto cut = build_join_command(short_clips, name, 0.3, "out.mp4", true);
    EXPECT_FALSE(cut.transition_used);
    EXPECT_EQ(arg_after(cut.args, "-frames:v"), "");
    EXPECT_TRUE(arg_after(cut.args, "-filter_complex").ends_with("[v0][a0][v1][a1]concat=n=2:v=1:a=1[vout][aout]"));
    // With no plan the windows follow each other at the clips' full lengths, 30 frames or one
    // second each.
    const auto w = clip_windows(cut.frames, nullptr);
    EXPECT_EQ(span_of(w[1]), Span(99, 199));
    EXPECT_EQ(w[0].end, 99u);
  }
  // One clip has nothing to blend with, so even a known transition is dropped. The concat of a
  // single input keeps the labels [vout] and [aout], and the mapping stays the same for any number
  // of clips.
  const auto single = build_join_command(std::vector<FilmClip>{{"a.mp4", 1.0}}, "fade", 0.3, "o.mp4", true);
  EXPECT_FALSE(single.transition_used);
  EXPECT_TRUE(arg_after(single.args, "-filter_complex").ends_with("concat=n=1:v=1:a=1[vout][aout]"));
  EXPECT_EQ(arg_after(single.args, "-map"), "[vout]");
}

TEST(FilmJoinRender, FadeOverlapsAndHardCutsGiveThePlannedFrames) {
  TempDir dir;
  std::vector<FilmClip> clips;
  const std::uint32_t frames[] = {90, 60, 75};
  for (int i = 0; i < 3; ++i) {
    const fs::path seg = dir.path() / fmt::format("seg_{}.mp4", i);
    const double secs = frames[i] / 30.0;
    auto r = media::run_ffmpeg(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   fmt::format("testsrc=size=108x192:rate=30:duration={}", secs), "-f", "lavfi", "-i",
                   fmt::format("sine=frequency={}:sample_rate=44100:duration={}", 300 + 100 * i, secs), "-c:v",
                   "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2",
                   seg.string()});
    ASSERT_TRUE(r) << r.error().text();
    clips.push_back({seg.string(), secs});
  }
  // The fade loses 9 frames at each of its two joins, 225 - 18 = 207, while the hard cuts keep all
  // 90 + 60 + 75 = 225.
  for (auto [name, want] : {std::pair{"fade", 207}, std::pair{"none", 225}}) {
    const fs::path out = dir.path() / fmt::format("{}.mp4", name);
    const auto join = build_join_command(clips, name, 0.3, out.string(), false);
    auto r = media::run_ffmpeg("ffmpeg", join.args);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(test::video_frames(out), want) << name;
  }
}


// The film joined in pieces has the frames and timing of the one-run join,
// also where clips are shorter than two transitions and the blend goes on
// from the tail of the run before; pieces render side by side.
TEST(FilmJoinRender, PiecesGiveTheOneRunFilm) {
  TempDir dir;
  // Solid colours make a frame from the wrong clip stand out in the comparison, and the tag in the
  // file name keeps the cases apart in one directory. The lambda returns a value, so it has to use
  // EXPECT: ASSERT works only where the function returns void.
  auto make_segments = [&](std::string_view tag, std::span<const std::uint32_t> frames) {
    std::vector<FilmClip> clips;
    const char* colours[] = {"red", "lime", "blue", "white", "yellow"};
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const fs::path seg = dir.path() / fmt::format("{}_seg_{}.mp4", tag, i);
      const std::string secs = frames_to_secs_text(frames[i]);
      auto r = media::run_ffmpeg(
          "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     fmt::format("color=c={}:size=108x192:rate=30:duration={}", colours[i % 5], secs), "-f", "lavfi",
                     "-i", fmt::format("sine=frequency={}:sample_rate=44100:duration={}", 300 + 100 * i, secs),
                     "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2",
                     seg.string()});
      EXPECT_TRUE(r) << r.error().text();
      clips.push_back({seg.string(), double(frames[i]) / 30});
    }
    return clips;
  };
  // A missing duration becomes -1, which fails the comparison with the planned length, where
  // std::stod would throw on the empty text.
  auto secs_of = [](const fs::path& file, const std::string& stream) {
    const std::string v = test::probe_value(file, stream, "duration");
    return v.empty() ? -1.0 : std::stod(v);
  };
  // Every frame, 27×48 in grey.
  auto gray_frames = [](const fs::path& file) {
    auto run = run_process("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", file.string(), "-vf",
                                      "scale=27:48", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    return run && run->succeeded() ? run->out : std::string();
  };
  // In the "short" case the clips start at frames 0, 3, 6 and 9 and the film has 4 × 30 - 3 × 27 =
  // 39 frames. Each middle clip is still blending with the one before when the next comes in, so
  // two runs need the tail of an earlier run.
  struct Case {
    std::string_view tag, transition;
    double secs;
    std::vector<std::uint32_t> frames;
    std::size_t tails;  // runs that blend from the run before
  } cases[] = {
      {"fade", "fade", 0.3, {90, 60, 75}, 0},
      {"short", "fade", 2.0, {30, 30, 30, 30}, 2},  // overlap 27: the middle clips are all transition
      {"cut", "none", 0.3, {45, 31}, 0},
  };
  // Each piece of work gets a detached thread that nothing here joins, so the test relies on
  // run_piece_join returning only once the film is complete.
  const SpawnWork spawn = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag));
    const auto clips = make_segments(c.tag, c.frames);
    // A work directory for each case keeps the pieces of one from being taken for those of
    // another.
    const fs::path work = dir.path() / std::string(c.tag);
    fs::create_directories(work);
    const fs::path one = dir.path() / fmt::format("{}_one.mp4", c.tag);
    const fs::path pieces = dir.path() / fmt::format("{}_pieces.mp4", c.tag);
    ASSERT_TRUE(media::run_ffmpeg("ffmpeg", build_join_command(clips, c.transition, c.secs, one.string(), false).args));
    const auto join = build_piece_join(clips, c.transition, c.secs, work, pieces.string(), false);
    EXPECT_EQ(std::size_t(std::count_if(join.runs.begin(), join.runs.end(),
                                        [](const JoinRun& r) { return r.reads_previous_tail; })),
              c.tails);
    auto ran = run_piece_join("ffmpeg", join, false, work, &spawn);
    ASSERT_TRUE(ran) << ran.error().text();

    // Hard cuts have no plan, so their total is the plain sum, 45 + 31 = 76.
    const std::uint32_t total = join.plan ? join.plan->total : std::accumulate(c.frames.begin(), c.frames.end(), 0u);
    EXPECT_EQ(test::video_frames(pieces), test::video_frames(one));
    EXPECT_EQ(test::video_frames(pieces), total);
    EXPECT_DOUBLE_EQ(secs_of(pieces, "v:0"), secs_of(one, "v:0"));
    // The pieces are held to one millisecond of the planned length, a tighter bound than the
    // comparison with the one-run film below, whose sound may itself fall short.
    EXPECT_NEAR(secs_of(pieces, "a:0"), double(total) / 30, 0.001);
    // The one-run join loses up to one audio frame in its cross-fades.
    EXPECT_NEAR(secs_of(pieces, "a:0"), secs_of(one, "a:0"), 0.03);
    const std::string a = gray_frames(one), b = gray_frames(pieces);
    ASSERT_EQ(a.size(), std::size_t(total) * 27 * 48);
    ASSERT_EQ(b.size(), a.size());
    const std::size_t frame_bytes = 27 * 48;
    // The mean difference in grey between frame `fa` of the one-run film and frame `fb` of the
    // joined pieces. Neither index is checked, so callers have to stay below `total`.
    auto gap = [&](std::size_t fa, std::size_t fb) {
      double sum = 0;
      for (std::size_t i = 0; i < frame_bytes; ++i)
        sum += std::abs(int(std::uint8_t(a[fa * frame_bytes + i])) - int(std::uint8_t(b[fb * frame_bytes + i])));
      return sum / double(frame_bytes);
    };
    for (std::size_t f = 0; f < total; ++f) {
      // The one-run join shows some fades a frame late (its release drops a
      // frame inside each xfade): a neighbour of the frame may match.
      double best = gap(f, f);
      // Only the one-run film's frame moves to a neighbour; the piece's frame stays f. The first
      // and last frames have one neighbour each, hence the two guards.
      if (f > 0) best = std::min(best, gap(f - 1, f));
      if (f + 1 < total) best = std::min(best, gap(f + 1, f));
      EXPECT_LT(best, 8.0) << "frame " << f;
    }
  }
}

// Runs at once and their threads: the cores shared, and beyond two runs the
// sum of their memory within the budget.
TEST(FilmPieceRuns, ShareTheCoresWithinTheMemoryBudget) {
  // Runs times threads stays within the cores in each row: 15 cores give 3 runs of 5 threads, 8
  // cores 3 runs of 2. Few jobs mean fewer runs with more threads each, as 4 cores with 2 jobs
  // give 2 by 2. A lone run on 15 cores still gets 8 threads, and 64 cores with 60 jobs stop at 2
  // runs of 8.
  struct Case {
    unsigned cores;
    std::size_t jobs, runs;
    std::uint32_t threads;
  } cases[] = {
      {1, 12, 1, 1}, {2, 12, 2, 1}, {4, 12, 4, 1}, {4, 2, 2, 2},  {4, 1, 1, 4},
      {8, 30, 3, 2}, {15, 30, 3, 5}, {15, 1, 1, 8}, {64, 60, 2, 8},
  };
  for (const auto& c : cases) {
    const auto share = encoder_share(c.cores, c.jobs);
    EXPECT_EQ(share.runs, c.runs) << c.cores << " cores, " << c.jobs << " runs";
    EXPECT_EQ(share.threads, c.threads) << c.cores << " cores, " << c.jobs << " runs";
    // The rows with three or four runs are the ones held to the budget; one or two runs may go
    // ahead whatever their estimate.
    if (share.runs > 2) EXPECT_LE(share.runs * piece_run_estimate_mb(share.threads), kPieceRunsBudgetMb);
  }
}

}  // namespace
}  // namespace scrivane::film
