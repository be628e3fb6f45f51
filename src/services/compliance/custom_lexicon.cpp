/*
 * Turns pasted text or a word file into the user's lexicon and keeps it as one JSON settings
 * value. An import chooses and decodes its source, then plans: rows are read, filtered against the
 * built-in and stored words, and gathered into a new lexicon, which is written last. The plan
 * reaches the settings only through a callback, so a refused import leaves the stored value as it
 * was. A fault in the request or the table's header refuses the whole import, while a fault in one
 * row skips that row with a reason. Terms are stored as the user wrote them, after cleaning, but
 * compared in normalised form.
 */
#include "services/compliance/custom_lexicon.h"

#include <algorithm>
#include <array>
#include <expected>
#include <functional>
#include <unordered_set>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include "database/app_config.h"
#include "services/compliance/normalize.h"
#include "services/storyboard/import/import.h"
#include "shared/json_depth.h"
#include "shared/local_time.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::compliance {

namespace {

using nlohmann::json;

AppError corrupt(std::string_view why) {
  return AppError::custom(fmt::format("自定义词库数据已损坏（{}），请重新导入或清除", why));
}

// Returns the fault's text, or nullopt on success. An absent optional key leaves `out` at its
// default, but a key that is present with null or another non-string value is a fault even when
// optional.
std::optional<std::string> read_text(const json& v, const char* key, std::string& out, bool required) {
  auto it = v.find(key);
  if (it == v.end()) {
    if (required) return fmt::format("missing field `{}`", key);
    return std::nullopt;
  }
  if (!it->is_string()) return fmt::format("invalid type: {}, expected a string", it->type_name());
  out = it->get<std::string>();
  return std::nullopt;
}

// Fills `out` as it goes and stops at the first fault, so after an error `out` may be half filled
// and must be dropped, as read_custom_lexicon does. Keys it does not know are ignored.
std::optional<std::string> read_stored(const json& v, CustomLexicon& out) {
  if (!v.is_object()) return fmt::format("invalid type: {}, expected struct CustomLexicon", v.type_name());
  if (auto it = v.find("version"); it != v.end()) {
    // The type test comes first, so -1 and 1.0 are refused before get runs. The range test keeps
    // the cast below from wrapping: 4294967296 would otherwise become version 0.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFull)
      return fmt::format("invalid type: {}, expected u32", it->type_name());
    out.version = static_cast<std::uint32_t>(it->get<std::uint64_t>());
  }
  if (auto e = read_text(v, "source", out.source, false)) return e;
  if (auto e = read_text(v, "imported_at", out.imported_at, false)) return e;
  auto it = v.find("entries");
  // A stored object without entries is valid and reads as an empty lexicon.
  if (it == v.end()) return std::nullopt;
  if (!it->is_array()) return fmt::format("invalid type: {}, expected a sequence", it->type_name());
  for (const auto& item : *it) {
    if (!item.is_object()) return fmt::format("invalid type: {}, expected struct CustomTerm", item.type_name());
    CustomTerm t;
    if (auto e = read_text(item, "term", t.term, true)) return e;
    if (auto e = read_text(item, "category", t.category, false)) return e;
    if (auto e = read_text(item, "note", t.note, false)) return e;
    std::string severity;
    if (auto e = read_text(item, "severity", severity, true)) return e;
    auto s = severity_from_name(severity);
    if (!s) return fmt::format("unknown variant `{}`, expected one of `hint`, `medium`, `high`", severity);
    t.severity = *s;
    out.entries.push_back(std::move(t));
  }
  return std::nullopt;
}

}  // namespace

Result<std::optional<CustomLexicon>> read_custom_lexicon(db::SharedDb& db) {
  auto stored = TRY(db::read_app_config_value(db, kCustomLexiconKey));
  if (!stored || text::is_blank(*stored)) return std::optional<CustomLexicon>{};
  // The depth is checked on the raw text, before any value tree is built from it.
  if (!json_depth_within(*stored)) return fail(corrupt(kJsonTooDeepMessage));
  json value;
  try {
    // The parser throws on malformed text; the catch turns that into the Result error that callers
    // expect.
    value = json::parse(*stored);
  } catch (const json::exception& e) {
    return fail(corrupt(e.what()));
  }
  CustomLexicon lexicon;
  if (auto e = read_stored(value, lexicon)) return fail(corrupt(*e));
  return std::optional<CustomLexicon>(std::move(lexicon));
}

