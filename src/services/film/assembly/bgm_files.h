// The background-music files a work's variants may choose: the work's own
// music, the files imported for it into project_bgm (named "{id}_..."), and
// files that its variants already name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "shared/error.h"
#include "services/service_context.h"
#include "shared/record.h"

namespace scrivane::film {

// The next name in an open folder listing of a regular file that starts
// with `prefix` (byte for byte), or nothing when the listing is exhausted.
// Unreadable entries, folders, links and names that are not UTF-8 are
// passed over.
std::optional<std::string> list_prefixed_files(std::filesystem::directory_iterator& listing,
                                               std::string_view prefix);

struct BgmFileOption {
  SCRIVANE_ANSWER_RECORD(BgmFileOption);
  std::string path;  // media path as listed
  std::string name;
  bool is_project_bgm = false;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("path", path); v.field("name", name); v.field("is_project_bgm", is_project_bgm);
  }
};

// NotFound "作品 '{id}' 不存在"; files that are not acceptable music are left out.
Result<std::vector<BgmFileOption>> list_project_bgm_files(const ServiceContext& ctx, std::int64_t project_id);

}  // namespace scrivane::film
