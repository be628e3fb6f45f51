/*
 * Converts a ProjectPackage to manifest text and parsed JSON back to a ProjectPackage. Writing
 * fills an ordered object member by member, so the order of the assignments is the order of the
 * keys; reading looks members up by name and accepts them in whatever order they come. Lists go
 * out through array_of and come in through read_list, with a small writer or reader per record
 * type. The first error ends a read and gains the list name and index on its way up, so a caller
 * gets a complete package or one located error.
 */
#include "services/exports/package/package_manifest.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/record_json.h"

namespace scrivane::exports {
namespace {

using OJson = nlohmann::ordered_json;

// Starting from an explicit array makes an empty vector come out as []; a default-constructed JSON
// value would be written as null.
template <class T, class Write>
OJson array_of(const std::vector<T>& items, Write&& write) {
  OJson out = OJson::array();
  for (const auto& item : items) out.push_back(write(item));
  return out;
}

OJson write_variant(const film::FilmVariant& v) {
  OJson j;
  j["id"] = v.id;
  j["project_id"] = v.project_id;
  j["chapter_id"] = v.chapter_id;
  j["name"] = v.name;
  // With exceptions turned off, text that does not parse gives a discarded value instead of a
  // throw. Stored text {"a":1} is embedded as an object, while a=1 is embedded as the string
  // "a=1", so malformed params do not stop the export.
  auto params = OJson::parse(v.params, nullptr, false);
  j["params"] = params.is_discarded() ? OJson(v.params) : std::move(params);
  j["seed"] = v.seed;
  j["created_at"] = v.created_at;
  j["updated_at"] = v.updated_at;
  return j;
}

// Adds the position to a record's own error: a failure in the third film task starts with
// "film_tasks[2]: ", since the index counts from 0.
std::string where(std::string_view key, std::size_t index, const AppError& e) {
  return fmt::format("{}[{}]: {}", key, index, e.text());
}

// T is deduced from the reader's signature, so each reader must be a plain function that takes the
// JSON value and returns Result of its record type.
template <class T>
Result<std::vector<T>> read_list(const nlohmann::json& root, const char* key,
                                 Result<T> (*read)(const nlohmann::json&)) {
  std::vector<T> out;
  const auto it = root.find(key);
  // A missing list and a null one both read as empty. write_manifest relies on this when it leaves
  // out the keys of empty lists.
  if (it == root.end() || it->is_null()) return out;
  if (!it->is_array()) return fail(AppError::json(fmt::format("{}: 应为数组", key)));
  out.reserve(it->size());
  for (std::size_t i = 0; i < it->size(); ++i) {
    auto r = read((*it)[i]);
    // One bad record fails the whole list; the records already read are dropped with `out`, so no
    // shortened list is passed on as complete.
    if (!r) return fail(AppError::json(where(key, i, r.error())));
    out.push_back(std::move(*r));
  }
  return out;
}

template <class T>
Result<T> read_record(const nlohmann::json& v) {
  return record_json::read<T>(v);
}

Result<works::Chapter> read_chapter(const nlohmann::json& v) { return works::Chapter::from_json(v); }
Result<works::Character> read_character(const nlohmann::json& v) { return works::Character::from_json(v); }
Result<works::Worldbuilding> read_worldbuilding(const nlohmann::json& v) { return works::Worldbuilding::from_json(v); }
Result<works::Timeline> read_timeline(const nlohmann::json& v) { return works::Timeline::from_json(v); }
Result<product::Product> read_product(const nlohmann::json& v) { return product::Product::from_json(v); }
Result<product::ProductPoint> read_point(const nlohmann::json& v) { return product::ProductPoint::from_json(v); }

// Typed members of the two records without a package reader of their own.
struct Fields {
  const nlohmann::json& v;
  // The first error wins: once it is set, req and opt return at once, so a long run of calls needs
  // no check between them.
  std::optional<std::string> error;

