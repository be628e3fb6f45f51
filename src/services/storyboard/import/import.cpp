/*
 * Turns pasted text or a chosen file into a preview of storyboard shots. run_storyboard_import
 * picks the source, checks and decodes a file, then hands over to the workbook parser or the text
 * parser. Both gather shots, counts and warnings in one ImportCollector, which is closed by
 * finish_import_warnings and then moved into the preview. That order matters: the closing warnings
 * need the final counts, and the preview empties the collector. A parser refuses input by throwing
 * ImportRefusal, which refusals_as_errors turns into an error result.
 */
#include "services/storyboard/import/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include "shared/io_error.h"
#include "shared/json_depth.h"
#include "shared/lifetime.h"
#include "shared/text.h"
#include "shared/text_decode.h"
#include "shared/record_json.h"

namespace scrivane::storyboard {
namespace fs = std::filesystem;
using text::append_utf8;
using text::normalize_line_ends;
using text::trim_whitespace;
using text::is_blank;
using text::decode_gb18030;
using text::decode_utf16;
using text::is_valid_utf8;

namespace {

constexpr std::array<std::string_view, 6> kImportExtensions = {"csv", "tsv", "txt", "xlsx", "json", "md"};
// push_shot_draft warns about a framing outside this list but keeps its value.
constexpr std::array<std::string_view, 5> kFramings = {"远景", "全景", "中景", "近景", "特写"};

// Binary megabytes with one decimal: 1572864 bytes give "1.5".
std::string mib(std::uint64_t bytes) { return fmt::format("{:.1f}", static_cast<double>(bytes) / 1048576.0); }

std::string join(std::span<const std::string_view> items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// True when more than 2% of the code points are controls: 1 in 49 is too many, 1 in 50 is not.
// Tab, line feed and carriage return do not count, while DEL and the range up to 0x9F do. A
// malformed sequence makes U8_NEXT yield a negative value, which counts as a control too.
bool too_many_controls(std::string_view s) {
  std::uint64_t all = 0, controls = 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  std::int32_t i = 0, n = static_cast<std::int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    ++all;
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F)) ++controls;
  }
  return controls > 0 && controls * 50 > all;
}

// Trims again after removing the quotes, because blanks may have stood inside them. The result is
// a view into `raw`, which has to outlive it.
std::string_view trim_path(std::string_view raw SCRIVANE_LIFETIMEBOUND) {
  auto s = trim_whitespace(raw);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return trim_whitespace(s);
}

