// The video-editor draft export: one chapter's storyboard written as a
// draft folder inside the editor's drafts folder (draft_content.json,
// draft_meta_info.json, freeze pictures) and announced in the editor's draft
// index. Blocking: it reads media files and may run ffmpeg.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/exports/draft/draft_content.h"
#include "services/shots/records.h"
#include "shared/error.h"
#include "services/service_context.h"
#include "shared/record.h"

namespace scrivane::exports {

struct JianyingDraftResult {
  SCRIVANE_ANSWER_RECORD(JianyingDraftResult);
  std::string draft_path;
  std::string draft_name;  // as received, untrimmed
  std::uint64_t included = 0, total = 0;
  std::vector<std::string> warnings;
  // {draftPath, draftName, included, total, warnings}
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("draftPath", draft_path); v.field("draftName", draft_name); v.field("included", included);
    v.field("total", total); v.field("warnings", warnings);
  }
};

// "墨川书坊_ch{chapter id}".
std::string default_draft_name(std::int64_t chapter_id);

// One folder name: not blank, no "/", "\" or ":", not "." or "..", and
// usable on Windows as received (is_invalid_windows_file_name).
Result<void> check_draft_name(std::string_view name);

// The editor's drafts folder: JIANYING_DRAFTS_DIR, the setting
// jianying_drafts_dir, the editor's draft index (its last entry first), the
// drive probe (Wine's drives on Linux), then the default under the local
// application data folder; NotFound when the editor has none.
Result<std::filesystem::path> locate_drafts_dir(db::SharedDb& db);

struct DraftShotSelection {
  std::vector<shots::StoryboardShot> kept;
  std::size_t total = 0;
  bool material_mode = false;
};
// The chapter's live shots that can go into a draft; InvalidInput when none.
Result<DraftShotSelection> select_draft_shots(db::SharedDb& db, std::int64_t chapter_id);

Result<JianyingDraftResult> export_jianying_draft(const ServiceContext& ctx, std::int64_t chapter_id,
                                                  std::string_view draft_name, DraftRandom& random);
// With the system's random ids.
Result<JianyingDraftResult> export_jianying_draft(const ServiceContext& ctx, std::int64_t chapter_id,
                                                  std::string_view draft_name);

}  // namespace scrivane::exports
