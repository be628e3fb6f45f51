/*
 * Turns a list of shots into one draft timeline by laying them end to end. assemble_draft_timeline
 * feeds an Assembler shot by shot; each add_shot starts at the running total, appends its
 * materials, then the segments that point at them by id, and moves the total on. Music is added
 * last because its length is cut to the finished total. The ffmpeg lookup, the id source and the
 * warnings list are shared by the whole run, so shot order also fixes the order of ids and
 * warnings.
 */
#include "services/exports/draft/draft_timeline.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "services/exports/draft/draft_meta.h"
#include "services/media/audio/audio_duration.h"
#include "services/media/ffmpeg.h"
#include "services/media/video/media_headers.h"
#include "services/media/video/video_probe.h"
#include "services/shot_media/film_source.h"
#include "services/shot_media/media_tasks.h"
#include "services/storyboard/images/image_codec.h"
#include "services/storyboard/images/image_files.h"
#include "services/works/project.h"
#include "shared/log.h"
#include "shared/media_path.h"
#include "shared/text.h"

namespace scrivane::exports {
namespace fs = std::filesystem;
using shots::StoryboardShot;

namespace {

// A floor under dubbing, clip, still and music lengths alike: a dubbing read as 200'000 µs is laid
// out as 500'000.
constexpr std::int64_t kMinMedia = 500'000;      // no piece shorter than half a second
// Stands in for the length of a dubbing that resolves to a path but whose duration cannot be read,
// so the shot still gets a dubbing segment.
constexpr std::int64_t kUnreadableDubbing = 2'500'000;
// A dubbing that overruns the picture by less than this is trimmed to it; from this value on the
// shot is lengthened instead. 1 s / 25 = 40'000 µs.
constexpr std::int64_t kFreezeThreshold = 40'000;  // about one frame at 25 fps

// filename() is empty for a path that ends in a separator, hence the fallback.
std::string last_component_or(const fs::path& path, std::string_view fallback) {
  std::string name = path.filename().string();
  return name.empty() ? std::string(fallback) : name;
}

// Rounded, not truncated, so a product that lands a hair below a whole microsecond does not lose
// one.
std::int64_t default_duration_us(std::string_view shot_type) {
  return std::llround(shot_media::default_shot_duration_secs(shot_type) * 1'000'000.0);
}

// Blank and absent become the same empty result, so callers have one case to test.
std::optional<std::string> trimmed_text(const std::optional<std::string>& s) {
  if (!s || text::is_blank(*s)) return std::nullopt;
  return std::string(text::trim_whitespace(*s));
}

// The audio's length, or nothing when the reader cannot tell it.
std::optional<std::int64_t> audio_us(const fs::path& path) { return media::audio_duration_us(path); }

// Found at most once per export: the first shot that needs ffmpeg looks, and
// that answer (found or not) holds for the rest.
class FfmpegOnce {
 public:
  explicit FfmpegOnce(const fs::path& data_dir) : data_dir_(data_dir) {}
  const std::optional<media::FfmpegLocation>& get() {
    if (!looked_) {
      found_ = media::locate_ffmpeg(data_dir_);
      // Kept apart from found_, since an empty found_ is also a valid answer and must not set off
      // another search.
      looked_ = true;
    }
    return found_;
  }

