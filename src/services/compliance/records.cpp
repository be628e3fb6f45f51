#include "services/compliance/records.h"

#include "shared/json_read.h"

namespace scrivane::compliance {

json_read::ReadError read(const nlohmann::json& v, ComplianceScope& out) {
  std::string kind;
  if (auto e = json_read::tagged_kind(v, "ComplianceScope", kind)) return e;
  ComplianceScope s;
  json_read::ReadError e;
  if (kind == "project") {
    s.kind = ComplianceScope::Kind::Project;
    std::int64_t id = 0;
    e = json_read::read_field(v, "project_id", id, true);
    s.project_id = id;
  } else if (kind == "chapter") {
    s.kind = ComplianceScope::Kind::Chapter;
    e = json_read::read_field(v, "chapter_id", s.chapter_id, true);
  } else if (kind == "shot") {
    s.kind = ComplianceScope::Kind::Shot;
    e = json_read::read_field(v, "shot_id", s.shot_id, true);
  } else if (kind == "product") {
    s.kind = ComplianceScope::Kind::Product;
    std::int64_t id = 0;
    e = json_read::read_field(v, "product_id", id, true);
    s.product_id = id;
    if (!e) e = json_read::read_field(v, "project_id", s.project_id, false);
  } else if (kind == "text") {
    s.kind = ComplianceScope::Kind::Text;
    e = json_read::read_field(v, "text", s.text, true);
    if (!e) e = json_read::read_field(v, "project_id", s.project_id, false);
    if (!e) e = json_read::read_field(v, "product_id", s.product_id, false);
  } else {
    return json_read::unknown_variant(kind, {"project", "chapter", "shot", "product", "text"});
  }
  if (e) return e;
  out = std::move(s);
  return std::nullopt;
}

json_read::ReadError read(const nlohmann::json& v, RewriteSource& out) {
  std::string kind;
  if (auto e = json_read::tagged_kind(v, "RewriteSource", kind)) return e;
  RewriteSource s;
  json_read::ReadError e;
  if (kind == "chapter") {
    s.kind = RewriteSource::Kind::Chapter;
    e = json_read::read_field(v, "chapter_id", s.chapter_id, true);
  } else if (kind == "shot") {
    s.kind = RewriteSource::Kind::Shot;
    e = json_read::read_field(v, "shot_id", s.shot_id, true);
    if (!e) e = json_read::read_field(v, "field", s.field, true);
  } else if (kind == "text") {
    s.kind = RewriteSource::Kind::Text;
    e = json_read::read_field(v, "text", s.text, true);
  } else {
    return json_read::unknown_variant(kind, {"chapter", "shot", "text"});
  }
  if (e) return e;
  out = std::move(s);
  return std::nullopt;
}

}  // namespace scrivane::compliance
