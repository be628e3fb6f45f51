/*
 * Renders a cover in a scratch folder and publishes it only once it is complete. The title, the
 * ffmpeg binary and the source picture are settled first, so bad input ends the request before the
 * work's cover folder is touched. The PNG's bytes are then written under a new name and the older
 * covers removed. Listing the options and generating look for a shot's media in the same way, so
 * what the dialog offers is what a request will find. The relative path in the result is what the
 * export takes back and checks again.
 */
#include "services/film/covers/film_cover_jobs.h"

#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/app_config.h"
#include "services/content_type/mod.h"
#include "services/media/ffmpeg_download.h"
#include "services/film/assembly/film_build.h"
#include "services/film/covers/film_cover.h"
#include "services/film/subtitles/subtitles.h"
#include "services/media/ffmpeg.h"
#include "services/product/product.h"
#include "services/shot_media/film_source.h"
#include "services/storyboard/images/image_files.h"
#include "services/shots/shot_rows.h"
#include "services/works/project.h"
#include "shared/file_fence.h"
#include "shared/io_error.h"
#include "shared/media_path.h"
#include "shared/new_file.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLabelChars = 18;

// A failed read and an unset value both count as not cropping, so the fit falls back to blur.
bool crop_fit(db::SharedDb& db) {
  auto value = db::read_app_config_value(db, kFilmFitModeKey);
  return value && *value && is_crop_fit_mode(**value);
}

// The error_code overload answers false when the path cannot be examined, where the other would
// throw.
bool exists_file(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The first 18 characters, and "…" when there were more.
std::string shot_label(const shots::StoryboardShot& shot) {
  // The first text that is not blank wins, in the order dialogue, narration, image prompt; with
  // all three blank the label stays empty.
  std::string_view text = text::trim_whitespace(shot.dialogue);
  if (text.empty()) text = text::trim_whitespace(shot.narration);
  if (text.empty()) text = text::trim_whitespace(shot.image_prompt);
  std::string out;
  std::size_t chars = 0, i = 0;
  for (; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so only the first byte of a character is
    // counted. Stopping at the 19th such byte keeps whole characters: 18 Chinese ones come to 54
    // bytes, none of them cut in half.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == kLabelChars) break;
      ++chars;
    }
    out += text[i];
  }
  // Bytes are left over only if the loop stopped early, so a text of exactly 18 characters gets no
  // ellipsis.
  if (i < text.size()) out += "…";
  return out;
}

// Every leading part of the cover folder must resolve inside the media
// folders, before and after it is created: a part replaced by a link to
// elsewhere must not receive the cover.
Result<fs::path> prepare_cover_dir(const fs::path& data_dir, const std::string& rel) {
  auto refuse = [](const AppError& e) {
    return AppError::invalid_input(fmt::format(
        "封面没有生成：封面目录不在应用数据目录内（可能被换成了指向别处的链接）（{}）", e.message()));
  };
  // For "storyboard_films/7/cover" this checks "storyboard_films", then "storyboard_films/7", then
  // the whole path, which is the pass where no further slash is found.
  for (std::size_t pos = rel.find('/');; pos = rel.find('/', pos + 1)) {
    auto part = rel.substr(0, pos);
    if (auto r = resolve_media_path(data_dir, part); !r) return fail(refuse(r.error()));
    if (pos == std::string::npos) break;
  }
  auto dir = resolve_media_path(data_dir, rel);
  if (!dir) return fail(refuse(dir.error()));
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return fail(io_error(dir->string(), ec));
  auto again = resolve_media_path(data_dir, rel);
  if (!again) return fail(refuse(again.error()));
  return *again;
}

// Deletes by name pattern, so other files in the folder stay. Errors are ignored on purpose: the
// new cover is already saved by then, and a leftover old one must not turn that into a failure.
void prune_covers(const fs::path& dir, const std::string& keep) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name == keep || !is_cover_file_name(name)) continue;
    std::error_code ignore;
    fs::remove(it->path(), ignore);
  }
}

// Runs on every return, early failures included. The rendered PNG lies in this folder, so its
// bytes have to be read before the guard goes out of scope.
struct WorkDirGuard {
  fs::path dir;
  ~WorkDirGuard() {
    std::error_code ignore;
    fs::remove_all(dir, ignore);
  }
};

}  // namespace

nlohmann::ordered_json CoverShotOption::to_json() const { return record_json::write(*this); }