// Compares whole path components, so "/data2/x" is not inside "/data", while the folder itself
// counts as inside. Both paths have to be canonical already, since ".." and links are not resolved
// here.
bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin(), f = folder.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Lines of the text, a carriage return before each line feed removed.
std::vector<std::string_view> split_lines_crlf(std::string_view s) {
  // The piece after the last line feed is pushed as well: "a\n" gives "a" and an empty line, and
  // an empty text gives one empty line. The views point into `s`.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto nl = s.find('\n', start);
    auto line = s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

bool starts_with_fence(std::string_view line) {
  return trim_whitespace(line).starts_with("```");
}

// A chat reply with prose around one fenced block: the block alone.
std::optional<std::string> unfence(std::string_view text, bool& prose_outside) {
  // Text without exactly two fence lines is left whole, so a reply with several blocks is not cut
  // down to one of them.
  auto lines = split_lines_crlf(text);
  std::vector<std::size_t> fences;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (starts_with_fence(lines[i])) fences.push_back(i);
  if (fences.size() != 2) return std::nullopt;
  auto open = trim_whitespace(lines[fences[0]]).substr(3);
  // The opening line may go on with a language word, as in ```json, but a further backtick means
  // inline code such as ```x``` and not a fence.
  if (open.find('`') != std::string_view::npos) return std::nullopt;
  if (trim_whitespace(lines[fences[1]]) != "```") return std::nullopt;
  bool content = false;
  for (auto i = fences[0] + 1; i < fences[1]; ++i) content = content || !text::is_blank(lines[i]);
  if (!content) return std::nullopt;
  std::string out;
  for (auto i = fences[0] + 1; i < fences[1]; ++i) {
    out += lines[i];
    out += '\n';
  }
  // Written only on success; the early returns leave the caller's value as it was.
  prose_outside = false;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if ((i < fences[0] || i > fences[1]) && !text::is_blank(lines[i])) prose_outside = true;
  return out;
}

// Only the first line that is not blank decides. Two columns that map to the same field count
// once, so a header needs two different known fields.
bool looks_like_header_row(std::string_view text) {
  for (auto line : split_lines_crlf(text)) {
    if (text::is_blank(line)) continue;
    char32_t d = detect_delimiter(line);
    char delim = static_cast<char>(d);
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
      auto at = line.find(delim, start);
      auto cell = trim_whitespace(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
      while (!cell.empty() && cell.front() == '"') cell.remove_prefix(1);
      while (!cell.empty() && cell.back() == '"') cell.remove_suffix(1);
      if (auto f = lookup_field_alias(cell)) {
        if (std::find(fields.begin(), fields.end(), *f) == fields.end()) fields.push_back(*f);
      }
      if (at == std::string_view::npos) break;
      start = at + 1;
    }
    return fields.size() >= 2;
  }
  return false;
}

// Adds up the pairs of all lines, so one line with two labels weighs as much as two lines with one
// each. A total of 2 is what makes the Auto format choose blocks.
std::size_t count_labeled_fields(std::string_view text) {
  std::size_t n = 0;
  // Held here: the lines are views into it.
  const std::string normalized = normalize_line_ends(text);
  for (auto line : split_lines_crlf(normalized)) {
    auto t = trim_whitespace(line);
    if (auto f = split_labeled_fields(t)) n += f->pairs.size();
  }
  return n;
}

// Moves the lists out of `table` and `c`, so neither should be read for them afterwards. The sheet
// details and the table kind are left for the caller to fill in.
ImportPreview build_import_preview(std::string format, std::optional<std::string> encoding, TableMapping table,
                                   ImportCollector& c) {
  ImportPreview p;
  p.format = std::move(format);
  p.encoding = std::move(encoding);
  p.headers = std::move(table.headers);
  p.mapping = std::move(table.mapping);
  p.shots = std::move(c.shots);
  p.warnings = std::move(c.warnings);
  p.total_rows = c.total;
  p.skipped_empty_rows = c.skipped_empty;
  p.truncated = c.truncated;
  return p;
}

// Catches ImportRefusal alone; any other exception passes through to the caller.
template <class F>
Result<ImportPreview> refusals_as_errors(F&& f) {
  try {
    return f();
  } catch (const ImportRefusal& r) {
    return std::unexpected(AppError::invalid_input(r.message));
  }
}

}  // namespace

nlohmann::ordered_json ImportWarning::to_json() const { return record_json::write(*this); }

// The keys keep the order in which they are set here. An absent optional is written as null, so
// its key is present either way.
nlohmann::ordered_json ImportPreview::to_json() const {
  using J = nlohmann::ordered_json;
  auto opt = [](const std::optional<std::string>& s) { return s ? J(*s) : J(nullptr); };
  J j;
  j["format"] = format;
  j["encoding"] = opt(encoding);
  j["headers"] = headers;
  J map = J::array();
  for (const auto& m : mapping) map.push_back(J{{"header", m.header}, {"field", opt(m.field)}});
  j["mapping"] = std::move(map);
  J shot_list = J::array();
  for (const auto& s : shots) shot_list.push_back(s.to_json());
  j["shots"] = std::move(shot_list);
  J warn = J::array();
  for (const auto& w : warnings) warn.push_back(w.to_json());
  j["warnings"] = std::move(warn);
  j["total_rows"] = total_rows;
  j["skipped_empty_rows"] = skipped_empty_rows;
  j["truncated"] = truncated;
  j["sheets"] = sheets;
  j["sheet"] = opt(sheet);
  j["hidden_sheets"] = hidden_sheets;
  j["table_kind"] = opt(table_kind);
  return j;
}

