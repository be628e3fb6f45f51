// Tables of the storyboard import: the header aliases, Markdown tables,
// delimited text, and the mapper that turns any table's rows into drafts.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "services/storyboard/import/import.h"
#include "shared/text.h"

namespace scrivane::storyboard {
using text::is_blank;
using text::trim_whitespace;

namespace {

// The views refer to string literals, which live as long as the program. An entry built from a
// temporary string would dangle.
struct FieldAliases {
  std::string_view field;
  std::vector<std::string_view> aliases;
};

// Row order is visible to users: field_alias_names returns it, and the refusal of a bad column map
// prints it. JSON keys, text labels and table headers are resolved through this same list, so a
// new alias changes those roads together.
const std::vector<FieldAliases>& alias_rows() {
  static const std::vector<FieldAliases> rows = {
      {"scene", {"场景", "地点", "scene"}},
      {"shot_type", {"景别", "shot_type", "shotType"}},
      {"visual_kind", {"画面类型", "素材类型", "visual_kind", "visualKind"}},
      {"characters", {"角色", "出场角色", "人物", "characters"}},
      {"action", {"动作", "画面", "画面描述", "内容", "action"}},
      {"dialogue", {"对白", "台词", "对话", "dialogue"}},
      {"narration", {"旁白", "字幕", "解说", "narration"}},
      {"emotion", {"情绪", "情感", "emotion"}},
      {"camera", {"运镜", "镜头运动", "camera"}},
      {"angle", {"机位", "角度", "angle"}},
      {"composition", {"构图", "composition"}},
      {"lens", {"焦段", "lens"}},
      {"lighting", {"光线", "灯光", "lighting"}},
      {"speaker", {"说话人", "说话者", "speaker"}},
      {"image_prompt",
       {"画面提示词", "出图提示词", "图片提示词", "生图提示词", "提示词", "prompt", "image_prompt", "imagePrompt"}},
      {"video_prompt", {"视频提示词", "动态提示词", "video_prompt", "videoPrompt"}},
      {"negative_prompt", {"反向提示词", "负面提示词", "negative_prompt", "negativePrompt"}},
      {"notes", {"备注", "notes", "note"}},
      {"shot_no", {"镜号", "序号", "shot_no", "shotNo", "no"}},
  };
  return rows;
}

// Keys go through normalize_header_text, as the lookup text does, so both sides compare in the
// same form. Built once on first use. If two aliases normalize alike the later one wins, so an
// alias must not be given to two fields.
const std::unordered_map<std::string, std::string>& alias_table() {
  static const auto table = [] {
    std::unordered_map<std::string, std::string> t;
    for (const auto& row : alias_rows())
      for (auto a : row.aliases) t[text::normalize_header_text(a)] = std::string(row.field);
    return t;
  }();
  return table;
}

std::string too_many_columns() {
  return fmt::format("列数过多（单行超过 {} 列），请检查分隔符是否选对，或删减列后再导入", kTableMaxColumns);
}

// A separator needs a pipe, and its cells must hold at least one dash and nothing but dashes and
// colons. "|---|:-:|" passes; "| a | - |" fails on its first cell, and a plain "---" rule fails
// for want of a pipe.
bool is_separator_line(std::string_view line) {
  auto t = trim_whitespace(line);
  if (t.find('|') == std::string_view::npos) return false;
  if (t.starts_with("|")) t.remove_prefix(1);
  if (t.ends_with("|")) t.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    auto at = t.find('|', start);
    auto cell = trim_whitespace(t.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (cell.find('-') == std::string_view::npos || cell.find_first_not_of("-:") != std::string_view::npos)
      return false;
    if (at == std::string_view::npos) return true;
    start = at + 1;
  }
}

// Gives the index of the header line, the first line with a pipe that stands directly above a
// separator. Writing i + 1 < size, not i < size - 1, avoids an unsigned wrap on an empty list.
std::optional<std::size_t> find_markdown_table(const std::vector<std::string_view>& lines) {
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].find('|') != std::string_view::npos && is_separator_line(lines[i + 1])) return i;
  return std::nullopt;
}