 private:
  // A reference, not a copy: the caller's path has to outlive this object.
  const fs::path& data_dir_;
  bool looked_ = false;
  std::optional<media::FfmpegLocation> found_;
};

struct Movie {
  std::int64_t duration;
  std::uint32_t width, height;
};

// The movie length (whole milliseconds) and shown size of the first video
// track with a size; nothing when the boxes do not tell both.
std::optional<Movie> read_clip_movie(const fs::path& path) {
  media::FileSource src(path);
  if (!src.is_open()) return std::nullopt;
  auto movie = media::read_mp4_movie(src);
  // A zero time scale would divide by zero below.
  if (!movie || movie->timescale == 0) return std::nullopt;
  for (const auto& track : movie->tracks) {
    if (track.handler != "vide" || track.width == 0 || track.height == 0) continue;
    // The product with 1000 can pass 64 bits, so it is formed in 128. Division drops the fraction:
    // 100'000 units at 30'000 per second give 3333 ms, hence 3'333'000 µs.
    const unsigned __int128 ms = static_cast<unsigned __int128>(movie->duration) * 1000 / movie->timescale;
    // The cap is applied while still in milliseconds, so that the multiplication by 1000 cannot
    // overflow.
    const std::int64_t us =
        ms > static_cast<unsigned __int128>(INT64_MAX / 1000) ? INT64_MAX / 1000 * 1000 : static_cast<std::int64_t>(ms) * 1000;
    // The editor lays a material out by the size it shows, and turns the
    // frames itself by the clip's own matrix, as players do.
    return Movie{us, track.shown_width(), track.shown_height()};
  }
  return std::nullopt;
}

// Whether a video-task result named like a picture really is a still: a
// media path that resolves, an image signature, not an animated PNG, and a
// picture that decodes.
std::optional<fs::path> still_from_video_result(const fs::path& data_dir, std::string_view stored,
                                                FfmpegOnce& ffmpeg) {
  // An empty result does not mean the shot has no picture: add_shot then handles the same stored
  // path as a clip. The checks run from name and signature to a decode, so ffmpeg is looked for
  // only once the earlier ones have passed.
  auto path = resolve_media_path(data_dir, text::trim_whitespace(stored));
  if (!path || !looks_like_image_file(*path)) return std::nullopt;
  {
    media::FileSource src(*path);
    if (media::is_animated_png(src)) return std::nullopt;
  }
  // With ffmpeg its probe alone decides; the built-in decoder is used only when none was found. A
  // true value from check_full_decode means the picture was refused.
  if (const auto& found = ffmpeg.get()) {
    if (!media::probe_video_decodes(found->path, path->string())) return std::nullopt;
  } else {
    auto bytes = storyboard::read_file_bytes(*path);
    if (!bytes || storyboard::check_full_decode(*bytes, storyboard::kImageDecodeLimit)) return std::nullopt;
  }
  return std::move(*path);
}

// ffmpeg as a child without a console window, its output captured.
Result<void> run_hidden_process(const std::string& program, const std::vector<std::string>& args) {
  return media::run_ffmpeg(program, args, std::nullopt);
}

// The clip's last frame as materials/freeze_{id}.png: the last second
// decoded first, the whole clip only when that left no file.
std::optional<fs::path> extract_last_frame(const std::string& ffmpeg, const fs::path& clip,
                                           const fs::path& draft_dir, std::int64_t shot_id) {
  // Named by shot id, so each shot has its own file and a new export of the same shot reuses the
  // name.
  const fs::path target = draft_dir / "materials" / fmt::format("freeze_{}.png", shot_id);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // A picture from an earlier export would otherwise pass the is_regular_file test below and be
  // taken for this run's frame.
  fs::remove(target, ec);
  struct Run {
    bool tail_only;
    const char* mode;
  };
  // The second pass runs only when the first succeeded yet wrote nothing. A run that reports an
  // error ends the function at once, and add_freeze falls back to the shot's picture.
  for (const Run run : {Run{true, "只解码末 1 秒"}, Run{false, "整段解码"}}) {
    std::vector<std::string> args = {"-y"};
    // -sseof is an input option, so it has to stand before -i; -1 starts one second before the
    // end.
    if (run.tail_only) args.insert(args.end(), {"-sseof", "-1"});
    // -update 1 makes ffmpeg write each decoded frame over the same file, so the one that remains
    // is the last.
    args.insert(args.end(), {"-i", clip.string(), "-map", "0:v:0", "-an", "-update", "1", target.string()});
    if (auto r = run_hidden_process(ffmpeg, args); !r) {
      log::warn(kDraftLogTarget, "[剪映草稿] 抽取末帧失败，回退用出图: {}", r.error().display());
      return std::nullopt;
    }
    if (fs::is_regular_file(target, ec)) return target;
    log::warn(kDraftLogTarget, "[剪映草稿] 抽取末帧未产生文件（{}）: {}", run.mode, target.string());
  }
  return std::nullopt;
}

// Holds references to everything the caller passed in and is meant for a single run: add_shot for
// each shot, then add_music, then take.
class Assembler {
 public:
  Assembler(db::SharedDb& db, const fs::path& data_dir, const fs::path& draft_dir, DraftRandom& random,
            std::vector<std::string>& warnings)
      : db_(db), data_dir_(data_dir), draft_dir_(draft_dir), random_(random), warnings_(warnings),
        ffmpeg_(data_dir) {}

