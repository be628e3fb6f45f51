/*
 * Reads the built-in lexicon, checks it against the linked statute snapshot and hands out one
 * shared copy. Control runs from builtin_lexicon through load_lexicon to read_lexicon_doc, which
 * turns strict JSON into records and stops at the first fault, and then to validate_lexicon, which
 * carries on past problems and gathers them as messages. Validation rests on an article index
 * built from the snapshot: citations such as 第九条 are parsed out of basis and note texts and looked
 * up there. A single message refuses the whole document, so an edit to either text can make
 * builtin_lexicon fail.
 */
#include "services/compliance/lexicon.h"

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <set>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/ai/strict_json.h"
#include "services/compliance/normalize.h"
#include "shared/json_read.h"
#include "shared/text.h"

// The two texts linked in byte for byte (lexicon_data.cpp).
extern "C" const char scrivane_builtin_lexicon_begin[], scrivane_builtin_lexicon_end[];
extern "C" const char scrivane_statute_snapshot_begin[], scrivane_statute_snapshot_end[];

namespace scrivane::compliance {

// The length comes from the two linker symbols, so the text needs no terminating NUL. The view
// stays valid for the life of the process.
std::string_view builtin_lexicon_text() {
  return {scrivane_builtin_lexicon_begin,
          static_cast<std::size_t>(scrivane_builtin_lexicon_end - scrivane_builtin_lexicon_begin)};
}
std::string_view statute_snapshot_text() {
  return {scrivane_statute_snapshot_begin,
          static_cast<std::size_t>(scrivane_statute_snapshot_end - scrivane_statute_snapshot_begin)};
}

namespace {

// The names of both enums, each listed once for both directions.
constexpr json_read::Variant<Severity> kSeverityNames[] = {
    {"hint", Severity::Hint}, {"medium", Severity::Medium}, {"high", Severity::High}};
constexpr json_read::Variant<EntryOrigin> kOriginNames[] = {{"statute_text", EntryOrigin::StatuteText},
                                                            {"statute_category", EntryOrigin::StatuteCategory},
                                                            {"custom", EntryOrigin::Custom}};

}  // namespace

std::string_view severity_name(Severity s) { return json_read::variant_name(kSeverityNames, s, "hint"); }
// An unknown name gives no value, which the reader below turns into a fault that lists the
// accepted names.
std::optional<Severity> severity_from_name(std::string_view n) { return json_read::variant_value(kSeverityNames, n); }
std::string_view origin_name(EntryOrigin o) { return json_read::variant_name(kOriginNames, o, "custom"); }
std::optional<EntryOrigin> origin_from_name(std::string_view n) { return json_read::variant_value(kOriginNames, n); }

// --- the reader ---

namespace {

using nlohmann::json;

// A refusal thrown from deep inside the recursive record readers and caught
// at read_lexicon_doc, the reader's one edge: the visitors it passes through
// return nothing, and the first fault ends the whole document anyway.
struct Fault {
  // The finished message, position included; the catch site passes it on unchanged.
  std::string text;
};

// One object of the document: every member must be taken; what is left over
// is an undeclared field.
class Obj {
 public:
  // Keeps references to the value and its positions, so both must outlive the reader. Anything but
  // an object is refused here, before a member is looked up in it.
  Obj(const json& v, const ai::JsonPos& pos, const char* record) : v_(v), pos_(pos), record_(record) {
    if (!v.is_object()) throw Fault{ai::with_position(fmt::format("invalid type: {}, expected struct {}",
                                                                  v.type_name(), record), &pos)};
  }

  template <class F> void req(const char* key, F& out) {
    if (!take(key, out)) throw Fault{ai::with_position(fmt::format("missing field `{}`", key), &pos_)};
  }
  // A missing key leaves the record's own default in place. An explicit null is not absence here:
  // it reaches read_value and is refused as a wrong type, as it is for req.
  template <class F> void def(const char* key, F& out) { take(key, out); }
  // Null reads as absent.
  template <class F> void opt(const char* key, std::optional<F>& out) {
    auto it = v_.find(key);
    // Marked as taken before the null test, so a member written out as null is not reported as
    // unknown by done().
    taken_.insert(key);
    if (it == v_.end() || it->is_null()) return;
    F value{};
    read_value(*it, at(key), value);
    out = std::move(value);
  }
  // Must be the last call on a record, because a key not asked for by then counts as undeclared.
  // This is what catches a misspelt optional field, which def and opt would silently treat as
  // absent.
  void done() const {
    for (auto it = v_.begin(); it != v_.end(); ++it)
      if (!taken_.contains(it.key()))
        throw Fault{ai::with_position(fmt::format("unknown field `{}` in {}", it.key(), record_), &at(it.key()))};
  }