// "<br>", "<br/>", "<BR />" and the like become line feeds.
std::string replace_br(std::string_view cell) {
  std::string out;
  for (std::size_t i = 0; i < cell.size();) {
    // Setting bit 0x20 folds ASCII letters to lower case, so "BR" matches as well.
    if (cell[i] == '<' && i + 3 <= cell.size() && (cell[i + 1] | 0x20) == 'b' && (cell[i + 2] | 0x20) == 'r') {
      std::size_t j = i + 3;
      while (j < cell.size()) {
        std::size_t len = 1;
        auto lead = static_cast<unsigned char>(cell[j]);
        if (lead >= 0xF0) len = 4;
        else if (lead >= 0xE0) len = 3;
        else if (lead >= 0xC0) len = 2;
        // Blanks are tested as whole characters, since a blank such as the full-width space takes
        // several bytes.
        if (!text::is_blank(cell.substr(j, len))) break;
        j += len;
      }
      if (j < cell.size() && cell[j] == '/') ++j;
      // Anything but a closing bracket here, as in "<broken>", leaves the text as it is: only the
      // "<" is copied below and the scan goes on after it.
      if (j < cell.size() && cell[j] == '>') {
        out += '\n';
        i = j + 1;
        continue;
      }
    }
    out += cell[i++];
  }
  return out;
}

// Splits one table line at its unescaped pipes. "| a | b\|c |" is first cut into "", " a " and "
// b|c "; the empty cell before the opening pipe is then dropped, leaving "a" and "b|c".
std::vector<std::string> markdown_cells(std::string_view raw) {
  auto line = trim_whitespace(raw);
  std::vector<std::string> cells;
  std::string cur;
  bool ended_with_pipe = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    ended_with_pipe = false;
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      cur += '|';
      ++i;
    } else if (line[i] == '|') {
      cells.push_back(std::move(cur));
      cur.clear();
      ended_with_pipe = true;
      // Stops a very wide line early. The extra one leaves room for the empty cell before an
      // opening pipe, which is removed later; the exact limit is checked after that.
      if (cells.size() > kTableMaxColumns + 1) throw ImportRefusal{too_many_columns()};
    } else {
      cur += line[i];
    }
  }
  // A closing pipe ends the last cell and does not start another. Without it, the text after the
  // last pipe is still a cell.
  if (!ended_with_pipe) cells.push_back(std::move(cur));
  if (line.starts_with("|") && !cells.empty()) cells.erase(cells.begin());
  if (cells.size() > kTableMaxColumns) throw ImportRefusal{too_many_columns()};
  // Done after splitting, and the tags are replaced before trimming, so line feeds that come from
  // tags at a cell's edge are seen by the trim.
  for (auto& cell : cells) cell = std::string(trim_whitespace(replace_br(cell)));
  return cells;
}

}  // namespace

