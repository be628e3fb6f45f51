// Storyboard import: pasted text or a local file (txt, md, json, csv, tsv,
// xlsx) read into shot drafts for a preview. Nothing is stored; the user
// saves the drafts they keep through save_storyboard_from_draft. Every
// refusal is InvalidInput with its own text; problems that do not stop the
// import are warnings of the preview.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/shots/records.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::storyboard {

inline constexpr std::size_t kImportMaxShots = 1000;
inline constexpr std::size_t kImportMaxWarnings = 300;
inline constexpr std::size_t kImportMaxTextBytes = 2 * 1024 * 1024;
inline constexpr std::uint64_t kImportMaxFileBytes = 10 * 1024 * 1024;
inline constexpr std::size_t kTableMaxRows = 20000;
inline constexpr std::size_t kTableMaxColumns = 200;
inline constexpr std::size_t kSheetMaxCells = 1000000;
inline constexpr std::uint64_t kSheetMaxTextBytes = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kXlsxMaxPartBytes = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kXlsxMaxTotalBytes = 256ull * 1024 * 1024;

struct ImportWarning {
  SCRIVANE_ANSWER_RECORD(ImportWarning);
  std::uint64_t row = 0;
  std::optional<std::uint64_t> shot_index;
  std::string field, message;
  nlohmann::ordered_json to_json() const;
  bool operator==(const ImportWarning&) const = default;

  template <class V> void visit(V& v) {
    v.field("row", row); v.field("shot_index", shot_index); v.field("field", field); v.field("message", message);
  }
};

struct ImportPreview {
  std::string format;
  std::optional<std::string> encoding;
  std::vector<std::string> headers;
  std::vector<shots::ColumnMapEntry> mapping;
  std::vector<shots::ShotDraft> shots;
  std::vector<ImportWarning> warnings;
  std::uint64_t total_rows = 0, skipped_empty_rows = 0;
  bool truncated = false;
  std::vector<std::string> sheets;
  std::optional<std::string> sheet;
  std::vector<std::string> hidden_sheets;
  std::optional<std::string> table_kind;
  nlohmann::ordered_json to_json() const;
};

// The working state every parser fills.
struct ImportCollector {
  std::vector<shots::ShotDraft> shots;
  std::vector<ImportWarning> warnings;
  std::string unit;  // the items' word in messages: 项, 行, 块, 条
  std::uint64_t dropped_warnings = 0, total = 0, skipped_empty = 0;
  bool truncated = false;
};

// One row of a table: its 1-based source line (worksheet row for xlsx).
struct TableRow {
  std::uint64_t line = 0;
  std::vector<std::string> cells;
};

// Refusals end the whole import from deep inside a parser; they travel as
// this exception and become InvalidInput at run_storyboard_import, the one
// edge, so no exception leaves the import. Why not Result: a refusal is met
// per cell, per row and per shared string, inside the streaming sheet
// reader's steps and the small XML helpers that return the node or text
// itself; a Result through each would be a TRY on every cell of a 1,000-shot
// sheet for a path that only ever ends the whole import.
struct ImportRefusal {
  std::string message;
};

// --- input ---
struct ImportFile {
  std::string bytes, extension;
};
Result<ImportFile> check_import_file(std::string_view path, std::span<const std::string_view> allowed,
                                     std::string_view data_dir = {});
struct DecodedText {
  std::string text, label;
};
Result<DecodedText> decode_import_text(std::string_view bytes);

// --- the operation ---
// `data_dir`, when not empty, is the application's data folder: a path that
// leads into it (links followed) is refused.
Result<ImportPreview> run_storyboard_import(const shots::ImportParseRequest& request, std::string_view data_dir = {});
// Pasted-text road without the size check and input choice (fuzzing, tests).
Result<ImportPreview> parse_import_text(std::string text, const std::optional<std::string>& encoding,
                                        const std::optional<std::string>& extension,
                                        const shots::ImportParseRequest& request);
Result<ImportPreview> parse_import_workbook(std::string_view bytes, const shots::ImportParseRequest& request);

// --- collector and drafts ---
void add_import_warning(ImportCollector& c, std::uint64_t row, std::optional<std::uint64_t> shot_index,
                        std::string field, std::string message);
void push_shot_draft(ImportCollector& c, shots::ShotDraft draft, std::uint64_t number, std::optional<std::uint64_t> line);
void finish_import_warnings(ImportCollector& c);
void set_draft_field(shots::ShotDraft& draft, std::string_view field, std::string_view value);
bool is_empty_draft(const shots::ShotDraft& draft);

// --- text parsers ---
std::string relax_json_text(std::string_view text);
void parse_json_import(std::string_view text, bool automatic, ImportCollector& c);
void parse_block_import(std::string_view text, ImportCollector& c);
void parse_prompt_import(std::string_view text, shots::PromptsSplit split, ImportCollector& c);
struct LabeledFields {
  std::optional<std::string> leading;
  std::vector<std::pair<std::string, std::string>> pairs;
};
std::optional<LabeledFields> split_labeled_fields(std::string_view line);
std::optional<std::string> match_shot_heading(std::string_view line);

// --- tables ---
std::optional<std::string> lookup_field_alias(std::string_view text);
std::vector<std::string_view> field_alias_names();
bool has_markdown_table(std::string_view text);
char32_t detect_delimiter(std::string_view text);
std::vector<TableRow> read_markdown_text_rows(std::string_view text);
// The rows and whether the row cap cut them.
std::pair<std::vector<TableRow>, bool> read_delimited_rows(std::string_view text);
// The same with a delimiter chosen by the caller (tab, semicolon or comma),
// and as many data rows as the caller takes (the header row comes on top).
std::pair<std::vector<TableRow>, bool> read_delimited_rows(std::string_view text, char32_t delimiter,
                                                           std::size_t max_rows = kTableMaxRows);
struct TableMapping {
  std::vector<std::string> headers;
  std::vector<shots::ColumnMapEntry> mapping;
};
TableMapping map_table_rows(std::vector<TableRow> rows, const shots::ImportParseRequest& request, ImportCollector& c);

// --- workbooks ---
struct XlsxTable {
  std::vector<TableRow> rows;
  std::vector<std::string> sheets, hidden;
  std::string chosen;
};
XlsxTable read_xlsx_table(std::string_view bytes, const shots::ImportParseRequest& request);
// The text of a cell's date-time serial number.
std::string xlsx_serial_date_text(double v);
std::string xlsx_number_text(double v);

}  // namespace scrivane::storyboard
