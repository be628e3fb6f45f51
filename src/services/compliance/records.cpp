/*
 * Builds scopes and rewrite sources from two forms of input: tagged JSON records and the flat
 * arguments of the tools. For a tagged record, `read` passes a table of tag, kind and member
 * reader to `read_tagged`. The flat form is read by hand and ends in the same `ComplianceScope`,
 * so later code need not know which form it came from. A set `ReadError` stops the reading, and
 * the first one is what the caller gets.
 */
#include "services/compliance/records.h"

#include <fmt/format.h>

#include "shared/json_read.h"
#include "shared/tagged_keys.h"
#include "shared/text.h"

namespace scrivane::compliance {
namespace {

// The members of the scope and source variants; a project or product id that
// a variant requires may not be null.
json_read::ReadError required_id(const nlohmann::json& v, const char* key, std::optional<std::int64_t>& out) {
  // Reads into a plain integer because the optional itself would have room for null. `out` is
  // assigned even when the read failed, so look at the error before the value.
  std::int64_t id = 0;
  auto e = json_read::read_field(v, key, id, true);
  out = id;
  return e;
}
// A template because `ComplianceScope` and `RewriteSource` are unrelated types that both have a
// `chapter_id`.
template <class T>
json_read::ReadError chapter_member(const nlohmann::json& v, T& s) {
  if (auto e = json_read::only_keys(v, {"chapter_id"})) return e;
  return json_read::read_field(v, "chapter_id", s.chapter_id, true);
}
// Leaves the key check to its callers, whose lists differ: a text scope also allows `project_id`
// and `product_id`, a text source only the text.
template <class T>
json_read::ReadError text_member(const nlohmann::json& v, T& s) {
  return json_read::read_field(v, "text", s.text, true);
}
json_read::ReadError project_scope(const nlohmann::json& v, ComplianceScope& s) {
  if (auto e = json_read::only_keys(v, {"project_id"})) return e;
  return required_id(v, "project_id", s.project_id);
}
json_read::ReadError shot_scope(const nlohmann::json& v, ComplianceScope& s) {
  if (auto e = json_read::only_keys(v, {"shot_id"})) return e;
  return json_read::read_field(v, "shot_id", s.shot_id, true);
}
json_read::ReadError product_scope(const nlohmann::json& v, ComplianceScope& s) {
  // The key check comes first, so an unexpected key is reported ahead of a bad or absent id.
  if (auto e = json_read::only_keys(v, {"product_id", "project_id"})) return e;
  auto e = required_id(v, "product_id", s.product_id);
  if (!e) e = json_read::read_field(v, "project_id", s.project_id, false);
  return e;
}
json_read::ReadError text_scope(const nlohmann::json& v, ComplianceScope& s) {
  if (auto e = json_read::only_keys(v, {"text", "project_id", "product_id"})) return e;
  auto e = text_member(v, s);
  if (!e) e = json_read::read_field(v, "project_id", s.project_id, false);
  if (!e) e = json_read::read_field(v, "product_id", s.product_id, false);
  return e;
}
json_read::ReadError text_source(const nlohmann::json& v, RewriteSource& s) {
  if (auto e = json_read::only_keys(v, {"text"})) return e;
  return text_member(v, s);
}
json_read::ReadError shot_source(const nlohmann::json& v, RewriteSource& s) {
  if (auto e = json_read::only_keys(v, {"shot_id", "field"})) return e;
  auto e = json_read::read_field(v, "shot_id", s.shot_id, true);
  if (!e) e = json_read::read_field(v, "field", s.field, true);
  return e;
}

}  // namespace

json_read::ReadError read(const nlohmann::json& v, ComplianceScope& out) {
  using K = ComplianceScope::Kind;
  // A new kind needs a row here with its member reader, and a branch in `scope_from_flat_args` if
  // the tools are to offer it.
  static constexpr json_read::Tagged<ComplianceScope> kVariants[] = {
      {"project", K::Project, project_scope}, {"chapter", K::Chapter, chapter_member<ComplianceScope>},
      {"shot", K::Shot, shot_scope},          {"product", K::Product, product_scope},
      {"text", K::Text, text_scope}};
  return json_read::read_tagged(v, "ComplianceScope", kVariants, out);
}

json_read::ReadError read(const nlohmann::json& v, Severity& out) {
  // The names stand both in the table and in the list passed below, so a new severity has to be
  // added to both.
  static constexpr json_read::Variant<Severity> kNames[] = {
      {"hint", Severity::Hint}, {"medium", Severity::Medium}, {"high", Severity::High}};
  return json_read::read_variant(v, out, kNames, {"hint", "medium", "high"});
}

json_read::ReadError read(const nlohmann::json& v, RewriteSource& out) {
  using K = RewriteSource::Kind;
  static constexpr json_read::Tagged<RewriteSource> kVariants[] = {
      {"chapter", K::Chapter, chapter_member<RewriteSource>},
      {"shot", K::Shot, shot_source},
      {"text", K::Text, text_source}};
  return json_read::read_tagged(v, "RewriteSource", kVariants, out);
}

// Types are checked for all arguments, whatever the scope: with scope "chapter" and chapterId 5, a
// productId of "x" is still an error. A well-typed argument that the scope does not use is
// dropped: projectId 9 beside that chapterId leaves `project_id` unset.
std::expected<ComplianceScope, std::string> scope_from_flat_args(const nlohmann::json& args, bool facts) {
  std::string scope_text;
  std::optional<std::int64_t> project, chapter, shot, product;
  std::optional<std::string> text;
  const nlohmann::json empty = nlohmann::json::object();
  // Anything but an object is read as an empty one and so fails on the required scope. `empty` is
  // a named local because `v` may refer to it until the reads are done.
  const nlohmann::json& v = args.is_object() ? args : empty;
  json_read::ReadError e = json_read::read_field(v, "scope", scope_text, true);
  if (!e) e = json_read::read_field(v, "projectId", project, false);
  if (!e) e = json_read::read_field(v, "chapterId", chapter, false);
  if (!e) e = json_read::read_field(v, "shotId", shot, false);
  if (!e) e = json_read::read_field(v, "productId", product, false);
  if (!e) e = json_read::read_field(v, "text", text, false);
  if (e) return std::unexpected(*e);
  // Outer white space is forgiven but case is not: " shot " is accepted, "Shot" is refused.
  const std::string kind(text::trim_whitespace(scope_text));
  auto needs = [&](std::string_view arg) {
    return std::unexpected(fmt::format("scope={} 需要参数 {}（整数）", kind, arg));
  };
  // Fields that the chosen kind does not use keep their defaults, so `==` is not swayed by
  // arguments that were ignored.
  ComplianceScope s;
  if (kind == "project") {
    if (!project) return needs("projectId");
    s.kind = ComplianceScope::Kind::Project;
    s.project_id = project;
  } else if (kind == "chapter") {
    if (!chapter) return needs("chapterId");
    s.kind = ComplianceScope::Kind::Chapter;
    s.chapter_id = *chapter;
  } else if (kind == "shot") {
    if (!shot) return needs("shotId");
    s.kind = ComplianceScope::Kind::Shot;
    s.shot_id = *shot;
  } else if (kind == "product") {
    if (!product) return needs("productId");
    s.kind = ComplianceScope::Kind::Product;
    s.product_id = product;
    s.project_id = project;
  } else if (kind == "text") {
    // Tests presence, not content: an empty string passes as a text.
    if (!text) return std::unexpected(std::string("missing field `text`"));
    s.kind = ComplianceScope::Kind::Text;
    s.text = std::move(*text);
    s.product_id = product;
    s.project_id = project;
  } else {
    // Cut like every echo of an input, so that a refusal never grows with it.
    return std::unexpected(fmt::format("scope「{}」无效，可用：{}", text::echo_cut(kind),
                                       facts ? "project / chapter / shot / text"
                                             : "project / chapter / shot / product / text"));
  }
  return s;
}

std::expected<bool, std::string> include_ignored_flat_arg(const nlohmann::json& args) {
  if (!args.is_object()) return false;
  auto it = args.find("includeIgnored");
  if (it == args.end() || it->is_null()) return false;
  // Only a JSON boolean will do; 1 or "true" is refused and not converted.
  if (!it->is_boolean()) return std::unexpected(std::string("参数 includeIgnored 必须是布尔值"));
  return it->get<bool>();
}

}  // namespace scrivane::compliance