std::optional<std::string> lookup_field_alias(std::string_view text) {
  auto key = text::normalize_header_text(text);
  // Text that normalizes to nothing names no field, so blank headers and labels stay unmapped.
  if (key.empty()) return std::nullopt;
  const auto& t = alias_table();
  auto it = t.find(key);
  if (it == t.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string_view> field_alias_names() {
  std::vector<std::string_view> out;
  for (const auto& row : alias_rows()) out.push_back(row.field);
  return out;
}

bool has_markdown_table(std::string_view text) {
  // The lines are views into n, so n has to stay alive while they are used.
  auto n = text::normalize_line_ends(text);
  return find_markdown_table(text::split_lines_lf(n)).has_value();
}

std::vector<TableRow> read_markdown_text_rows(std::string_view text) {
  auto n = text::normalize_line_ends(text);
  auto lines = text::split_lines_lf(n);
  auto header = find_markdown_table(lines);
  std::vector<TableRow> rows;
  if (!header) return rows;
  for (auto i = *header; i < lines.size(); ++i) {
    if (i == *header + 1) continue;  // the separator
    // The table ends at the first blank line or line without a pipe; later text and later tables
    // are not read.
    if (text::is_blank(lines[i]) || lines[i].find('|') == std::string_view::npos) break;
    // One more than the cap, because the header is among the rows: at most 20000 data rows follow
    // it.
    if (rows.size() >= kTableMaxRows + 1) break;
    rows.push_back({i + 1, markdown_cells(lines[i])});
  }
  return rows;
}

// The first non-blank line decides alone. Any tab outside quotes wins; a semicolon must outnumber
// the commas, so "a;b,c" with one of both is read with commas.
char32_t detect_delimiter(std::string_view text) {
  for (auto line : text::split_lines_lf(text)) {
    if (text::is_blank(line)) continue;
    bool quoted = false;
    std::size_t tabs = 0, commas = 0, semis = 0;
    for (char c : line) {
      // A doubled quote flips the state twice, so it leaves the count unaffected.
      if (c == '"') quoted = !quoted;
      else if (!quoted && c == '\t') ++tabs;
      else if (!quoted && c == ',') ++commas;
      else if (!quoted && c == ';') ++semis;
    }
    if (tabs) return '\t';
    return semis > commas ? ';' : ',';
  }
  return ',';
}

std::pair<std::vector<TableRow>, bool> read_delimited_rows(std::string_view text) {
  return read_delimited_rows(text, detect_delimiter(text));
}

std::pair<std::vector<TableRow>, bool> read_delimited_rows(std::string_view text, char32_t delimiter,
                                                           std::size_t max_rows) {
  // The reader compares single bytes, so the delimiter must be an ASCII character.
  const char delim = static_cast<char>(delimiter);
  // Column guard over the raw text, before any row is built.
  {
    // Follows the same quoting rules as the reader below, so a delimiter inside quotes is not
    // counted. It runs over the whole text, including records beyond the row cap.
    std::size_t count = 0;
    bool quoted = false, field_start = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (quoted) {
        if (c == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') ++i;
          else quoted = false;
        }
        continue;
      }
      if (c == delim) {
        // 199 delimiters make 200 columns, so the 200th delimiter in a record is refused.
        if (count >= kTableMaxColumns - 1) throw ImportRefusal{too_many_columns()};
        ++count;
        field_start = true;
      } else if (c == '\n' || c == '\r') {
        count = 0;
        field_start = true;
      } else if (c == '"' && field_start) {
        quoted = true;
      } else {
        field_start = false;
      }
    }
  }
  // Records: RFC 4180 quoting, ragged rows, CR / LF / CR LF, no record for an
  // empty line. A quote inside an unquoted field is kept as a character.
  std::vector<TableRow> rows;
  bool cut = false;
  std::size_t i = 0, line = 1;
  const std::size_t n = text.size();
  while (i < n) {
    // Empty lines yield no record but still advance the line number. A line of spaces is not empty
    // here and becomes a row with one blank cell.
    if (text[i] == '\n' || text[i] == '\r') {  // empty line
      if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      ++i;
      ++line;
      continue;
    }
    // The header row and the data rows.
    if (rows.size() > max_rows) {
      cut = true;
      break;
    }
    // The line is taken before the record is read, so a record whose quoted cells span several
    // lines reports its first.
    TableRow row{line, {}};
    std::string cell;
    bool quoted = false, at_start = true;
    while (i < n) {
      char c = text[i];
      if (quoted) {
        if (c == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            cell += '"';
            i += 2;
          } else {
            quoted = false;
            ++i;
          }
          continue;
        }
        // A CR LF pair inside quotes is counted once, at its LF, while both characters stay in the
        // cell.
        if (c == '\n') ++line;
        else if (c == '\r' && !(i + 1 < n && text[i + 1] == '\n')) ++line;
        cell += c;
        ++i;
        continue;
      }
      // A quote opens a quoted part only at the start of a field. The field "x ""y""" is read as x
      // "y", while ab"c keeps its quote.
      if (c == '"' && at_start) {
        quoted = true;
        at_start = false;
        ++i;
      } else if (c == delim) {
        row.cells.push_back(std::move(cell));
        cell.clear();
        at_start = true;
        ++i;
      } else if (c == '\n' || c == '\r') {
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
        ++i;
        ++line;
        break;
      } else {
        cell += c;
        at_start = false;
        ++i;
      }
    }
    // Reached at a line end or at the end of the text, so "a," gives two cells, the second empty.
    // A quote that is not closed takes the rest of the text into this cell.
    row.cells.push_back(std::move(cell));
    rows.push_back(std::move(row));
  }
  return {std::move(rows), cut};
}

