// The argument records of products and materials: plain data whose `visit` lists
// the fields once, in order (see shared/record.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/record.h"

namespace scrivane::product {

// One parameter line of a product card. Both texts are required when read; specs_json stores them
// under the same two names.
struct ProductSpec {
  SCRIVANE_RECORD(ProductSpec);
  SCRIVANE_ANSWER_RECORD(ProductSpec);
  std::string key, value;
  template <class V> void visit(V& v) { v.req("key", key); v.req("value", value); }
};

// Used for adding and for updating a product, which is why all fields but the name are optional.
// Absent means a default on insert and "keep the stored value" on update; a present but empty
// value overwrites. A new field also has to go into visit and into the SQL of both writers.
struct ProductInput {
  SCRIVANE_RECORD(ProductInput);
  std::string name;
  std::optional<std::string> brand, category, risk_level, price_text;
  std::optional<std::vector<ProductSpec>> specs;
  std::optional<std::string> tone;
  std::optional<std::vector<std::string>> forbidden_words;
  std::optional<std::string> link_text;
  std::optional<std::vector<std::string>> title_candidates, hashtags;
  std::optional<std::string> license_note, voice_id, voice_style;
  template <class V> void visit(V& v) {
    v.req("name", name); v.opt("brand", brand); v.opt("category", category);
    v.opt("risk_level", risk_level); v.opt("price_text", price_text); v.opt("specs", specs);
    v.opt("tone", tone); v.opt("forbidden_words", forbidden_words); v.opt("link_text", link_text);
    v.opt("title_candidates", title_candidates); v.opt("hashtags", hashtags);
    v.opt("license_note", license_note); v.opt("voice_id", voice_id);
    v.opt("voice_style", voice_style);
  }
};

// Only text is required. On insert, an absent kind becomes "feature", enabled becomes true and
// order_index follows the highest live one; on update, absent fields keep what is stored.
struct ProductPointInput {
  SCRIVANE_RECORD(ProductPointInput);
  std::string text;
  std::optional<std::string> evidence, kind;
  std::optional<std::int64_t> order_index;
  std::optional<bool> enabled;
  template <class V> void visit(V& v) {
    v.req("text", text); v.opt("evidence", evidence); v.opt("kind", kind);
    v.opt("order_index", order_index); v.opt("enabled", enabled);
  }
};

// One point of the assistant's product upsert: an id updates that point,
// none adds one. Read strictly at its door, so a key outside the six is
// refused.
struct UpsertPointArgs {
  SCRIVANE_RECORD(UpsertPointArgs);
  std::optional<std::int64_t> id;
  std::string text;
  std::optional<std::string> evidence, kind;
  std::optional<bool> enabled;
  std::optional<std::int64_t> order_index;
  template <class V> void visit(V& v) {
    v.opt("id", id); v.req("text", text); v.opt("evidence", evidence); v.opt("kind", kind);
    v.opt("enabled", enabled); v.opt("order_index", order_index);
  }
};

// Neither source is required by the record itself, so whoever uses it must handle both or none
// being given.
struct ProductCsvRequest {
  SCRIVANE_RECORD(ProductCsvRequest);
  std::optional<std::string> file_path, text;
  template <class V> void visit(V& v) { v.opt("file_path", file_path); v.opt("text", text); }
};

// source_text must be present, though reading does not refuse a blank one by this list alone. The
// three ids may be left out independently.
struct ExtractPointsRequest {
  SCRIVANE_RECORD(ExtractPointsRequest);
  std::optional<std::int64_t> provider_id, project_id, product_id;
  std::string source_text;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("project_id", project_id);
    v.opt("product_id", product_id); v.req("source_text", source_text);
  }
};

// No field is required, so absent has to be kept apart from empty: an absent tags list is not the
// same input as an empty one.
struct MaterialInput {
  SCRIVANE_RECORD(MaterialInput);
  std::optional<std::string> title, description;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> keywords, visual_kind;
  std::optional<bool> prefer_opening;
  template <class V> void visit(V& v) {
    v.opt("title", title); v.opt("description", description); v.opt("tags", tags);
    v.opt("keywords", keywords); v.opt("visual_kind", visual_kind);
    v.opt("prefer_opening", prefer_opening);
  }
};

// Has no visit, because the keys allowed depend on the kind; the read function below handles it
// instead.
struct MaterialScope {
  enum class Kind { All, General, Product, ProductOrGeneral };
  Kind kind = Kind::All;
  // Stays 0 for the other kinds. Equality compares it for every kind, so an All scope with 5 here
  // would differ from one with 0.
  std::int64_t product_id = 0;  // product, product_or_general
  bool operator==(const MaterialScope&) const = default;
};

// Read by the JSON record reader (found by argument-dependent lookup).
json_read::ReadError read(const nlohmann::json& v, MaterialScope& out);

}  // namespace scrivane::product
