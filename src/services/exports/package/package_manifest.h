// manifest.json of a project package: the whole work as one record, written
// with its keys in a fixed order and read back by key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/compliance/ignores.h"
#include "services/film/film_records.h"
#include "services/product/product.h"
#include "services/shot_media/media_task.h"
#include "services/shots/records.h"
#include "services/works/bible.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "shared/error.h"

namespace scrivane::exports {

inline constexpr const char* kPackageFormat = "scrivane-project";
inline constexpr const char* kManifestName = "manifest.json";

struct ProjectPackage {
  std::string format = kPackageFormat;
  std::uint32_t version = 1;
  std::string exported_at;
  bool include_media = false;
  works::Project project;
  std::vector<works::Chapter> chapters;
  std::vector<works::Character> characters;
  std::vector<works::Worldbuilding> worldbuilding;
  std::vector<works::Timeline> timeline;
  std::vector<shots::StoryboardShot> storyboard_shots;
  std::vector<shot_media::MediaTask> media_tasks;
  std::vector<film::FilmTask> film_tasks;
  std::vector<shots::ShotImage> shot_images;
  std::vector<product::Product> products;
  std::vector<product::ProductPoint> product_points;
  std::vector<compliance::ComplianceIgnore> compliance_ignores;
  // params holds JSON text: the stored text on export (written inline when
  // it parses, else as a JSON string), the packaged value on import.
  std::vector<film::FilmVariant> film_variants;
};

// Pretty-printed with two spaces, UTF-8 unescaped, no final newline. A Json
// error when a text is no valid UTF-8.
Result<std::string> write_manifest(const ProjectPackage& package);

// format, version (unsigned 32-bit) and project are required; everything
// else has its default. The error text names what did not read.
Result<ProjectPackage> read_manifest(const nlohmann::json& root);

// The entry name of a media path: "media/" + the path with "\" made "/".
std::string media_entry_name(std::string_view media_path);

}  // namespace scrivane::exports