 private:
  // Falls back to the position of the enclosing object, so that a fault still points somewhere
  // when the member has no position of its own.
  const ai::JsonPos& at(const std::string& key) const {
    auto it = pos_.members.find(key);
    return it == pos_.members.end() ? pos_ : it->second;
  }
  template <class F> bool take(const char* key, F& out) {
    taken_.insert(key);
    auto it = v_.find(key);
    if (it == v_.end()) return false;
    read_value(*it, at(key), out);
    return true;
  }

  static Fault wrong(const json& v, const ai::JsonPos& pos, std::string_view expected) {
    return Fault{ai::with_position(fmt::format("invalid type: {}, expected {}", v.type_name(), expected), &pos)};
  }
  static void read_value(const json& v, const ai::JsonPos& pos, std::string& out) {
    if (!v.is_string()) throw wrong(v, pos, "a string");
    out = v.get_ref<const std::string&>();
  }
  static void read_value(const json& v, const ai::JsonPos& pos, bool& out) {
    if (!v.is_boolean()) throw wrong(v, pos, "a boolean");
    out = v.get<bool>();
  }
  // The JSON library holds non-negative integers as unsigned and negative ones as signed, hence
  // the separate branches. 7 is accepted; 4294967296 is unsigned but too large; -1 is out of
  // range; 7.0 is refused as floating point even though it is whole.
  static void read_value(const json& v, const ai::JsonPos& pos, std::uint32_t& out) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xFFFFFFFFull) {
      out = static_cast<std::uint32_t>(v.get<std::uint64_t>());
      return;
    }
    // is_number_integer is also true for unsigned values, so the second test is needed to keep
    // this branch to negative numbers. Without it a too large value would be read back as signed
    // and could be printed wrongly.
    if (v.is_number_integer() && !v.is_number_unsigned())
      throw Fault{ai::with_position(fmt::format("invalid value: integer `{}`, expected u32", v.get<std::int64_t>()),
                                    &pos)};
    if (v.is_number_unsigned())
      throw Fault{ai::with_position(fmt::format("invalid value: integer `{}`, expected u32", v.get<std::uint64_t>()),
                                    &pos)};
    if (v.is_number_float())
      throw Fault{ai::with_position(fmt::format("invalid type: floating point `{}`, expected u32", v.get<double>()),
                                    &pos)};
    throw wrong(v, pos, "u32");
  }
  static void read_value(const json& v, const ai::JsonPos& pos, Severity& out) {
    if (!v.is_string()) throw wrong(v, pos, "a string");
    auto s = severity_from_name(v.get_ref<const std::string&>());
    if (!s)
      throw Fault{ai::with_position(fmt::format("unknown variant `{}`, expected one of `hint`, `medium`, `high`",
                                                v.get_ref<const std::string&>()),
                                    &pos)};
    out = *s;
  }
  static void read_value(const json& v, const ai::JsonPos& pos, EntryOrigin& out) {
    if (!v.is_string()) throw wrong(v, pos, "a string");
    auto o = origin_from_name(v.get_ref<const std::string&>());
    if (!o)
      throw Fault{ai::with_position(
          fmt::format("unknown variant `{}`, expected one of `statute_text`, `statute_category`, `custom`",
                      v.get_ref<const std::string&>()),
          &pos)};
    out = *o;
  }
  // Being a plain function, this overload wins over the template below for lists of strings; the
  // template serves lists of records.
  static void read_value(const json& v, const ai::JsonPos& pos, std::vector<std::string>& out) {
    if (!v.is_array()) throw wrong(v, pos, "a sequence");
    out.clear();
    for (std::size_t i = 0; i < v.size(); ++i) {
      std::string s;
      read_value(v[i], i < pos.items.size() ? pos.items[i] : pos, s);
      out.push_back(std::move(s));
    }
  }
  // Works for any record type that has a read_record overload below. The two functions call each
  // other, which is how nested lists are read to any depth the records declare.
  template <class R>
  static void read_value(const json& v, const ai::JsonPos& pos, std::vector<R>& out) {
    if (!v.is_array()) throw wrong(v, pos, "a sequence");
    out.clear();
    for (std::size_t i = 0; i < v.size(); ++i) {
      R r;
      read_record(v[i], i < pos.items.size() ? pos.items[i] : pos, r);
      out.push_back(std::move(r));
    }
  }
  static void read_value(const json& v, const ai::JsonPos& pos, SourceInfo& out) { read_record(v, pos, out); }

