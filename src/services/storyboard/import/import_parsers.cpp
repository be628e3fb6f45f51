// The JSON, shot-block and prompt-list roads of the storyboard import.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/regex.h>
#include <unicode/utf8.h>

#include "services/storyboard/import/import.h"
#include "shared/json_depth.h"
#include "shared/text.h"

namespace scrivane::storyboard {
using text::is_blank;
using text::trim_whitespace;

namespace {

// Byte length of the UTF-8 sequence that starts with `lead`.
std::size_t seq_len(unsigned char lead) {
  // A continuation byte or an invalid lead counts as one byte, so scans that step by this length
  // still move forward on malformed text. For 0xE9, 0xE9 >> 4 is 0xE, which gives 3.
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

std::size_t char_count(std::string_view s) { return text::char_count(s); }

// A string comes back without quotes, while other scalars take their JSON spelling, so 3 becomes
// "3". Null and containers would be dumped as JSON text too, so draft_of_object filters them out
// before calling this.
std::string text_of_scalar(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

// Line and column (in characters) of a byte offset.
std::pair<std::size_t, std::size_t> position_of(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  return {line, char_count(text.substr(line_start, offset - line_start)) + 1};
}

// The library's message without its "[json.exception.parse_error.101] parse
// error at line 1, column 2: " prefix, since the position is given apart.
// The library's words without its "; last read: '…'" quote: that quote ends
// at the failing byte, which may be the middle of a multi-byte character.
std::string describe_parse_error(const nlohmann::json::parse_error& e) {
  std::string_view what = e.what();
  if (auto colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
  if (auto quote = what.find("; last read: "); quote != std::string_view::npos) what = what.substr(0, quote);
  // Copied into a string because the view points into the exception's own storage.
  return std::string(what);
}

// Appended to JSON refusals when the automatic flag is set; it tells the user to switch to the
// prompt list or block text format.
constexpr std::string_view kJsonHint = "。若这不是 JSON，请把格式切换为「提示词清单」或「分块文本」";

}  // namespace

// Two passes. The first blanks comments with one space per character and keeps their line feeds;
// the second blanks trailing commas. Byte offsets may shift, but lines and character columns do
// not, so position_of on the relaxed text still points at the right place in the user's text.
std::string relax_json_text(std::string_view in) {
  std::string a;
  a.reserve(in.size());
  bool in_string = false;
  for (std::size_t i = 0; i < in.size();) {
    char c = in[i];
    auto n = seq_len(static_cast<unsigned char>(c));
    if (in_string) {
      if (c == '"') in_string = false;
      // The escaped character is taken together with its backslash, so \" does not end the string
      // and a // after it is still string content.
      if (c == '\\' && i + 1 < in.size()) {
        auto m = seq_len(static_cast<unsigned char>(in[i + 1]));
        a.append(in.substr(i, 1 + m));
        i += 1 + m;
        continue;
      }
      a.append(in.substr(i, n));
      i += n;
      continue;
    }
    if (c == '"') {
      in_string = true;
      a += c;
      ++i;
    } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '/') {
      // Stops before the line feed, which the main loop then copies, keeping the line count.
      while (i < in.size() && in[i] != '\n') {
        i += seq_len(static_cast<unsigned char>(in[i]));
        a += ' ';
      }
    } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
      a += "  ";
      i += 2;
      // A block comment without an end blanks the rest of the text, so the JSON parser then meets
      // the end of input there.
      while (i < in.size()) {
        if (in[i] == '*' && i + 1 < in.size() && in[i + 1] == '/') {
          a += "  ";
          i += 2;
          break;
        }
        a += in[i] == '\n' ? '\n' : ' ';
        i += seq_len(static_cast<unsigned char>(in[i]));
      }
    } else {
      a.append(in.substr(i, n));
      i += n;
    }
  }
  // Trailing commas: a comma whose next non-blank character closes a container.
  in_string = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == ',') {
      auto j = a.find_first_not_of(" \t\r\n", i + 1);
      if (j != std::string::npos && (a[j] == ']' || a[j] == '}')) a[i] = ' ';
    }
  }
  return a;
}