// Kind, extension and location are judged by path before the file is opened; kind and size are
// then judged on the open descriptor, the same one the bytes are read from. Once it is open, each
// way out closes it first.
Result<ImportFile> check_import_file(std::string_view path_text, std::span<const std::string_view> allowed,
                                     std::string_view data_dir) {
  auto fail = [](std::string m) { return std::unexpected(AppError::invalid_input(std::move(m))); };
  fs::path path{std::string(path_text)};
  std::error_code ec;
  auto st = fs::status(path, ec);
  // A missing file can show as a file type or as an error code, so both are looked at before the
  // general message is used.
  if (ec || st.type() == fs::file_type::not_found) {
    if (st.type() == fs::file_type::not_found || ec == std::errc::no_such_file_or_directory)
      return fail(fmt::format("文件不存在：{}", path_text));
    return fail(fmt::format("无法读取文件：{}", ec.message()));
  }
  if (st.type() == fs::file_type::directory) return fail("选中的是文件夹，请选择具体文件");
  if (st.type() != fs::file_type::regular) return fail("选中的不是普通文件");
  // Stays empty when the name has no dot or when the part after the last dot is not valid UTF-8,
  // which also keeps broken bytes out of the error message. "shots.v2.CSV" gives "csv".
  std::string ext;
  auto name = held_path_target(path).filename().string();
  if (auto dot = name.rfind('.'); dot != std::string::npos && is_valid_utf8(name.substr(dot + 1)))
    ext = text::ascii_lower(name.substr(dot + 1));
  if (std::find(allowed.begin(), allowed.end(), ext) == allowed.end())
    return fail(fmt::format("不支持的文件类型「.{}」（仅支持 {}）", ext, join(allowed, " / ")));
  if (!data_dir.empty()) {
    // canonical follows symbolic links, so a link placed elsewhere that leads into the data folder
    // is refused as well. The weak form for the folder does not need every part of it to exist.
    auto real = fs::canonical(path, ec);
    auto folder = fs::weakly_canonical(fs::path{std::string(data_dir)}, ec);
    if (!real.empty() && !folder.empty() && inside(real, folder))
      return fail("不能导入本应用数据文件夹里的文件，请先把文件复制到别处");
  }
  // Opened without blocking and checked again, so a path swapped for a FIFO
  // or device after the check is refused instead of hanging or streaming.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(fmt::format("读取文件失败：{}", std::strerror(errno)));
  struct stat sb{};
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    ::close(fd);
    return fail("选中的不是普通文件");
  }
  auto size = static_cast<std::uint64_t>(sb.st_size);
  if (size > kImportMaxFileBytes) {
    ::close(fd);
    return fail(fmt::format("文件过大（{} MB，上限 {} MB）", mib(size), 10));
  }
  std::string bytes;
  // The spare byte shows growth: with a size exactly at the limit, reading one byte more is what
  // lifts `got` above it. For an unchanged file the buffer never fills, and the loop ends on a
  // read of 0.
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
    // A read broken off by a signal is simply repeated; short reads add up in `got`.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      int e = errno;
      ::close(fd);
      return fail(fmt::format("读取文件失败：{}", std::strerror(e)));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file that grew since its size was read is held to the same limit.
  if (got > kImportMaxFileBytes) return fail(fmt::format("文件过大（{} MB，上限 {} MB）", mib(got), 10));
  // Drops the spare byte, and the unread tail if the file shrank in the meantime.
  bytes.resize(got);
  return ImportFile{std::move(bytes), std::move(ext)};
}

