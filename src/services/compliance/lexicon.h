// The lexicon document (the built-in advertising-law lexicon is one), its
// strict reader, and the one-time load of the built-in document, validated
// word for word against the statute snapshot compiled in beside it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error.h"

namespace scrivane::compliance {

enum class Severity { Hint, Medium, High };  // ordered: hint < medium < high
enum class EntryOrigin { StatuteText, StatuteCategory, Custom };

std::string_view severity_name(Severity s);
std::optional<Severity> severity_from_name(std::string_view name);
std::string_view origin_name(EntryOrigin o);
std::optional<EntryOrigin> origin_from_name(std::string_view name);
// How records write them.
inline std::string_view json_name(Severity s) { return severity_name(s); }
inline std::string_view json_name(EntryOrigin o) { return origin_name(o); }

struct SourceInfo {
  std::string name, revision, url, verified_on;
};

struct LexiconEntry {
  std::string id, term;
  EntryOrigin origin = EntryOrigin::StatuteText;
  std::string basis;
  Severity severity = Severity::Hint;
  std::optional<Severity> strict_severity;
  std::string category;
  std::vector<std::string> suggestions;
  std::string note;
  bool strict_only = false;
};

struct MustIncludeRule {
  std::string id, kind, required_text;
  std::vector<std::string> applies_when_category_contains;
  EntryOrigin origin = EntryOrigin::StatuteText;
  std::string basis;
  Severity severity = Severity::Hint;
  std::vector<std::string> suggestions;
  std::string note;
};

struct BoundaryRule {
  std::string id, term;
  std::vector<std::string> next_any, prev_any;
  std::string basis, note;
  std::vector<std::string> except_next_any;
  std::optional<std::string> covered_by;
  std::vector<std::string> prev_only_if_next_any, prev_only_except_next_any;
};

struct LexiconDoc {
  std::uint32_t version = 0;
  SourceInfo statute, guide;
  std::vector<LexiconEntry> entries;
  std::vector<MustIncludeRule> rules;
  std::vector<BoundaryRule> boundary_rules;
};

inline constexpr std::uint32_t LEXICON_VERSION = 7;
inline constexpr std::string_view LEXICON_CATEGORIES[] = {"absolute", "investment", "efficacy", "emblem"};
inline constexpr std::size_t MAX_STATUTE_CATEGORY_ENTRIES = 30;
inline constexpr std::size_t MAX_SUGGESTION_CHARS = 50;

// The document, or the reader's description of its first fault with the
// place: an undeclared or repeated field, a missing one, a wrong type, text
// after the closing brace. Texts are kept verbatim.
std::expected<LexiconDoc, std::string> read_lexicon_doc(std::string_view json);

// The compiled-in texts, byte for byte.
std::string_view builtin_lexicon_text();
std::string_view statute_snapshot_text();

// --- the statute snapshot ---

struct SnapshotArticle {
  std::uint32_t number = 0;
  std::string text;  // heading line, then each further line after a line feed
};
struct ArticleIndex {
  std::vector<SnapshotArticle> statute, guide;
};
enum class ArticleSource { Statute, Guide };
struct ArticleCitation {
  ArticleSource source = ArticleSource::Statute;
  std::uint32_t number = 0;
  bool operator==(const ArticleCitation&) const = default;
};

// What follows the marker line's line feed; empty without marker.
std::string_view snapshot_body(std::string_view snapshot);
ArticleIndex build_article_index(std::string_view body);
// 一 … 九 and 十 only; 十二 is 12, 二十八 is 28.
std::optional<std::uint32_t> parse_cn_numeral(std::u32string_view text);
bool is_cn_numeral_char(char32_t c);
std::vector<ArticleCitation> parse_article_citations(std::string_view text);
const std::string* find_article(const ArticleIndex& index, ArticleCitation citation);

// Every fault of a document read from `doc_text`, in check order.
std::vector<std::string> validate_lexicon(const LexiconDoc& doc, std::string_view snapshot);
// Read (leading byte-order marks dropped) and validate: the document or the
// kept error text ("词库 JSON 解析失败：…" / "内置词库校验失败：…").
std::expected<LexiconDoc, std::string> load_lexicon(std::string_view doc_text, std::string_view snapshot);

// The built-in document, loaded and validated on the first call of the
// process; after a failure every call gives Custom with the same text.
Result<const LexiconDoc*> builtin_lexicon();

}  // namespace scrivane::compliance