namespace {

// Turns the library's exceptions into ImportRefusal. The parse_error handler must come first,
// because that type derives from the general exception and would otherwise be caught without its
// position.
nlohmann::json parse_import_json(const std::string& relaxed, bool automatic) {
  try {
    return nlohmann::json::parse(relaxed);
  } catch (const nlohmann::json::parse_error& e) {
    // The library counts bytes from 1, so byte 5 is offset 4; 0 stands for no position and maps to
    // the start.
    auto [line, col] = position_of(relaxed, e.byte ? e.byte - 1 : 0);
    auto what = describe_parse_error(e);
    auto fault = what.empty() ? std::string("未知原因") : fmt::format("第 {} 行第 {} 列：{}", line, col, what);
    throw ImportRefusal{fmt::format("JSON 解析失败（{}）{}", fault, automatic ? kJsonHint : "")};
  } catch (const nlohmann::json::exception& e) {
    // A number beyond double range: the library names the number, not where it stands.
    std::string_view what = e.what();
    if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    throw ImportRefusal{fmt::format("JSON 解析失败（{}）{}", what.empty() ? "未知原因" : std::string(what),
                                    automatic ? kJsonHint : "")};
  }
}

// The array of shots: the document itself, the first array under a known
// key, or the one array of objects at the top.
const nlohmann::json& shot_items(const nlohmann::json& doc) {
  // Tried in this order, so with both "shots" and "data" holding arrays, "shots" wins. Whatever is
  // returned is a reference into doc, which must outlive its use.
  static constexpr std::string_view kKeys[] = {"shots", "scenes", "storyboard", "items", "data", "分镜", "镜头"};
  if (doc.is_array()) return doc;
  if (!doc.is_object()) throw ImportRefusal{"JSON 顶层需是分镜数组，或含分镜数组的对象"};
  for (auto key : kKeys) {
    auto it = doc.find(key);
    // Under a known key any array will do, even an empty one or one of strings. The search by
    // content below is stricter: it takes non-empty arrays made up of objects.
    if (it != doc.end() && it->is_array()) return *it;
  }
  std::vector<const nlohmann::json*> candidates;
  for (auto& [k, v] : doc.items()) {
    if (!v.is_array() || v.empty()) continue;
    bool all_objects = true;
    for (auto& e : v) all_objects = all_objects && e.is_object();
    if (all_objects) candidates.push_back(&v);
  }
  // Two or more candidates are ambiguous, as in {"a":[{}],"b":[{}]}, and are refused with the list
  // of keys instead of picking one.
  if (candidates.size() == 1) return *candidates[0];
  std::string tried, keys;
  for (auto k : kKeys) tried += (tried.empty() ? "" : " / ") + std::string(k);
  for (auto& [k, v] : doc.items()) keys += (keys.empty() ? "" : "、") + k;  // the map keeps byte order
  throw ImportRefusal{fmt::format("JSON 顶层对象里找不到分镜数组（已尝试 {}）；实际顶层键：{}", tried,
                                  keys.empty() ? "（无）" : keys)};
}

// Item i (from 1), an object of fields, as a shot draft.
shots::ShotDraft draft_of_object(const nlohmann::json& item, std::uint64_t i, ImportCollector& c) {
  // Keys without a known alias are passed over silently. The library keeps object keys sorted, so
  // two keys that name the same field reach set_draft_field in byte order of the keys, not in
  // document order.
  shots::ShotDraft d;
  for (auto& [key, value] : item.items()) {
    auto field = lookup_field_alias(key);
    if (!field) continue;
    // Names are handed over one at a time instead of being joined by line feeds. Values or
    // elements that are not strings are dropped without a warning.
    if (*field == "characters") {
      if (value.is_string()) set_draft_field(d, *field, value.get_ref<const std::string&>());
      else if (value.is_array())
        for (auto& e : value)
          if (e.is_string()) set_draft_field(d, *field, e.get_ref<const std::string&>());
      continue;
    }
    if (value.is_null()) continue;
    if (value.is_object()) {
      add_import_warning(c, i, std::nullopt, key, fmt::format("第 {} 项的字段「{}」是对象，不支持，已忽略", i, key));
      continue;
    }
    std::string out;
    // Scalars are joined by line feeds and nested or null elements are left out, so ["a", null, 3]
    // becomes "a", a line feed and "3". The first flag, not the length of out, decides on the
    // separator, so a leading empty string keeps its line.
    if (value.is_array()) {
      bool first = true;
      for (auto& e : value) {
        if (e.is_null() || e.is_array() || e.is_object()) continue;
        if (!first) out += '\n';
        out += text_of_scalar(e);
        first = false;
      }
    } else {
      out = text_of_scalar(value);
    }
    set_draft_field(d, *field, out);
  }
  return d;
}

// An empty draft is counted in total and skipped_empty here and does not reach push_shot_draft.
// The number is the item's place in the array, so a skipped item leaves a gap.
void offer_draft(ImportCollector& c, shots::ShotDraft d, std::uint64_t number) {
  if (is_empty_draft(d)) {
    ++c.total;
    ++c.skipped_empty;
    return;
  }
  push_shot_draft(c, std::move(d), number, std::nullopt);
}

}  // namespace