  // The key must be present, and a null under it fails too, because neither get overload accepts
  // null.
  template <class T>
  void req(const char* key, T& out) {
    if (error) return;
    const auto it = v.find(key);
    if (it == v.end()) error = fmt::format("missing field `{}`", key);
    else get(key, *it, out);
  }
  // Missing and null both leave `out` as it was, but a present value of the wrong type is still an
  // error.
  template <class T>
  void opt(const char* key, std::optional<T>& out) {
    if (error) return;
    const auto it = v.find(key);
    if (it == v.end() || it->is_null()) return;
    T value{};
    get(key, *it, value);
    // This also runs when get has just failed and `value` is still blank; that does no harm,
    // because object() then returns the error instead of the record.
    out = std::move(value);
  }
  void get(const char* key, const nlohmann::json& j, std::int64_t& out) {
    if (j.is_number_integer()) out = j.get<std::int64_t>();
    else if (j.is_number_unsigned() && j.get<std::uint64_t>() <= INT64_MAX) out = j.get<std::int64_t>();
    else error = fmt::format("`{}` 应为整数", key);
  }
  void get(const char* key, const nlohmann::json& j, std::string& out) {
    if (j.is_string()) out = j.get<std::string>();
    else error = fmt::format("`{}` 应为文本", key);
  }

