// Products imported from a comma-, tab- or semicolon-separated table (a
// .csv, .tsv or .txt file or pasted text): a preview of drafts with every
// warning, then an import that writes all drafts with their points or none.
// The table reader and the encoding detection are the storyboard import's.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/product/product_store.h"
#include "services/product/records.h"
#include "shared/error.h"
#include "shared/json_read.h"
#include "services/service_context.h"
#include "shared/record.h"

namespace scrivane::product_import {

inline constexpr std::size_t kMaxPastedBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxProductsPerImport = 1000;

struct ProductPointDraft {
  SCRIVANE_RECORD(ProductPointDraft);
  SCRIVANE_ANSWER_RECORD(ProductPointDraft);
  std::string text, evidence, kind;
  template <class V> void visit(V& v) { v.def("text", text); v.def("evidence", evidence); v.def("kind", kind); }
};

struct ProductDraft {
  SCRIVANE_RECORD(ProductDraft);
  SCRIVANE_ANSWER_RECORD(ProductDraft);
  std::string name, brand, category, risk_level, price_text, tone, link_text, license_note;
  std::vector<product::ProductSpec> specs;
  std::vector<std::string> forbidden_words, hashtags;
  std::vector<ProductPointDraft> points;
  template <class V> void visit(V& v) {
    v.def("name", name); v.def("brand", brand); v.def("category", category); v.def("risk_level", risk_level);
    v.def("price_text", price_text); v.def("tone", tone); v.def("link_text", link_text);
    v.def("license_note", license_note); v.def("specs", specs); v.def("forbidden_words", forbidden_words);
    v.def("hashtags", hashtags); v.def("points", points);
  }
  nlohmann::ordered_json to_json() const;
};

struct ProductImportWarning {
  SCRIVANE_ANSWER_RECORD(ProductImportWarning);
  std::uint64_t row = 0;  // the line the table row starts on; 0 for the table or a whole product
  std::string message;

  template <class V> void visit(V& v) { v.field("row", row); v.field("message", message); }
};

struct ProductCsvPreview {
  SCRIVANE_ANSWER_RECORD(ProductCsvPreview);
  std::optional<std::string> encoding;  // none for pasted text
  std::vector<std::string> headers;
  std::vector<ProductDraft> products;
  std::vector<ProductImportWarning> warnings;
  std::uint64_t total_rows = 0;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("encoding", encoding); v.field("headers", headers); v.field("products", products);
    v.field("warnings", warnings); v.field("total_rows", total_rows);
  }
};

struct ProductImportResult {
  SCRIVANE_ANSWER_RECORD(ProductImportResult);
  std::uint64_t products = 0, points = 0;
  std::vector<std::int64_t> product_ids;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("products", products); v.field("points", points); v.field("product_ids", product_ids);
  }
};

// Reads and parses; touches no database.
Result<ProductCsvPreview> parse_products_import(const product::ProductCsvRequest& request);
// The table text after the source was chosen and decoded (fuzzing, tests).
Result<ProductCsvPreview> parse_products_text(std::string_view text, std::optional<std::string> encoding);

// A .csv, .tsv or .txt file's text and its encoding label.
struct ImportText {
  std::string text, encoding;
};
Result<ImportText> read_import_text_file(std::string_view path);

// The card and its points, normalised and checked as the library's rules
// say; more than 100 points or a repeated point is refused.
Result<product::NewProduct> build_product_import_record(const ProductDraft& draft);

// Every draft as a new product with its points, in one transaction, or none.
Result<ProductImportResult> import_products(const ServiceContext& ctx, const std::vector<ProductDraft>& drafts);

}  // namespace scrivane::product_import
