/*
 * Exports a chapter's storyboard as an editor draft. The name, the drafts folder and the shots are
 * settled before anything is created, so bad input leaves nothing behind. The timeline is then
 * assembled, since its lists and total feed the content file, the meta file and the index entry,
 * which share one draft id. The folder search goes through its sources in turn and moves on when
 * one gives no existing folder. Cleaning up and the index entry come last and cannot fail the
 * export.
 */
#include "services/exports/draft/draft_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/app_config.h"
#include "services/content_type/mod.h"
#include "services/exports/draft/draft_meta.h"
#include "services/exports/draft/draft_timeline.h"
#include "services/shots/shot_rows.h"
#include "services/works/project.h"
#include "shared/file_write.h"
#include "shared/io_error.h"
#include "shared/json_depth.h"
#include "shared/local_path.h"
#include "shared/log.h"
#include "shared/text.h"
#include "shared/utf8.h"
#include "shared/record_json.h"

namespace scrivane::exports {
namespace fs = std::filesystem;
using shots::StoryboardShot;

namespace {

constexpr std::string_view kBadName =
    "草稿名无效：只能是单个合法文件夹名（不能为空，不能含 / \\ : * ? \" < > |，不能是 . 或 ..，"
    "不能以点或空格结尾，不能是 CON / NUL / COM1 等保留名）";

// The error_code overload turns a path that cannot be examined into false instead of an exception,
// so a search simply goes on.
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Blank text and a path that is not an existing folder both give nullopt, which sends
// locate_drafts_dir to its next source.
std::optional<fs::path> existing_dir(std::string_view text) {
  const std::string_view t = text::trim_whitespace(text);
  if (t.empty() || !is_dir(fs::path(std::string(t)))) return std::nullopt;
  return fs::path(std::string(t));
}

// The index's entries from the last to the first: the first whose
// draft_root_path names a folder here.
std::optional<fs::path> drafts_dir_from_index() {
  auto index_path = root_meta_info_path();
  if (!index_path) return std::nullopt;
  auto text = read_text_file(*index_path);
  if (!text) return std::nullopt;
  // Depth is tested on the raw text, before a tree is built from it. Too deep an index is only
  // passed over here; the search continues with the drives.
  if (!json_depth_within(*text)) {
    log::warn(kDraftLogTarget, "[剪映草稿] {} {}，已忽略其中的草稿目录", index_path->string(), kJsonTooDeepMessage);
    return std::nullopt;
  }
  // With exceptions off, malformed text yields a discarded value. That is no object, so the next
  // test covers it too.
  auto index = nlohmann::json::parse(*text, nullptr, false);
  if (!index.is_object()) return std::nullopt;
  auto store = index.find("all_draft_store");
  if (store == index.end() || !store->is_array()) return std::nullopt;
  for (auto it = store->rbegin(); it != store->rend(); ++it) {
    if (!it->is_object()) continue;
    auto root = it->find("draft_root_path");
    if (root != it->end() && root->is_string() && is_dir(fs::path(root->get<std::string>())))
      return fs::path(root->get<std::string>());
  }
  return std::nullopt;
}

// Drives C to H; under Wine they are the prefix's dosdevices links.
std::optional<fs::path> probe_drives() {
  auto prefix = wine_prefix();
  if (!prefix) return std::nullopt;
  for (char letter : std::string_view("cdefgh")) {
    // The three places are tried on one drive before the next letter, so the last place on c: wins
    // over the first on d:. A candidate looks like dosdevices/d:/JianyingPro Drafts under the
    // prefix.
    for (const char* suffix : {"cache/jianying/JianyingPro Drafts", "JianyingPro Drafts", "jianying/JianyingPro Drafts"}) {
      fs::path p = *prefix / "dosdevices" / fmt::format("{}:", letter) / suffix;
      if (is_dir(p)) return p;
    }
  }
  return std::nullopt;
}

// The shots come from one chapter, so the first one's project speaks for them all. A failed load
// and a missing project both give false, which selects the stricter rule in select_draft_shots.
bool material_mode_for(db::SharedDb& db, const std::vector<StoryboardShot>& shots) {
  if (shots.empty()) return false;
  auto project = works::load_project(db, shots.front().project_id);
  if (!project || !*project) return false;
  return content_type::content_template_for((*project)->content_type).footage_kind() !=
         content_type::FootageKind::None;
}

bool has_text(const std::optional<std::string>& s) { return s && !text::is_blank(*s); }

}  // namespace

nlohmann::ordered_json JianyingDraftResult::to_json() const { return record_json::write(*this); }

std::string default_draft_name(std::int64_t chapter_id) { return fmt::format("墨川书坊_ch{}", chapter_id); }

// The separator and dot tests use the trimmed name, so " .. " is refused like "..". The Windows
// test gets the name as received, because the folder is created under that untrimmed name.
Result<void> check_draft_name(std::string_view name) {
  const std::string_view t = text::trim_whitespace(name);
  if (t.empty() || t.find_first_of("/\\:") != std::string_view::npos || t == "." || t == ".." ||
      is_invalid_windows_file_name(name))
    return fail(AppError::invalid_input(std::string(kBadName)));
  return {};
}

namespace {

// The draft's own folder in the drafts folder, made and checked through the
// parent's descriptor without following a link: a link planted under the
// draft's name would have the export write wherever it points.
Result<fs::path> make_draft_dir(const fs::path& drafts_dir, const std::string& name) {
  std::error_code ec;
  // The default drafts folder may not exist yet; an existing folder is no error here.
  fs::create_directories(drafts_dir, ec);
  if (ec) return fail(AppError::io(ec.message(), ec.value()));
  const int parent = ::open(drafts_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return fail(io_error(drafts_dir.native(), errno));
  // The first failure is kept here because close may overwrite errno before it is reported. An
  // existing entry (EEXIST) is accepted, so exporting again under the same name reuses the folder.
  int err = 0;
  struct stat st {};
  if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) err = errno;
  else if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) err = errno;
  ::close(parent);
  const fs::path dir = drafts_dir / name;
  if (err != 0) return fail(io_error(dir.native(), err));
  // The entry was examined without following links, so a link shows up as a link even when it
  // leads to a folder, and is refused.
  if (!S_ISDIR(st.st_mode))
    return fail(AppError::invalid_input(fmt::format("草稿目录里的「{}」不是文件夹（可能是链接），换一个草稿名", name)));
  return dir;
}

}  // namespace