void parse_json_import(std::string_view text, bool automatic, ImportCollector& c) {
  // Depth is tested on the relaxed text, after comments are gone and before any document is built
  // from it.
  auto relaxed = relax_json_text(text);
  if (!json_depth_within(relaxed))
    throw ImportRefusal{fmt::format("JSON 解析失败（{}）{}", kJsonTooDeepMessage, automatic ? kJsonHint : "")};
  // Must stay alive through the loop, because shot_items returns a reference into it.
  const nlohmann::json doc = parse_import_json(relaxed, automatic);
  std::uint64_t strings = 0, i = 0;
  for (const auto& item : shot_items(doc)) {
    // Counts skipped items as well, so warnings name the place in the user's array: in ["a", 5,
    // {}] the 5 is reported as item 2.
    ++i;
    if (item.is_object()) {
      offer_draft(c, draft_of_object(item, i, c), i);
    } else if (item.is_string()) {
      // Counted so that one warning after the loop covers the strings together, instead of one
      // warning for each.
      ++strings;
      shots::ShotDraft d;
      set_draft_field(d, "image_prompt", item.get_ref<const std::string&>());
      offer_draft(c, std::move(d), i);
    } else {
      ++c.total;
      add_import_warning(c, i, std::nullopt, "", fmt::format("第 {} 项不是对象，已跳过", i));
    }
  }
  if (strings)
    add_import_warning(c, 0, std::nullopt, "",
                       fmt::format("数组里有 {} 个字符串元素，已按提示词逐条导入（每条成为一镜的出图提示词）", strings));
}

namespace {

// Needs i inside s. It sets len on a false result too, because the caller steps over a non-blank
// character by it; a sequence cut off by the end of the text counts as one byte.
bool is_ws_at(std::string_view s, std::size_t i, std::size_t& len) {
  len = seq_len(static_cast<unsigned char>(s[i]));
  if (i + len > s.size()) len = 1;
  return is_blank(s.substr(i, len));
}

// A label names a field in at most 24 characters (of at most 4 bytes).
std::optional<std::string> short_alias(std::string_view candidate) {
  // The byte limit (24 times 4 is 96) comes first, so long text is turned away before its
  // characters are counted. This bounds the work at each colon and keeps the scan of a line
  // linear.
  if (candidate.empty() || candidate.size() > 96 || char_count(candidate) > 24) return std::nullopt;
  return lookup_field_alias(candidate);
}

}  // namespace