// ordered_json keeps the fields in the order they are assigned here; the plain json type would
// sort the keys by name.
nlohmann::ordered_json custom_lexicon_json(const CustomLexicon& lexicon) {
  nlohmann::ordered_json out;
  out["version"] = lexicon.version;
  out["source"] = lexicon.source;
  out["imported_at"] = lexicon.imported_at;
  // Set before the loop, so a lexicon with no entries still writes the field, as [].
  out["entries"] = nlohmann::ordered_json::array();
  for (const auto& t : lexicon.entries)
    out["entries"].push_back({{"term", t.term},
                              {"category", t.category},
                              {"note", t.note},
                              {"severity", std::string(severity_name(t.severity))}});
  return out;
}

// With the replace handler, invalid UTF-8 in a field is written as U+FFFD; the default handler
// would throw in the middle of an import. Other non-ASCII text stays unescaped.
std::string serialize_custom_lexicon(const CustomLexicon& lexicon) {
  return custom_lexicon_json(lexicon).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// --- results ---

nlohmann::ordered_json LexiconImportResult::to_json() const { return record_json::write(*this); }

nlohmann::ordered_json CustomSummary::to_json() const { return record_json::write(*this); }

// --- the import ---

namespace {

// Bytes, for pasted text only. The refusal in import_custom_lexicon spells this limit as a literal
// 2 (2097152 / 1048576), so change both together.
constexpr std::size_t kMaxPastedBytes = 2097152;
constexpr std::size_t kMaxLines = 100000;
// These limits count decoded characters through chars(), not bytes: a Chinese word of 50
// characters passes although it takes 150 bytes in UTF-8.
constexpr std::size_t kMaxSourceChars = 200, kMaxCategoryChars = 30, kMaxTermChars = 50, kMaxNoteChars = 200;
// kMaxTerms bounds the whole list after an import, stored entries included. kMaxListedSkips bounds
// only the skips listed with a reason, not their count.
constexpr std::size_t kMaxTerms = 10000, kMaxListedSkips = 100;

AppError invalid(std::string text) { return AppError::invalid_input(std::move(text)); }

// A word list and a table alike: the rows found and the limit.
AppError too_many_lines(std::size_t found) {
  return invalid(fmt::format("行数过多（{} 行，上限 {} 行），请拆成多个文件分批导入", found, kMaxLines));
}

// Control characters go before the trim; white space behind a leading one would otherwise survive.
std::string clean(std::string_view text) { return std::string(text::trim_whitespace(text::strip_control_chars(text))); }
std::size_t chars(std::string_view text) { return decode_chars(text).size(); }

// Unused alias slots are empty views (the category row fills 5 of 10), which match_lexicon_column
// has to pass over.
struct Column {
  std::string_view field;
  std::array<std::string_view, 10> aliases;
};
// The order is fixed: table_rows uses the index here as the index of its column array, where 0 is
// the term and 3 the severity.
constexpr Column kColumns[] = {
    {"term", {"词", "词语", "关键词", "违禁词", "禁用词", "敏感词", "term", "word", "keyword", "keywords"}},
    {"category", {"分类", "类别", "类型", "category", "type"}},
    {"note", {"备注", "说明", "依据", "来源", "note", "remark", "basis", "source"}},
    {"severity", {"严重度", "严重程度", "级别", "等级", "severity", "level"}},
};

// Both sides are normalised the same way before they are compared. An unknown word gives nullopt,
// not a default, so that term_of_row can skip the row and quote the word.
std::optional<Severity> severity_word(std::string_view word) {
  static const std::pair<std::string_view, Severity> kWords[] = {
      {"高", Severity::High},     {"high", Severity::High},     {"严重", Severity::High},
      {"中", Severity::Medium},   {"medium", Severity::Medium}, {"mid", Severity::Medium},
      {"一般", Severity::Medium}, {"提示", Severity::Hint},     {"低", Severity::Hint},
      {"hint", Severity::Hint},   {"low", Severity::Hint},      {"轻", Severity::Hint}};
  const std::string key = text::normalize_header_text(word);
  for (const auto& [w, s] : kWords)
    if (text::normalize_header_text(w) == key) return s;
  return std::nullopt;
}

// True when at least one character is alphabetic, which in Unicode includes Chinese characters, or
// has a numeric type, which takes in signs such as ½ as well as digits. Empty text gives false.
bool has_alphanumeric(std::u32string_view cps) {
  return std::any_of(cps.begin(), cps.end(), [](char32_t c) {
    const auto u = static_cast<UChar32>(c);
    return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
  });
}

// `line` is the row's place in the source text, kept for skip reports. No severity means the
// import's default, and an empty category likewise; an unknown severity is kept as text and judged
// later.
struct LexiconRow {
  std::uint64_t line = 0;
  std::string term, category, note;
  std::optional<std::string> severity;
};

std::vector<LexiconRow> word_list_rows(std::string_view text) {
  std::vector<LexiconRow> rows;
  text::LineIter lines(text);
  std::uint64_t n = 0;
  while (auto line = lines.next()) {
    ++n;
    std::string term = clean(*line);
    // Tested after cleaning, so an indented '#' line is a comment too. Such lines do not count as
    // skipped.
    if (term.empty() || term.starts_with('#')) continue;
    rows.push_back({n, std::move(term), {}, {}, std::nullopt});
  }
  return rows;
}

Result<std::vector<LexiconRow>> table_rows(std::string_view text, char32_t delimiter, bool pasted) {
  std::vector<storyboard::TableRow> rows;
  try {
    // The same limit as a word list's: the lines were counted before.
    auto [read, cut] = storyboard::read_delimited_rows(text, delimiter, kMaxLines);
    // Past the limit the full number of rows is not known here, so the message names the smallest
    // number over it, 100001.
    if (cut) return fail(too_many_lines(kMaxLines + 1));
    rows = std::move(read);
  } catch (const storyboard::ImportRefusal& refusal) {
    // The table reader refuses by throwing; this module answers with a Result.
    return fail(invalid(refusal.message));
  }
  // Blank rows go first so that rows[0] is the first row with content, the one judged as a header.
  // Each remaining row carries its own line number, so reports stay right.
  std::erase_if(rows, [](const storyboard::TableRow& r) {
    return std::all_of(r.cells.begin(), r.cells.end(), [](const std::string& c) { return text::is_blank(c); });
  });
  // Without a header the cells are taken by position.
  std::array<std::optional<std::size_t>, 4> column = {0, 1, 2, 3};  // term, category, note, severity
  std::size_t first = 0;
  // A pasted table whose first row has a single cell gets no header test, so a first line that is
  // just 关键词 is imported as a term. In a .csv or .tsv file the same row is a header.
  if (!rows.empty() && !(pasted && rows[0].cells.size() < 2)) {
    const auto& head = rows[0].cells;
    // One known name anywhere in the row is enough to make it a header.
    const bool header = std::any_of(head.begin(), head.end(), [](const std::string& c) {
      return match_lexicon_column(c).has_value();
    });
    if (header) {
      // The positions are forgotten once there is a header, so a field it does not name stays
      // empty instead of being read from an unrelated column.
      column = {};
      for (std::size_t i = 0; i < head.size(); ++i) {
        auto field = match_lexicon_column(head[i]);
        if (!field) continue;
        // The first column for a field wins: with 词,备注,来源 both later cells name the note, and the
        // note is read from column 1.
        for (std::size_t f = 0; f < 4; ++f)
          if (kColumns[f].field == *field && !column[f]) column[f] = i;
      }
      if (!column[0])
        return fail(invalid("表头里没有识别到“词”列（可用列名：词 / 词语 / 关键词 / 违禁词 / term / word / keyword）"));
      first = 1;
    }
  }
  std::vector<LexiconRow> out;
  for (std::size_t r = first; r < rows.size(); ++r) {
    // A field without a column, or a row too short to reach it, gives an empty string instead of
    // reading past the cells.
    auto cell = [&](std::size_t f) {
      const auto& cells = rows[r].cells;
      return column[f] && *column[f] < cells.size() ? clean(cells[*column[f]]) : std::string();
    };
    LexiconRow row{rows[r].line, cell(0), cell(1), cell(2), std::nullopt};
    // A row without a term is dropped silently, as a blank line in a word list is, and never shows
    // among the skipped.
    if (row.term.empty()) continue;
    if (auto s = cell(3); !s.empty()) row.severity = std::move(s);
    out.push_back(std::move(row));
  }
  return out;
}

// Cuts between decoded characters, so no UTF-8 sequence is split. NULs are removed before the cut
// and so take up none of the n places.
std::string first_chars(std::string_view text, std::size_t n) {
  std::u32string c = decode_chars(text);
  std::erase(c, U'\0');
  if (c.size() > n) c.resize(n);
  return encode_chars(c);
}

}  // namespace

std::optional<std::string_view> match_lexicon_column(std::string_view cell) {
  const std::string key = text::normalize_header_text(cell);
  // An empty cell names nothing; this also keeps a blank header cell from being taken for a
  // column.
  if (key.empty()) return std::nullopt;
  for (const auto& c : kColumns)
    for (auto alias : c.aliases)
      if (!alias.empty() && text::normalize_header_text(alias) == key) return c.field;
  return std::nullopt;
}

Result<LexiconImportResult> import_custom_lexicon(db::SharedDb& db, const LexiconImportRequest& request) {
  const bool has_text = request.text && !text::is_blank(*request.text);
  std::string_view path;
  if (request.file_path) {
    path = text::trim_whitespace(*request.file_path);
    // Takes off one pair of double quotes around the path. The size test matters for a lone quote,
    // which is both front and back and would make size - 2 wrap around. The second trim removes
    // spaces that stood inside the quotes.
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
    path = text::trim_whitespace(path);
  }
  if (!path.empty() && has_text) return fail(invalid("text 与 file_path 只能二选一"));
  if (!path.empty()) {
    static constexpr std::string_view kAllowed[] = {"csv", "tsv", "txt"};
    auto file = TRY(storyboard::check_import_file(path, kAllowed));
    auto decoded = TRY(storyboard::decode_import_text(file.bytes));
    // The extension is lowered because import_rows compares it with lower-case names; "CSV" would
    // otherwise be handled as pasted text.
    return import_custom_lexicon_text(db, request, decoded.text, text::ascii_lower(file.extension),
                                      std::move(decoded.label));
  }
  if (!has_text) return fail(invalid("没有可导入的内容：请粘贴文本或选择文件"));
  if (request.text->size() > kMaxPastedBytes)
    return fail(invalid(fmt::format("粘贴内容过大（{:.1f} MB，上限 {} MB）",
                                    static_cast<double>(request.text->size()) / (1024.0 * 1024.0), 2)));
  return import_custom_lexicon_text(db, request, *request.text, "", std::nullopt);
}

namespace {

struct ImportOptions {
  std::string note;  // the source note
  bool append = false;
  std::string default_category;
  Severity default_severity = Severity::Hint;
};

// A fault found here refuses the import before any row is read. An absent or blank mode means
// replace, and mode names must match in lower case.
Result<ImportOptions> read_import_options(const LexiconImportRequest& request) {
  ImportOptions o;
  o.note = clean(request.source.value_or(""));
  if (chars(o.note) > kMaxSourceChars)
    return fail(invalid(fmt::format("来源备注过长（{} 字，上限 {} 字）", chars(o.note), kMaxSourceChars)));
  const std::string mode(text::trim_whitespace(request.mode.value_or("")));
  if (!mode.empty() && mode != "replace" && mode != "append")
    return fail(invalid(fmt::format("导入方式「{}」无效，只能是 replace / append", text::echo_cut(mode))));
  o.append = mode == "append";
  o.default_category = clean(request.default_category.value_or(""));
  if (chars(o.default_category) > kMaxCategoryChars)
    return fail(invalid(fmt::format("默认分类过长（上限 {} 字）", kMaxCategoryChars)));
  o.default_severity = request.default_severity.value_or(Severity::Hint);
  return o;
}

// Whether a pasted text's first line that is not blank names a lexicon
// column between its commas (ASCII or full-width).
bool first_line_names_a_column(std::string_view first) {
  std::string unified(first);
  // The full-width comma is 3 bytes in UTF-8, hence the length replaced. Each pass removes one, so
  // the loop ends.
  for (std::size_t at; (at = unified.find("，")) != std::string::npos;) unified.replace(at, 3, ",");
  std::string_view rest(unified);
  for (;;) {
    const auto comma = rest.find(',');
    // Tested before the end check so that the last cell counts too: substr with npos takes the
    // rest. For "序号，词" the first cell names nothing and the second gives true.
    if (match_lexicon_column(rest.substr(0, comma))) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

// A pasted text without tabs: a table when its first line names a column,
// else a word list.
Result<std::vector<LexiconRow>> pasted_rows(std::string_view text) {
  std::optional<std::string_view> first;
  for (auto line : text::split_lines_lf(text))
    if (!text::is_blank(line)) {
      first = line;
      break;
    }
  // An ASCII comma takes precedence: when the first line has both kinds, the full-width one stays
  // part of its cell.
  const bool ascii_comma = first && first->find(',') != std::string_view::npos;
  const bool table =
      first && (ascii_comma || first->find("，") != std::string_view::npos) && first_line_names_a_column(*first);
  if (table && ascii_comma) return table_rows(text, storyboard::detect_delimiter(text), true);
  if (table) {
    // import_rows has already sent text with tabs elsewhere, so a tab is free to stand for the
    // full-width comma. ASCII commas in later lines stay inside their cells.
    std::string tabbed(text);
    for (std::size_t at; (at = tabbed.find("，")) != std::string::npos;) tabbed.replace(at, 3, "\t");
    return table_rows(tabbed, U'\t', true);
  }
  return word_list_rows(text);
}

// Table or word list, by the file's extension or the pasted text's shape.
Result<std::vector<LexiconRow>> import_rows(std::string_view text, std::string_view extension) {
  // Both table extensions have their delimiter detected from the text, so a .csv separated
  // otherwise than its name suggests can still be read.
  if (extension == "csv" || extension == "tsv") return table_rows(text, storyboard::detect_delimiter(text), false);
  if (extension == "txt") return word_list_rows(text);
  if (text.find('\t') != std::string_view::npos) return table_rows(text, U'\t', true);
  return pasted_rows(text);
}

// The row's term with its severity and category, or why it is skipped
// (before the duplicate checks).
std::expected<CustomTerm, std::string> term_of_row(const LexiconRow& row, const std::u32string& normalized,
                                                   const ImportOptions& o) {
  // The first rule that fails gives the reason reported, so the order of these tests decides what
  // the user reads.
  if (row.term.find('\0') != std::string::npos) return std::unexpected("含有不允许的 NUL 字符");
  if (normalized.empty()) return std::unexpected("空词（只有空白 / 零宽字符）");
  // Measures the term as written, while the tests around it look at the normalised form.
  if (const auto n = chars(row.term); n > kMaxTermChars)
    return std::unexpected(fmt::format("过长（{} 字，上限 {} 字）", n, kMaxTermChars));
  // The < 0x80 test also keeps isalnum within the arguments it is defined for. A single Chinese
  // character is allowed.
  if (normalized.size() == 1 && normalized[0] < 0x80 && std::isalnum(static_cast<int>(normalized[0])))
    return std::unexpected("太短（单个字母 / 数字会命中几乎所有文字）");
  if (!has_alphanumeric(normalized)) return std::unexpected("只有标点符号，没有文字");
  Severity severity = o.default_severity;
  if (row.severity) {
    // A severity that is given but unknown skips the row; the default applies only when none is
    // given.
    auto s = severity_word(*row.severity);
    if (!s) return std::unexpected(fmt::format("严重度「{}」无法识别（可用：高 / 中 / 提示）", text::echo_cut(*row.severity)));
    severity = *s;
  }
  const std::string& category = row.category.empty() ? o.default_category : row.category;
  if (chars(category) > kMaxCategoryChars) return std::unexpected(fmt::format("分类过长（上限 {} 字）", kMaxCategoryChars));
  if (chars(row.note) > kMaxNoteChars) return std::unexpected(fmt::format("备注过长（上限 {} 字）", kMaxNoteChars));
  return CustomTerm{row.term, category, row.note, severity};
}

// The terms of a plain run's built-in entries, by normalised key.
Result<std::unordered_set<std::string>> builtin_keys() {
  const LexiconDoc* doc = TRY(builtin_lexicon());
  std::unordered_set<std::string> builtin;
  for (const auto& e : doc->entries)
    if (!e.strict_only) builtin.insert(normalize_match_key(e.term));
  return builtin;
}

// The rows appended to `list`, each skipped one counted (the first few
// listed with their reason).
void add_rows(const std::vector<LexiconRow>& rows, const ImportOptions& o, const std::unordered_set<std::string>& builtin,
              std::vector<CustomTerm>& list, LexiconImportResult& result) {
  std::unordered_set<std::string> seen;
  // Seeded with the stored terms in an append, so a word already stored is skipped as a duplicate
  // and keeps its old category, note and severity.
  for (const auto& t : list) seen.insert(normalize_match_key(t.term));
  auto skip = [&](const LexiconRow& row, std::string reason) {
    // Counted past the listing limit: 250 skipped rows give a total of 250 and 100 listed.
    ++result.skipped_total;
    if (result.skipped.size() < kMaxListedSkips)
      result.skipped.push_back({row.line, first_chars(row.term, 30), std::move(reason)});
  };
  for (const auto& row : rows) {
    const std::u32string normalized = normalize_match_text(row.term).code_points;
    auto term = term_of_row(row, normalized, o);
    if (!term) {
      skip(row, std::move(term.error()));
      continue;
    }
    // This must equal what normalize_match_key gives for the same term, since both sets it is
    // looked up in are built with that function.
    std::string key = encode_chars(normalized);
    if (builtin.contains(key)) {
      skip(row, "内置词库已有这个词");
      continue;
    }
    // insert both tests and records the key, so among repeated rows the first one is kept. A row
    // refused earlier records nothing, and a later valid row with the same word can still enter.
    if (!seen.insert(std::move(key)).second) {
      skip(row, "重复");
      continue;
    }
    list.push_back(std::move(*term));
  }
}

// An appended import's note joins the stored source.
std::string import_source(const ImportOptions& o, const CustomLexicon& stored) {
  // Appending note B to stored source A gives "A；B"; an empty note, or A again, leaves A. A
  // replacing import uses its own note alone.
  std::string source = o.note;
  if (o.append && !stored.source.empty()) {
    source = stored.source;
    if (!o.note.empty() && o.note != stored.source) source = fmt::format("{}；{}", stored.source, o.note);
  }
  return source.empty() ? std::string("未注明来源") : source;
}

}  // namespace

Result<LexiconImportPlan> plan_custom_lexicon_import(
    const LexiconImportRequest& request, std::string_view text, std::string_view extension,
    std::optional<std::string> encoding, const std::function<Result<std::optional<CustomLexicon>>()>& stored_lexicon,
    std::string_view now) {
  const ImportOptions options = TRY(read_import_options(request));
  std::size_t lines = 0;
  // Lines are counted before any row is built, so an oversized text is refused early. Blank lines
  // count too.
  for (text::LineIter it(text); it.next();) ++lines;
  if (lines > kMaxLines) return fail(too_many_lines(lines));
  const std::vector<LexiconRow> rows = TRY(import_rows(text, extension));
  const auto builtin = TRY(builtin_keys());

  CustomLexicon stored;
  std::vector<CustomTerm> list;
  if (options.append) {
    // With nothing stored, an append starts from an empty list. A damaged stored value fails the
    // append here, whereas a replacing import never reads it and can overwrite it.
    if (auto existing = TRY(stored_lexicon())) stored = std::move(*existing);
    list = stored.entries;
  }
  // Taken before add_rows, which only appends, so the subtraction below cannot wrap.
  const std::size_t existing = list.size();
  LexiconImportResult result;
  result.replaced = !options.append;
  result.encoding = std::move(encoding);
  add_rows(rows, options, builtin, list, result);

  const std::size_t total = list.size(), added = total - existing;
  // The import is refused whole, not cut to fit: 9,990 stored and 20 new make 10,010, and none of
  // the 20 is kept.
  if (total > kMaxTerms)
    return fail(invalid(fmt::format("自定义词库最多 {} 个词，本次导入后将有 {} 个（现有 {} 个，新增 {} 个），已拒绝导入",
                                    kMaxTerms, total, existing, added)));
  // An import with no usable word is an error, so in replace mode it cannot wipe the stored
  // lexicon. The first skipped row serves as the example.
  if (added == 0) {
    std::string example;
    if (!result.skipped.empty())
      example = fmt::format("（例如第 {} 行「{}」：{}）", result.skipped[0].line, result.skipped[0].term,
                            result.skipped[0].reason);
    return fail(invalid(fmt::format("没有可导入的词{}", example)));
  }
  std::string source = import_source(options, stored);
  result.imported = added;
  result.total_custom = total;
  // Copied here because the return below moves `source` into the lexicon.
  result.source = source;
  // Each import writes version 1, whatever version the stored lexicon had.
  return LexiconImportPlan{CustomLexicon{1, std::move(source), std::string(now), std::move(list)}, std::move(result)};
}

Result<LexiconImportResult> import_custom_lexicon_text(db::SharedDb& db, const LexiconImportRequest& request,
                                                       std::string_view text, std::string_view extension,
                                                       std::optional<std::string> encoding) {
  auto plan = TRY(plan_custom_lexicon_import(request, text, extension, std::move(encoding),
                                             [&] { return read_custom_lexicon(db); },
                                             format_local_now("%Y-%m-%d %H:%M:%S")));
  // Reached only when the plan succeeded; until then nothing is written.
  TRY(db::set_app_config(db, kCustomLexiconKey, serialize_custom_lexicon(plan.lexicon)));
  return std::move(plan.result);
}

Result<CustomSummary> get_custom_lexicon_summary(db::SharedDb& db) {
  auto stored = TRY(read_custom_lexicon(db));
  CustomSummary out;
  // With nothing stored the summary is all zeros, and the built-in lexicon is not loaded.
  if (!stored) return out;
  const LexiconDoc* doc = TRY(builtin_lexicon());
  std::unordered_set<std::string> plain, strict_only;
  for (const auto& e : doc->entries) (e.strict_only ? strict_only : plain).insert(normalize_match_key(e.term));
  out.count = stored->entries.size();
  out.source = stored->source;
  out.imported_at = stored->imported_at;
  for (const auto& t : stored->entries) {
    const std::string key = normalize_match_key(t.term);
    // add_rows refuses words a plain built-in entry already has, so this finds overlaps that arose
    // otherwise, such as through a later change of the built-in list. The two tests are
    // independent: a word in both sets counts in both.
    if (plain.contains(key)) ++out.builtin_overlap;
    if (strict_only.contains(key)) ++out.strict_only_overlap;
  }
  return out;
}

Result<std::optional<CustomLexicon>> get_custom_lexicon(db::SharedDb& db) { return read_custom_lexicon(db); }

// Overwrites the value through the same setter an import uses; the stored lexicon is not read
// first, so a damaged one can be cleared too.
Result<void> clear_custom_lexicon(db::SharedDb& db) { return db::set_app_config(db, kCustomLexiconKey, ""); }

}  // namespace scrivane::compliance