 public:
  static void read_record(const json& v, const ai::JsonPos& pos, SourceInfo& s) {
    Obj o(v, pos, "SourceInfo");
    o.req("name", s.name); o.req("revision", s.revision); o.req("url", s.url); o.req("verified_on", s.verified_on);
    o.done();
  }
  // The choice of req, def or opt is the file format: it decides what a lexicon may leave out. A
  // new member must be read here before done(), or every document that uses it is refused.
  static void read_record(const json& v, const ai::JsonPos& pos, LexiconEntry& e) {
    Obj o(v, pos, "LexiconEntry");
    o.req("id", e.id); o.req("term", e.term); o.req("origin", e.origin); o.req("basis", e.basis);
    o.req("severity", e.severity); o.opt("strict_severity", e.strict_severity); o.req("category", e.category);
    o.def("suggestions", e.suggestions); o.def("note", e.note); o.def("strict_only", e.strict_only);
    o.done();
  }
  static void read_record(const json& v, const ai::JsonPos& pos, MustIncludeRule& r) {
    Obj o(v, pos, "MustIncludeRule");
    o.req("id", r.id); o.req("kind", r.kind); o.req("required_text", r.required_text);
    o.req("applies_when_category_contains", r.applies_when_category_contains); o.req("origin", r.origin);
    o.req("basis", r.basis); o.req("severity", r.severity); o.def("suggestions", r.suggestions);
    o.def("note", r.note);
    o.done();
  }
  // next_any and prev_any may each be left out; that at least one of them is given is checked
  // later, in check_boundary_rule.
  static void read_record(const json& v, const ai::JsonPos& pos, BoundaryRule& r) {
    Obj o(v, pos, "BoundaryRule");
    o.req("id", r.id); o.req("term", r.term); o.def("next_any", r.next_any); o.def("prev_any", r.prev_any);
    o.req("basis", r.basis); o.def("note", r.note); o.def("except_next_any", r.except_next_any);
    o.opt("covered_by", r.covered_by); o.def("prev_only_if_next_any", r.prev_only_if_next_any);
    o.def("prev_only_except_next_any", r.prev_only_except_next_any);
    o.done();
  }
  static void read_record(const json& v, const ai::JsonPos& pos, LexiconDoc& d) {
    Obj o(v, pos, "LexiconDoc");
    o.req("version", d.version); o.req("statute", d.statute); o.req("guide", d.guide);
    o.req("entries", d.entries); o.def("rules", d.rules); o.def("boundary_rules", d.boundary_rules);
    o.done();
  }

 private:
  // Both references point into the parsed document, which read_lexicon_doc keeps alive for the
  // whole read.
  const json& v_;
  const ai::JsonPos& pos_;
  const char* record_;
  std::set<std::string, std::less<>> taken_;
};

}  // namespace

// Syntax errors and record faults come back the same way, as text. A fault discards the partly
// filled document, so a caller gets either a complete one or none.
std::expected<LexiconDoc, std::string> read_lexicon_doc(std::string_view text) {
  auto parsed = ai::parse_strict_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  LexiconDoc doc;
  try {
    Obj::read_record(parsed->value, parsed->pos, doc);
  } catch (const Fault& f) {
    return std::unexpected(f.text);
  }
  return doc;
}

// --- the snapshot ---

bool is_cn_numeral_char(char32_t c) {
  switch (c) {
    case U'一': case U'二': case U'三': case U'四': case U'五': case U'六': case U'七': case U'八': case U'九':
    case U'十': return true;
    default: return false;
  }
}

namespace {
// Zero means "not a digit", which lets parse_cn_numeral use the result as a condition. 十 gives
// zero too and is handled there as a multiplier.
int digit_of(char32_t c) {
  static constexpr char32_t kDigits[] = U"一二三四五六七八九";
  for (int i = 0; i < 9; ++i)
    if (kDigits[i] == c) return i + 1;
  return 0;
}
}  // namespace

