// A story-bible draft (characters, worldbuilding entries and timeline events
// that the AI drafted or a novel's meta file lists) written into a work's
// story bible in one call.
#pragma once

#include <cstddef>
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/writing/drafts.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::writing {

// How many rows each list gave.
struct BibleImportResult {
  SCRIVANE_ANSWER_RECORD(BibleImportResult);
  std::int64_t characters = 0, worldbuilding = 0, timeline = 0;
  nlohmann::ordered_json to_json() const;
  bool operator==(const BibleImportResult&) const = default;

  template <class V> void visit(V& v) {
    v.field("characters", characters); v.field("worldbuilding", worldbuilding); v.field("timeline", timeline);
  }
};

// The most entries (characters, worldbuilding entries and events together)
// one draft writes; a longer one is refused before any row is written.
inline constexpr std::size_t kMaxDraftEntries = 3000;

// Creates the entries one by one in list order: characters by trimmed name,
// worldbuilding entries by trimmed term, timeline events after the work's
// last event. Seeds with a blank name, term or event are skipped; nothing is
// merged with existing rows. The first failing creation ends the call with
// its error and the rows created before it stay. The work id is not checked.
Result<BibleImportResult> create_bible_from_draft(db::SharedDb& db, std::int64_t project_id,
                                                  const writing::SettingDraft& draft);

}  // namespace scrivane::writing