// Written by hand because the styles and the default style are not members of the struct. "top" is
// also the style at index 0, which parse_cover_style picks for an unknown id.
nlohmann::ordered_json CoverOptions::to_json() const {
  nlohmann::ordered_json j;
  j["default_title"] = default_title;
  j["title_candidates"] = title_candidates;
  auto styles = nlohmann::ordered_json::array();
  for (const auto& s : cover_styles()) styles.push_back({{"value", s.id}, {"label", s.label}});
  j["styles"] = std::move(styles);
  j["default_style"] = "top";
  j["fit_mode"] = fit_mode;
  auto list = nlohmann::ordered_json::array();
  for (const auto& s : shots) list.push_back(s.to_json());
  j["shots"] = std::move(list);
  return j;
}

nlohmann::ordered_json CoverResult::to_json() const { return record_json::write(*this); }

std::optional<fs::path> cover_shot_image(const fs::path& data_dir, const std::optional<std::string>& image_path) {
  if (!image_path) return std::nullopt;
  auto path = resolve_stored_media_path(data_dir, *image_path, "封面分镜图");
  if (!path || !exists_file(*path)) return std::nullopt;
  return path;
}

Result<CoverOptions> get_film_cover_options(const ServiceContext& ctx, std::int64_t project_id,
                                            std::int64_t chapter_id) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  auto project = TRY(works::load_project_and_chapter(db, project_id, chapter_id)).first;
  CoverOptions out;
  out.default_title = project.title;
  // Candidates need both a content type with a product card and a linked product. A product that
  // is not found just leaves the list empty, whereas a failed load fails the whole call.
  if (content_type::content_template_for(project.content_type).has_product_card() && project.product_id) {
    if (auto product = TRY(product::load_product(db, *project.product_id))) {
      for (const auto& t : product->title_candidates) {
        auto trimmed = text::trim_whitespace(t);
        if (!trimmed.empty()) out.title_candidates.emplace_back(trimmed);
      }
    }
  }
  // Without ffmpeg a video is still offered, only without its length.
  auto ffmpeg = media::locate_ffmpeg(data_dir);
  std::uint64_t index = 0;
  for (const auto& shot : TRY(shots::query_chapter_shots(db, chapter_id))) {
    // Counted before any shot is skipped, so the number matches the shot's place in the chapter:
    // if the second of three has no media, the list shows 1 and 3.
    ++index;
    if (shot.project_id != project_id) continue;
    CoverShotOption option;
    option.shot_id = shot.id;
    option.index = index;
    bool still_found = false;
    if (auto source = shot_media::shot_film_source(db, data_dir, shot); source && exists_file(source->path)) {
      if (source->kind == shot_media::FilmSource::Kind::Video) {
        option.has_video = true;
        if (ffmpeg) option.video_secs = probe_video_duration_secs(ffmpeg->path, source->path.string());
      } else {
        option.has_image = still_found = true;
      }
    }
    // A shot with a video can have a stored image as well, and then both flags are set; generating
    // still takes the video.
    if (!still_found) option.has_image = cover_shot_image(data_dir, shot.image_path).has_value();
    if (!option.has_video && !option.has_image) continue;
    option.label = shot_label(shot);
    out.shots.push_back(std::move(option));
  }
  out.fit_mode = crop_fit(db) ? "crop" : "blur";
  return out;
}

