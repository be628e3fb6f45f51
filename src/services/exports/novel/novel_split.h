// A novel file read in whatever encoding it was saved in and cut into
// chapters by one of the splitting rules; the preview writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/exports/io_records.h"
#include "shared/error.h"
#include "shared/lifetime.h"
#include "shared/regex.h"

namespace scrivane::exports {

struct SplitChapter {
  std::string title, content;  // content: trim_chapter_body
};

// The heading pattern used by the rule "chapter" and by "regex" without a
// pattern of the user's own.
inline constexpr std::string_view kChapterHeadingPattern =
    R"(^\s*(?:第\s*[0-9零一二三四五六七八九十百千两]+\s*[章回节卷]|Chapter\s+\d+|CHAPTER\s+\d+))";

// UTF-8 (a BOM dropped); otherwise UTF-16 by its BOM, else GBK. Never fails:
// what does not decode becomes U+FFFD.
std::string decode_novel_text(std::string_view bytes);
std::string decode_novel_text(std::string&& bytes);
// The largest novel file read: many times the longest serials, and small
// enough that the text and its decoded copy fit in memory.
inline constexpr std::uint64_t kNovelFileMaxBytes = 128u << 20;

// InvalidInput when a decoded file is no text: it holds a NUL character, or
// more than one character in kNovelBadCharShare is a control character or
// U+FFFD (bytes that neither UTF-8 nor GBK read). A text with a few broken
// bytes passes with them as U+FFFD.
inline constexpr std::size_t kNovelBadCharShare = 50;
Result<void> check_novel_text(std::string_view text);

// Io when the file cannot be read, is no regular file or is larger than
// kNovelFileMaxBytes; check_novel_text's refusal when it is no text.
Result<std::string> read_novel_text_file(const std::filesystem::path& path);

// Rules: "blank", "regex" (with `custom` when not blank), "markdown"; any
// other text splits at the built-in heading pattern. A custom pattern that
// does not compile, or one that runs into the match limits, is
// InvalidInput "正则无效: {}".
Result<std::vector<SplitChapter>> split_novel_chapters(std::string_view text, std::string_view rule,
                                                       const std::optional<std::string>& custom);
Result<std::vector<SplitChapter>> split_by_heading_pattern(std::string_view text, const Regex& pattern);

Result<std::vector<ChapterPreview>> preview_novel_split(const std::filesystem::path& path, std::string_view rule,
                                                        const std::optional<std::string>& custom);
std::vector<ChapterPreview> chapter_previews(const std::vector<SplitChapter>& chapters);

// Helpers shared with the batch import.
// Lines at LF with a CR before it dropped; a final line end adds no line.
std::vector<std::string_view> novel_lines(std::string_view text);
// A chapter's text without the blank lines before it and the white space
// after it; the first line keeps its indent (the full-width spaces that open
// a paragraph), as every later line does.
std::string_view trim_chapter_body(std::string_view text SCRIVANE_LIFETIMEBOUND);
// The first `n` characters of UTF-8 text.
std::string_view first_chars(std::string_view text SCRIVANE_LIFETIMEBOUND, std::size_t n);

}  // namespace scrivane::exports