  // Works with three lengths: d for the dubbing, p for the clip or still, and length for the whole
  // shot. Whatever is missing, the shot still takes up at least p, so later shots keep their
  // places.
  void add_shot(const StoryboardShot& shot, std::size_t n) {
    const std::string label = fmt::format("第 {} 镜（镜头 id {}）", n, shot.id);
    const std::int64_t start = out_.total;

    // Dubbing: the newest done task alone decides.
    std::optional<fs::path> dubbing =
        resolve_draft_media_path(data_dir_, shot_media::latest_done_media_task(db_, shot.id, "tts"), "配音", label,
                                 warnings_);
    std::int64_t d = 0;
    if (dubbing) d = std::max(audio_us(*dubbing).value_or(kUnreadableDubbing), kMinMedia);
    // With a dubbing the fallback is the dubbing's own length, which is why a still, or a clip of
    // unknown length, ends with it.
    const std::int64_t fallback = dubbing ? d : default_duration_us(shot.shot_type);

    // The video task's result: a clip, or a still named like a picture.
    auto result = latest_done_video_path(db_, shot.id);
    std::optional<fs::path> still;
    if (result && shot_media::has_image_extension(*result)) still = still_from_video_result(data_dir_, *result, ffmpeg_);

    std::int64_t p = 0;
    std::optional<fs::path> clip;
    // A refused path leaves clip empty after its warning, and the shot goes on to the still branch
    // below.
    if (result && !still) clip = resolve_draft_media_path(data_dir_, result, "视频", label, warnings_);
    if (clip) {
      const std::string speed = add_speed();
      std::int64_t duration = fallback;
      // Used when the movie boxes tell no size, the same portrait default as in
      // image_size_or_default.
      std::uint32_t width = 1080, height = 1920;
      if (auto movie = read_clip_movie(*clip)) {
        duration = movie->duration;
        width = movie->width;
        height = movie->height;
      } else if (is_iso_media(*clip)) {
        // Boxes cut short, lying or with a zero time scale: the draft can
        // only guess the clip's length, and the editor may not play it.
        warnings_.push_back(fmt::format(
            "{}：视频「{}」{}，草稿里按 {:.2f} 秒计，剪映里该镜可能无法播放，请重新生成或重新导入该镜视频", label,
            last_component_or(*clip, "video"), media::kUnreadableClipText, double(fallback) / 1e6));
      }
      p = std::max(duration, kMinMedia);
      const std::string m = id();
      out_.lists.videos.push_back(
          build_video_material(m, clip->string(), last_component_or(*clip, "video"), p, width, height));
      out_.lists.picture_segments.push_back(build_visual_segment(id(), m, start, p, speed));
    } else {
      p = std::max(fallback, kMinMedia);
      // A still from the video task wins; the shot's own pictures are asked for only without one.
      if (!still)
        still = resolve_draft_media_path(
            data_dir_, shot_media::shot_still_image(db_, shot, shot_media::ShotImageRule::AnyImage), "出图", label,
            warnings_);
      if (still) {
        add_photo(*still, "image", start, p);
      } else {
        // No picture segment is written, but p stands, so dubbing and subtitle are still placed
        // over the gap.
        warnings_.push_back(label + "：没有可用的画面素材，画面轨此处留有空洞，请在剪映里手动补画面");
      }
    }

    std::int64_t length = p;
    if (dubbing) {
      // Clip 3'000'000 and dubbing 4'200'000: over is 1'200'000, length becomes 4'200'000, and a
      // freeze of 1'200'000 starts at start + 3'000'000. With a dubbing of 3'030'000, over is
      // 30'000: the segment is trimmed to 3'000'000 and no freeze follows. A shorter dubbing keeps
      // its own length and the picture sets the shot's.
      const std::int64_t over = d - p;
      const std::int64_t dub_len = over > 0 && over < kFreezeThreshold ? p : d;
      if (over >= kFreezeThreshold) length = d;
      const std::string a = id();
      // The material keeps the full d even when the segment is trimmed to dub_len.
      out_.lists.audios.push_back(build_audio_material(a, dubbing->string(), last_component_or(*dubbing, "audio"), d));
      const std::string speed = add_speed();
      out_.lists.dubbing_segments.push_back(build_audio_segment(id(), a, start, dub_len, speed, 1.0));
    }

    // Only a clip can fall short of its dubbing: a still stands as long as it.
    if (const std::int64_t freeze = length - p; clip && freeze >= kFreezeThreshold)
      add_freeze(shot, label, *clip, start + p, freeze);

    // Narration is shown only when the dialogue is blank; the two are never joined.
    std::string line(text::trim_whitespace(shot.dialogue));
    if (line.empty()) line = std::string(text::trim_whitespace(shot.narration));
    if (!line.empty()) {
      const std::string t = id();
      out_.lists.texts.push_back(build_text_material(t, line));
      out_.lists.subtitle_segments.push_back(build_text_segment(id(), t, start, length));
    }
    // The next shot starts here, so length must be final before this line.
    out_.total = start + length;
  }