Result<CoverResult> generate_film_cover(const ServiceContext& ctx, const CoverRequest& req, const std::string& stamp) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  auto project = TRY(works::load_project(db, req.project_id));
  if (!project) return fail(works::work_not_found(req.project_id));
  const std::size_t style = parse_cover_style(req.style);
  CoverResult result;
  // A title that does not fit fails here, before ffmpeg may have to be installed.
  result.title_lines = TRY(layout_cover_title(req.title, style));

  std::vector<std::string> notices;
  std::string stripped = strip_emoji(req.title, subtitle_font_drawable()).value_or("");
  // Compared with the cleaned title and not the raw one, so changes made by cleaning alone raise
  // no notice. An emoji-only title gives an empty string here and does raise it.
  if (stripped != clean_subtitle_text(req.title)) notices.emplace_back("标题里的 emoji 已去掉（封面字体不含 emoji）");

  const std::string ffmpeg = TRY(media::ensure_ffmpeg_installed(ctx));

  WorkDirGuard work{TRY(make_unique_dir(data_dir / "film_work", fmt::format("cover_{}_{}", req.project_id, stamp)))};

  CoverInput input;
  const std::string source(text::trim_whitespace(req.source));
  if (source == "shot") {
    if (!req.shot_id) return fail(AppError::invalid_input("请选择一个分镜"));
    auto shot = TRY(shots::get_storyboard_shot(db, *req.shot_id));
    // A shot of another work is reported just like one that does not exist.
    if (!shot || shot->project_id != req.project_id)
      return fail(AppError::not_found(fmt::format("分镜 '{}' 不存在", *req.shot_id)));
    auto film_source = shot_media::shot_film_source(db, data_dir, *shot);
    // The order is an existing video, then an existing picture from the film source, then the
    // shot's stored image. A video whose file is gone therefore falls through to the stored image.
    // The requested moment matters only for a video, and the other two branches say so in a
    // notice.
    if (film_source && film_source->kind == shot_media::FilmSource::Kind::Video && exists_file(film_source->path)) {
      auto length = probe_video_duration_secs(ffmpeg, film_source->path.string());
      input = CoverVideo{film_source->path, pick_cover_frame_time(req.at_secs, length)};
    } else if (film_source && exists_file(film_source->path)) {
      input = CoverImage{film_source->path};
      if (req.at_secs) notices.emplace_back("该镜的画面是图片，已直接用这张图（取帧时刻不适用）");
    } else {
      auto image = cover_shot_image(data_dir, shot->image_path);
      if (!image) return fail(AppError::invalid_input("该分镜既没有视频也没有分镜图，换一镜或改用本地图片"));
      if (req.at_secs) notices.emplace_back("该镜没有视频，已用当前分镜图（取帧时刻不适用）");
      input = CoverImage{*image};
    }
  } else if (source == "file") {
    const std::string file(text::trim_whitespace(req.file_path ? *req.file_path : std::string_view()));
    if (file.empty()) return fail(AppError::invalid_input("请选择一张本地图片"));
    auto image = TRY(storyboard::validate_image_file(fs::path(file)));
    // ffmpeg gets a copy of the bytes that passed validation, under the extension validation
    // found, so later changes to the user's file have no effect.
    const fs::path copy = work.dir / ("source." + image.extension);
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out.write(image.bytes.data(), static_cast<std::streamsize>(image.bytes.size()));
    // Closing flushes the buffer, so a write that fails only at the end, as on a full disk, still
    // shows in the stream state tested next.
    out.close();
    if (!out) return fail(AppError::io(fmt::format("写入 {} 失败", copy.string()), errno));
    input = CoverImage{copy};
  } else {
    return fail(AppError::invalid_input(fmt::format("未知的封面来源「{}」（shot / file）", source)));
  }

  auto png = TRY(render_cover_png(ffmpeg, data_dir, work.dir, input, result.title_lines, style, crop_fit(db)));
  auto bytes = TRY(storyboard::read_file_bytes(png));
  // The eight bytes are the PNG signature. Checking them before the cover folder is touched keeps
  // the previous cover when the render went wrong.
  if (!bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return fail(AppError::custom("ffmpeg 输出的不是 PNG"));

  const std::string rel_dir = project_cover_rel_dir(req.project_id);
  const fs::path dir = TRY(prepare_cover_dir(data_dir, rel_dir));
  const std::string stem = fmt::format("cover_{}", stamp);
  result.rel_path = TRY(write_new_media_file(
      data_dir, rel_dir, [&](int n) { return numbered_file_name(stem, ".png", n); }, bytes));
  // Must come after the write: if that fails, the older cover is still there.
  prune_covers(dir, fs::path(result.rel_path).filename().string());

  result.data_url = storyboard::data_url("image/png", bytes);
  if (!notices.empty()) {
    std::string joined;
    for (const auto& n : notices) joined += (joined.empty() ? "" : "；") + n;
    result.notice = std::move(joined);
  }
  return result;
}

Result<void> export_film_cover(const fs::path& data_dir, std::int64_t project_id, std::string_view rel_path,
                               std::string_view dest) {
  std::string rel(text::trim_whitespace(rel_path));
  // Lets a path with Windows separators match the prefix, which is built with forward slashes.
  std::replace(rel.begin(), rel.end(), '\\', '/');
  const std::string prefix = project_cover_rel_dir(project_id) + "/";
  // The prefix carries the work's id, so a cover of work 8 is refused for work 7, and the rest
  // must be a cover's file name.
  if (!rel.starts_with(prefix) || !is_cover_file_name(std::string_view(rel).substr(prefix.size())))
    return fail(AppError::invalid_input("封面路径非法（只接受本作品刚生成的封面）"));
  auto file = TRY(resolve_media_path(data_dir, rel));
  if (!exists_file(file)) return fail(AppError::not_found("封面文件不存在（可能已被新的预览替换），请重新生成"));
  if (text::is_blank(dest)) return fail(AppError::invalid_input("未选择保存位置"));
  return copy_export_file(file, fs::path(std::string(dest)));
}

}  // namespace scrivane::film
