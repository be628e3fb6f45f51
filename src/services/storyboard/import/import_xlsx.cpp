// .xlsx workbooks of the storyboard import, on the archive guarded by
// xlsx_archive before any part is parsed. The small parts
// (workbook, relationships, styles) are read as trees with pugixml; the two
// that may be large (shared strings, the worksheet) are streamed with
// libxml2's reader, so a part of millions of empty elements never becomes a
// tree, and worksheet cells are tested against the limits as they come.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <libxml/xmlreader.h>
#include <pugixml.hpp>

#include "services/storyboard/import/import.h"
#include "services/storyboard/import/xlsx_archive.h"
#include "services/zip/zip_container.h"
#include "shared/lifetime.h"
#include "shared/text.h"

namespace scrivane::storyboard {
namespace {

using zip::ZipEntry;
using zip::ZipReader;

std::string lower(std::string_view s) { return text::ascii_lower(s); }

[[noreturn]] void workbook_failed(std::string_view why) {
  throw ImportRefusal{fmt::format("xlsx 打开失败（文件损坏或受密码保护）：{}", why)};
}

// The returned document owns its tree, and nodes and the views taken from their names and values
// point into it, so callers keep it in a local while they use them. Whitespace conversion is
// switched off so that a tab or line break inside a sheet name or format code stays as written
// instead of turning into a space.
pugi::xml_document parse_xml(const std::string& bytes, std::string_view what) {
  pugi::xml_document doc;
  auto r = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default & ~pugi::parse_wconv_attribute);
  if (!r) workbook_failed(fmt::format("{}：{}", what, r.description()));
  return doc;
}

// The local name of an element, without its namespace prefix.
std::string_view local(const pugi::xml_node& n) {
  std::string_view name = n.name();
  if (auto c = name.find(':'); c != std::string_view::npos) name.remove_prefix(c + 1);
  return name;
}

// Takes the first child whose local name matches. A miss gives a null node, whose children() is an
// empty range and whose attributes read as "", so lookups can be chained without testing each
// step.
pugi::xml_node child(const pugi::xml_node& n, std::string_view name) {
  for (auto c : n.children())
    if (local(c) == name) return c;
  return {};
}

// A prefix is passed over only for "id", because a sheet names its relationship as r:id with
// whatever prefix the workbook binds. A missing attribute gives "".
std::string attr(const pugi::xml_node& n, std::string_view name) {
  for (auto a : n.attributes()) {
    std::string_view an = a.name();
    if (an == name) return a.value();
    if (auto c = an.find(':'); c != std::string_view::npos && an.substr(c + 1) == name && name == "id")
      return a.value();
  }
  return {};
}

// Joins a relationship target to the folder of the part that names it.
std::string resolve_target(std::string_view base_dir, std::string_view target) {
  // A rooted target ignores base_dir and loses its leading slash to match archive entry names:
  // "/xl/workbook.xml" becomes "xl/workbook.xml".
  if (target.starts_with("/")) return std::string(target.substr(1));
  std::vector<std::string> parts;
  auto push = [&](std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
      auto slash = path.find('/', start);
      auto seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      // ".." removes the last kept segment, even one that came from base_dir: "xl" with
      // "../media/a.xml" gives "media/a.xml". At the root there is nothing left to remove and it
      // is ignored.
      if (seg == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!seg.empty() && seg != ".") {
        parts.emplace_back(seg);
      }
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  };
  push(base_dir);
  push(target);
  std::string out;
  for (auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

enum class NumKind { Plain, Date, Duration };

// Whether a number format code shows a date or an elapsed time.
NumKind classify_format(std::string_view code) {
  bool date = false, duration = false, in_quote = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    // Quoted text is passed over, otherwise the letters of a literal unit would count: 0 "days"
    // stays Plain although it contains d, y and s.
    if (in_quote) {
      if (c == '"') in_quote = false;
      continue;
    }
    if (c == '"') in_quote = true;
    else if (c == '\\' || c == '_' || c == '*') ++i;
    else if (c == '[') {
      // Brackets may also hold a colour or a condition, so the whole group is jumped over and the
      // d of "[Red]" does not mark a date. An unclosed bracket ends the scan with whatever was
      // found before it.
      auto end = code.find(']', i);
      if (end == std::string_view::npos) break;
      auto inner = lower(code.substr(i + 1, end - i - 1));
      if (inner == "h" || inner == "hh" || inner == "m" || inner == "mm" || inner == "s" || inner == "ss")
        duration = true;
      i = end;
    } else {
      char l = static_cast<char>(c | 0x20);
      if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's') date = true;
    }
  }
  // Duration is tested first because "[h]:mm:ss" raises both flags: the bracket sets duration, the
  // m and s after it set date.
  if (duration) return NumKind::Duration;
  return date ? NumKind::Date : NumKind::Plain;
}

// Used for ids that the workbook does not define itself. An xf without numFmtId arrives here as 0
// and is Plain.
NumKind builtin_kind(int id) {
  if ((id >= 14 && id <= 22) || id == 45 || id == 47 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
    return NumKind::Date;
  if (id == 46) return NumKind::Duration;
  return NumKind::Plain;
}

std::vector<NumKind> read_styles(const ZipReader& z) {
  std::vector<NumKind> kinds;
  auto bytes = read_xlsx_part(z, "xl/styles.xml");
  if (!bytes) return kinds;
  auto doc = parse_xml(*bytes, "styles.xml");
  // The default parse options drop the declaration, comments and processing instructions, so the
  // first child of the document is its root element.
  auto sheet = doc.first_child();
  std::unordered_map<int, NumKind> custom;
  for (auto f : child(sheet, "numFmts").children())
    if (local(f) == "numFmt") custom[f.attribute("numFmtId").as_int()] = classify_format(f.attribute("formatCode").value());
  for (auto xf : child(sheet, "cellXfs").children()) {
    if (local(xf) != "xf") continue;
    int id = xf.attribute("numFmtId").as_int();
    auto it = custom.find(id);
    // One entry is pushed for each xf, since a cell's s attribute is an index into this list;
    // skipping one would shift the format of all later styles. A format defined in the workbook
    // wins over the built-in meaning of its id.
    kinds.push_back(it != custom.end() ? it->second : builtin_kind(id));
  }
  return kinds;
}

struct ReaderCloser {
  void operator()(xmlTextReader* r) const { xmlFreeTextReader(r); }
};
using Reader = std::unique_ptr<xmlTextReader, ReaderCloser>;

// No network, no DTD loading, no entity substitution.
Reader open_reader(const std::string& bytes) {
  // Callers keep `bytes` alive for as long as the reader. The two NO flags for errors and warnings
  // only silence printing; a failure still shows as a negative read result, and reader_error
  // fetches its text.
  return Reader(xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Reads libxml2's last error, so it has to be called right after the failing call, before other
// libxml2 work replaces it. The trailing newline is cut because the text is placed inside a longer
// message.
std::string reader_error() {
  const xmlError* e = xmlGetLastError();
  std::string m = e && e->message ? e->message : "XML 格式错误";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m;
}

// The view points into memory owned by the reader and must not outlive it.
std::string_view node_name(xmlTextReader* r) {
  const xmlChar* n = xmlTextReaderConstLocalName(r);
  return n ? reinterpret_cast<const char*>(n) : "";
}

// xmlTextReaderGetAttribute hands over a buffer that the caller must release, hence the copy and
// xmlFree. An absent attribute and an empty one both give "".
std::string node_attr(xmlTextReader* r, const char* name) {
  xmlChar* v = xmlTextReaderGetAttribute(r, reinterpret_cast<const xmlChar*>(name));
  if (!v) return {};
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

// Whitespace nodes count as text, so a string made up of spaces alone, or a space kept between two
// runs, is not lost.
bool is_text_node(int type) {
  return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
         type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || type == XML_READER_TYPE_WHITESPACE;
}

// Collects the text of <t> elements inside a string item (<si> or <is>),
// leaving out phonetic runs (<rPh>).
struct ItemText {
  std::string text;
  int in_t = 0, in_phonetic = 0;
  void element(std::string_view name, bool empty) {
    // The reader reports no end element for <t/>, so counting it would leave in_t raised for the
    // rest of the item.
    if (empty) return;
    if (name == "t") ++in_t;
    else if (name == "rPh") ++in_phonetic;
  }
  void end(std::string_view name) {
    if (name == "t" && in_t) --in_t;
    else if (name == "rPh" && in_phonetic) --in_phonetic;
  }
  // Appends, so the runs of a rich text item join up: <t>Sc</t> and <t>ene</t> give "Scene".
  // Inside <rPh> both counters are raised and nothing is added.
  void chars(xmlTextReader* r) {
    if (in_t && !in_phonetic)
      if (const xmlChar* v = xmlTextReaderConstValue(r)) text += reinterpret_cast<const char*>(v);
  }
};

std::vector<std::string> read_shared_strings(const std::string& bytes) {
  auto reader = open_reader(bytes);
  if (!reader) workbook_failed("sharedStrings.xml");
  std::vector<std::string> out;
  std::optional<ItemText> item;
  int ret;
  while ((ret = xmlTextReaderRead(reader.get())) == 1) {
    int type = xmlTextReaderNodeType(reader.get());
    auto name = node_name(reader.get());
    bool empty = xmlTextReaderIsEmptyElement(reader.get()) == 1;
    if (type == XML_READER_TYPE_ELEMENT) {
      if (name == "si") {
        // An empty <si/> still takes a slot, because cells refer to strings by position; it has no
        // end element, so it is stored at once instead of being opened.
        if (empty) out.emplace_back();
        else item.emplace();
      } else if (item) {
        item->element(name, empty);
      }
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      if (name == "si" && item) {
        out.push_back(std::move(item->text));
        item.reset();
      } else if (item) {
        item->end(name);
      }
    } else if (item && is_text_node(type)) {
      item->chars(reader.get());
    }
  }
  // Read returns 0 at a proper end and a negative value on malformed XML. Without this test a
  // broken part would pass as a shorter list of strings.
  if (ret < 0) workbook_failed(fmt::format("sharedStrings.xml：{}", reader_error()));
  return out;
}

struct Sheet {
  std::string name, part;
  bool visible = true;
};

struct Workbook {
  std::vector<Sheet> sheets;
  bool date1904 = false;
  std::vector<std::string> shared;
  std::vector<NumKind> styles;
};

// Follows the relationships from the archive root to the workbook part and from there to its
// worksheets, then loads the strings and styles that cell_text looks up by index. Sheets keep the
// order of the workbook, which read_xlsx_table relies on when it picks the first usable one.
Workbook open_workbook(const ZipReader& z) {
  Workbook wb;
  // Stays in force when _rels/.rels is absent or names no office document.
  std::string book_part = "xl/workbook.xml";
  if (auto rels = read_xlsx_part(z, "_rels/.rels")) {
    auto doc = parse_xml(*rels, ".rels");
    for (auto r : doc.first_child().children())
      if (std::string_view(r.attribute("Type").value()).ends_with("/officeDocument"))
        book_part = resolve_target("", r.attribute("Target").value());
  }
  auto book = read_xlsx_part(z, book_part);
  if (!book) workbook_failed(fmt::format("缺少 {}", book_part));
  auto doc = parse_xml(*book, "workbook.xml");
  auto root = doc.first_child();
  auto pr = child(root, "workbookPr");
  std::string_view d1904 = pr.attribute("date1904").value();
  wb.date1904 = d1904 == "1" || d1904 == "true";

  auto slash = book_part.rfind('/');
  std::string dir = slash == std::string::npos ? "" : book_part.substr(0, slash);
  // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". For a workbook at the archive root,
  // slash is npos and slash + 1 wraps to 0, so the whole name is used.
  std::string rels_part = (dir.empty() ? "" : dir + "/") + "_rels/" + book_part.substr(slash + 1) + ".rels";
  std::unordered_map<std::string, std::pair<std::string, bool>> targets;  // id → (part, is worksheet)
  if (auto rels = read_xlsx_part(z, rels_part)) {
    auto rdoc = parse_xml(*rels, "workbook.xml.rels");
    for (auto r : rdoc.first_child().children()) {
      std::string_view type = r.attribute("Type").value();
      targets[r.attribute("Id").value()] = {resolve_target(dir, r.attribute("Target").value()),
                                            type.ends_with("/worksheet")};
    }
  }
  for (auto s : child(root, "sheets").children()) {
    if (local(s) != "sheet") continue;
    auto it = targets.find(attr(s, "id"));
    if (it == targets.end() || !it->second.second) continue;  // chart and dialog sheets are not read
    std::string_view state = s.attribute("state").value();
    wb.sheets.push_back({s.attribute("name").value(), it->second.first, state.empty() || state == "visible"});
  }
  // A workbook without this part is accepted: the list stays empty and any cell that points into
  // it reads as empty.
  if (auto sst = read_xlsx_part(z, "xl/sharedStrings.xml")) wb.shared = read_shared_strings(*sst);
  wb.styles = read_styles(z);
  return wb;
}

std::string too_large() {
  return fmt::format("表格过大（行 / 列 / 单元格数超过上限：最多 {} 行、{} 列、{} 个有值单元格），请删减后再导入",
                     kTableMaxRows, kTableMaxColumns, kSheetMaxCells);
}

// "B12" → (row index 11, column index 1); none when malformed.
std::optional<std::pair<std::uint64_t, std::uint64_t>> cell_ref(std::string_view r) {
  // Letters are base-26 digits running from 1 to 26, without a zero: "AA3" gives 1, then 1 * 26 +
  // 1 = 27, hence column index 26 and row index 2.
  std::uint64_t col = 0, row = 0;
  std::size_t i = 0;
  for (; i < r.size() && ((r[i] >= 'A' && r[i] <= 'Z') || (r[i] >= 'a' && r[i] <= 'z')); ++i) {
    col = col * 26 + static_cast<std::uint64_t>((r[i] | 0x20) - 'a' + 1);
    // Checked at every letter, so col cannot overflow however long the reference is. The row
    // digits below are bounded the same way; the table's own limits are applied later, in store.
    if (col > 1u << 20) return std::nullopt;
  }
  if (i == 0 || i == r.size()) return std::nullopt;
  for (; i < r.size(); ++i) {
    if (r[i] < '0' || r[i] > '9') return std::nullopt;
    row = row * 10 + static_cast<std::uint64_t>(r[i] - '0');
    if (row > 1u << 24) return std::nullopt;
  }
  if (row == 0) return std::nullopt;
  return std::pair{row - 1, col - 1};
}

std::string two(std::int64_t v) { return fmt::format("{:02}", v); }

std::string duration_text(double v) {
  if (!std::isfinite(v) || v > 1000000.0) return xlsx_number_text(v);
  // Whole seconds, with hours that may pass 24: 1.5 days is 129600 seconds and prints as
  // "36:00:00". The sign is taken off first so that the divisions work on a positive total: -0.5
  // gives "-12:00:00".
  auto total = static_cast<std::int64_t>(std::llround(v * 86400.0));
  bool negative = total < 0;
  if (negative) total = -total;
  return fmt::format("{}{:02}:{:02}:{:02}", negative ? "-" : "", total / 3600, total / 60 % 60, total % 60);
}

std::string cell_text(std::string_view type, unsigned style, std::string_view value, std::string inline_text,
                      const Workbook& wb) {
  if (type == "s") {
    std::size_t index = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
    // An unreadable or out-of-range index gives an empty text, which store drops, rather than
    // refusing the workbook.
    if (ec != std::errc{} || index >= wb.shared.size()) return {};
    return wb.shared[index];
  }
  if (type == "inlineStr") return inline_text;
  if (type == "b") return value == "1" || value == "true" ? "TRUE" : "FALSE";
  // Error cells count as empty, so texts such as "#N/A" do not reach the table.
  if (type == "e") return {};
  if (type == "str" || type == "d") return std::string(value);
  if (value.empty()) return {};
  double number = 0;
  auto trimmed = text::trim_whitespace(value);
  auto [p, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
  // The whole trimmed value must be a number; "12 cm" stops after 12 and is returned as text,
  // untrimmed.
  if (ec != std::errc{} || p != trimmed.data() + trimmed.size()) return std::string(value);
  // A style index beyond the list, or a workbook without styles, falls back to Plain.
  auto kind = style < wb.styles.size() ? wb.styles[style] : NumKind::Plain;
  // Day 0 of the 1904 system is 1904-01-01, which is serial 1462 in the 1900 system that
  // xlsx_serial_date_text expects.
  if (kind == NumKind::Date) return xlsx_serial_date_text(wb.date1904 ? number + 1462.0 : number);
  if (kind == NumKind::Duration) return duration_text(number);
  return xlsx_number_text(number);
}

// A cell of a sheet as its <c> element gives it, while it is read.
struct SheetCell {
  std::uint64_t ri = 0, ci = 0;
  std::string type, value;
  unsigned style = 0;
  // Raised between <v> and </v>. Text elsewhere in the cell, such as the formula in <f>, is
  // ignored, so a formula cell yields its stored result.
  int in_v = 0;
  std::optional<ItemText> inline_text;  // open while inside <is>
  std::string inline_value;
};

// The <c> element at the reader: its place (its reference, else the next
// column of the row), type and style.
template <class Bad>
SheetCell open_cell(xmlTextReader* r, std::uint64_t row_index, std::uint64_t next_col, const Bad& bad) {
  SheetCell c;
  c.ri = row_index;
  c.ci = next_col;
  if (auto ref = node_attr(r, "r"); !ref.empty()) {
    auto parsed = cell_ref(ref);
    // A malformed reference refuses the sheet; falling back to the next column could put the value
    // under the wrong heading.
    if (!parsed) throw bad(fmt::format("单元格位置「{}」无效", ref));
    std::tie(c.ri, c.ci) = *parsed;
  }
  c.type = node_attr(r, "t");
  auto s_attr = node_attr(r, "s");
  // With no s attribute from_chars leaves style at 0, so the cell takes the first entry of the
  // style list.
  std::from_chars(s_attr.data(), s_attr.data() + s_attr.size(), c.style);
  return c;
}

// Rows in row order; rows that share a number are merged.
std::vector<TableRow> merge_rows(std::vector<TableRow> rows) {
  // The sort is stable, so rows with the same number keep their order in the sheet, and the later
  // non-empty value wins below. An empty later cell does not erase an earlier value.
  std::stable_sort(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) { return a.line < b.line; });
  std::vector<TableRow> merged;
  for (auto& r2 : rows) {
    if (!merged.empty() && merged.back().line == r2.line) {
      auto& into = merged.back().cells;
      if (into.size() < r2.cells.size()) into.resize(r2.cells.size());
      for (std::size_t k = 0; k < r2.cells.size(); ++k)
        if (!r2.cells[k].empty()) into[k] = std::move(r2.cells[k]);
    } else {
      merged.push_back(std::move(r2));
    }
  }
  return merged;
}

// Runs as a state machine over the stream: `row` and `cell` are set while their elements are open,
// and text is kept only inside a cell. Rows without any non-empty cell are left out, so an empty
// result means a sheet without values; TableRow::line still carries the 1-based sheet row.
std::vector<TableRow> read_xlsx_sheet(const ZipReader& z, const Workbook& wb, const Sheet& sheet) {
  auto bytes = read_xlsx_part(z, sheet.part);
  if (!bytes) throw ImportRefusal{fmt::format("读取工作表「{}」失败：{}", sheet.name, "缺少 " + sheet.part)};
  auto reader = open_reader(*bytes);
  if (!reader) throw ImportRefusal{fmt::format("读取工作表「{}」失败：{}", sheet.name, reader_error())};
  auto bad = [&](std::string why) { return ImportRefusal{fmt::format("解析工作表「{}」失败：{}", sheet.name, why)}; };
  std::vector<TableRow> rows;
  std::uint64_t kept = 0, text_bytes = 0, next_row = 0, next_col = 0, row_index = 0;
  std::optional<TableRow> row;
  std::optional<SheetCell> cell;
  auto store = [&](SheetCell& c) {
    auto t = cell_text(c.type, c.style, c.value, std::move(c.inline_value), wb);
    // Empty cells leave before the limits are tested, so formatted but blank cells far outside the
    // data neither count nor cause a refusal.
    if (t.empty()) return;
    text_bytes += t.size();
    // Has to come before the resize below, since the column index comes from the file and sets how
    // many cells are allocated.
    if (c.ri >= kTableMaxRows || c.ci >= kTableMaxColumns || kept >= kSheetMaxCells || text_bytes > kSheetMaxTextBytes)
      throw ImportRefusal{too_large()};
    ++kept;
    // A cell whose reference names another row lands in a row of its own, merged below.
    TableRow* into = row && c.ri == row_index ? &*row : nullptr;
    if (!into) into = &rows.emplace_back(TableRow{c.ri + 1, {}});
    // Skipped columns become empty strings: a first value in column D resizes to 4 and leaves
    // indexes 0 to 2 empty.
    if (into->cells.size() <= c.ci) into->cells.resize(c.ci + 1);
    into->cells[c.ci] = std::move(t);
  };
  auto finish_row = [&] {
    if (row && !row->cells.empty()) rows.push_back(std::move(*row));
    row.reset();
  };
  int ret;
  while ((ret = xmlTextReaderRead(reader.get())) == 1) {
    auto* r = reader.get();
    int type = xmlTextReaderNodeType(r);
    auto name = node_name(r);
    bool empty = xmlTextReaderIsEmptyElement(r) == 1;
    if (type == XML_READER_TYPE_ELEMENT) {
      // While a cell is open, its child elements are handled here and never reach the row and cell
      // cases below.
      if (cell) {
        if (cell->inline_text) cell->inline_text->element(name, empty);
        else if (name == "v" && !empty) ++cell->in_v;
        else if (name == "is" && !empty) cell->inline_text.emplace();
        continue;
      }
      if (name == "row") {
        finish_row();
        row_index = next_row;
        if (auto ref = node_attr(r, "r"); !ref.empty()) {
          std::uint64_t n = 0;
          auto [p, ec] = std::from_chars(ref.data(), ref.data() + ref.size(), n);
          if (ec != std::errc{} || p != ref.data() + ref.size() || n == 0)
            throw bad(fmt::format("行号「{}」无效", ref));
          row_index = n - 1;
        }
        next_row = row_index + 1;
        next_col = 0;
        row = TableRow{row_index + 1, {}};
        // <row/> brings no end element, so it is closed here. Empty cells are stored straight away
        // for the same reason.
        if (empty) finish_row();
      } else if (name == "c") {
        SheetCell c = open_cell(r, row_index, next_col, bad);
        next_col = c.ci + 1;
        if (empty) store(c);
        else cell = std::move(c);
      }
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      if (cell) {
        // Only reached with <is> closed, so inline_value is complete by the time the cell is
        // stored.
        if (name == "c" && !cell->inline_text) {
          store(*cell);
          cell.reset();
        } else if (cell->inline_text && name == "is") {
          cell->inline_value += std::move(cell->inline_text->text);
          cell->inline_text.reset();
        } else if (cell->inline_text) {
          cell->inline_text->end(name);
        } else if (name == "v" && cell->in_v > 0) {
          --cell->in_v;
        }
      } else if (name == "row") {
        finish_row();
      }
    } else if (cell && is_text_node(type)) {
      if (cell->inline_text) cell->inline_text->chars(r);
      else if (cell->in_v > 0)
        if (const xmlChar* v = xmlTextReaderConstValue(r)) cell->value += reinterpret_cast<const char*>(v);
    }
  }
  // A parse error refuses the sheet, even though the rows before it could be read, so a truncated
  // part is not imported as a shorter table.
  if (ret < 0) throw bad(reader_error());
  finish_row();
  return merge_rows(std::move(rows));
}

}  // namespace

std::string xlsx_number_text(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
  char buf[400];
  // Fixed notation without a precision gives the shortest digits that read back as the same
  // double, so 0.1 prints as "0.1" and 1e21 as a full row of digits. The buffer holds the longest
  // result, over 300 characters for the largest and smallest doubles.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string out(buf, ec == std::errc{} ? p : buf);
  if (out == "-0") out = "0";
  return out;
}

std::string xlsx_serial_date_text(double v) {
  // Keeps the casts below in range; numbers that cannot be dates are shown as plain numbers.
  if (!std::isfinite(v) || v < 0 || v > 2958466.0) return xlsx_number_text(v);
  auto days = static_cast<std::int64_t>(std::floor(v));
  auto secs = static_cast<std::int64_t>(std::llround((v - static_cast<double>(days)) * 86400.0));
  // Rounding can reach a full day: 1.999999 gives 86400 seconds and becomes day 2 at midnight
  // instead of "24:00:00". This can also push the day past the last valid one, so the range is
  // tested again below.
  if (secs >= 86400) {
    ++days;
    secs -= 86400;
  }
  // Serial 2958465 is 9999-12-31. Serial 60 is February 29, 1900, a day the 1900 system counts but
  // the calendar lacks, so it stays a number.
  if (days > 2958465 || days == 60) return xlsx_number_text(v);
  auto clock = fmt::format("{}:{}:{}", two(secs / 3600), two(secs / 60 % 60), two(secs % 60));
  // Below one day the value is a time without a date: 0.5 gives "12:00:00".
  if (days == 0) return clock;
  using namespace std::chrono;
  // The base moves by one day across the missing serial 60: 59 counts from December 31 to
  // 1900-02-28, and 61 counts from December 30 to 1900-03-01.
  sys_days base = days < 60 ? sys_days{year{1899} / December / 31} : sys_days{year{1899} / December / 30};
  year_month_day ymd{base + std::chrono::days{days}};
  auto date = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                          static_cast<unsigned>(ymd.day()));
  // Midnight is left out: 45292 gives "2024-01-01" and 45292.5 gives "2024-01-01 12:00:00".
  return secs == 0 ? date : date + " " + clock;
}

XlsxTable read_xlsx_table(std::string_view bytes, const shots::ImportParseRequest& request) {
  auto zip = open_xlsx_zip(bytes);
  // Must run before open_workbook, which already inflates parts into memory through
  // read_xlsx_part.
  guard_xlsx_sizes(zip);
  auto wb = open_workbook(zip);
  if (wb.sheets.empty()) throw ImportRefusal{"xlsx 里没有工作表"};
  XlsxTable out;
  for (auto& s : wb.sheets) {
    out.sheets.push_back(s.name);
    if (!s.visible) out.hidden.push_back(s.name);
  }
  auto joined = [](const std::vector<std::string>& names) {
    std::string j;
    for (auto& n : names) j += (j.empty() ? "" : "、") + n;
    return j;
  };
  const std::string requested = request.sheet.value_or("");
  auto wanted = text::trim_whitespace(requested);
  if (!wanted.empty()) {
    // The name must match exactly, case included. A hidden sheet can be chosen this way, and a
    // sheet without values is returned with no rows instead of passing on to another.
    auto it = std::find_if(wb.sheets.begin(), wb.sheets.end(), [&](const Sheet& s) { return s.name == wanted; });
    if (it == wb.sheets.end())
      throw ImportRefusal{fmt::format("xlsx 里没有名为「{}」的工作表，可选：{}", wanted, joined(out.sheets))};
    out.rows = read_xlsx_sheet(zip, wb, *it);
    out.chosen = it->name;
    return out;
  }
  for (auto& s : wb.sheets) {
    if (!s.visible) continue;
    auto rows = read_xlsx_sheet(zip, wb, s);
    // A visible sheet without values is passed over, but one that is malformed or too large
    // throws, and later sheets are not tried.
    if (rows.empty()) continue;
    out.rows = std::move(rows);
    out.chosen = s.name;
    return out;
  }
  throw ImportRefusal{fmt::format("xlsx 里没有可见的非空工作表{}",
                                  out.hidden.empty() ? std::string()
                                                     : fmt::format("（隐藏的工作表：{}，可用 sheet 参数显式指定）",
                                                                   joined(out.hidden)))};
}

}  // namespace scrivane::storyboard
