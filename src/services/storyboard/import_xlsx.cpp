// .xlsx workbooks of the storyboard import: the zip is guarded by its
// declared and its real sizes before any part is parsed, then the workbook,
// its relationships, shared strings, styles and the chosen worksheet are
// read with pugixml, cell by cell against the table limits.
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "services/storyboard/import.h"
#include "shared/text.h"

namespace scrivane::storyboard {
namespace {

// zip_discard drops the archive without writing anything back, so each ImportRefusal thrown below
// still releases it while unwinding.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

std::string lower(std::string_view s) { return text::ascii_lower(s); }

// Picks the parts that get the tighter per-part limit; the others count against the total alone.
// Names are compared in lower case because read_part finds parts without regard to case, and a
// part spelled xl/SharedStrings.xml must not slip past the limit.
bool is_xml_part(std::string_view name) {
  auto l = lower(name);
  return l == "xl/sharedstrings.xml" || (l.starts_with("xl/worksheets/") && l.ends_with(".xml"));
}

// Copies the text out, since the pointer belongs to the error object and dies with zip_error_fini.
std::string zip_message(zip_error_t* e) {
  std::string m = zip_error_strerror(e);
  return m;
}

// Shifting right by 20 bits turns the byte limit into the whole megabytes shown to the user.
std::string part_too_big(std::string_view name) {
  return fmt::format("xlsx 内部文件「{}」解压后超过 {} MB，疑似异常文件，已拒绝", name, kXlsxMaxPartBytes >> 20);
}
std::string total_too_big() {
  return fmt::format("xlsx 压缩包解压后总体积超过 {} MB，疑似异常文件，已拒绝", kXlsxMaxTotalBytes >> 20);
}
[[noreturn]] void open_failed(std::string_view why) {
  throw ImportRefusal{fmt::format("xlsx 打开失败（不是有效的 zip 包或已损坏）：{}", why)};
}

// The buffer source borrows the bytes (the 0 means libzip won't free them) and makes no copy, so
// the caller's buffer must outlive the returned Zip.
Zip open_zip(std::string_view bytes) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!src) {
    auto m = zip_message(&err);
    zip_error_fini(&err);
    open_failed(m);
  }
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) {
    // A failed open leaves the source with the caller, so it is freed here; after a successful
    // open the archive owns it and a second free would be wrong.
    zip_source_free(src);
    auto m = zip_message(&err);
    zip_error_fini(&err);
    open_failed(m);
  }
  zip_error_fini(&err);
  return Zip(z);
}

// Both guards of the archive: the sizes its headers declare, then the sizes
// it really inflates to, into nothing, so a lying header is caught before
// any part is held in memory.
void guard_sizes(zip_t* z) {
  auto count = zip_get_num_entries(z, 0);
  std::uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) open_failed(zip_strerror(z));
    std::string_view name = st.name ? st.name : "";
    // Folder entries carry no data, so neither pass counts them.
    if (name.ends_with("/")) continue;
    // An entry that declares no size counts as zero in this pass; the second pass measures it for
    // real.
    std::uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    if (is_xml_part(name) && size > kXlsxMaxPartBytes) throw ImportRefusal{part_too_big(name)};
    // The sum saturates instead of wrapping: a declared size close to UINT64_MAX would otherwise
    // bring the total back to a small number and pass the check below.
    declared = size > UINT64_MAX - declared ? UINT64_MAX : declared + size;
    if (declared > kXlsxMaxTotalBytes) throw ImportRefusal{total_too_big()};
  }
  // What remains of the total limit, lowered by each entry's real size.
  std::uint64_t budget = kXlsxMaxTotalBytes;
  static thread_local char buffer[8192];
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
    std::string_view name = raw ? raw : "";
    if (name.ends_with("/")) continue;
    bool xml = is_xml_part(name);
    // A guarded part may use its own limit or the rest of the budget, whichever is smaller.
    std::uint64_t allowance = xml ? std::min(budget, kXlsxMaxPartBytes) : budget;
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (!f) open_failed(zip_strerror(z));
    std::uint64_t got = 0;
    while (got <= allowance) {
      // Asks for at most one byte past the allowance, which is enough to prove an excess without
      // inflating the rest. With an allowance of 10000 the full reads are 8192 and then 1809
      // bytes, and got ends at 10001.
      auto want = std::min<std::uint64_t>(sizeof buffer, allowance + 1 - got);
      auto n = zip_fread(f, buffer, want);
      if (n < 0) {
        std::string m = zip_file_strerror(f);
        zip_fclose(f);
        throw ImportRefusal{fmt::format("xlsx 内部文件「{}」解压失败：{}", name, m)};
      }
      if (n == 0) break;
      got += static_cast<std::uint64_t>(n);
    }
    zip_fclose(f);
    if (got > allowance) {
      // A guarded part can also stop because the budget ran out first, so the part message is kept
      // for a part that really passed its own limit.
      if (xml && got > kXlsxMaxPartBytes) throw ImportRefusal{part_too_big(name)};
      throw ImportRefusal{total_too_big()};
    }
    // Cannot wrap below zero: got is at most the allowance here, and the allowance is at most the
    // budget.
    budget -= got;
  }
}