// The order of the tests matters. Byte order marks come first because UTF-16 text normally
// contains NUL bytes, which the binary test would refuse. UTF-8 comes before GB18030 because its
// bytes can often be decoded as GB18030 too, into the wrong characters. The mark itself is not
// part of the returned text.
Result<DecodedText> decode_import_text(std::string_view b) {
  auto fail = [](std::string m) { return std::unexpected(AppError::invalid_input(std::move(m))); };
  if (b.starts_with("\xEF\xBB\xBF")) {
    auto rest = b.substr(3);
    if (!is_valid_utf8(rest)) return fail("文件按 UTF-8 解码失败，可能已损坏");
    return DecodedText{std::string(rest), "UTF-8 (BOM)"};
  }
  if (b.starts_with("\xFF\xFE") || b.starts_with("\xFE\xFF")) {
    bool little = b[0] == '\xFF';
    auto text = decode_utf16(b.substr(2), little);
    std::string name = little ? "UTF-16LE" : "UTF-16BE";
    if (!text) return fail(fmt::format("文件按 {} 解码失败，可能已损坏", name));
    return DecodedText{std::move(*text), name};
  }
  if (b.find('\0') != std::string_view::npos) return fail("文件看起来是二进制文件（含 NUL 字节），不是文本");
  DecodedText out;
  if (is_valid_utf8(b)) {
    out = {std::string(b), "UTF-8"};
  } else if (auto gbk = decode_gb18030(b)) {
    // The label names GBK, while the decoder takes GB18030, which extends it.
    out = {std::move(*gbk), "GBK"};
  } else {
    return fail("无法识别文件编码（既不是 UTF-8 也不是 GBK），可能不是文本文件");
  }
  // Bytes can form valid UTF-8 or GB18030 and still not be text, so the share of control
  // characters has the last word.
  if (too_many_controls(out.text)) return fail("文件含大量控制字符，疑似二进制 / 乱码，不是文本");
  return out;
}

// Row 0 stands for the import as a whole, and an empty `shot_index` for a warning tied to no shot.
// Once the list is full only the count of dropped warnings grows, and finish_import_warnings
// reports it.
void add_import_warning(ImportCollector& c, std::uint64_t row, std::optional<std::uint64_t> shot_index,
                        std::string field, std::string message) {
  if (c.warnings.size() >= kImportMaxWarnings) {
    ++c.dropped_warnings;
    return;
  }
  c.warnings.push_back({row, shot_index, std::move(field), std::move(message)});
}

void push_shot_draft(ImportCollector& c, shots::ShotDraft draft, std::uint64_t number, std::optional<std::uint64_t> line) {
  // Counted before the limit is tested, so the closing warning can name the full number of shots
  // and not just the kept ones.
  ++c.total;
  if (c.shots.size() >= kImportMaxShots) {
    c.truncated = true;
    return;
  }
  auto label = line ? fmt::format("第 {} {}（原始第 {} 行）", number, c.unit, *line)
                    : fmt::format("第 {} {}", number, c.unit);
  // Taken before the draft is appended, so it is the zero-based position the draft is about to
  // get: the first shot has index 0, whatever its `number` is.
  std::uint64_t index = c.shots.size();
  // Narrower than is_empty_draft: a draft with only a scene or a camera filled in still gets this
  // warning.
  if (text::is_blank(draft.action) && text::is_blank(draft.image_prompt) && text::is_blank(draft.dialogue) && text::is_blank(draft.narration))
    add_import_warning(c, number, index, "", fmt::format("{}：空镜头（画面 / 提示词 / 对白 / 旁白均为空），已保留", label));
  auto framing = trim_whitespace(draft.shot_type);
  if (!framing.empty() && std::find(kFramings.begin(), kFramings.end(), framing) == kFramings.end())
    add_import_warning(c, number, index, "shot_type",
                       fmt::format("{}：景别「{}」不在 {} 内，已保留原值", label, framing, join(kFramings, " / ")));
  c.shots.push_back(std::move(draft));
}