// Reads numerals built from digits and 十. For 二十三, 二 is held as pending, 十 turns it into 20 and
// clears it, and the 三 still pending at the end makes 23. Empty text or any other character, 百
// included, gives no value.
std::optional<std::uint32_t> parse_cn_numeral(std::u32string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint32_t total = 0, pending = 0;
  for (char32_t c : text) {
    if (int d = digit_of(c)) pending = static_cast<std::uint32_t>(d);
    else if (c == U'十') {
      // A 十 without a digit before it stands for one ten, so 十五 is 10 + 5.
      total += pending ? pending * 10 : 10;
      pending = 0;
    } else {
      return std::nullopt;
    }
  }
  return total + pending;
}

// The body starts on the line after the marker line. If the marker or its line break is missing
// the body is empty, the article index then has no articles, and every citation in the lexicon is
// reported as not found.
std::string_view snapshot_body(std::string_view snapshot) {
  const auto marker = snapshot.find("==== 正文开始");
  if (marker == std::string_view::npos) return {};
  const auto lf = snapshot.find('\n', marker);
  if (lf == std::string_view::npos) return {};
  return snapshot.substr(lf + 1);
}

namespace {

// The Unicode white space characters, among them U+3000, the full-width space that Chinese text is
// commonly indented with; an ASCII test would miss headings indented that way.
bool is_line_space(char32_t c) {
  return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The number of a heading line (its leading white space removed), if it is one.
std::optional<std::uint32_t> heading_number(std::u32string_view line, bool guide) {
  // The two texts number their articles differently: the statute writes 第九条, the guide writes 五、
  // with no leading 第. The scan for numerals therefore starts at index 1 for the one and 0 for the
  // other.
  std::size_t i = 0;
  if (!guide) {
    if (line.empty() || line[0] != U'第') return std::nullopt;
    i = 1;
  }
  const std::size_t from = i;
  while (i < line.size() && is_cn_numeral_char(line[i])) ++i;
  // Refuses a line with no numerals, one that ends right after them, and one with a different
  // closing character: 第三章 is a chapter heading and opens no article.
  if (i == from || i >= line.size() || line[i] != (guide ? U'、' : U'条')) return std::nullopt;
  return parse_cn_numeral(line.substr(from, i - from));
}

}  // namespace

// Walks the body once, with `guide` as its state: articles go to the statute list until the
// guide's title line, and to the guide list after it. Lines that precede the first heading of
// either list belong to no article and are dropped.
ArticleIndex build_article_index(std::string_view body) {
  ArticleIndex index;
  bool guide = false;
  for (auto raw : text::split_lines_lf(body)) {
    std::string_view line = raw;
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::u32string chars = decode_chars(line);
    std::size_t lead = 0;
    while (lead < chars.size() && is_line_space(chars[lead])) ++lead;
    // Only the test ignores the indentation; the article keeps the line as written, apart from a
    // trailing carriage return.
    const std::u32string_view tested = std::u32string_view(chars).substr(lead);
    auto& list = guide ? index.guide : index.statute;
    if (std::u32string_view(tested).starts_with(U"《广告绝对化用语执法指南》")) {
      guide = true;
      continue;
    }
    // Any line that starts with a heading opens a new article, so the snapshot must not wrap its
    // text in a way that puts a reference such as 第九条 at the start of a line: the rest of the
    // article would be filed under that number.
    if (auto n = heading_number(tested, guide)) {
      list.push_back({*n, std::string(line)});
      continue;
    }
    if (!list.empty()) {
      // Lines are joined with a line break, so a word split across two lines of the snapshot is
      // not found by the verbatim search in check_text_in_cited_articles.
      list.back().text += '\n';
      list.back().text += line;
    }
  }
  return index;
}

// The source sticks until another one is named, and starts as the statute. 第九条、指南第五条、第六条 gives
// statute 9, guide 5 and guide 6; a later 《广告法》 switches back. Text order therefore matters when a
// basis cites both.
std::vector<ArticleCitation> parse_article_citations(std::string_view text) {
  std::vector<ArticleCitation> out;
  const std::u32string chars = decode_chars(text);
  const std::u32string_view all(chars);
  ArticleSource source = ArticleSource::Statute;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const auto rest = all.substr(i);
    if (rest.starts_with(U"指南")) source = ArticleSource::Guide;
    else if (rest.starts_with(U"《广告法》")) source = ArticleSource::Statute;
    if (chars[i] != U'第') continue;
    std::size_t j = i + 1;
    while (j < chars.size() && is_cn_numeral_char(chars[j])) ++j;
    // Without numerals right after 第, or without 条 right after them, this is ordinary text and not
    // a citation. Arabic digits do not count, so 第9条 yields nothing.
    if (j == i + 1 || j >= chars.size() || chars[j] != U'条') continue;
    if (auto n = parse_cn_numeral(all.substr(i + 1, j - i - 1))) out.push_back({source, *n});
  }
  return out;
}