  // Call it after the last add_shot, as it reads the total. A project that fails to load or does
  // not exist means no music, without a warning.
  void add_music(const StoryboardShot& first) {
    auto project = works::load_project(db_, first.project_id);
    if (!project || !*project) return;
    const works::Project& work = **project;
    auto path = resolve_draft_media_path(data_dir_, work.bgm_path, "背景音乐", "作品", warnings_);
    std::error_code ec;
    if (!path || !fs::is_regular_file(*path, ec) || out_.total < 1) return;
    // Music of unreadable length is taken to last as long as the timeline.
    const std::int64_t b = std::max(audio_us(*path).value_or(out_.total), kMinMedia);
    const std::string a = id();
    out_.lists.audios.push_back(build_audio_material(a, path->string(), last_component_or(*path, "bgm"), b));
    const std::string speed = add_speed();
    const double volume = std::clamp(work.bgm_volume, 0.0, 1.0);
    // Music is cut but not looped: under a 30 s timeline a 90 s track plays 30 s, a 12 s track
    // only its 12 s.
    out_.lists.music_segments.push_back(build_audio_segment(id(), a, 0, std::min(out_.total, b), speed, volume));
  }

  // Moves the result out, so it has to be the last call.
  DraftTimeline take() { return std::move(out_); }

 private:
  // No statement draws more than one id as a call argument, so the order of draws does not hang on
  // C++'s unspecified argument evaluation order. Keep it so when adding calls.
  std::string id() { return new_material_id(random_); }

  // A clip that starts like an MP4 or QuickTime file, as the import judges
  // it (Matroska/WebM, a GIF or an animated PNG tell their length otherwise).
  static bool is_iso_media(const fs::path& clip) {
    media::FileSource src(clip);
    char head[8] = {};
    // A file that cannot be opened, or whose first eight bytes cannot be read, counts as not ISO
    // media and so raises no warning about its boxes.
    if (!src.is_open() || !src.read_at(0, 8, head)) return false;
    const std::string_view bytes(head, 8);
    return bytes.substr(0, 4) != "\x1A\x45\xDF\xA3" && media::is_supported_video_header(bytes, src.size());
  }

  // Each picture, dubbing and music segment gets a speed material of its own.
  std::string add_speed() {
    std::string s = id();
    out_.lists.speeds.push_back(build_speed_material(s));
    return s;
  }

  // Serves stills and freeze frames alike. The duration goes to the segment only; the material
  // carries just path, name and size.
  void add_photo(const fs::path& path, std::string_view fallback_name, std::int64_t start, std::int64_t duration) {
    const std::string speed = add_speed();
    const auto [w, h] = image_size_or_default(path);
    const std::string m = id();
    out_.lists.videos.push_back(build_photo_material(m, path.string(), last_component_or(path, fallback_name), w, h));
    out_.lists.picture_segments.push_back(build_visual_segment(id(), m, start, duration, speed));
  }