// One pass over the line: the words before each colon are tracked as the
// scan goes, so a long line with many colons stays linear.
std::optional<LabeledFields> split_labeled_fields(std::string_view line) {
  // begin is where the label's own text starts, which is also where the previous value ends; value
  // is the offset just after the colon. For "scene: roof action: run" the labels are (0, 6) and
  // (12, 19), giving the values "roof" and "run".
  struct Label {
    std::string field;
    std::size_t begin, value;
  };
  std::vector<Label> labels;
  // Within the current segment (from `start`): where its first non-blank
  // character is, where its last word begins and ends, and whether white
  // space stands before that word.
  std::size_t start = 0;
  std::optional<std::size_t> first_text;
  std::size_t word_begin = 0, word_end = 0;
  bool blank_before_word = false, in_blank = false, seen_blank = false;
  auto reset = [&](std::size_t at) {
    start = at;
    first_text.reset();
    word_begin = word_end = at;
    blank_before_word = in_blank = seen_blank = false;
  };
  reset(0);
  for (std::size_t i = 0; i < line.size();) {
    std::size_t colon_len = line[i] == ':' ? 1 : line.substr(i, 3) == "：" ? 3 : 0;
    if (colon_len) {
      std::optional<std::pair<std::size_t, std::string>> got;
      // Until a label is found, the whole text before the colon is tried first, so a label with
      // inner spaces can match. Otherwise only the last word is tried, and only with white space
      // before it: in "scene:action: run" the value of scene is "action: run".
      if (labels.empty() && first_text)
        if (auto f = short_alias(line.substr(*first_text, word_end - *first_text))) got = std::pair{*first_text, *f};
      if (!got && first_text && blank_before_word)
        if (auto f = short_alias(line.substr(word_begin, word_end - word_begin))) got = std::pair{word_begin, *f};
      if (got) {
        labels.push_back({got->second, got->first, i + colon_len});
        reset(i + colon_len);
        i += colon_len;
        continue;
      }
    }
    std::size_t len;
    if (!colon_len && is_ws_at(line, i, len)) {
      // seen_blank stays set until the segment ends, while in_blank only marks that the next
      // character begins a new word.
      in_blank = seen_blank = true;
      i += len;
      continue;
    }
    if (colon_len) len = colon_len;
    // A colon without a label is text of the current value.
    if (!first_text) first_text = i;
    if (in_blank || i == start) {
      word_begin = i;
      blank_before_word = seen_blank;
    }
    in_blank = false;
    word_end = i + len;
    i += len;
  }
  if (labels.empty()) return std::nullopt;
  // A lone label must open the line, so "Tom says action: go" remains plain text. Callers pass
  // trimmed text, because leading blanks would move begin away from 0.
  if (labels.size() == 1 && labels[0].begin != 0) return std::nullopt;
  LabeledFields out;
  auto lead = trim_whitespace(line.substr(0, labels[0].begin));
  if (!lead.empty()) out.leading = std::string(lead);
  for (std::size_t k = 0; k < labels.size(); ++k) {
    auto end = k + 1 < labels.size() ? labels[k + 1].begin : line.size();
    out.pairs.emplace_back(labels[k].field,
                           std::string(trim_whitespace(line.substr(labels[k].value, end - labels[k].value))));
  }
  return out;
}

// Gives the trimmed text after the heading, an empty string for a heading alone, and nothing for
// other lines. "shot 2: rain" gives "rain", and "shot 2rain" is no heading, since a separator or
// the end must follow the number.
std::optional<std::string> match_shot_heading(std::string_view line) {
  static std::once_flag once;
  static std::unique_ptr<icu::RegexPattern> pattern;
  std::call_once(once, [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError pe;
    pattern.reset(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(
            R"((?i)^[\s#*\-]*(?:(?:镜头|镜|shot)\s*(?:\d+|[一二三四五六七八九十百]+)|第\s*(?:\d+|[一二三四五六七八九十百]+)\s*(?:镜头|镜))(?:[\s:：.、)）\-*]+|$)(.*)$)"),
        0, pe, status));
    if (U_FAILURE(status)) throw std::logic_error("块标题正则是常量，必须合法");
  });
  UErrorCode status = U_ZERO_ERROR;
  auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), static_cast<std::int32_t>(line.size())));
  std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input, status));
  // The order matters: status is checked before the matcher is used, so a matcher that could not
  // be made is not dereferenced. The compiled pattern is shared between calls, the matcher belongs
  // to this one.
  if (U_FAILURE(status) || !m->matches(status) || U_FAILURE(status)) return std::nullopt;
  std::string rest;
  m->group(1, status).toUTF8String(rest);
  return std::string(trim_whitespace(rest));
}