// The pointer leads into the index and is valid only as long as the index is. If a number occurs
// twice in a list, the first article wins.
const std::string* find_article(const ArticleIndex& index, ArticleCitation c) {
  const auto& list = c.source == ArticleSource::Statute ? index.statute : index.guide;
  for (const auto& a : list)
    if (a.number == c.number) return &a.text;
  return nullptr;
}

// --- validation ---

namespace {

std::string_view source_word(ArticleSource s) { return s == ArticleSource::Statute ? "《广告法》" : "指南"; }

// Text without a citation adds no message, so a caller that requires one must test for that
// itself, as check_entry does for statute_category.
void check_citations_exist(std::string_view label, std::string_view field_word, std::string_view text,
                           const ArticleIndex& index, std::vector<std::string>& messages) {
  for (auto c : parse_article_citations(text))
    if (!find_article(index, c))
      messages.push_back(fmt::format("{}：{}引用的{}第{}条在快照里找不到（只能引用快照里核对过原文的条款）", label,
                                     field_word, source_word(c.source), c.number));
}

// The word must stand in every article the basis cites, not just in one: citing two articles of
// which one has it still gives a message. The search compares bytes without normalising, because
// the word is claimed to be a quotation.
void check_text_in_cited_articles(std::string_view label, std::string_view wanted, std::string_view basis,
                                  const ArticleIndex& index, std::vector<std::string>& messages) {
  const auto citations = parse_article_citations(basis);
  if (citations.empty()) {
    messages.push_back(fmt::format("{}：basis 没有可核对的“第N条”条号", label));
    return;
  }
  for (auto c : citations) {
    const std::string* article = find_article(index, c);
    if (!article)
      messages.push_back(fmt::format("{}：basis 引用的{}第{}条在快照里找不到", label, source_word(c.source), c.number));
    else if (article->find(wanted) == std::string::npos)
      messages.push_back(fmt::format("{}：「{}」没有在 basis 所引的{}第{}条里逐字出现", label, wanted,
                                     source_word(c.source), c.number));
  }
}

// An empty list has no blank item and gives false; where emptiness is a fault too, the caller
// tests it separately.
bool any_blank(const std::vector<std::string>& list) {
  return std::any_of(list.begin(), list.end(), [](const std::string& s) { return is_blank_text(s); });
}

// Each `longer` item must begin with some non-empty `shorter` item and be
// longer than it (both normalised); the items that do not.
std::vector<const std::string*> not_extending(const std::vector<std::string>& longer,
                                              const std::vector<std::string>& shorter) {
  // With "ab" as the shorter item, "abc" passes, while "ab" (not longer) and "xab" (different
  // start) are returned. Items that normalise to nothing are skipped, since any text would begin
  // with them. If no base remains, every longer item is returned. The pointers lead into `longer`.
  std::vector<std::u32string> bases;
  for (const auto& s : shorter) {
    auto n = normalize_match_text(s).code_points;
    if (!n.empty()) bases.push_back(std::move(n));
  }
  std::vector<const std::string*> out;
  for (const auto& item : longer) {
    const auto n = normalize_match_text(item).code_points;
    const bool ok = std::any_of(bases.begin(), bases.end(), [&](const std::u32string& b) {
      return n.size() > b.size() && std::u32string_view(n).starts_with(b);
    });
    if (!ok) out.push_back(&item);
  }
  return out;
}

// What every check of the document reports to and looks up.
struct LexiconCheck {
  // References to what validate_lexicon holds, so a check must not keep them after it returns. `m`
  // is shared by the checks, and an empty `m` at the end is what makes a lexicon valid.
  const LexiconDoc& doc;
  std::string_view body;  // the snapshot's statute text
  const ArticleIndex& index;
  std::vector<std::string>& m;
};

// The two sets and the counter belong to the caller and run across all entries, which is how
// duplicates and the total are found. Later, check_rule reads the filled `ids`.
void check_entry(const LexiconCheck& c, const LexiconEntry& e, std::unordered_set<std::string>& ids,
                 std::unordered_set<std::string>& terms, std::size_t& category_entries) {
  auto& m = c.m;
  const auto& body = c.body;
  const auto& index = c.index;
  const std::string label = fmt::format("词条「{}」({})", e.term, e.id);
  // A blank id is reported but not put into the set, so two blank ids give two "empty" messages
  // and no misleading duplicate.
  if (is_blank_text(e.id)) m.push_back(fmt::format("{}：id 为空", label));
  else if (!ids.insert(e.id).second) m.push_back(fmt::format("{}：id 重复", label));
  const std::string key = normalize_match_key(e.term);
  if (key.empty()) m.push_back(fmt::format("{}：词规范化后为空", label));
  else if (!terms.insert(key).second) m.push_back(fmt::format("{}：词重复（规范化后相同）", label));
  if (is_blank_text(e.basis)) m.push_back(fmt::format("{}：basis（依据条款）为空", label));
  // Compares enumerators directly and so relies on Severity being declared from mildest to most
  // severe. Equal values are allowed.
  if (e.strict_severity && *e.strict_severity < e.severity)
    m.push_back(fmt::format("{}：strict_severity 不得低于 severity", label));
  switch (e.origin) {
    case EntryOrigin::StatuteText:
      // The whole body is searched first, so a word found nowhere gives one message instead of one
      // for each cited article.
      if (body.find(e.term) != std::string_view::npos) check_text_in_cited_articles(label, e.term, e.basis, index, m);
      else m.push_back(fmt::format("{}：statute_text 词没有在法条快照里逐字出现", label));
      break;
    case EntryOrigin::Custom:
      m.push_back(fmt::format("{}：内置词库不得放 custom 词条（自定义词走导入）", label));
      break;
    case EntryOrigin::StatuteCategory:
      // An inferred term need not occur in the articles it cites, so the verbatim check is
      // replaced by duties to explain: a note, the wording that marks it as an approximation, and
      // at least one citation that exists.
      ++category_entries;
      if (is_blank_text(e.note))
        m.push_back(fmt::format("{}：statute_category 必须带 note（说明归纳依据与常见误报）", label));
      if (e.basis.find("归纳近似词") == std::string::npos)
        m.push_back(fmt::format("{}：statute_category 的 basis 必须点明「归纳近似词」", label));
      if (parse_article_citations(e.basis).empty())
        m.push_back(fmt::format("{}：basis 没有可核对的“第N条”条号", label));
      check_citations_exist(label, "basis ", e.basis, index, m);
      break;
  }
  check_citations_exist(label, "note ", e.note, index, m);
  // A strict-only entry is silent outside the strict context, so a second, strict severity would
  // have no meaning; the combination is refused instead of ignored.
  if (e.strict_only) {
    if (e.origin != EntryOrigin::StatuteCategory)
      m.push_back(fmt::format("{}：strict_only 只能用于 statute_category（归纳近似词）", label));
    if (e.severity != Severity::High || e.strict_severity)
      m.push_back(fmt::format("{}：strict_only 词条的 severity 必须为 high，且不写 strict_severity", label));
    if (e.category != "efficacy") m.push_back(fmt::format("{}：strict_only 词条的类别必须是 efficacy", label));
  }
  // The message below spells out the allowed names by hand, so it has to be changed together with
  // LEXICON_CATEGORIES.
  if (std::find(std::begin(LEXICON_CATEGORIES), std::end(LEXICON_CATEGORIES), e.category) ==
      std::end(LEXICON_CATEGORIES))
    m.push_back(fmt::format("{}：类别「{}」不在白名单 [\"absolute\", \"investment\", \"efficacy\", \"emblem\"]",
                            label, e.category));
  // Length is counted in code points, not bytes, because a Chinese character takes three bytes in
  // UTF-8.
  if (std::any_of(e.suggestions.begin(), e.suggestions.end(), [](const std::string& s) {
        return is_blank_text(s) || decode_chars(s).size() > MAX_SUGGESTION_CHARS;
      }))
    m.push_back(fmt::format("{}：建议文字不能为空或超过 50 字", label));
}

// `ids` must already hold the ids of all entries, so the rules are checked after them.
void check_rule(const LexiconCheck& c, const MustIncludeRule& r, const std::unordered_set<std::string>& ids,
                std::unordered_set<std::string>& rule_ids) {
  auto& m = c.m;
  const auto& body = c.body;
  const auto& index = c.index;
  const std::string label = fmt::format("规则 {}", r.id);
  if (r.kind != "must_include") m.push_back(fmt::format("{}：未知规则类型「{}」", label, r.kind));
  if (is_blank_text(r.id) || is_blank_text(r.basis) || is_blank_text(r.required_text))
    m.push_back(fmt::format("{}：id / basis / required_text 不能为空", label));
  if (r.applies_when_category_contains.empty() || any_blank(r.applies_when_category_contains))
    m.push_back(fmt::format("{}：适用品类条件不能为空", label));
  // Only a rule that claims to quote the statute has its text looked up; for other origins the
  // basis merely has to be non-blank.
  if (r.origin == EntryOrigin::StatuteText) {
    if (body.find(r.required_text) != std::string_view::npos)
      check_text_in_cited_articles(label, r.required_text, r.basis, index, m);
    else
      m.push_back(fmt::format("{}：required_text 没有在法条快照里逐字出现", label));
  }
  if ((!is_blank_text(r.id) && ids.contains(r.id)) || rule_ids.contains(r.id))
    m.push_back(fmt::format("{}：id 与其它词条 / 规则重复", label));
  // Inserted after the duplicate test above; the other way round each rule would collide with
  // itself.
  rule_ids.insert(r.id);
  check_citations_exist(label, "note ", r.note, index, m);
}

// A rule that only keeps a longer entry's place from being reported twice
// spells that entry exactly and excludes nothing else.
void check_covered_by(const LexiconCheck& c, const BoundaryRule& r, const std::string& label) {
  auto& m = c.m;
  const auto& doc = c.doc;
  // Reads covered_by without a test; the caller makes sure it is set.
  const auto it = std::find_if(doc.entries.begin(), doc.entries.end(),
                               [&](const LexiconEntry& e) { return e.id == *r.covered_by; });
  if (it == doc.entries.end()) {
    m.push_back(fmt::format("{}：covered_by 指向的词条 {} 不存在", label, *r.covered_by));
    return;
  }
  const std::string term = normalize_match_key(r.term), target = normalize_match_key(it->term);
  // For the term 最 covered by an entry 最佳, next_any may hold just 佳, as 最 + 佳 spells the entry;
  // for prev_any the word goes in front. Every item of both lists has to fit, and the flag keeps
  // several misfits to one message.
  bool spelled = true;
  for (const auto& w : r.next_any)
    if (spelled && term + normalize_match_key(w) != target) spelled = false;
  for (const auto& w : r.prev_any)
    if (spelled && normalize_match_key(w) + term != target) spelled = false;
  if (!spelled)
    m.push_back(fmt::format("{}：covered_by 要求「{}」+ 后接（或前接 +「{}」）正好等于词条 {} 的「{}」", label,
                            r.term, r.term, *r.covered_by, it->term));
  if (!r.except_next_any.empty()) m.push_back(fmt::format("{}：去重规则（covered_by）不写 except_next_any", label));
  if (!r.prev_only_if_next_any.empty())
    m.push_back(fmt::format("{}：去重规则（covered_by）不写 prev_only_if_next_any", label));
  if (!r.prev_only_except_next_any.empty())
    m.push_back(fmt::format("{}：去重规则（covered_by）不写 prev_only_except_next_any", label));
  // Outside the strict context the longer entry is not checked. If it could still suppress a
  // shorter term that is checked there, that place in the text would be reported by neither.
  if (it->strict_only && std::any_of(doc.entries.begin(), doc.entries.end(), [&](const LexiconEntry& e) {
        return !e.strict_only && normalize_match_key(e.term) == term;
      }))
    m.push_back(fmt::format("{}：covered_by 的词条 {} 只在严格语境启用，不能用来给平时也检的词去重", label,
                            *r.covered_by));
}

void check_boundary_rule(const LexiconCheck& c, const BoundaryRule& r, std::unordered_set<std::string>& boundary_ids) {
  auto& m = c.m;
  const auto& index = c.index;
  const std::string label = fmt::format("边界规则 {}", r.id);
  if (is_blank_text(r.id) || is_blank_text(r.term) || is_blank_text(r.basis))
    m.push_back(fmt::format("{}：id / term / basis 不能为空", label));
  // With neither a following nor a preceding word to look for, the rule could never exclude a hit.
  if (r.next_any.empty() && r.prev_any.empty())
    m.push_back(fmt::format("{}：next_any 与 prev_any 不能同时为空", label));
  if (any_blank(r.next_any) || any_blank(r.prev_any) || any_blank(r.except_next_any) ||
      any_blank(r.prev_only_if_next_any) || any_blank(r.prev_only_except_next_any))
    m.push_back(fmt::format("{}：排除词不能为空", label));
  // Boundary rules have an id set of their own, so one may share its id with an entry or a
  // must-include rule.
  if (!boundary_ids.insert(r.id).second) m.push_back(fmt::format("{}：id 重复", label));
  check_citations_exist(label, "basis ", r.basis, index, m);
  check_citations_exist(label, "note ", r.note, index, m);
  // An exception narrows an exclusion, so it has to continue an excluded word. One that begins
  // differently would apply to text the rule does not exclude anyway.
  for (const std::string* item : not_extending(r.except_next_any, r.next_any))
    m.push_back(fmt::format("{}：except_next_any「{}」必须以某个 next_any 开头且比它长", label, *item));
  if (!r.prev_only_if_next_any.empty() && r.prev_any.empty())
    m.push_back(fmt::format("{}：prev_only_if_next_any 只约束按 prev_any 的排除，没有 prev_any 时用不上", label));
  for (const std::string* item : not_extending(r.prev_only_except_next_any, r.prev_only_if_next_any))
    m.push_back(fmt::format("{}：prev_only_except_next_any「{}」必须以某个 prev_only_if_next_any 开头且比它长",
                            label, *item));
  if (r.covered_by) check_covered_by(c, r, label);
}

}  // namespace

