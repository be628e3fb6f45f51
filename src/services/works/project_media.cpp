#include "services/works/project_media.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <system_error>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "services/works/project.h"
#include "database/row_change.h"
#include "shared/file_read.h"
#include "shared/local_time.h"
#include "shared/media_path.h"
#include "shared/new_file.h"
#include "shared/text.h"

namespace scrivane::works {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCoverFolder = "project_covers";
constexpr std::string_view kBgmFolder = "project_bgm";
constexpr std::array<std::string_view, 4> kCoverExtensions = {"png", "jpg", "jpeg", "webp"};
constexpr std::array<std::string_view, 6> kBgmExtensions = {"mp3", "wav", "m4a", "aac", "flac", "ogg"};

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The source's extension, lower-cased; empty for none. Bytes that are not
// UTF-8 never match an allowed extension, so they need no decoding here.
std::string lower_extension(const fs::path& src) {
  std::string ext = src.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  return text::ascii_lower(ext);
}

bool is_existing_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Copies `src` to a new file "{folder}/{id}_{stamp}.{ext}" (numbered when a
// second import of the work meets that name) and answers that media path.
Result<std::string> copy_into_media(const fs::path& data_dir, std::string_view folder, std::int64_t project_id,
                                    std::string_view stamp, std::string_view ext, const fs::path& src) {
  const std::string stem = fmt::format("{}_{}", project_id, stamp);
  const std::string tail = fmt::format(".{}", ext);
  return copy_to_new_media_file(data_dir, folder, [&](int n) { return numbered_file_name(stem, tail, n); }, src);
}

Result<Project> load_live_work(db::SharedDb& db, std::int64_t project_id) {
  auto project = TRY(load_project(db, project_id));
  if (!project) return fail(work_not_found(project_id));
  return std::move(*project);
}

std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The MIME type by the text after the last "." of the stored path.
std::string_view cover_mime(std::string_view path) {
  auto dot = path.rfind('.');
  std::string ext = dot == std::string_view::npos ? std::string() : text::ascii_lower(path.substr(dot + 1));
  if (ext == "webp") return "image/webp";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  return "image/png";
}

}  // namespace

std::string local_time_stamp() { return format_local_now("%Y%m%d%H%M%S"); }

Result<bool> set_project_cover_path(db::SharedDb& db, std::int64_t project_id, const std::optional<std::string>& path) {
  return db::change_row(db, SCRIVANE_SET_LIVE_COLUMN("project", "cover_path"), project_id, path);
}

Result<bool> set_project_bgm_path(db::SharedDb& db, std::int64_t project_id, const std::optional<std::string>& path) {
  return db::change_row(db, SCRIVANE_SET_LIVE_COLUMN("project", "bgm_path"), project_id, path);
}

Result<std::string> import_project_cover(const ServiceContext& ctx, std::int64_t project_id,
                                         const fs::path& src_path, std::string_view stamp,
                                         const CoverPictureCheck& check) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  TRY(load_live_work(db, project_id));
  if (!is_existing_file(src_path)) return fail(AppError::invalid_input("封面图文件不存在"));
  // A cover is shown on the bookshelf and sent to services: only a whole,
  // decodable picture is taken in.
  const std::string bytes = TRY(check(src_path));
  std::string ext = lower_extension(src_path);
  if (!one_of(ext, kCoverExtensions)) ext = "png";
  const std::string stem = fmt::format("{}_{}", project_id, stamp);
  const std::string tail = fmt::format(".{}", ext);
  std::string rel = TRY(write_new_media_file(
      data_dir, kCoverFolder, [&](int n) { return numbered_file_name(stem, tail, n); }, bytes));
  TRY(set_project_cover_path(db, project_id, rel));
  return rel;
}

Result<std::string> read_project_cover(const ServiceContext& ctx, std::int64_t project_id) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  auto project = TRY(load_live_work(db, project_id));
  std::string_view stored = project.cover_path ? text::trim_whitespace(*project.cover_path) : std::string_view();
  if (stored.empty()) return fail(AppError::invalid_input("该作品还没有封面"));
  fs::path path = TRY(resolve_media_path(data_dir, stored));
  std::string bytes = TRY(read_data_url_file(path));
  return fmt::format("data:{};base64,{}", cover_mime(stored), base64(bytes));
}

Result<void> clear_project_cover(db::SharedDb& db, std::int64_t project_id) {
  if (!TRY(set_project_cover_path(db, project_id, std::nullopt))) return fail(work_not_found(project_id));
  return {};
}

Result<std::string> import_project_bgm_file(const ServiceContext& ctx, std::int64_t project_id,
                                            const fs::path& src_path, std::string_view stamp) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  TRY(load_live_work(db, project_id));
  if (!is_existing_file(src_path)) return fail(AppError::invalid_input("背景音乐文件不存在"));
  std::string ext = lower_extension(src_path);
  if (!one_of(ext, kBgmExtensions))
    return fail(AppError::invalid_input("不支持的音频格式（支持 mp3/wav/m4a/aac/flac/ogg）"));
  return copy_into_media(data_dir, kBgmFolder, project_id, stamp, ext, src_path);
}

Result<std::string> import_project_bgm(const ServiceContext& ctx, std::int64_t project_id,
                                       const fs::path& src_path, std::string_view stamp) {
  db::SharedDb& db = ctx.db;
  std::string rel = TRY(import_project_bgm_file(ctx, project_id, src_path, stamp));
  TRY(set_project_bgm_path(db, project_id, rel));
  return rel;
}

Result<void> clear_project_bgm(db::SharedDb& db, std::int64_t project_id) {
  if (!TRY(set_project_bgm_path(db, project_id, std::nullopt))) return fail(work_not_found(project_id));
  return {};
}

Result<void> set_project_bgm_volume(db::SharedDb& db, std::int64_t project_id, double volume) {
  return db::change_row(db, work_not_found, SCRIVANE_SET_LIVE_COLUMN("project", "bgm_volume"), project_id,
                        std::clamp(volume, 0.0, 1.0));
}

bool is_valid_media_rel_path(std::string_view path) {
  return check_media_rel_path(path).has_value() && is_media_folder_path(path);
}

}  // namespace scrivane::works
