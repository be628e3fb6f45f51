// The story bible of a work: characters, worldbuilding entries and timeline
// events, and the rename that carries a character's new name through every
// text of the work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/works/records.h"
#include "database/db.h"
#include "shared/error.h"
#include "shared/record.h"
#include "shared/record_patch.h"

namespace scrivane::works {

struct Character {
  SCRIVANE_STORED_RECORD(Character, "character");
  std::int64_t id = 0, project_id = 0;
  std::string name, role, one_liner, appearance, personality, relations;
  std::vector<std::string> traits;
  std::string notes;
  std::optional<std::string> ref_image_path, seed, lora_tag;
  std::string image_prompt, voice_id, voice_style;
  std::string created_at, updated_at;
  nlohmann::ordered_json to_json() const;
  // The package form: every key but ref_image_path, seed, lora_tag (null when
  // absent) and voice_style (empty when absent) is required.
  static Result<Character> from_json(const nlohmann::json& value);

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("project_id", project_id); v.field("name", name); v.field("role", role);
    v.field("one_liner", one_liner); v.field("appearance", appearance);
    v.field("personality", personality); v.field("relations", relations);
    v.json_list("traits", traits); v.field("notes", notes); v.field("ref_image_path", ref_image_path);
    v.field("seed", seed); v.field("lora_tag", lora_tag); v.field("image_prompt", image_prompt);
    v.field("voice_id", voice_id); v.or_default("voice_style", voice_style);
    v.field("created_at", created_at); v.field("updated_at", updated_at);
  }
};

struct Worldbuilding {
  SCRIVANE_STORED_RECORD(Worldbuilding, "worldbuilding");
  std::int64_t id = 0, project_id = 0;
  std::string category, term, description;
  std::string created_at, updated_at;
  nlohmann::ordered_json to_json() const;
  // The package form: all seven keys are required.
  static Result<Worldbuilding> from_json(const nlohmann::json& value);

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("project_id", project_id); v.field("category", category);
    v.field("term", term); v.field("description", description); v.field("created_at", created_at);
    v.field("updated_at", updated_at);
  }
};

struct Timeline {
  SCRIVANE_STORED_RECORD(Timeline, "timeline");
  std::int64_t id = 0, project_id = 0;
  std::string time_label, event;
  std::optional<std::int64_t> related_chapter_id;
  std::int64_t order_index = 0;
  std::string created_at, updated_at;
  nlohmann::ordered_json to_json() const;
  // The package form: every key but related_chapter_id is required.
  static Result<Timeline> from_json(const nlohmann::json& value);

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("project_id", project_id); v.field("time_label", time_label);
    v.field("event", event); v.field("related_chapter_id", related_chapter_id);
    v.field("order_index", order_index); v.field("created_at", created_at);
    v.field("updated_at", updated_at);
  }
};

// What a rename rewrote. `contents` counts the chapters whose text held the
// old name (each got a "rename" version first); `settings` counts characters,
// worldbuilding entries and timeline events, each row once.
struct RenameSyncResult {
  SCRIVANE_ANSWER_RECORD(RenameSyncResult);
  std::int64_t project = 0, chapters = 0, contents = 0, settings = 0, shots = 0;
  nlohmann::ordered_json to_json() const;
  bool operator==(const RenameSyncResult&) const = default;

  template <class V> void visit(V& v) {
    v.field("project", project); v.field("chapters", chapters); v.field("contents", contents);
    v.field("settings", settings); v.field("shots", shots);
  }
};

// A traits text that is not a JSON array of strings reads as the empty list.
Result<Character> character_from_row(const db::Statement& row);
Result<Worldbuilding> worldbuilding_from_row(const db::Statement& row);
Result<Timeline> timeline_from_row(const db::Statement& row);

// Live rows of a work: characters and entries by id, events by order_index
// then id. A work that does not exist gives empty lists.
Result<std::vector<Character>> query_characters(db::SharedDb& db, std::int64_t project_id);
Result<std::vector<Worldbuilding>> query_worldbuilding(db::SharedDb& db, std::int64_t project_id);
Result<std::vector<Timeline>> query_timeline(db::SharedDb& db, std::int64_t project_id);

// ---- characters --------------------------------------------------------

