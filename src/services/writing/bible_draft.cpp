#include "services/writing/bible_draft.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/works/bible.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::writing {
namespace {

std::string trimmed(std::string_view s) { return std::string(text::trim_whitespace(s)); }

}  // namespace

nlohmann::ordered_json BibleImportResult::to_json() const { return record_json::write(*this); }

Result<BibleImportResult> create_bible_from_draft(db::SharedDb& db, std::int64_t project_id,
                                                  const writing::SettingDraft& draft) {
  // The draft comes whole from a caller: bounded before anything is written.
  const std::size_t entries = draft.characters.size() + draft.worldbuilding.size() + draft.timeline.size();
  if (entries > kMaxDraftEntries)
    return fail(AppError::invalid_input(
        fmt::format("设定草稿的条目过多（{} 条，上限 {} 条），未导入", entries, kMaxDraftEntries)));
  BibleImportResult out;
  // One transaction: a crash halfway must not leave part of the draft, which
  // a second import would then duplicate. Every name, term and event is
  // checked non-blank here, so the rows go in without the single-entry checks.
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  for (const auto& seed : draft.characters) {
    std::string name = trimmed(seed.name);
    if (name.empty()) continue;
    works::CharacterInput input;
    input.project_id = project_id;
    input.name = std::move(name);
    // Every text is given, so empty ones are stored empty, spaces kept.
    input.role = seed.role;
    input.one_liner = seed.one_liner;
    input.appearance = seed.appearance;
    input.personality = seed.personality;
    input.relations = seed.relations;
    input.traits = seed.traits;
    input.notes = seed.notes;
    TRY(create_character_row(*conn, input));
    ++out.characters;
  }
  for (const auto& seed : draft.worldbuilding) {
    std::string term = trimmed(seed.term);
    if (term.empty()) continue;
    works::WorldbuildingInput input;
    input.project_id = project_id;
    input.category = seed.category;  // given, so an empty category stays empty
    input.term = std::move(term);
    input.description = seed.description;
    TRY(create_worldbuilding_row(*conn, input));
    ++out.worldbuilding;
  }
  for (const auto& seed : draft.timeline) {
    std::string event = trimmed(seed.event);
    if (event.empty()) continue;
    works::TimelineInput input;
    input.project_id = project_id;
    input.time_label = trimmed(seed.time_label);
    input.event = std::move(event);
    TRY(insert_timeline_row(*conn, input));
    ++out.timeline;
  }
  TRY(tx.commit());
  return out;
}

}  // namespace scrivane::writing