// Pushes directly instead of through add_import_warning, so these two messages appear even when
// the list is full, which may then exceed kImportMaxWarnings by two. Call it once, after the last
// shot, or the messages repeat.
void finish_import_warnings(ImportCollector& c) {
  if (c.truncated)
    c.warnings.push_back({0, std::nullopt, "",
                          fmt::format("共 {} {}，超过单次上限 {} 镜，仅保留前 {} 镜，其余未导入", c.total, c.unit,
                                      kImportMaxShots, kImportMaxShots)});
  if (c.dropped_warnings)
    c.warnings.push_back({0, std::nullopt, "", fmt::format("另有 {} 条警告因数量过多已省略", c.dropped_warnings)});
}

namespace {
// Finds the member by name through a table of member pointers. Returns nullptr for a name not
// listed, among them "characters", which is a list and not a string.
std::string* text_field(shots::ShotDraft& d, std::string_view name) {
  static constexpr std::pair<std::string_view, std::string shots::ShotDraft::*> kFields[] = {
      {"scene", &shots::ShotDraft::scene},         {"shot_type", &shots::ShotDraft::shot_type},
      {"visual_kind", &shots::ShotDraft::visual_kind}, {"action", &shots::ShotDraft::action},
      {"dialogue", &shots::ShotDraft::dialogue},   {"narration", &shots::ShotDraft::narration},
      {"emotion", &shots::ShotDraft::emotion},     {"camera", &shots::ShotDraft::camera},
      {"angle", &shots::ShotDraft::angle},         {"composition", &shots::ShotDraft::composition},
      {"lens", &shots::ShotDraft::lens},           {"lighting", &shots::ShotDraft::lighting},
      {"speaker", &shots::ShotDraft::speaker},     {"image_prompt", &shots::ShotDraft::image_prompt},
      {"video_prompt", &shots::ShotDraft::video_prompt}, {"negative_prompt", &shots::ShotDraft::negative_prompt},
      {"notes", &shots::ShotDraft::notes}};
  for (const auto& [n, m] : kFields)
    if (n == name) return &(d.*m);
  return nullptr;
}

bool is_character_separator(char32_t c) {
  return c == ',' || c == '/' || c == ';' || c == U'、' || c == U'，' || c == U'；';
}
}  // namespace

// Adds to a field and never replaces it, so two columns mapped to the same field both survive: "a"
// and then "b" give "a", a line feed and "b". A blank value changes nothing, and an unknown field
// name is ignored.
void set_draft_field(shots::ShotDraft& draft, std::string_view field, std::string_view raw) {
  auto value = trim_whitespace(raw);
  if (value.empty()) return;
  if (field == "characters") {
    // Names are split at separators and blanks, and the first of each repeated name is kept: "甲、乙
    // 甲" gives 甲 and 乙.
    std::vector<std::string> pieces;
    std::string cur;
    auto flush = [&] {
      auto t = std::string(trim_whitespace(cur));
      if (!t.empty() && std::find(pieces.begin(), pieces.end(), t) == pieces.end()) pieces.push_back(t);
      cur.clear();
    };
    const auto* p = reinterpret_cast<const std::uint8_t*>(value.data());
    std::int32_t i = 0, n = static_cast<std::int32_t>(value.size());
    while (i < n) {
      // Remembers where the code point starts so that its bytes are copied whole. Malformed bytes
      // give a negative `c` and are kept as part of the name.
      std::int32_t at = i;
      UChar32 c;
      U8_NEXT(p, i, n, c);
      if (c >= 0 && (is_character_separator(static_cast<char32_t>(c)) ||
                     text::is_blank(value.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)))))
        flush();
      else
        cur.append(value.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
    }
    // The last name has no separator after it.
    flush();
    // Compared with the draft again, since an earlier call may have added the same name from
    // another column.
    for (auto& piece : pieces)
      if (std::find(draft.characters.begin(), draft.characters.end(), piece) == draft.characters.end())
        draft.characters.push_back(std::move(piece));
    return;
  }
  if (auto* slot = text_field(draft, field)) {
    if (!slot->empty()) *slot += '\n';
    *slot += value;
  }
}