  // `at` is the timeline position where the clip ends, and `length` the stretch the dubbing runs
  // on after it.
  void add_freeze(const StoryboardShot& shot, const std::string& label, const fs::path& clip, std::int64_t at,
                  std::int64_t length) {
    std::optional<fs::path> picture;
    if (const auto& found = ffmpeg_.get()) picture = extract_last_frame(found->path, clip, draft_dir_, shot.id);
    bool from_shot_picture = false;
    if (!picture) {
      // Only the shot's own image_path is tried here, and it must exist as a file, since nothing
      // later checks it.
      if (auto stored = trimmed_text(shot.image_path)) {
        auto path = resolve_stored_media_path(data_dir_, *stored, "定格兜底出图");
        std::error_code ec;
        if (path && fs::is_regular_file(*path, ec)) {
          picture = std::move(path);
          from_shot_picture = true;
        }
      }
    }
    if (!picture) {
      warnings_.push_back(fmt::format(
          "{}：配音比视频长 {:.2f} 秒，但无法取得定格画面（无法抽取视频末帧——无 ffmpeg 或抽帧失败——且该镜没有出图），"
          "画面轨此处留有空洞，请在剪映里手动补画面",
          label, static_cast<double>(length) / 1'000'000.0));
      // The shot keeps its lengthened duration; just the picture track is empty for this stretch.
      return;
    }
    // Records the picture really used, which may be the shot's own. remove_stale_freeze_images
    // keeps only the freeze files named in the list it is given.
    out_.freeze_pictures.push_back(*picture);
    add_photo(*picture, "freeze", at, length);
    if (from_shot_picture)
      warnings_.push_back(label + "：" + "配音比视频长，定格段用的是该镜出图而非视频末帧（无 ffmpeg 或抽帧失败）");
  }

  db::SharedDb& db_;
  const fs::path& data_dir_;
  const fs::path& draft_dir_;
  DraftRandom& random_;
  std::vector<std::string>& warnings_;
  FfmpegOnce ffmpeg_;
  DraftTimeline out_;
};

}  // namespace

std::optional<fs::path> resolve_draft_media_path(const fs::path& data_dir, const std::optional<std::string>& stored,
                                                 std::string_view kind, std::string_view owner,
                                                 std::vector<std::string>& warnings) {
  auto trimmed = trimmed_text(stored);
  if (!trimmed) return std::nullopt;
  auto path = resolve_media_path(data_dir, *trimmed);
  if (path) return std::move(*path);
  log::warn(kDraftLogTarget, "[剪映草稿] {}的{}库内路径 {} 被拒，按缺失处理: {}", owner, kind, *trimmed,
            path.error().display());
  // The user's warning leaves out the refused path; only the log line carries it.
  warnings.push_back(fmt::format("{}：{}的路径不在媒体产物目录内，已按缺失处理（未写入草稿）", owner, kind));
  return std::nullopt;
}

// Both users in add_shot, still_from_video_result and resolve_draft_media_path, trim the value
// themselves.
std::optional<std::string> latest_done_video_path(db::SharedDb& db, std::int64_t shot_id) {
  return shot_media::latest_done_media_task(db, shot_id, "video");
}

std::pair<std::uint32_t, std::uint32_t> image_size_or_default(const fs::path& path) {
  // The header is within the first kilobytes of every format read here.
  media::FileSource src(path);
  // Reads at most 1 MiB; a smaller file is read whole.
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(src.size(), 1 << 20)), '\0');
  if (src.is_open() && src.read_at(0, head.size(), head.data())) {
    // A header that reports zero for either side is treated as unreadable.
    if (auto header = storyboard::read_image_header(head); header && header->width && header->height)
      return {header->width, header->height};
  }
  return {1080, 1920};
}

DraftTimeline assemble_draft_timeline(db::SharedDb& db, const fs::path& data_dir, const fs::path& draft_dir,
                                      DraftRandom& random, const std::vector<StoryboardShot>& shots,
                                      std::vector<std::string>& warnings) {
  Assembler assembler(db, data_dir, draft_dir, random, warnings);
  // Labels count from 1 within the given list, so they give a shot's place in this export.
  for (std::size_t i = 0; i < shots.size(); ++i) assembler.add_shot(shots[i], i + 1);
  // The first shot's project supplies the music for the whole timeline; front() on an empty list
  // would be undefined.
  if (!shots.empty()) assembler.add_music(shots.front());
  return assembler.take();
}

}  // namespace scrivane::exports
