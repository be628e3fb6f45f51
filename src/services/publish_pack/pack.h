// The publish pack: in a new folder of the user's choosing, a copy of the
// chapter's latest film, the work's newest cover, the per-shot origin list
// as CSV and the release note. Everything is read and rendered in memory
// first; the files go into a folder under a temporary name that is renamed
// into place only once all of them are written, so no half pack ever shows
// under the final name and a failed export leaves nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/exports/shot_origin.h"
#include "services/publish_pack/release_notes.h"
#include "shared/error.h"
#include "services/service_context.h"
#include "shared/record.h"

namespace scrivane::publish_pack {

struct PublishPackResult {
  SCRIVANE_ANSWER_RECORD(PublishPackResult);
  std::string dir;
  std::vector<std::string> files;    // in the order written
  std::vector<std::string> notices;  // the missing cover's notice, or none
  exports::AiSummary ai_summary;
  // {dir, files, notices, ai_summary, pack_notice, ai_label_notice}
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("dir", dir); v.field("files", files); v.field("notices", notices); v.field("ai_summary", ai_summary);
    v.fixed("pack_notice", PACK_NOTICE); v.fixed("ai_label_notice", AI_LABEL_NOTICE);
  }
};

// `folder_stamp` ("%Y%m%d-%H%M%S") names the folder, `export_time`
// ("%Y-%m-%d %H:%M:%S") goes into the note; both are one local time.
Result<PublishPackResult> build_publish_pack(const ServiceContext& ctx, std::int64_t project_id,
                                             std::int64_t chapter_id,
                                             std::string_view dest_dir, std::string_view folder_stamp,
                                             std::string_view export_time);

// The last cover file of the work's cover folder by byte order of names.
PackCover find_pack_cover(const std::filesystem::path& data_dir, std::int64_t project_id);
// "2025-03-01 14:30:05" from the first 14 digits of the name, else the name.
std::string cover_time_text(std::string_view file_name);
// "成片." and the film's extension in ASCII lower case ("mp4" without one).
std::string film_copy_name(const std::filesystem::path& film);
// "分镜清单.csv": byte-order mark, CR LF, the header as it is, every field
// quoted through the formula guard.
std::string shot_list_csv(const std::vector<exports::ShotOriginRow>& rows);

}  // namespace scrivane::publish_pack