// Inserts the row as given (absent texts empty, absent traits '[]'); no
// checks. Traits that cannot be written as JSON give `Json`.
Result<std::int64_t> create_character_row(db::SharedDb& db, const CharacterInput& input);
// The same on a connection the caller holds (inside its transaction).
Result<std::int64_t> create_character_row(db::Connection& conn, const CharacterInput& input);
// Refuses a blank name ("角色名不能为空"); the work id is not checked.
Result<std::int64_t> create_character(db::SharedDb& db, const CharacterInput& input);
// Replaces name, role, the four descriptions, traits and notes; the image
// prompt, voice, voice style and reference image stay.
Result<void> update_character(db::SharedDb& db, std::int64_t id, const CharacterInput& input);
Result<void> delete_character(db::SharedDb& db, std::int64_t id);
// The partial updates of an entry of the work `project_id`: its stored
// values with `given` laid over them, written by the full update. False,
// with nothing written, when `id` is no live entry of that kind of that
// work (one of another work included).
Result<bool> patch_character(db::SharedDb& db, std::int64_t id, std::int64_t project_id,
                             const Overlay<CharacterInput>& given);

// Single-field writers of a live character: true when a row changed.
Result<bool> update_character_image_prompt(db::SharedDb& db, std::int64_t id, std::string_view text);
Result<bool> update_character_voice(db::SharedDb& db, std::int64_t id, std::string_view voice_id);
Result<bool> update_character_voice_style_row(db::SharedDb& db, std::int64_t id,
                                              std::string_view voice_style);

// The same writers for commands: no live row gives NotFound "角色 '{}' 不存在".
Result<void> set_character_image_prompt(db::SharedDb& db, std::int64_t id, std::string_view text);
Result<void> set_character_voice(db::SharedDb& db, std::int64_t id, std::string_view voice_id);
Result<void> set_character_voice_style(db::SharedDb& db, std::int64_t id,
                                       std::string_view voice_style);

// Replaces the old name (trimmed, case-sensitive, every occurrence) by the new
// one in the work's summary, chapters, characters, worldbuilding, timeline
// and shots, all in one transaction. The character's own name is not changed.
Result<RenameSyncResult> sync_character_rename(db::SharedDb& db, std::int64_t project_id,
                                               std::string_view old_name,
                                               std::string_view new_name);

// ---- worldbuilding -----------------------------------------------------

// Inserts as given: a category not given becomes "设定" (an empty one stays
// empty), an absent description empty; no checks.
Result<std::int64_t> create_worldbuilding_row(db::SharedDb& db, const WorldbuildingInput& input);
Result<std::int64_t> create_worldbuilding_row(db::Connection& conn, const WorldbuildingInput& input);
// Refuses a blank term ("词条名不能为空").
Result<std::int64_t> create_worldbuilding(db::SharedDb& db, const WorldbuildingInput& input);
Result<void> update_worldbuilding(db::SharedDb& db, std::int64_t id, const WorldbuildingInput& input);
Result<void> delete_worldbuilding(db::SharedDb& db, std::int64_t id);
Result<bool> patch_worldbuilding(db::SharedDb& db, std::int64_t id, std::int64_t project_id,
                                 const Overlay<WorldbuildingInput>& given);

// ---- timeline ----------------------------------------------------------

// Inserts the event; without an order_index it goes after the work's last
// live event (0 for the first), computed under the same lock as the insert.
Result<std::int64_t> insert_timeline_row(db::SharedDb& db, const TimelineInput& input);
Result<std::int64_t> insert_timeline_row(db::Connection& conn, const TimelineInput& input);
// Refuses a blank event ("事件内容不能为空").
Result<std::int64_t> create_timeline(db::SharedDb& db, const TimelineInput& input);
// Replaces label, event and chapter link (absent clears it); an absent
// order_index keeps the position.
Result<void> update_timeline(db::SharedDb& db, std::int64_t id, const TimelineInput& input);
Result<void> delete_timeline(db::SharedDb& db, std::int64_t id);
// A chapter link must name a live chapter of the work (load_project_and_chapter's
// refusals). The create checks a given link; the patch checks a link it
// changes, so that an event whose chapter has gone can still be edited.
Result<std::int64_t> create_linked_timeline(db::SharedDb& db, const TimelineInput& input);
Result<bool> patch_timeline(db::SharedDb& db, std::int64_t id, std::int64_t project_id,
                            const Overlay<TimelineInput>& given);

}  // namespace scrivane::works