namespace {

bool all_blank(const TableRow& r) {
  for (auto& cell : r.cells)
    if (!text::is_blank(cell)) return false;
  return true;
}

// had_content is filled in by import_data_row and read by map_table_rows after the last row, to
// decide whether an unmapped column without a header is worth a warning.
struct Column {
  std::string name;
  bool blank_header = false;
  std::optional<std::string> field;
  bool had_content = false;
};

// The columns named by the header (a repeated name numbered and left out of
// the automatic mapping; a blank one "列N"), each with the field its name
// maps to.
std::vector<Column> header_columns(const std::vector<std::string>& header_texts, bool has_header, ImportCollector& c) {
  std::vector<Column> cols;
  std::map<std::string, std::size_t> seen;
  for (std::size_t k = 0; k < header_texts.size(); ++k) {
    // Trimmed both before and after byte order marks are removed, since blanks can stand on either
    // side of them.
    std::string_view t = trim_whitespace(header_texts[k]);
    while (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
    t = trim_whitespace(t);
    Column col;
    if (t.empty()) {
      col.name = fmt::format("列{}", k + 1);
      col.blank_header = true;
    } else {
      // Two cells "scene" become "scene" and "scene(2)", so a column map can address the second
      // one by its new name.
      auto times = ++seen[std::string(t)];
      col.name = times == 1 ? std::string(t) : fmt::format("{}({})", t, times);
      if (times > 1)
        add_import_warning(c, 0, std::nullopt, "headers",
                           fmt::format("表头「{}」重复，第 {} 次出现的列已改名为「{}」，不参与自动映射", t, times,
                                       col.name));
    }
    // Without a header the names are made up here, so nothing is mapped automatically and the
    // caller's column map has to do it.
    if (has_header && !col.blank_header) col.field = lookup_field_alias(col.name);
    cols.push_back(std::move(col));
  }
  return cols;
}

// The caller's column map over the automatic one; an unknown field refuses
// the import, an unknown header is ignored with a warning.
void apply_column_map(std::vector<Column>& cols, const std::vector<shots::ColumnMapEntry>& column_map, ImportCollector& c) {
  for (const auto& entry : column_map) {
    std::optional<std::string> field;
    // A missing or blank field is a valid entry: it leaves field unset and so removes the column's
    // automatic mapping.
    const std::string given = entry.field.value_or("");
    auto wanted = trim_whitespace(given);
    if (!wanted.empty()) {
      // Aliases are accepted as well as field names, and the field name is what gets stored. This
      // happens before the header is looked up, so a bad field refuses the import even if its
      // header is not in the table.
      field = lookup_field_alias(wanted);
      if (!field) {
        std::string names;
        for (auto n : field_alias_names()) names += (names.empty() ? "" : " / ") + std::string(n);
        throw ImportRefusal{fmt::format("列映射里的字段「{}」无效，可选：{}", wanted, names)};
      }
    }
    auto header = trim_whitespace(entry.header);
    // Headers are matched exactly after trimming, against the names given by header_columns,
    // including numbered and made-up ones. If a header is listed twice, the later entry wins.
    auto it = std::find_if(cols.begin(), cols.end(), [&](const Column& col) { return col.name == header; });
    if (it == cols.end())
      add_import_warning(c, 0, std::nullopt, "headers", fmt::format("列映射里的表头「{}」不在表格中，已忽略", entry.header));
    else
      it->field = field;
  }
}

// The mapped fields in byte order of their names, each with its columns;
// several columns of one field are merged, with a warning.
std::map<std::string, std::vector<std::size_t>> mapped_fields(const std::vector<Column>& cols, ImportCollector& c) {
  // Only finds and reports the overlap. The cells come together later, when import_data_row passes
  // them to set_draft_field in column order.
  std::map<std::string, std::vector<std::size_t>> by_field;
  for (std::size_t k = 0; k < cols.size(); ++k)
    if (cols[k].field) by_field[*cols[k].field].push_back(k);
  for (auto& [field, ks] : by_field) {
    if (ks.size() < 2) continue;
    std::string names;
    for (auto k : ks) names += (names.empty() ? "" : "、") + cols[k].name;
    add_import_warning(c, 0, std::nullopt, "headers",
                       fmt::format("多列映射到同一字段「{}」（{}），内容已按换行合并", field, names));
  }
  return by_field;
}

// Data row r (from 1) as a shot draft; cells beyond the header are ignored
// with a warning.
void import_data_row(std::vector<Column>& cols, const TableRow& row, std::size_t r, ImportCollector& c) {
  // A blank row is counted but gives no draft, and r still advances, so later rows keep their
  // place in the table. The test covers the raw cells: a row with text only in unmapped columns
  // goes on to push_shot_draft.
  if (all_blank(row)) {
    ++c.total;
    ++c.skipped_empty;
    return;
  }
  for (std::size_t k = 0; k < row.cells.size() && k < cols.size(); ++k)
    if (!text::is_blank(row.cells[k])) cols[k].had_content = true;
  if (row.cells.size() > cols.size()) {
    bool extra = false;
    // Only extra cells with text are worth a warning, so trailing delimiters pass silently.
    for (auto k = cols.size(); k < row.cells.size(); ++k) extra = extra || !text::is_blank(row.cells[k]);
    if (extra)
      add_import_warning(c, r, std::nullopt, "",
                         fmt::format("第 {} {}（原始第 {} 行）：单元格数量超过表头列数，多出的内容已忽略", r, c.unit,
                                     row.line));
  }
  shots::ShotDraft d;
  // A row shorter than the header simply leaves its missing fields unset.
  for (std::size_t k = 0; k < cols.size() && k < row.cells.size(); ++k)
    if (cols[k].field) set_draft_field(d, *cols[k].field, row.cells[k]);
  push_shot_draft(c, std::move(d), r, row.line);
}

}  // namespace

// The order of steps matters: columns get their names, the caller's map is applied by those names,
// the fields are grouped from the final mapping, and only then are rows read. Throws ImportRefusal
// when there are no rows or just blank ones.
TableMapping map_table_rows(std::vector<TableRow> rows, const shots::ImportParseRequest& request, ImportCollector& c) {
  std::size_t first = 0;
  while (first < rows.size() && all_blank(rows[first])) ++first;
  if (first == rows.size()) throw ImportRefusal{"表格里没有内容"};
  const bool has_header = request.has_header.value_or(true);
  std::vector<std::string> header_texts;
  std::size_t data_begin = first;
  if (has_header) {
    header_texts = rows[first].cells;
    data_begin = first + 1;
  } else {
    std::size_t widest = 0;
    // The widest row sets the number of columns, so without a header no cell can fall outside
    // them.
    for (auto k = first; k < rows.size(); ++k) widest = std::max(widest, rows[k].cells.size());
    header_texts.assign(widest, "");
  }
  std::vector<Column> cols = header_columns(header_texts, has_header, c);
  if (request.column_map) apply_column_map(cols, *request.column_map, c);
  const auto by_field = mapped_fields(cols, c);
  TableMapping out;
  // Filled before the rows are read, so the caller gets headers and mapping back even when no
  // field matched, and the user can map the columns by hand.
  for (auto& col : cols) {
    out.headers.push_back(col.name);
    out.mapping.push_back({col.name, col.field});
  }
  // Zero when the table has just a header; that gives no drafts but is not a refusal.
  const std::size_t data_rows = rows.size() - data_begin;
  if (by_field.empty()) {
    // The rows are counted although none is imported; blank ones are included and not added to
    // skipped_empty.
    c.total += data_rows;
    add_import_warning(c, 0, std::nullopt, "headers",
                       has_header ? "表头没有任何一列匹配到已知字段（场景 / 景别 / 动作 / 对白 / 提示词 …），请手动指定列映射后重新解析"
                                  : "表格没有表头，请手动指定每一列对应的字段后重新解析");
    return out;
  }
  // r counts data rows from 1. With the header in rows[0], data_begin is 1 and r = 1 reads
  // rows[1].
  for (std::size_t r = 1; r <= data_rows; ++r) import_data_row(cols, rows[data_begin + r - 1], r, c);
  std::string unmatched;
  // Has to follow the row loop, since had_content is complete only then. A column with a header is
  // listed even when empty, including one the caller unmapped; one without a header only if some
  // row had text in it.
  for (auto& col : cols)
    if (!col.field && (!col.blank_header || col.had_content)) unmatched += (unmatched.empty() ? "" : "、") + col.name;
  if (!unmatched.empty())
    add_import_warning(c, 0, std::nullopt, "headers", fmt::format("以下列未匹配到任何字段，内容已忽略：{}", unmatched));
  return out;
}

}  // namespace scrivane::storyboard
