/*
 * Finds the editor's folders inside a Wine prefix and writes the records that describe a draft:
 * its own draft_meta_info.json and its entry in the shared root_meta_info.json. The path helpers
 * build on each other, so one that finds nothing makes those above it return nullopt. A draft is
 * recognised in the index by its folder path as draft_fold_path spells it, so a new entry and the
 * search for old ones must both use that function. Removing unused freeze pictures and building
 * video and subtitle pieces round it off.
 */
#include "services/exports/draft/draft_meta.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "shared/file_write.h"
#include "shared/json_depth.h"
#include "shared/local_path.h"
#include "shared/log.h"
#include "shared/text.h"

namespace scrivane::exports {
namespace fs = std::filesystem;

namespace {

// The environment comes first, then the account database. The name is copied into a string at
// once, because getpwuid returns storage that a later call may overwrite. An empty result makes
// local_app_data_dir give up.
std::string user_name() {
  if (const char* u = std::getenv("USER"); u && *u) return u;
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_name;
  return {};
}

DraftJson empty_list() { return DraftJson::array(); }

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

// An empty variable counts as unset. The folder is not tested here, so a result does not mean that
// a prefix exists.
std::optional<fs::path> wine_prefix() {
  if (const char* w = std::getenv("WINEPREFIX"); w && *w) return fs::path(w);
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".wine";
  return std::nullopt;
}

std::optional<fs::path> local_app_data_dir() {
  auto prefix = wine_prefix();
  const std::string user = user_name();
  if (!prefix || user.empty()) return std::nullopt;
  fs::path local = *prefix / "drive_c" / "users" / user / "AppData" / "Local";
  // The one step of the chain that looks at the disk: without this folder, the default drafts
  // folder and the index path have no value either.
  if (!is_dir(local)) return std::nullopt;
  return local;
}

// The folder itself may be missing even when this returns a path. locate_drafts_dir relies on
// that, since the export creates it.
std::optional<fs::path> default_drafts_dir() {
  auto local = local_app_data_dir();
  if (!local) return std::nullopt;
  return *local / "JianyingPro" / "User Data" / "Projects" / "com.lveditor.draft";
}

// Gives the place of the index, not proof that it exists; readers have to cope with a missing
// file.
std::optional<fs::path> root_meta_info_path() {
  auto dir = default_drafts_dir();
  if (!dir) return std::nullopt;
  return *dir / "root_meta_info.json";
}

// Upper-case digits in groups of 8-4-4-4-12, unlike the plain lower-case ids of new_material_id.
// The 16 bytes give 32 digits, and the dashes before bytes 4, 6, 8 and 10 bring the length to the
// 36 reserved. The bytes are written as drawn, with no UUID version or variant bits set.
std::string make_draft_id(DraftRandom& random) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto bytes = random.random_id_bytes();
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

// Works on a copy, so the path used for file access stays as it is. Entries in the index are
// compared with this spelling byte for byte, so changing it would leave earlier entries of the
// same draft in place.
std::string draft_fold_path(const fs::path& draft_dir) {
  std::string s = draft_dir.string();
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

DraftJson build_draft_meta_info(const fs::path& draft_dir, std::string_view draft_name, std::string_view draft_id,
                                const fs::path& drafts_dir, std::int64_t duration) {
  DraftJson materials = DraftJson::array();
  // Each group becomes an object such as {"type": 0, "value": []}. The groups stay empty; the
  // draft's materials are listed in draft_content.json.
  for (int type : {0, 1, 2, 3, 6, 7, 8}) materials.push_back({{"type", type}, {"value", empty_list()}});
  // draft_is_from_deeplink is the string "false", while the flags around it are booleans.
  // draft_fold_path has its slashes turned, but draft_root_path is written as the path stands.
  return {{"cloud_package_completed_time", ""},
          {"draft_cloud_capcut_purchase_info", ""},
          {"draft_cloud_last_action_download", false},
          {"draft_cloud_materials", empty_list()},
          {"draft_cloud_purchase_info", ""},
          {"draft_cloud_template_id", ""},
          {"draft_cloud_tutorial_info", ""},
          {"draft_cloud_videocut_purchase_info", ""},
          {"draft_cover", ""},
          {"draft_deeplink_url", ""},
          {"draft_enterprise_info",
           {{"draft_enterprise_extra", ""},
            {"draft_enterprise_id", ""},
            {"draft_enterprise_name", ""},
            {"enterprise_material", empty_list()}}},
          {"draft_fold_path", draft_fold_path(draft_dir)},
          {"draft_id", std::string(draft_id)},
          {"draft_is_ai_packaging_used", false},
          {"draft_is_ai_shorts", false},
          {"draft_is_ai_translate", false},
          {"draft_is_article_video_draft", false},
          {"draft_is_from_deeplink", "false"},
          {"draft_is_invisible", false},
          {"draft_materials", std::move(materials)},
          {"draft_materials_copied_info", empty_list()},
          {"draft_name", std::string(draft_name)},
          {"draft_new_version", ""},
          {"draft_removable_storage_device", ""},
          {"draft_root_path", drafts_dir.string()},
          {"draft_segment_extra_info", empty_list()},
          {"draft_type", ""},
          {"tm_draft_cloud_completed", ""},
          {"tm_draft_cloud_modified", 0},
          {"tm_draft_removed", 0},
          {"tm_duration", duration}};
}

// The id and duration must be those given to build_draft_content, since both files describe the
// same draft. A failed write is returned and ends the export.
Result<void> write_draft_meta_info(const fs::path& draft_dir, std::string_view draft_name, std::string_view draft_id,
                                   const fs::path& drafts_dir, std::int64_t duration) {
  const auto meta = build_draft_meta_info(draft_dir, draft_name, draft_id, drafts_dir, duration);
  return write_file_replacing(draft_dir / "draft_meta_info.json", draft_json_text(meta));
}

namespace {

// Accepts "freeze_", one or more digits and ".png", so that the cleanup leaves other files alone.
// "freeze_12.png" passes and "freeze_a.png" does not.
bool is_freeze_file_name(std::string_view name) {
  constexpr std::string_view kHead = "freeze_", kTail = ".png";
  // The two fixed parts are 11 characters long, so a name must have at least 12. That rules out
  // "freeze_.png" and keeps the length of the middle part from wrapping below zero.
  if (name.size() <= kHead.size() + kTail.size() || !name.starts_with(kHead) || !name.ends_with(kTail))
    return false;
  for (char c : name.substr(kHead.size(), name.size() - kHead.size() - kTail.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

void remove_stale_freeze_images(const fs::path& draft_dir, const std::vector<fs::path>& used) {
  std::error_code ec;
  // Without a materials folder, or when it cannot be read, there is nothing to clean and the
  // export carries on.
  fs::directory_iterator it(draft_dir / "materials", ec);
  if (ec) return;
  // The iterator advances through the error_code overload, so a read error ends the cleanup
  // instead of throwing.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    std::error_code type_ec;
    if (!is_freeze_file_name(path.filename().string()) || !it->is_regular_file(type_ec)) continue;
    // Path equality compares the text and does not resolve links or dots. The used paths must
    // therefore start from the same draft_dir, or a picture still in use would be taken for a
    // stale one.
    if (std::find(used.begin(), used.end(), path) != used.end()) continue;
    std::error_code rm_ec;
    // remove returns false without an error when the file is already gone, so a warning appears
    // only for a real failure.
    if (!fs::remove(path, rm_ec) && rm_ec)
      log::warn(kDraftLogTarget, "[剪映草稿] 清理不再引用的定格图失败（不影响导出）: {}: {}", path.string(),
                rm_ec.message());
  }
}

// The cover and the content file are given as full paths built from the slash-turned folder path.
// now_us fills both the creation and the modification time. As update_index drops the former entry
// of the same folder, exporting again also renews the creation time.
DraftJson build_index_entry(const fs::path& draft_dir, std::string_view draft_name, std::string_view draft_id,
                            const fs::path& drafts_dir, std::int64_t duration, std::int64_t now_us) {
  const std::string fold = draft_fold_path(draft_dir);
  return {{"cloud_draft_cover", false},
          {"cloud_draft_sync", false},
          {"draft_cloud_last_action_download", false},
          {"draft_cloud_purchase_info", ""},
          {"draft_cloud_template_id", ""},
          {"draft_cloud_tutorial_info", ""},
          {"draft_cloud_videocut_purchase_info", ""},
          {"draft_cover", fold + "/draft_cover.jpg"},
          {"draft_fold_path", fold},
          {"draft_id", std::string(draft_id)},
          {"draft_is_ai_shorts", false},
          {"draft_is_cloud_temp_draft", false},
          {"draft_is_invisible", false},
          {"draft_is_pippit_draft", false},
          {"draft_is_web_article_video", false},
          {"draft_json_file", fold + "/draft_content.json"},
          {"draft_name", std::string(draft_name)},
          {"draft_new_version", "164.0.0"},
          {"draft_root_path", drafts_dir.string()},
          {"draft_timeline_materials_size", 0},
          {"draft_type", ""},
          {"draft_web_article_video_enter_from", ""},
          {"pippit_avatar_url", ""},
          {"pippit_extra_info", ""},
          {"pippit_id", ""},
          {"pippit_user_name", ""},
          {"streaming_edit_draft_ready", true},
          {"tm_draft_cloud_completed", ""},
          {"tm_draft_cloud_entry_id", -1},
          {"tm_draft_cloud_modified", 0},
          {"tm_draft_cloud_parent_entry_id", -1},
          {"tm_draft_cloud_space_id", -1},
          {"tm_draft_cloud_user_id", -1},
          {"tm_draft_create", now_us},
          {"tm_draft_modified", now_us},
          {"tm_draft_removed", 0},
          {"tm_duration", duration}};
}

namespace {

// Reads the whole index, changes one list and writes it back. Other keys of the root object are
// carried over, and each error return comes before the write, so a file that cannot be understood
// stays as it was.
Result<void> update_index(const fs::path& index_path, const DraftJson& entry, const std::string& fold) {
  auto text = read_text_file(index_path);
  if (!text) return fail(AppError::io(fmt::format("无法读取 {}", index_path.string())));
  // The editor's file, from outside: copying and writing a deeper one back
  // would recurse once per level.
  if (!json_depth_within(*text))
    return fail(AppError::json(fmt::format("{} {}，未改动", index_path.string(), kJsonTooDeepMessage)));
  DraftJson index = DraftJson::parse(*text, nullptr, false);
  if (index.is_discarded()) return fail(AppError::json(fmt::format("{} 不是合法 JSON", index_path.string())));
  // A root of null is treated as an empty index. Other roots that are not objects are refused
  // below and not overwritten.
  if (index.is_null()) index = DraftJson::object();
  if (!index.is_object()) return fail(AppError::json("根节点不是对象"));
  auto store = index.find("all_draft_store");
  if (store != index.end() && store->is_array()) {
    DraftJson kept = DraftJson::array();
    // The new entry goes first, and older entries for the same folder are dropped. With A, B and C
    // in the list, exporting B again gives the new B, then A, then C.
    kept.push_back(entry);
    for (auto& e : *store) {
      // Entries that are not objects, or whose path is missing or no string, cannot be matched and
      // are kept as they are. The type is tested before get_ref, which throws on a mismatch.
      const auto path = e.is_object() ? e.find("draft_fold_path") : e.end();
      if (e.is_object() && path != e.end() && path->is_string() && path->get_ref<const std::string&>() == fold)
        continue;
      // Moving the element out is fine because the old list is replaced as a whole right after the
      // loop.
      kept.push_back(std::move(e));
    }
    *store = std::move(kept);
  } else {
    // A missing list, or a value under that key that is no array, is replaced by a list holding
    // just this entry.
    index["all_draft_store"] = DraftJson::array({entry});
  }
  // Through a temporary file and a rename: the editor reads this file for
  // its whole draft list and may be reading it right now.
  return write_file_replacing(index_path, draft_json_text(index));
}

}  // namespace

// Takes the index path as a parameter, so it can work on an index outside the editor's own folder.
void register_draft_in_index_at(const fs::path& index_path, const fs::path& draft_dir, std::string_view draft_name,
                                std::string_view draft_id, const fs::path& drafts_dir, std::int64_t duration) {
  std::error_code ec;
  // An index is updated but never created here: without the file, the call does nothing.
  if (!fs::is_regular_file(index_path, ec)) return;
  // Microseconds since the Unix epoch, the same unit as the durations.
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const auto entry = build_index_entry(draft_dir, draft_name, draft_id, drafts_dir, duration, now);
  // The error stops here as a warning. The draft's files are already written, and the export still
  // succeeds.
  if (auto r = update_index(index_path, entry, draft_fold_path(draft_dir)); !r)
    log::warn(kDraftLogTarget, "[剪映草稿] root_meta 注册失败（不影响使用，剪映扫描会兜底）: {}",
              r.error().display());
}

// Without a known editor folder there is no index to update, so this returns quietly.
void register_draft_in_index(const fs::path& draft_dir, std::string_view draft_name, std::string_view draft_id,
                             const fs::path& drafts_dir, std::int64_t duration) {
  auto index = root_meta_info_path();
  if (!index) return;
  register_draft_in_index_at(*index, draft_dir, draft_name, draft_id, drafts_dir, duration);
}

DraftJson build_video_material(std::string_view id, std::string_view path, std::string_view name,
                               std::int64_t duration, std::uint32_t width, std::uint32_t height) {
  DraftJson m = build_photo_material(id, path, name, width, height);
  m["duration"] = duration;
  m["type"] = "video";
  return m;
}

// Returns JSON as text, because the material's content key holds a string and not an object. The
// quotes inside it are escaped once more when the document is written.
std::string subtitle_content_text(std::string_view text) {
  // One style covers the text from 0 to its character count: white letters with a black outline.
  // The count must be taken from the same text that is stored below, or the range would no longer
  // match it.
  const DraftJson style = {
      {"bold", true},
      {"fill", {{"alpha", 1.0}, {"content", {{"render_type", "solid"}, {"solid", {{"alpha", 1.0}, {"color", {1.0, 1.0, 1.0}}}}}}}},
      {"italic", false},
      {"range", {0, text::char_count(text)}},
      {"size", 8.0},
      {"strokes", DraftJson::array({{{"content", {{"solid", {{"alpha", 1.0}, {"color", {0.0, 0.0, 0.0}}}}}}, {"width", 0.08}}})},
      {"underline", false}};
  // DraftJson::array makes it plain that styles is a list, even though it holds a single style.
  const DraftJson content = {{"styles", DraftJson::array({style})}, {"text", std::string(text)}};
  // An indent of -1 puts the text on one line. Ill-formed UTF-8 is replaced already here, since
  // dump would otherwise throw before draft_json_text gets its turn.
  return content.dump(-1, ' ', false, DraftJson::error_handler_t::replace);
}

// The words and their look are both inside content; the keys beside it set out the block as a
// whole. A text segment refers to this object by its id.
DraftJson build_text_material(std::string_view id, std::string_view text) {
  return {{"alignment", 1},
          {"check_flag", 15},
          {"content", subtitle_content_text(text)},
          {"force_apply_line_max_width", false},
          {"global_alpha", 1.0},
          {"id", std::string(id)},
          {"letter_spacing", 0.0},
          {"line_feed", 1},
          {"line_max_width", 0.82},
          {"line_spacing", 0.02},
          {"type", "subtitle"},
          {"typesetting", 0}};
}

// Spelled out in full instead of using segment_base, because it differs in several keys: no speed
// material is referenced, source_timerange is null as there is no media to cut from, and
// render_index is 15000 where the other segments have 0. The clip is moved by -0.75 in y, away
// from the middle where pictures sit. A key added to segment_base has to be added here separately.
DraftJson build_text_segment(std::string_view id, std::string_view material_id, std::int64_t start,
                             std::int64_t duration) {
  return {{"clip",
           {{"alpha", 1.0},
            {"flip", {{"horizontal", false}, {"vertical", false}}},
            {"rotation", 0.0},
            {"scale", {{"x", 1.0}, {"y", 1.0}}},
            {"transform", {{"x", 0.0}, {"y", -0.75}}}}},
          {"common_keyframes", empty_list()},
          {"enable_adjust", true},
          {"enable_color_correct_adjust", false},
          {"enable_color_curves", true},
          {"enable_color_match_adjust", false},
          {"enable_color_wheels", true},
          {"enable_lut", true},
          {"enable_smart_color_adjust", false},
          {"extra_material_refs", empty_list()},
          {"id", std::string(id)},
          {"is_tone_modify", false},
          {"keyframe_refs", empty_list()},
          {"last_nonzero_volume", 1.0},
          {"material_id", std::string(material_id)},
          {"render_index", 15000},
          {"reverse", false},
          {"source_timerange", nullptr},
          {"speed", 1.0},
          {"target_timerange", {{"duration", duration}, {"start", start}}},
          {"track_attribute", 0},
          {"track_render_index", 0},
          {"uniform_scale", {{"on", true}, {"value", 1.0}}},
          {"visible", true},
          {"volume", 1.0}};
}

}  // namespace scrivane::exports