bool is_empty_draft(const shots::ShotDraft& d) {
  if (!d.characters.empty()) return false;
  // The cast only lets text_field serve a const draft; nothing is written through it.
  auto& m = const_cast<shots::ShotDraft&>(d);
  // Each name here has to be in text_field's table, because the returned pointer is used without a
  // null test. A new text field belongs in both lists, or a draft holding only that field would
  // pass for empty.
  for (auto name : {"scene", "shot_type", "visual_kind", "action", "dialogue", "narration", "emotion", "camera",
                    "angle", "composition", "lens", "lighting", "speaker", "image_prompt", "video_prompt",
                    "negative_prompt", "notes"})
    if (!text::is_blank(*text_field(m, name))) return false;
  return true;
}

Result<ImportPreview> parse_import_workbook(std::string_view bytes, const shots::ImportParseRequest& request) {
  return refusals_as_errors([&]() -> Result<ImportPreview> {
    if (request.format != shots::ImportFormat::Auto && request.format != shots::ImportFormat::Table)
      throw ImportRefusal{"xlsx 文件只能按「表格」格式解析"};
    auto book = read_xlsx_table(bytes, request);
    ImportCollector c;
    // The counting word for messages. It is set before the rows are mapped because push_shot_draft
    // writes it into its warnings.
    c.unit = "行";
    auto table = map_table_rows(std::move(book.rows), request, c);
    finish_import_warnings(c);
    auto p = build_import_preview("table", std::nullopt, std::move(table), c);
    p.sheets = std::move(book.sheets);
    p.hidden_sheets = std::move(book.hidden);
    p.sheet = std::move(book.chosen);
    p.table_kind = "xlsx";
    return p;
  });
}