// Returns all problems in one pass, so an editor of the lexicon can mend them together. The index
// copies its article texts, while `body` stays a view into the caller's snapshot.
std::vector<std::string> validate_lexicon(const LexiconDoc& doc, std::string_view snapshot) {
  std::vector<std::string> m;
  const std::string_view body = snapshot_body(snapshot);
  const ArticleIndex index = build_article_index(body);
  const LexiconCheck c{doc, body, index, m};

  if (doc.version != LEXICON_VERSION)
    m.push_back(fmt::format("词库版本 {} 与代码约定的 {} 不一致", doc.version, LEXICON_VERSION));
  for (auto [key, src] : {std::pair{"statute", &doc.statute}, std::pair{"guide", &doc.guide}})
    if (is_blank_text(src->name) || is_blank_text(src->url) || is_blank_text(src->verified_on))
      m.push_back(fmt::format("{} 来源信息不完整（名称 / URL / 核对日期必填）", key));
  if (doc.entries.empty()) m.push_back("词库没有任何词条");

  std::unordered_set<std::string> ids, terms;
  std::size_t category_entries = 0;
  // Entries come first because this loop fills `ids`, which the loop over the rules compares
  // against.
  for (const auto& e : doc.entries) check_entry(c, e, ids, terms, category_entries);
  if (category_entries > MAX_STATUTE_CATEGORY_ENTRIES)
    m.push_back(fmt::format("statute_category 词条 {} 条，超过上限 {}", category_entries, MAX_STATUTE_CATEGORY_ENTRIES));
  std::unordered_set<std::string> rule_ids;
  for (const auto& r : doc.rules) check_rule(c, r, ids, rule_ids);
  std::unordered_set<std::string> boundary_ids;
  for (const auto& r : doc.boundary_rules) check_boundary_rule(c, r, boundary_ids);
  return m;
}