void parse_block_import(std::string_view raw, ImportCollector& c) {
  auto text = text::normalize_line_ends(raw);
  // labeled holds the fields given by labels so far, which decides when a repeated label starts
  // the next shot; line is the source line that opened the block.
  struct Block {
    shots::ShotDraft draft;
    std::vector<std::string> labeled;
    std::uint64_t line;
  };
  std::optional<Block> open;
  std::uint64_t counter = 0, non_blank = 0, produced = 0;
  // A block without content is dropped uncounted, so a heading alone yields no shot and the kept
  // shots are numbered without gaps.
  auto close = [&] {
    if (!open) return;
    if (!is_empty_draft(open->draft)) {
      ++counter;
      ++produced;
      push_shot_draft(c, std::move(open->draft), counter, open->line);
    }
    open.reset();
  };
  auto ensure = [&](std::uint64_t line) {
    if (!open) open = Block{{}, {}, line};
  };
  std::uint64_t number = 0;
  for (auto raw_line : text::split_lines_lf(text)) {
    ++number;
    if (is_blank(raw_line)) {
      close();
      continue;
    }
    ++non_blank;
    auto line = trim_whitespace(raw_line);
    std::string content(line);
    if (auto rest = match_shot_heading(line)) {
      close();
      open = Block{{}, {}, number};
      if (rest->empty()) continue;
      // The rest of a heading line is read like any other line, so labels after the heading work
      // too.
      content = std::move(*rest);
    }
    auto fields = split_labeled_fields(content);
    if (!fields) {
      ensure(number);
      // Unlabeled text is not recorded in labeled, so an explicit action label after it stays in
      // the same shot.
      set_draft_field(open->draft, "action", content);
      continue;
    }
    if (fields->leading) {
      ensure(number);
      set_draft_field(open->draft, "action", *fields->leading);
    }
    for (auto& [field, value] : fields->pairs) {
      if (!open) {
        ensure(number);
      } else if (std::find(open->labeled.begin(), open->labeled.end(), field) != open->labeled.end()) {
        close();
        ensure(number);
      }
      open->labeled.push_back(field);
      set_draft_field(open->draft, field, value);
    }
  }
  // The last block has no blank line or heading after it to close it.
  close();
  // One shot out of four or more non-blank lines, headings included, suggests that the text was
  // meant for another format.
  if (produced == 1 && non_blank >= 4)
    add_import_warning(c, 0, std::nullopt, "",
                       fmt::format("共 {} 行合并成 1 镜，若不符合预期请切换格式（如「提示词清单」或表格）", non_blank));
}

// Works in two steps: lines become items, then items become drafts. In paragraph mode a run of
// non-blank lines is joined by spaces and keeps the number of its first line; otherwise a
// non-blank line is an item of its own.
void parse_prompt_import(std::string_view raw, shots::PromptsSplit split, ImportCollector& c) {
  auto text = text::normalize_line_ends(raw);
  struct Item {
    std::uint64_t line;
    std::string text;
  };
  std::vector<Item> items;
  std::uint64_t number = 0;
  bool in_paragraph = false;
  for (auto line : text::split_lines_lf(text)) {
    ++number;
    if (is_blank(line)) {
      in_paragraph = false;
      continue;
    }
    auto t = trim_whitespace(line);
    // in_paragraph is only true after an item was added, so items.back() exists.
    if (split == shots::PromptsSplit::Paragraph && in_paragraph) {
      items.back().text += ' ';
      items.back().text += t;
    } else {
      items.push_back({number, std::string(t)});
    }
    in_paragraph = true;
  }
  std::size_t first = 0;
  // At least two items are required, so a text that consists of just the word "prompt" is kept as
  // a prompt.
  if (items.size() >= 2 && lookup_field_alias(items[0].text) == "image_prompt") {
    add_import_warning(c, 0, std::nullopt, "",
                       fmt::format("首行「{}」是表头名，已跳过（原始第 {} 行）", items[0].text, items[0].line));
    first = 1;
  }
  std::uint64_t kept = 0;
  for (auto k = first; k < items.size(); ++k) {
    auto& item = items[k];
    std::string prompt = std::move(item.text);
    // A heading alone is skipped without using up a number. With "shot 1" and "rain" on adjoining
    // lines, paragraph mode sees "shot 1 rain" and keeps "rain"; line mode drops the first item
    // and keeps the second.
    if (auto rest = match_shot_heading(prompt)) {
      if (rest->empty()) continue;
      prompt = std::move(*rest);
    }
    shots::ShotDraft d;
    d.image_prompt = std::move(prompt);
    push_shot_draft(c, std::move(d), ++kept, item.line);
  }
}

}  // namespace scrivane::storyboard