// A part's bytes, or none when the archive lacks it.
std::optional<std::string> read_part(zip_t* z, const std::string& name) {
  // Case is ignored because the fixed names asked for, such as xl/sharedStrings.xml, may be
  // spelled differently in the archive. A missing part gives nullopt, and each caller decides
  // whether that is fatal.
  zip_int64_t index = zip_name_locate(z, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return std::nullopt;
  zip_stat_t st;
  if (zip_stat_index(z, static_cast<zip_uint64_t>(index), 0, &st) != 0) return std::nullopt;
  zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0);
  if (!f) throw ImportRefusal{fmt::format("xlsx 打开失败（文件损坏或受密码保护）：{}", zip_strerror(z))};
  std::string out;
  // The guards above bound every part; the declared size only presizes.
  out.reserve(std::min<std::uint64_t>(st.size, kXlsxMaxPartBytes));
  char buffer[8192];
  while (true) {
    auto n = zip_fread(f, buffer, sizeof buffer);
    if (n < 0) {
      std::string m = zip_file_strerror(f);
      zip_fclose(f);
      throw ImportRefusal{fmt::format("xlsx 内部文件「{}」解压失败：{}", name, m)};
    }
    if (n == 0) break;
    // Checked before the append, so the string does not grow past the total limit even if this
    // read yields more than the guard pass saw.
    if (out.size() + static_cast<std::size_t>(n) > kXlsxMaxTotalBytes) {
      zip_fclose(f);
      throw ImportRefusal{total_too_big()};
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  zip_fclose(f);
  return out;
}

[[noreturn]] void workbook_failed(std::string_view why) {
  throw ImportRefusal{fmt::format("xlsx 打开失败（文件损坏或受密码保护）：{}", why)};
}

// load_buffer keeps its own copy of the bytes, so the document may outlive them. The default flags
// drop the XML declaration and comments, which is why callers can take first_child() as the root
// element. Without parse_wconv_attribute, tabs and line breaks inside attribute values stay as
// written.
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

// Returns an empty node when nothing matches. pugixml lets an empty node be asked for children and
// attributes and yields none, so callers chain lookups without checking each step.
pugi::xml_node child(const pugi::xml_node& n, std::string_view name) {
  for (auto c : n.children())
    if (local(c) == name) return c;
  return {};
}

// A prefix is ignored for "id" alone, which finds the relationship id: in a sheet element with
// sheetId="1" and r:id="rId1", asking for "id" gives "rId1", as sheetId neither equals the name
// nor has a colon.
std::string attr(const pugi::xml_node& n, std::string_view name) {
  for (auto a : n.attributes()) {
    std::string_view an = a.name();
    if (an == name) return a.value();
    if (auto c = an.find(':'); c != std::string_view::npos && an.substr(c + 1) == name && name == "id")
      return a.value();
  }
  return {};
}

// Text of a string item: its <t>, or its runs' <t>, without phonetic runs.
std::string item_text(const pugi::xml_node& si) {
  std::string out;
  for (auto c : si.children()) {
    // Formatted text is split into runs, so an item with the runs "Ab" and "c" reads as "Abc".
    // Phonetic runs are elements of another name and match neither branch.
    auto n = local(c);
    if (n == "t") out += c.text().get();
    else if (n == "r")
      if (auto t = child(c, "t")) out += t.text().get();
  }
  return out;
}

// Joins a relationship target to the folder of the part that names it.
std::string resolve_target(std::string_view base_dir, std::string_view target) {
  // A leading slash means the path starts at the archive root; part names in the zip have no such
  // slash, so it is cut off.
  if (target.starts_with("/")) return std::string(target.substr(1));
  std::vector<std::string> parts;
  // Both paths go through the same segment list: "xl" with "worksheets/sheet1.xml" gives
  // "xl/worksheets/sheet1.xml", and "xl" with "../data/s.xml" gives "data/s.xml".
  auto push = [&](std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
      auto slash = path.find('/', start);
      auto seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      if (seg == "..") {
        // A ".." at the root is ignored, so the result cannot climb out of the archive.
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

// How a numeric cell is to be written: as the bare number, as a calendar date or time, or as
// elapsed hours that may pass 24.
enum class NumKind { Plain, Date, Duration };

// Whether a number format code shows a date or an elapsed time.
NumKind classify_format(std::string_view code) {
  // Letters count only where they are format codes. Quoted text, escaped characters and bracketed
  // parts such as [Red] are stepped over, so 0"days" stays Plain although it contains d, y and s.
  bool date = false, duration = false, in_quote = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (in_quote) {
      if (c == '"') in_quote = false;
      continue;
    }
    if (c == '"') in_quote = true;
    else if (c == '\\' || c == '_' || c == '*') ++i;
    else if (c == '[') {
      auto end = code.find(']', i);
      if (end == std::string_view::npos) break;
      auto inner = lower(code.substr(i + 1, end - i - 1));
      if (inner == "h" || inner == "hh" || inner == "m" || inner == "mm" || inner == "s" || inner == "ss")
        duration = true;
      i = end;
    } else {
      // Setting bit 0x20 folds upper case into lower case. "General" holds none of the five
      // letters and therefore stays Plain.
      char l = static_cast<char>(c | 0x20);
      if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's') date = true;
    }
  }
  // Duration has to win: [h]:mm sets both flags, the bracket for the elapsed hours and mm for the
  // date.
  if (duration) return NumKind::Duration;
  return date ? NumKind::Date : NumKind::Plain;
}

// Covers the format ids a workbook uses without spelling them out in numFmts; read_styles asks
// here after its own table has no entry.
NumKind builtin_kind(int id) {
  if ((id >= 14 && id <= 22) || id == 45 || id == 47 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
    return NumKind::Date;
  if (id == 46) return NumKind::Duration;
  return NumKind::Plain;
}

// The result is indexed by a cell's s attribute, so it holds one entry for each xf of cellXfs, in
// file order. Without a styles part it is empty and cell_text treats every number as Plain.
std::vector<NumKind> read_styles(zip_t* z) {
  std::vector<NumKind> kinds;
  auto bytes = read_part(z, "xl/styles.xml");
  if (!bytes) return kinds;
  auto doc = parse_xml(*bytes, "styles.xml");
  auto sheet = doc.first_child();
  std::unordered_map<int, NumKind> custom;
  for (auto f : child(sheet, "numFmts").children())
    if (local(f) == "numFmt") custom[f.attribute("numFmtId").as_int()] = classify_format(f.attribute("formatCode").value());
  for (auto xf : child(sheet, "cellXfs").children()) {
    if (local(xf) != "xf") continue;
    int id = xf.attribute("numFmtId").as_int();
    // A format code given in the workbook takes precedence over the built-in meaning of the same
    // id.
    auto it = custom.find(id);
    kinds.push_back(it != custom.end() ? it->second : builtin_kind(id));
  }
  return kinds;
}

// The part is the full path inside the archive, already resolved from the relationship target.
struct Sheet {
  std::string name, part;
  bool visible = true;
};

// What the worksheets need from the rest of the archive: cells refer to shared and styles by
// position, so neither list may be filtered or reordered.
struct Workbook {
  std::vector<Sheet> sheets;
  bool date1904 = false;
  std::vector<std::string> shared;
  std::vector<NumKind> styles;
};

// Follows the chain from the package relationships to the workbook part, and from its own
// relationships to the worksheets. When the package names no workbook, the usual path
// xl/workbook.xml is tried.
Workbook open_workbook(zip_t* z) {
  Workbook wb;
  std::string book_part = "xl/workbook.xml";
  if (auto rels = read_part(z, "_rels/.rels")) {
    auto doc = parse_xml(*rels, ".rels");
    for (auto r : doc.first_child().children())
      if (std::string_view(r.attribute("Type").value()).ends_with("/officeDocument"))
        book_part = resolve_target("", r.attribute("Target").value());
  }
  auto book = read_part(z, book_part);
  if (!book) workbook_failed(fmt::format("缺少 {}", book_part));
  auto doc = parse_xml(*book, "workbook.xml");
  auto root = doc.first_child();
  auto pr = child(root, "workbookPr");
  std::string_view d1904 = pr.attribute("date1904").value();
  // An absent attribute reads as an empty string and so means the 1900 date system.
  wb.date1904 = d1904 == "1" || d1904 == "true";

  auto slash = book_part.rfind('/');
  std::string dir = slash == std::string::npos ? "" : book_part.substr(0, slash);
  // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". With no slash in the name, npos + 1
  // wraps to 0 and substr returns the whole name.
  std::string rels_part = (dir.empty() ? "" : dir + "/") + "_rels/" + book_part.substr(slash + 1) + ".rels";
  std::unordered_map<std::string, std::pair<std::string, bool>> targets;  // id → (part, is worksheet)
  if (auto rels = read_part(z, rels_part)) {
    auto rdoc = parse_xml(*rels, "workbook.xml.rels");
    for (auto r : rdoc.first_child().children()) {
      std::string_view type = r.attribute("Type").value();
      // The type is matched by its ending because the strict and the transitional flavour of the
      // format use different prefixes for it.
      targets[r.attribute("Id").value()] = {resolve_target(dir, r.attribute("Target").value()),
                                            type.ends_with("/worksheet")};
    }
  }
  // The order of the sheets here is the order in which read_xlsx_table tries them.
  for (auto s : child(root, "sheets").children()) {
    if (local(s) != "sheet") continue;
    auto it = targets.find(attr(s, "id"));
    if (it == targets.end() || !it->second.second) continue;  // chart and dialog sheets are not read
    std::string_view state = s.attribute("state").value();
    // A sheet without a state is visible; any state other than "visible" marks it hidden.
    wb.sheets.push_back({s.attribute("name").value(), it->second.first, state.empty() || state == "visible"});
  }
  if (auto sst = read_part(z, "xl/sharedStrings.xml")) {
    auto sdoc = parse_xml(*sst, "sharedStrings.xml");
    // An empty item is still pushed, as dropping it would shift the index of each string after it.
    for (auto si : sdoc.first_child().children())
      if (local(si) == "si") wb.shared.push_back(item_text(si));
  }
  wb.styles = read_styles(z);
  return wb;
}

std::string too_large() {
  return fmt::format("表格过大（行 / 列 / 单元格数超过上限：最多 {} 行、{} 列、{} 个有值单元格），请删减后再导入",
                     kTableMaxRows, kTableMaxColumns, kSheetMaxCells);
}

// "B12" → (row index 11, column index 1); none when malformed.
std::optional<std::pair<std::uint64_t, std::uint64_t>> cell_ref(std::string_view r) {
  std::uint64_t col = 0, row = 0;
  std::size_t i = 0;
  for (; i < r.size() && ((r[i] >= 'A' && r[i] <= 'Z') || (r[i] >= 'a' && r[i] <= 'z')); ++i) {
    // Letters are base 26 digits from 1 to 26: "AB" is 1 * 26 + 2 = 28, hence column index 27.
    col = col * 26 + static_cast<std::uint64_t>((r[i] | 0x20) - 'a' + 1);
    // Stopping this early keeps the product far from overflow however many letters follow; the row
    // limit below does the same for digits.
    if (col > 1u << 20) return std::nullopt;
  }
  // Refuses a reference that has no letters or nothing after them.
  if (i == 0 || i == r.size()) return std::nullopt;
  for (; i < r.size(); ++i) {
    if (r[i] < '0' || r[i] > '9') return std::nullopt;
    row = row * 10 + static_cast<std::uint64_t>(r[i] - '0');
    if (row > 1u << 24) return std::nullopt;
  }
  // Rows count from 1, and a zero would wrap around in the subtraction below.
  if (row == 0) return std::nullopt;
  return std::pair{row - 1, col - 1};
}

std::string two(std::int64_t v) { return fmt::format("{:02}", v); }

std::string duration_text(double v) {
  if (!std::isfinite(v) || v > 1000000.0) return xlsx_number_text(v);
  // Works in whole seconds and does not wrap the hours at 24: 1.5 days gives "36:00:00" and -0.25
  // gives "-06:00:00".
  auto total = static_cast<std::int64_t>(std::llround(v * 86400.0));
  bool negative = total < 0;
  if (negative) total = -total;
  return fmt::format("{}{:02}:{:02}:{:02}", negative ? "-" : "", total / 3600, total / 60 % 60, total % 60);
}

// Gives the text of one cell according to its type attribute. An empty result means the cell holds
// nothing to import, and read_xlsx_sheet then skips it without counting it.
std::string cell_text(const pugi::xml_node& c, const Workbook& wb) {
  std::string_view type = c.attribute("t").value();
  auto v = child(c, "v");
  std::string_view value = v ? v.text().get() : "";
  // The value is a position in the shared strings; one that is unreadable or out of range gives an
  // empty cell rather than a refusal.
  if (type == "s") {
    std::size_t index = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
    if (ec != std::errc{} || index >= wb.shared.size()) return {};
    return wb.shared[index];
  }
  if (type == "inlineStr") {
    auto is = child(c, "is");
    return is ? item_text(is) : std::string{};
  }
  if (type == "b") return value == "1" || value == "true" ? "TRUE" : "FALSE";
  // Error cells such as #N/A are read as empty, so the error text does not end up in a shot.
  if (type == "e") return {};
  if (type == "str" || type == "d") return std::string(value);
  if (value.empty()) return {};
  double number = 0;
  auto trimmed = text::trim_whitespace(value);
  auto [p, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
  // The whole trimmed value must be a number; otherwise, as with "12abc", the original text is
  // kept.
  if (ec != std::errc{} || p != trimmed.data() + trimmed.size()) return std::string(value);
  // A cell without a style uses style 0.
  auto style = c.attribute("s").as_uint(0);
  auto kind = style < wb.styles.size() ? wb.styles[style] : NumKind::Plain;
  // The 1904 system starts 1462 days later, so its serial 0 becomes 1462, which is 1904-01-01.
  if (kind == NumKind::Date) return xlsx_serial_date_text(wb.date1904 ? number + 1462.0 : number);
  if (kind == NumKind::Duration) return duration_text(number);
  return xlsx_number_text(number);
}

std::vector<TableRow> read_xlsx_sheet(zip_t* z, const Workbook& wb, const Sheet& sheet) {
  auto bytes = read_part(z, sheet.part);
  if (!bytes) throw ImportRefusal{fmt::format("读取工作表「{}」失败：{}", sheet.name, "缺少 " + sheet.part)};
  pugi::xml_document doc;
  // Parses inside the buffer itself to spare a second copy of a large sheet. The document points
  // into bytes, which must stay alive and unchanged; being declared first, it is destroyed last.
  auto r = doc.load_buffer_inplace(bytes->data(), bytes->size());
  if (!r) throw ImportRefusal{fmt::format("解析工作表「{}」失败：{}", sheet.name, r.description())};
  auto data = child(doc.first_child(), "sheetData");
  std::vector<TableRow> rows;
  std::uint64_t kept = 0, text_bytes = 0, next_row = 0;
  for (auto row : data.children()) {
    if (local(row) != "row") continue;
    // A row without a number follows the one before it, and cells without a reference do the same
    // by column.
    std::uint64_t row_index = next_row;
    if (auto rr = row.attribute("r")) {
      auto n = rr.as_ullong(0);
      // as_ullong gives 0 both for a literal 0 and for text that is no number, and neither is a
      // valid row.
      if (n == 0) throw ImportRefusal{fmt::format("解析工作表「{}」失败：行号「{}」无效", sheet.name, rr.value())};
      row_index = n - 1;
    }
    next_row = row_index + 1;
    std::uint64_t next_col = 0;
    TableRow out{row_index + 1, {}};
    for (auto c : row.children()) {
      if (local(c) != "c") continue;
      std::uint64_t ri = row_index, ci = next_col;
      if (auto ref = c.attribute("r")) {
        auto parsed = cell_ref(ref.value());
        if (!parsed) throw ImportRefusal{fmt::format("解析工作表「{}」失败：单元格位置「{}」无效", sheet.name, ref.value())};
        // The cell's own reference decides its place, even when it names another row than the
        // element around it.
        std::tie(ri, ci) = *parsed;
      }
      next_col = ci + 1;
      auto t = cell_text(c, wb);
      // Comes before the limits, so formatted but empty cells far outside the table do not make it
      // too large.
      if (t.empty()) continue;
      text_bytes += t.size();
      // Must precede the resizes below: a lone cell in a far column would otherwise allocate a
      // list of that width.
      if (ri >= kTableMaxRows || ci >= kTableMaxColumns || kept >= kSheetMaxCells || text_bytes > kSheetMaxTextBytes)
        throw ImportRefusal{too_large()};
      ++kept;
      // A cell given out of order lands in its own row's list below.
      if (ri != row_index) {
        TableRow other{ri + 1, {}};
        other.cells.resize(ci + 1);
        other.cells[ci] = std::move(t);
        rows.push_back(std::move(other));
        continue;
      }
      // Grows the row and fills gaps with empty strings: text in B and D alone gives four cells,
      // the first and third empty.
      if (out.cells.size() <= ci) out.cells.resize(ci + 1);
      out.cells[ci] = std::move(t);
    }
    // Rows without text are left out, but line keeps the sheet's own row number, so later rows are
    // not renumbered.
    if (!out.cells.empty()) rows.push_back(std::move(out));
  }
  // Rows in row order; rows that share a number are merged.
  std::stable_sort(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) { return a.line < b.line; });
  // The stable sort keeps rows of one number in the order they were read, so a later non-empty
  // cell replaces an earlier one while an empty cell leaves it alone.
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

}  // namespace

// Writes the shortest digits that read back as the same double, without an exponent: 3.0 gives
// "3", 0.1 gives "0.1" and 1e21 is written out in full.
std::string xlsx_number_text(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
  // Enough for any finite double in fixed notation: the largest has 309 digits, and 5e-324 takes
  // 326 characters.
  char buf[400];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string out(buf, ec == std::errc{} ? p : buf);
  if (out == "-0") out = "0";
  return out;
}

// Splits the serial into a day count and seconds of the day. Values that stand for no date are
// written as plain numbers.
std::string xlsx_serial_date_text(double v) {
  if (!std::isfinite(v) || v < 0 || v > 2958466.0) return xlsx_number_text(v);
  auto days = static_cast<std::int64_t>(std::floor(v));
  auto secs = static_cast<std::int64_t>(std::llround((v - static_cast<double>(days)) * 86400.0));
  // Rounding can reach a full day: 1.999999 gives 86400 seconds, which becomes day 2 at midnight,
  // so "1900-01-02".
  if (secs >= 86400) {
    ++days;
    secs -= 86400;
  }
  // Spreadsheets count a 29 February 1900 that did not exist as day 60, so it has no date to show.
  // The test follows the carry, which can itself reach day 60 or pass the last day.
  if (days > 2958465 || days == 60) return xlsx_number_text(v);
  auto clock = fmt::format("{}:{}:{}", two(secs / 3600), two(secs / 60 % 60), two(secs % 60));
  // A serial below 1 is a time without a date: 0.5 gives "12:00:00".
  if (days == 0) return clock;
  using namespace std::chrono;
  // The base moves by one day to make up for the phantom day 60: 59 gives 1900-02-28 and 61 gives
  // 1900-03-01.
  sys_days base = days < 60 ? sys_days{year{1899} / December / 31} : sys_days{year{1899} / December / 30};
  year_month_day ymd{base + std::chrono::days{days}};
  auto date = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                          static_cast<unsigned>(ymd.day()));
  // Midnight is left out: 45000 gives "2023-03-15" and 45000.5 gives "2023-03-15 12:00:00".
  return secs == 0 ? date : date + " " + clock;
}

// The size guard has to run before open_workbook, which already holds whole parts in memory. The
// bytes must stay valid for the whole call, as the archive reads from them.
XlsxTable read_xlsx_table(std::string_view bytes, const ImportParseRequest& request) {
  auto zip = open_zip(bytes);
  guard_sizes(zip.get());
  auto wb = open_workbook(zip.get());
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
  // A named copy is needed because wanted is a view into it; a view of the temporary from value_or
  // would dangle.
  const std::string requested = request.sheet.value_or("");
  auto wanted = text::trim_whitespace(requested);
  // A blank name counts as none given. A named sheet may be hidden, and it is returned even when
  // it has no rows.
  if (!wanted.empty()) {
    auto it = std::find_if(wb.sheets.begin(), wb.sheets.end(), [&](const Sheet& s) { return s.name == wanted; });
    if (it == wb.sheets.end())
      throw ImportRefusal{fmt::format("xlsx 里没有名为「{}」的工作表，可选：{}", wanted, joined(out.sheets))};
    out.rows = read_xlsx_sheet(zip.get(), wb, *it);
    out.chosen = it->name;
    return out;
  }
  for (auto& s : wb.sheets) {
    if (!s.visible) continue;
    // The first visible sheet with any text wins. A sheet that is broken or too large ends the
    // import instead of being passed over.
    auto rows = read_xlsx_sheet(zip.get(), wb, s);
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
