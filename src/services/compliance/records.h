// The argument records of compliance and fact check: plain data whose `visit` lists
// the fields once, in order (see shared/record.h).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/compliance/lexicon.h"
#include "shared/record.h"

namespace scrivane::compliance {

struct ComplianceIgnoreInput {
  SCRIVANE_RECORD(ComplianceIgnoreInput);
  std::int64_t project_id = 0;
  std::string target_kind;
  std::int64_t target_id = 0;
  std::optional<std::string> field;
  std::string term;
  std::optional<std::string> rule_id, reason_code, reason_text;
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.req("target_kind", target_kind);
    v.req("target_id", target_id); v.opt("field", field); v.req("term", term);
    v.opt("rule_id", rule_id); v.opt("reason_code", reason_code); v.opt("reason_text", reason_text);
  }
};

struct LexiconImportRequest {
  SCRIVANE_RECORD(LexiconImportRequest);
  std::optional<std::string> file_path, text, source, mode, default_category;
  std::optional<Severity> default_severity;
  template <class V> void visit(V& v) {
    v.opt("file_path", file_path); v.opt("text", text); v.opt("source", source); v.opt("mode", mode);
    v.opt("default_category", default_category); v.opt("default_severity", default_severity);
  }
};

// Tagged by "kind"; the variant's fields sit beside it.
struct ComplianceScope {
  enum class Kind { Project, Chapter, Shot, Product, Text };
  Kind kind = Kind::Project;
  std::optional<std::int64_t> project_id;  // project (required); product, text (optional)
  std::int64_t chapter_id = 0;             // chapter
  std::int64_t shot_id = 0;                // shot
  std::optional<std::int64_t> product_id;  // product (required); text (optional)
  std::string text;                        // text
  bool operator==(const ComplianceScope&) const = default;
};

struct RewriteSource {
  enum class Kind { Chapter, Shot, Text };
  Kind kind = Kind::Chapter;
  std::int64_t chapter_id = 0;  // chapter
  std::int64_t shot_id = 0;     // shot
  std::string field;            // shot: which text field
  std::string text;             // text
  bool operator==(const RewriteSource&) const = default;
};

struct RewriteSuggestRequest {
  SCRIVANE_RECORD(RewriteSuggestRequest);
  std::optional<std::int64_t> provider_id;
  std::int64_t project_id = 0;
  RewriteSource source;
  Index utf16_start = 0, utf16_end = 0;
  std::string term;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("project_id", project_id); v.req("source", source);
    v.def("utf16_start", utf16_start); v.def("utf16_end", utf16_end); v.req("term", term);
  }
};

struct FactReviewRequest {
  SCRIVANE_RECORD(FactReviewRequest);
  ComplianceScope scope;
  std::optional<std::int64_t> provider_id;
  template <class V> void visit(V& v) { v.req("scope", scope); v.opt("provider_id", provider_id); }
};

// The flat arguments of the assistants' tools (`scope`, `projectId`,
// `chapterId`, `shotId`, `productId`, `text`) as a scope; `facts` names the
// fact check's tool in the message of an unknown scope (its check refuses a
// product scope itself). All arguments are read before the scope text.
std::expected<ComplianceScope, std::string> scope_from_flat_args(const nlohmann::json& args, bool facts);
// `includeIgnored`: absent or null is false.
std::expected<bool, std::string> include_ignored_flat_arg(const nlohmann::json& args);

// Read by the JSON record reader (found by argument-dependent lookup).
json_read::ReadError read(const nlohmann::json& v, ComplianceScope& out);
json_read::ReadError read(const nlohmann::json& v, Severity& out);
json_read::ReadError read(const nlohmann::json& v, RewriteSource& out);

}  // namespace scrivane::compliance