  // The object `v` as a T whose members `members(fields, out)` reads.
  template <class T, class Members>
  static Result<T> object(const nlohmann::json& v, Members members) {
    if (!v.is_object()) return fail(AppError::json("应为对象"));
    T out;
    Fields f{v, {}};
    members(f, out);
    // Checked once, after every member has been tried, so a partly filled record never leaves this
    // function.
    if (f.error) return fail(AppError::json(*f.error));
    return out;
  }
};

// The optional members here are result_path, error, notice, variant_id and input_fingerprint; the
// absence of another listed member fails the record, and with it the manifest.
Result<film::FilmTask> read_film_task(const nlohmann::json& v) {
  return Fields::object<film::FilmTask>(v, [](Fields& f, film::FilmTask& t) {
    f.req("id", t.id); f.req("project_id", t.project_id); f.req("chapter_id", t.chapter_id);
    f.req("status", t.status); f.opt("result_path", t.result_path); f.opt("error", t.error);
    f.req("created_at", t.created_at); f.req("updated_at", t.updated_at); f.opt("notice", t.notice);
    f.opt("variant_id", t.variant_id); f.opt("input_fingerprint", t.input_fingerprint);
  });
}

Result<film::FilmVariant> read_film_variant(const nlohmann::json& v) {
  auto out = TRY(Fields::object<film::FilmVariant>(v, [](Fields& f, film::FilmVariant& t) {
    f.req("id", t.id); f.req("project_id", t.project_id); f.req("chapter_id", t.chapter_id);
    f.req("name", t.name); f.req("seed", t.seed); f.req("created_at", t.created_at);
    f.req("updated_at", t.updated_at);
  }));
  // params may be JSON of whatever kind, so it bypasses Fields and is kept as compact text. A
  // missing key gives the text null, the same as an explicit null.
  const auto it = v.find("params");
  out.params = it == v.end() ? "null" : it->dump();
  return out;
}

}  // namespace

Result<std::string> write_manifest(const ProjectPackage& p) {
  OJson j;
  j["format"] = p.format;
  j["version"] = p.version;
  j["exported_at"] = p.exported_at;
  j["include_media"] = p.include_media;
  j["project"] = p.project.to_json();
  j["chapters"] = array_of(p.chapters, [](const auto& c) { return c.to_json(); });
  j["characters"] = array_of(p.characters, [](const auto& c) { return c.to_json(); });
  j["worldbuilding"] = array_of(p.worldbuilding, [](const auto& w) { return w.to_json(); });
  j["timeline"] = array_of(p.timeline, [](const auto& t) { return t.to_json(); });
  j["storyboard_shots"] = array_of(p.storyboard_shots, shots::write_package_storyboard_shot);
  j["media_tasks"] = array_of(p.media_tasks, [](const auto& t) { return record_json::write(t); });
  j["film_tasks"] = array_of(p.film_tasks, [](const auto& t) { return t.to_json(); });
  // From here on a key appears only when its list has records, unlike the lists above, which are
  // written even when empty.
  if (!p.shot_images.empty())
    j["shot_images"] = array_of(p.shot_images, [](const auto& i) { return record_json::write(i); });
  if (!p.products.empty()) j["products"] = array_of(p.products, [](const auto& x) { return x.to_json(); });
  if (!p.product_points.empty())
    j["product_points"] = array_of(p.product_points, [](const auto& x) { return x.to_json(); });
  if (!p.compliance_ignores.empty())
    j["compliance_ignores"] = array_of(p.compliance_ignores, [](const auto& x) { return record_json::write(x); });
  if (!p.film_variants.empty()) j["film_variants"] = array_of(p.film_variants, write_variant);
  // dump is where nlohmann checks the encoding, and it throws on invalid UTF-8; catching it here
  // turns that into a Result error like the others.
  try {
    return j.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(AppError::json(e.what()));
  }
}

// Only the types of format and version are checked, not whether their values are supported; a
// caller that cares has to compare them itself.
Result<ProjectPackage> read_manifest(const nlohmann::json& root) {
  if (!root.is_object()) return fail(AppError::json("manifest 应为 JSON 对象"));
  ProjectPackage p;
  const auto format = root.find("format");
  if (format == root.end()) return fail(AppError::json("missing field `format`"));
  if (!format->is_string()) return fail(AppError::json("`format` 应为文本"));
  p.format = format->get<std::string>();
  const auto version = root.find("version");
  if (version == root.end()) return fail(AppError::json("missing field `version`"));
  // The sign test comes first, so -1 is refused before the unsigned conversion could wrap it to a
  // huge number. 4294967295 passes and 4294967296 does not.
  if (!(version->is_number_unsigned() || (version->is_number_integer() && version->get<std::int64_t>() >= 0)) ||
      version->get<std::uint64_t>() > UINT32_MAX)
    return fail(AppError::json("`version` 应为 32 位无符号整数"));
  p.version = version->get<std::uint32_t>();
  // An absent key keeps the member's default, but a null is refused here, unlike in the lists.
  if (const auto it = root.find("exported_at"); it != root.end()) {
    if (!it->is_string()) return fail(AppError::json("`exported_at` 应为文本"));
    p.exported_at = it->get<std::string>();
  }
  if (const auto it = root.find("include_media"); it != root.end()) {
    if (!it->is_boolean()) return fail(AppError::json("`include_media` 应为布尔值"));
    p.include_media = it->get<bool>();
  }
  const auto project = root.find("project");
  if (project == root.end()) return fail(AppError::json("missing field `project`"));
  auto work = works::Project::from_json(*project);
  if (!work) return fail(AppError::json("project: " + work.error().text()));
  p.project = std::move(*work);
  // The lists are read in this order and TRY returns at the first failure, so a manifest with
  // several bad lists reports only the earliest of them.
  p.chapters = TRY(read_list(root, "chapters", read_chapter));
  p.characters = TRY(read_list(root, "characters", read_character));
  p.worldbuilding = TRY(read_list(root, "worldbuilding", read_worldbuilding));
  p.timeline = TRY(read_list(root, "timeline", read_timeline));
  p.storyboard_shots = TRY(read_list(root, "storyboard_shots", shots::read_package_storyboard_shot));
  p.media_tasks = TRY(read_list(root, "media_tasks", read_record<shot_media::MediaTask>));
  p.film_tasks = TRY(read_list(root, "film_tasks", read_film_task));
  p.shot_images = TRY(read_list(root, "shot_images", read_record<shots::ShotImage>));
  p.products = TRY(read_list(root, "products", read_product));
  p.product_points = TRY(read_list(root, "product_points", read_point));
  p.compliance_ignores = TRY(read_list(root, "compliance_ignores", read_record<compliance::ComplianceIgnore>));
  p.film_variants = TRY(read_list(root, "film_variants", read_film_variant));
  return p;
}

// plan_package_media finds entries by this name, so a change to the mapping makes existing
// packages lose their media on import. Both a\b.png and a/b.png become media/a/b.png.
std::string media_entry_name(std::string_view media_path) {
  std::string out = "media/";
  out.reserve(out.size() + media_path.size());
  for (char c : media_path) out.push_back(c == '\\' ? '/' : c);
  return out;
}

}  // namespace scrivane::exports
