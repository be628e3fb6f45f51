/*
 * Gathers candidate music paths for a work from three sources, then filters them in one pass into
 * the options offered. Candidates are queued as the work's own path, imported files, then paths
 * named by variants, and that order carries into the result. Duplicates keep their first place,
 * and paths that don't resolve are dropped. A failed project load or variant query ends the call
 * with an error, while an unopenable import folder just adds no files.
 */
#include "services/film/assembly/bgm_files.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "services/film/variants/variant_params.h"
#include "services/film/variants/variants.h"
#include "services/works/project.h"
#include "shared/media_path.h"
#include "shared/text.h"
#include "shared/utf8.h"
#include "shared/record_json.h"

namespace scrivane::film {

namespace fs = std::filesystem;

std::optional<std::string> list_prefixed_files(fs::directory_iterator& listing, std::string_view prefix) {
  std::error_code ec;
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec) return std::nullopt;
    const auto& entry = *listing;
    std::error_code type_ec;
    // symlink_status doesn't follow links, so a link to a regular file is passed over too.
    auto status = entry.symlink_status(type_ec);
    if (type_ec || !fs::is_regular_file(status)) continue;
    std::string name = entry.path().filename().string();
    if (utf8_lossy(name) != name) continue;
    if (!name.starts_with(prefix)) continue;
    // Moves past the returned entry so that the next call resumes after it; on failure the listing
    // becomes the end iterator, which ends the caller's loop.
    listing.increment(ec);
    if (ec) listing = fs::directory_iterator();
    return name;
  }
  return std::nullopt;
}

nlohmann::ordered_json BgmFileOption::to_json() const { return record_json::write(*this); }

Result<std::vector<BgmFileOption>> list_project_bgm_files(const ServiceContext& ctx, std::int64_t project_id) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  auto project = TRY(works::load_project(db, project_id));
  if (!project) return fail(works::work_not_found(project_id));

  std::vector<std::string> candidates;
  std::string own(text::trim_whitespace(project->bgm_path.value_or("")));
  if (!own.empty()) candidates.push_back(own);

  std::vector<std::string> imported;
  std::error_code ec;
  fs::directory_iterator listing(data_dir / "project_bgm", ec);
  if (!ec) {
    // The underscore keeps ids apart: "1_" doesn't match a file starting "12_".
    std::string prefix = std::to_string(project_id) + "_";
    while (auto name = list_prefixed_files(listing, prefix)) imported.push_back(std::move(*name));
  }
  std::sort(imported.begin(), imported.end(), std::greater<>());  // newest stamp first
  for (auto& name : imported) candidates.push_back("project_bgm/" + name);

  for (const auto& variant : TRY(query_project_film_variants(db, project_id))) {
    auto params = validate_variant_params(variant.params);
    // A variant whose params fail validation is skipped without failing the list.
    if (params && params->bgm.mode == BgmMode::File) candidates.push_back(params->bgm.path);
  }

  std::vector<BgmFileOption> out;
  std::set<std::string, std::less<>> seen;
  for (auto& path : candidates) {
    if (!seen.insert(path).second) continue;
    if (!resolve_project_bgm_path(data_dir, path)) continue;
    BgmFileOption option;
    option.name = fs::path(path).filename().string();
    option.is_project_bgm = !own.empty() && path == own;
    // Moved last, because the name and the comparison with the work's own path still read it.
    option.path = std::move(path);
    out.push_back(std::move(option));
  }
  return out;
}

}  // namespace scrivane::film
