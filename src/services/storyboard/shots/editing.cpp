/*
 * Creates, changes, reorders and soft-deletes the shots of a chapter's storyboard. Input is
 * checked first, and the writes then go through a locked connection or db::change_row. A shot's
 * source gets special care: blank counts as not given, hand-made shots default to "user", and rows
 * marked "legacy" keep their mark. Patching loads the stored shot, overlays the given fields and
 * passes the result through the full update, so both share the same checks.
 */
#include "services/storyboard/shots/editing.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/shots/shot_rows.h"
#include "services/works/project.h"
#include "services/works/row_writers.h"
#include "shared/text.h"

namespace scrivane::storyboard {

namespace {

// "legacy" is missing here because stored rows may carry it but input may not set it.
constexpr std::string_view kAllowedSources[] = {"ai", "user", "import"};

// Folds an absent and a blank source into one case, so the callers test a single condition.
std::optional<std::string> trimmed_source(const std::optional<std::string>& source) {
  if (!source) return std::nullopt;
  const auto t = text::trim_whitespace(*source);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::string_view text_or_empty(const std::optional<std::string>& v) { return v ? std::string_view(*v) : ""; }

}  // namespace


// Compares exactly, so " ai" is refused; text that may carry spaces goes through
// check_optional_shot_source.
Result<void> check_shot_source(std::string_view source) {
  for (auto allowed : kAllowedSources)
    if (source == allowed) return {};
  return fail(AppError::invalid_input(
      fmt::format("分镜来源「{}」无效，只能是 {}", source, fmt::join(kAllowedSources, " / "))));
}

Result<void> check_optional_shot_source(const std::optional<std::string>& source) {
  const auto t = trimmed_source(source);
  if (!t) return {};
  return check_shot_source(*t);
}

// Trims each item and drops blank ones before placing the separator: " a ", "" and "b" give "a、b".
std::string join_list_items(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    const auto t = text::trim_whitespace(item);
    if (t.empty()) continue;
    if (!out.empty()) out += "、";
    out += t;
  }
  return out;
}

// Checks neither the ids nor the source; create_storyboard_shot does that before calling it.
Result<std::int64_t> insert_storyboard_shot(db::SharedDb& db, const shots::StoryboardShotInput& input) {
  auto conn = TRY(db.lock());
  return shots::append_storyboard_shot(*conn, input);
}

Result<std::int64_t> create_storyboard_shot(db::SharedDb& db, const shots::StoryboardShotInput& input) {
  TRY(works::load_project_and_chapter(db, input.project_id, input.chapter_id));
  TRY(check_optional_shot_source(input.source));
  // A source of spaces alone counts as absent here too, and the shot is then stored as "user".
  if (trimmed_source(input.source)) return insert_storyboard_shot(db, input);
  shots::StoryboardShotInput by_hand = input;
  by_hand.source = "user";
  return insert_storyboard_shot(db, by_hand);
}

Result<void> update_storyboard_shot(db::SharedDb& db, std::int64_t id, const shots::StoryboardShotInput& input) {
  TRY(check_optional_shot_source(input.source));
  // A number that fails the plain check is not refused yet: check_order_change gets the query for
  // the stored number and decides. The lock ends with this block, before the calls below that take
  // db themselves.
  if (!db::check_order_index(input.shot_no, "镜号")) {
    auto conn = TRY(db.lock());
    TRY(db::check_order_change(*conn, "SELECT shot_no FROM storyboard_shot WHERE id = ?1", id, input.shot_no,
                                  "镜号"));
  }
  const auto source = trimmed_source(input.source);
  if (source) {
    const auto stored = TRY(shots::get_storyboard_shot(db, id));
    // Refuses even an allowed source on such a row. The CASE in the UPDATE keeps the mark as well.
    if (stored && stored->source == "legacy")
      return fail(AppError::invalid_input(fmt::format(
          "这是升级前的镜头，来源标记为 legacy（只读，分不清是 AI 还是手写），不能改成「{}」；修改文字时不要传 source",
          *source)));
  }
  const std::string characters =
      TRY(works::write_string_list(input.characters.value_or(std::vector<std::string>{})));
  auto t = text_or_empty;
  // Two kinds of columns: those under COALESCE keep their stored value when the field is not
  // given, while scene, characters, notes and the other plain ones are overwritten with empty.
  // Neither the chapter nor order_index is changed here.
  return db::change_row(
      db, shot_not_found,
      "UPDATE storyboard_shot SET shot_no = COALESCE(?2, shot_no), scene = ?3, shot_type = ?4, characters = ?5, "
      "action = ?6, dialogue = ?7, narration = ?8, image_prompt = ?9, negative_prompt = ?10, notes = ?11, "
      "emotion = COALESCE(?12, emotion), camera = COALESCE(?13, camera), speaker = COALESCE(?14, speaker), "
      "angle = COALESCE(?15, angle), composition = COALESCE(?16, composition), lens = COALESCE(?17, lens), "
      "lighting = COALESCE(?18, lighting), visual_kind = COALESCE(?19, visual_kind), "
      "video_prompt = COALESCE(?20, video_prompt), source = CASE WHEN source = 'legacy' THEN source ELSE "
      "COALESCE(?21, source) END, point_id = COALESCE(?22, point_id), updated_at = datetime('now', 'localtime') "
      "WHERE id = ?1 AND deleted_at IS NULL",
      id, input.shot_no, t(input.scene), t(input.shot_type), characters, t(input.action), t(input.dialogue),
      t(input.narration), t(input.image_prompt), t(input.negative_prompt), t(input.notes), input.emotion,
      input.camera, input.speaker, input.angle, input.composition, input.lens, input.lighting, input.visual_kind,
      input.video_prompt, source, input.point_id);
}

// Starts from the stored values because update_storyboard_shot blanks some fields that are left
// out. Returns false, without an error, when the shot is missing or belongs to another chapter.
Result<bool> patch_storyboard_shot(db::SharedDb& db, std::int64_t id, std::int64_t chapter_id,
                                   const Overlay<shots::StoryboardShotInput>& given) {
  const auto stored = TRY(shots::get_storyboard_shot(db, id));
  if (!stored || stored->chapter_id != chapter_id) return false;
  auto input = fields_named_alike<shots::StoryboardShotInput>(*stored, {"source"});
  TRY(given(input));
  TRY(update_storyboard_shot(db, id, input));
  return true;
}

Result<void> delete_storyboard_shot(db::SharedDb& db, std::int64_t id) {
  return db::change_row(db, shot_not_found, SCRIVANE_SOFT_DELETE("storyboard_shot"), id);
}

Result<void> reorder_storyboard_shots(db::SharedDb& db, std::int64_t chapter_id,
                                      const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return fail(AppError::invalid_input("ids 为空：请按新顺序列出本章的分镜 id"));
  std::vector<std::int64_t> repeated;
  std::set<std::int64_t> seen;
  // Each repeated id is reported once: 4, 4, 4 lists a single 4.
  for (auto id : ids)
    if (!seen.insert(id).second && std::ranges::find(repeated, id) == repeated.end()) repeated.push_back(id);
  if (!repeated.empty())
    return fail(AppError::invalid_input(fmt::format("ids 里有重复的分镜：{}", fmt::join(repeated, ", "))));
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  // Read under the same lock and transaction as the updates, so the ids checked are the ids
  // changed. Deleted shots are not in the list and count as foreign.
  auto live = TRY(conn->query_list<std::int64_t>(
      "SELECT id FROM storyboard_shot WHERE chapter_id = ?1 AND deleted_at IS NULL",
      [](const db::Statement& row) { return row.read_i64(0); }, chapter_id));
  std::vector<std::int64_t> foreign;
  for (auto id : ids)
    if (std::ranges::find(live, id) == live.end()) foreign.push_back(id);
  if (!foreign.empty())
    return fail(AppError::invalid_input(
        fmt::format("分镜 {} 不是章节 {} 的分镜，顺序未改", fmt::join(foreign, ", "), chapter_id)));
  auto stmt = TRY(conn->prepare(
      "UPDATE storyboard_shot SET order_index = ?3, updated_at = datetime('now', 'localtime') "
      "WHERE id = ?1 AND chapter_id = ?2 AND deleted_at IS NULL"));
  // The position in ids becomes the order, from 0: for 7, 3, 9 shot 7 gets 0, shot 3 gets 1 and
  // shot 9 gets 2. The statement is reset before each new binding.
  for (std::size_t p = 0; p < ids.size(); ++p) {
    stmt.reset();
    TRY(stmt.bind_all(ids[p], chapter_id, static_cast<std::int64_t>(p)));
    TRY(stmt.run());
  }
  TRY(tx.commit());
  return {};
}

// Marks the rows as deleted and returns how many were newly marked. Rows deleted earlier keep
// their time, so a second call returns 0.
Result<std::uint64_t> clear_chapter_storyboard(db::SharedDb& db, std::int64_t chapter_id) {
  auto conn = TRY(db.lock());
  const auto changed = TRY(conn->execute(
      "UPDATE storyboard_shot SET deleted_at = datetime('now', 'localtime') WHERE chapter_id = ?1 AND "
      "deleted_at IS NULL",
      chapter_id));
  return static_cast<std::uint64_t>(changed);
}

}  // namespace scrivane::storyboard