Result<fs::path> locate_drafts_dir(db::SharedDb& db) {
  // A value that is no valid Unicode counts as unset.
  if (const char* env = std::getenv("JIANYING_DRAFTS_DIR"); env && utf8_lossy(env) == env)
    if (auto dir = existing_dir(env)) return *dir;
  // The outer test covers a failed read and the inner one an unset value; in both cases the search
  // goes on.
  if (auto setting = db::read_app_config_value(db, "jianying_drafts_dir"); setting && *setting)
    if (auto dir = existing_dir(**setting)) return *dir;
  if (auto dir = drafts_dir_from_index()) return *dir;
  if (auto dir = probe_drives()) return *dir;
  // The default is taken without testing it (the export creates it), but
  // only where the editor keeps its data at all.
  if (auto local = local_app_data_dir(); local && is_dir(*local / "JianyingPro"))
    if (auto dir = default_drafts_dir()) return *dir;
  return fail(AppError::not_found(
      "无法定位剪映草稿目录（读取系统 AppData 失败）。请在「设置」里手动指定剪映草稿目录，或设置环境变量 JIANYING_DRAFTS_DIR"));
}

Result<DraftShotSelection> select_draft_shots(db::SharedDb& db, std::int64_t chapter_id) {
  DraftShotSelection sel;
  auto shots = TRY(shots::query_chapter_shots(db, chapter_id));
  // Counted before filtering, since the result reports how many of the chapter's shots were
  // included.
  sel.total = shots.size();
  sel.material_mode = material_mode_for(db, shots);
  for (auto& shot : shots) {
    // In material mode a finished video or a picture is enough, whatever the shot's status.
    // Otherwise the status must be "done" and a picture must be there: a shot with a picture but
    // another status is kept in the first mode and dropped in the second.
    const bool keep = sel.material_mode ? latest_done_video_path(db, shot.id).has_value() || has_text(shot.image_path)
                                        : shot.status == "done" && has_text(shot.image_path);
    if (keep) sel.kept.push_back(std::move(shot));
  }
  if (sel.kept.empty())
    return fail(AppError::invalid_input(
        sel.material_mode ? "本章还没有可导出的分镜，无法导出剪映草稿（请先给分镜填充素材或出图）"
                          : "本章还没有已出图的分镜，无法导出剪映草稿（请先出图）"));
  return sel;
}

Result<JianyingDraftResult> export_jianying_draft(const ServiceContext& ctx, std::int64_t chapter_id,
                                                  std::string_view draft_name, DraftRandom& random) {
  db::SharedDb& db = ctx.db;
  TRY(check_draft_name(draft_name));
  const fs::path drafts_dir = TRY(locate_drafts_dir(db));
  // Must stay ahead of make_draft_dir, or a chapter without usable shots would leave an empty
  // draft folder behind.
  auto selection = TRY(select_draft_shots(db, chapter_id));

  const fs::path draft_dir = TRY(make_draft_dir(drafts_dir, std::string(draft_name)));

  JianyingDraftResult result;
  auto timeline = assemble_draft_timeline(db, ctx.data_dir, draft_dir, random, selection.kept, result.warnings);
  const std::int64_t total = timeline.total;

  // Drawn after the timeline is assembled and before the tracks get their ids. Moving this line
  // changes the ids that a seeded generator gives.
  const std::string draft_id = make_draft_id(random);
  const auto content = build_draft_content(random, draft_id, total, std::move(timeline.lists));
  TRY(write_file_replacing(draft_dir / "draft_content.json", draft_json_text(content)));
  TRY(write_draft_meta_info(draft_dir, draft_name, draft_id, drafts_dir, total));
  // Runs after the new draft_content.json is in place. Done earlier, a failed write could leave
  // the former content file naming pictures that are gone.
  remove_stale_freeze_images(draft_dir, timeline.freeze_pictures);
  // The entry comes last so that it points to files already written. A failure is logged there and
  // not returned, as the draft itself is complete.
  register_draft_in_index(draft_dir, draft_name, draft_id, drafts_dir, total);

  log::info(kDraftLogTarget, "[剪映草稿] 已生成: {} （纳入 {}/{} 镜，总时长 {:.1f}s）", draft_dir.string(),
            selection.kept.size(), selection.total, static_cast<double>(total) / 1'000'000.0);
  result.draft_path = draft_dir.string();
  result.draft_name = std::string(draft_name);
  result.included = selection.kept.size();
  result.total = selection.total;
  return result;
}

Result<JianyingDraftResult> export_jianying_draft(const ServiceContext& ctx, std::int64_t chapter_id,
                                                  std::string_view draft_name) {
  auto random = system_draft_random();
  return export_jianying_draft(ctx, chapter_id, draft_name, *random);
}

}  // namespace scrivane::exports