// Byte order marks at the start are removed, since strict JSON does not allow them. Parsing stops
// at its first error, but validation messages are joined, so one failure text can name many
// entries.
std::expected<LexiconDoc, std::string> load_lexicon(std::string_view doc_text, std::string_view snapshot) {
  while (doc_text.starts_with("\xEF\xBB\xBF")) doc_text.remove_prefix(3);
  auto doc = read_lexicon_doc(doc_text);
  if (!doc) return std::unexpected(fmt::format("词库 JSON 解析失败：{}", doc.error()));
  auto messages = validate_lexicon(*doc, snapshot);
  if (!messages.empty()) return std::unexpected(fmt::format("内置词库校验失败：{}", fmt::join(messages, "；")));
  return doc;
}

Result<const LexiconDoc*> builtin_lexicon() {
  // One load per process; callers that arrive during it wait, later ones
  // only read.
  static const std::expected<LexiconDoc, std::string> kept =
      load_lexicon(builtin_lexicon_text(), statute_snapshot_text());
  // The outcome is kept either way: a failed load gives the same error on each later call and is
  // not tried again. On success the pointer leads to the static copy and stays valid, so callers
  // share it and must not free it.
  if (!kept) return fail(AppError::custom(kept.error()));
  return &*kept;
}

}  // namespace scrivane::compliance
