// The reshoot list: the shots a fill left unmatched or weakly matched,
// written into a new folder as a Markdown table and a CSV table for whoever
// films or collects the missing footage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/material/fill.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::material {

struct ReshootListResult {
  SCRIVANE_ANSWER_RECORD(ReshootListResult);
  std::string dir;
  std::vector<std::string> files;
  std::uint64_t count = 0;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) { v.field("dir", dir); v.field("files", files); v.field("count", count); }
};

// Both stamps are local times: "%Y%m%d-%H%M%S" names the folder,
// "%Y-%m-%d %H:%M:%S" goes into the document. Every check runs before the
// folder is made; a failed write removes it again.
Result<ReshootListResult> export_reshoot_list(db::SharedDb& db, std::int64_t project_id, std::int64_t chapter_id,
                                              const std::vector<ReshootEntry>& entries, std::string_view dest_dir,
                                              std::string_view folder_stamp, std::string_view text_stamp);

// "—" for a blank text, else the escaped Markdown cell.
std::string cell_or_dash(std::string_view text);

}  // namespace scrivane::material