// Unwraps the text, settles the format when the request leaves it open, and runs one parser into a
// fresh collector. `text` is taken by value because it is changed in place; `encoding` is only
// passed on to the preview.
Result<ImportPreview> parse_import_text(std::string text, const std::optional<std::string>& encoding,
                                        const std::optional<std::string>& extension,
                                        const shots::ImportParseRequest& request) {
  return refusals_as_errors([&]() -> Result<ImportPreview> {
    while (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    // Held back until the collector exists, whose unit depends on the format chosen below.
    std::vector<std::string> notes;
    bool prose = false;
    if (auto inner = unfence(text, prose)) {
      text = std::move(*inner);
      if (prose) notes.push_back("已忽略围栏外的说明文字（只取 ``` 代码块里的内容）");
    }
    auto trimmed = trim_whitespace(text);
    if (trimmed.empty()) throw ImportRefusal{"没有可解析的内容：文本为空"};

    auto format = request.format;
    // The first cue that fits wins: a leading bracket or brace means JSON; a Markdown table, a csv
    // or tsv extension or a known header row means a table; two labelled fields mean blocks;
    // everything else is read as prompts.
    if (format == shots::ImportFormat::Auto) {
      if (trimmed.starts_with("[") || trimmed.starts_with("{")) {
        auto relaxed = relax_json_text(text);
        // Depth is tested first, so text nested too deeply never reaches the JSON parser here.
        bool lenient_ok = json_depth_within(relaxed) && nlohmann::json::accept(relaxed);
        if (!lenient_ok) {
          // Thrown away, so nothing collected in this run reaches the preview.
          ImportCollector probe;
          parse_json_import(text, true, probe);  // throws the reader's message with the hint
        }
        // Tests the text as it was before relaxing: "[1,]" fails this strict check and so earns
        // the note.
        if (!nlohmann::json::accept(trimmed)) notes.push_back("JSON 含注释或尾逗号，已按宽松规则容忍后解析");
        format = shots::ImportFormat::Json;
      } else if (has_markdown_table(text) || (extension && (*extension == "csv" || *extension == "tsv")) ||
                 looks_like_header_row(text)) {
        format = shots::ImportFormat::Table;
      } else {
        format = count_labeled_fields(text) >= 2 ? shots::ImportFormat::Blocks : shots::ImportFormat::Prompts;
      }
    }

    ImportCollector c;
    c.unit = format == shots::ImportFormat::Json ? "项" : format == shots::ImportFormat::Table ? "行"
           : format == shots::ImportFormat::Blocks ? "块" : "条";
    // Added before any parsing, so the notes take the first places in the limited list.
    for (auto& n : notes) add_import_warning(c, 0, std::nullopt, "format", std::move(n));
    TableMapping table;
    std::optional<std::string> kind;
    std::string word;
    switch (format) {
      case shots::ImportFormat::Json:
        // Asks the request and not `format`, which is already Json here: the flag tells whether
        // the format was detected or chosen by the user.
        parse_json_import(text, request.format == shots::ImportFormat::Auto, c);
        word = "json";
        break;
      case shots::ImportFormat::Blocks:
        parse_block_import(text, c);
        word = "blocks";
        break;
      case shots::ImportFormat::Prompts:
      // Auto has been replaced by a concrete format above, so in practice only Prompts arrives
      // here.
      case shots::ImportFormat::Auto:
        parse_prompt_import(text, request.prompts_split.value_or(shots::PromptsSplit::Line), c);
        word = "prompts";
        break;
      case shots::ImportFormat::Table: {
        std::vector<TableRow> rows;
        // A Markdown table takes precedence over delimiters, also when the request itself asked
        // for a table.
        if (has_markdown_table(text)) {
          rows = read_markdown_text_rows(text);
          kind = "markdown";
        } else {
          auto [read, cut] = read_delimited_rows(text);
          rows = std::move(read);
          kind = "delimited";
          if (cut)
            add_import_warning(c, 0, std::nullopt, "", fmt::format("行数超过 {}，仅扫描前 {} 行", kTableMaxRows, kTableMaxRows));
        }
        table = map_table_rows(std::move(rows), request, c);
        word = "table";
        break;
      }
    }
    finish_import_warnings(c);
    auto p = build_import_preview(word, encoding, std::move(table), c);
    // Remains empty for the formats that are not tables.
    p.table_kind = kind;
    return p;
  });
}

// Blank text counts as absent, so it may accompany a path; real text together with a path is
// refused. `path` is a view into the request. Pasted text has neither encoding nor extension, so
// its format rests on the content alone.
Result<ImportPreview> run_storyboard_import(const shots::ImportParseRequest& request, std::string_view data_dir) {
  bool has_text = request.text && !text::is_blank(*request.text);
  auto path = request.file_path ? trim_path(*request.file_path) : std::string_view{};
  if (has_text && !path.empty()) return std::unexpected(AppError::invalid_input("text 与 file_path 只能二选一"));
  if (has_text) {
    if (request.text->size() > kImportMaxTextBytes)
      return std::unexpected(AppError::invalid_input(fmt::format(
          "粘贴内容过大（{} MB，上限 {} MB），请改用文件导入或分批粘贴", mib(request.text->size()), 2)));
    return parse_import_text(*request.text, std::nullopt, std::nullopt, request);
  }
  if (path.empty()) return std::unexpected(AppError::invalid_input("没有可解析的内容：请粘贴文本或选择文件"));
  auto file = check_import_file(path, kImportExtensions, data_dir);
  if (!file) return std::unexpected(std::move(file).error());
  if (file->extension == "xlsx") {
    // Catches a file that merely carries the xlsx extension before the workbook reader gets it;
    // these four bytes open a zip entry.
    if (!file->bytes.starts_with(std::string_view("PK\x03\x04", 4)))
      return std::unexpected(AppError::invalid_input("文件不是有效的 xlsx（文件头不是 zip）"));
    return parse_import_workbook(file->bytes, request);
  }
  auto decoded = decode_import_text(file->bytes);
  if (!decoded) return std::unexpected(std::move(decoded).error());
  // The label becomes the preview's encoding. The extension lets a csv or tsv file be read as a
  // table even when its first row holds no known header.
  return parse_import_text(std::move(decoded->text), decoded->label, file->extension, request);
}

}  // namespace scrivane::storyboard
