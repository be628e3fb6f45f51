/*
 * Reads a novel file into UTF-8 text and cuts it into titled chapters. read_novel_text_file loads,
 * decodes and checks the bytes; split_novel_chapters picks the rule. The Markdown and pattern
 * rules feed HeadingWalk line by line, while the blank-line rule gathers blocks itself. Lines and
 * trimmed bodies travel as views into a text buffer that must outlive them, and become strings of
 * their own when a chapter is stored.
 */
#include "services/exports/novel/novel_split.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "shared/file_read.h"
#include "shared/lifetime.h"
#include "shared/text.h"
#include "shared/text_decode.h"

namespace scrivane::exports {
namespace {

using text::is_blank;
using text::trim_whitespace;

// A pattern slow on every line of a long text would stay under the match
// limit line by line; the whole split gets a time budget too.
constexpr auto kSplitBudget = std::chrono::seconds(1);

AppError bad_pattern(std::string_view reason) {
  return AppError::invalid_input(fmt::format("正则无效: {}", reason));
}

// Collects chapters as heading rules emit them: text before the first
// heading becomes "开头" only when it holds something.
struct HeadingWalk {
  std::vector<SplitChapter> out;
  std::optional<std::string> title;
  // The body's lines, each with a LF after it. While they follow one another
  // in the text (LF line ends) the body is a view of it and is copied once,
  // trimmed; a dropped CR breaks the run and the lines are copied into `acc`.
  // The LF the view lacks after its last line would be trimmed anyway.
  std::string_view run;
  // `in_run` tells a run that holds one empty line from no run at all; `copied` means `acc` has
  // taken over until the next emit.
  bool in_run = false, copied = false;
  std::string acc;

  void emit() {
    std::string_view body = trim_chapter_body(copied ? std::string_view(acc) : run);
    if (title) {
      out.push_back({std::move(*title), std::string(body)});
    } else if (!body.empty()) {
      out.push_back({"开头", std::string(body)});
    }
    // Moving the string out leaves the optional engaged, so without this reset the next emit would
    // add a chapter for a heading already used.
    title.reset();
    run = {};
    in_run = copied = false;
    acc.clear();
  }
  // Closes the chapter before it, so whoever feeds the walk must call emit once more after the
  // last line. A heading with no lines under it still yields a chapter, with empty content.
  void heading(std::string_view t) {
    emit();
    title = std::string(t);
  }
  void line(std::string_view l) {
    if (!copied) {
      if (!in_run) {
        run = l;
        in_run = true;
        return;
      }
      const char* after = run.data() + run.size();
      // The address is compared first, so `*after` is read only when it lies inside the text. In
      // "ab\ncd" the run "ab" ends at 2 and the next line starts at 3, so the run grows to
      // "ab\ncd". A line that split_markdown skips breaks the run as a dropped CR does.
      if (l.data() == after + 1 && *after == '\n') {
        run = std::string_view(run.data(), run.size() + 1 + l.size());
        return;
      }
      acc.assign(run);
      acc += '\n';
      copied = true;
    }
    acc += l;
    acc += '\n';
  }
};

std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Two blank lines in a row end a chapter; a single one is dropped and its neighbours join.
// "A\n\nB\n\n\nC" gives "A\nB" and "C". The title is cut from the first line, which also stays in
// the content.
std::vector<SplitChapter> split_blank(std::string_view raw) {
  std::string text = crlf_to_lf(raw);
  std::vector<SplitChapter> out;
  std::string acc;
  int blanks = 0;
  auto flush = [&] {
    std::string_view block = trim_chapter_body(acc);
    if (!block.empty()) {
      std::string_view first = trim_whitespace(block.substr(0, block.find('\n')));
      out.push_back({std::string(first_chars(first, 30)), std::string(block)});
    }
    acc.clear();
  };
  for (auto line : novel_lines(text)) {
    if (text::is_blank(line)) {
      if (++blanks >= 2) flush();
      continue;
    }
    acc += line;
    acc += '\n';
    blanks = 0;
  }
  flush();
  return out;
}

std::string_view drop_leading_ws(std::string_view s SCRIVANE_LIFETIMEBOUND) {
  // Leading Unicode whitespace only: trim the whole, then take the tail.
  std::string_view t = trim_whitespace(s);
  // An empty result need not point into `s`, so no offset may be taken from it.
  if (t.empty()) return t;
  return s.substr(static_cast<std::size_t>(t.data() - s.data()));
}

std::vector<SplitChapter> split_markdown(std::string_view raw) {
  std::string text = crlf_to_lf(raw);
  auto lines = novel_lines(text);
  bool has_h2 = false, has_h1 = false;
  for (auto line : lines) {
    auto l = drop_leading_ws(line);
    has_h2 = has_h2 || l.starts_with("## ");
    has_h1 = has_h1 || l.starts_with("# ");
  }
  // Without headings the whole text is one chapter, even when it is empty. Its title is the first
  // 30 characters of the first line that holds something, or "正文" when those 30 are all white
  // space.
  if (!has_h2 && !has_h1) {
    std::string title = "正文";
    for (auto line : lines) {
      if (text::is_blank(line)) continue;
      auto head = first_chars(line, 30);
      if (!text::is_blank(head)) title = std::string(head);
      break;
    }
    return {{std::move(title), std::string(trim_chapter_body(text))}};
  }
  std::string_view marker = has_h2 ? "## " : "# ";
  HeadingWalk walk;
  for (auto line : lines) {
    auto l = drop_leading_ws(line);
    if (l.starts_with(marker)) {
      // The marker ends in a space, so a character other than '#' is always found: "## One" leaves
      // " One", trimmed to "One". Deeper headings such as "### x" do not match the marker and stay
      // in the body.
      auto rest = l.substr(l.find_first_not_of('#'));
      walk.heading(trim_whitespace(rest));
    } else if (has_h2 && l.starts_with("# ")) {
      continue;  // the book's title line above "## " chapters
    } else {
      walk.line(line);
    }
  }
  walk.emit();
  return std::move(walk.out);
}

Result<Regex> compile_pattern(std::string_view pattern) {
  auto re = Regex::compile(pattern);
  if (!re) return fail(bad_pattern(re.error().text()));
  return std::move(*re);
}

}  // namespace

std::vector<std::string_view> novel_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string_view trim_chapter_body(std::string_view text SCRIVANE_LIFETIMEBOUND) {
  const std::string_view t = trim_whitespace(text);
  if (t.empty()) return t;
  // Back to the start of the first line that holds something: what lies
  // between is that line's own indent.
  std::size_t start = static_cast<std::size_t>(t.data() - text.data());
  while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r') --start;
  // For "\n\n  Hi\n" the trimmed text starts at 4, `start` goes back to 2 and the result is "
  // Hi".
  return text.substr(start, static_cast<std::size_t>(t.data() + t.size() - (text.data() + start)));
}

std::string_view first_chars(std::string_view text SCRIVANE_LIFETIMEBOUND, std::size_t n) {
  std::size_t i = 0, chars = 0;
  while (i < text.size()) {
    // Counts the bytes that begin a character and stops at the one that would be number n + 1, so
    // a multi-byte character is never cut: two characters of "第1章" are 4 bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == n) break;
      ++chars;
    }
    ++i;
  }
  return text.substr(0, i);
}

std::string decode_novel_text(std::string&& bytes) {
  // The usual file is UTF-8 already: keep its buffer.
  std::string_view b = bytes;
  const bool bom = b.starts_with("\xEF\xBB\xBF");
  if (bom) b.remove_prefix(3);
  // `bytes` still has its BOM here, and the other overload drops it itself. The erase waits until
  // after this check because `b` points into `bytes`.
  if (!text::is_valid_utf8(b)) return decode_novel_text(std::string_view(bytes));
  if (bom) bytes.erase(0, 3);
  return std::move(bytes);
}

std::string decode_novel_text(std::string_view b) {
  if (b.starts_with("\xEF\xBB\xBF")) b.remove_prefix(3);
  if (text::is_valid_utf8(b)) return std::string(b);
  if (b.starts_with("\xFF\xFE")) return text::decode_utf16_lossy(b.substr(2), true);
  if (b.starts_with("\xFE\xFF")) return text::decode_utf16_lossy(b.substr(2), false);
  return text::decode_gb18030_lossy(b);
}

Result<void> check_novel_text(std::string_view text) {
  std::size_t chars = 0, bad = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;  // inside a character
    ++chars;
    if (c == 0) return fail(AppError::invalid_input("文件不是文本：含有空字节（图片、压缩包等不能导入），请选择 txt 或 md 小说文件"));
    const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') || c == 0x7F;
    if (control || text.substr(i, 3) == "\xEF\xBF\xBD") ++bad;
  }
  // Multiplying avoids a rounded division: of 120 characters 2 bad ones pass (100), 3 do not (150
  // > 120). Empty text passes.
  if (bad * kNovelBadCharShare > chars)
    return fail(AppError::invalid_input(fmt::format(
        "文件不是文本：{} 个字符中有 {} 个按 UTF-8 和 GBK 都无法识别，请选择 txt 或 md 小说文件", chars, bad)));
  return {};
}

Result<std::string> read_novel_text_file(const std::filesystem::path& path) {
  auto os_error = [](int e) { return fail(AppError::io(fmt::format("{} (os error {})", std::strerror(e), e), e)); };
  auto bytes = read_regular_file(path, kNovelFileMaxBytes);
  if (!bytes) {
    using Kind = FileReadFailure::Kind;
    const FileReadFailure& why = bytes.error();
    switch (why.kind) {
      case Kind::Open:
      case Kind::Read: return os_error(why.os_error ? why.os_error : EIO);
      case Kind::Directory: return os_error(EISDIR);
      case Kind::NotRegular: return fail(AppError::io("选中的不是普通文件"));
      case Kind::TooLarge:
        return fail(AppError::io(fmt::format("文件过大（{:.1f} MB，上限 {} MB）", static_cast<double>(why.size) / 1048576.0,
                                             kNovelFileMaxBytes >> 20)));
    }
  }
  std::string text = decode_novel_text(std::move(*bytes));
  TRY(check_novel_text(text));
  return text;
}

Result<std::vector<SplitChapter>> split_by_heading_pattern(std::string_view text, const Regex& pattern) {
  HeadingWalk walk;
  auto started = std::chrono::steady_clock::now();
  std::size_t n = 0;
  for (auto line : novel_lines(text)) {
    if (++n % 256 == 0 && std::chrono::steady_clock::now() - started > kSplitBudget)
      return fail(bad_pattern("匹配耗时超过 1 秒，请简化正则"));
    // The pattern sees the line without its indent, and the whole trimmed line becomes the title,
    // not just the matched part. Other lines go in untrimmed so that paragraphs keep their indent.
    std::string_view trimmed = trim_whitespace(line);
    auto hit = pattern.search(trimmed);
    if (!hit) return fail(bad_pattern(hit.error().text()));
    if (*hit) {
      walk.heading(trimmed);
    } else {
      walk.line(line);
    }
  }
  walk.emit();
  return std::move(walk.out);
}

Result<std::vector<SplitChapter>> split_novel_chapters(std::string_view text, std::string_view rule,
                                                       const std::optional<std::string>& custom) {
  if (rule == "blank") return split_blank(text);
  if (rule == "markdown") return split_markdown(text);
  std::string_view pattern = kChapterHeadingPattern;
  if (rule == "regex" && custom && !text::is_blank(*custom)) pattern = *custom;
  // The built-in pattern is compiled once per thread (a Regex keeps its match
  // data); users' patterns each time.
  if (pattern.data() == kChapterHeadingPattern.data()) {
    // The test above compares addresses, not text: a user's pattern spelled like the built-in one
    // still takes the path below.
    thread_local const Regex builtin = std::move(Regex::compile(kChapterHeadingPattern)).value();
    return split_by_heading_pattern(text, builtin);
  }
  auto re = TRY(compile_pattern(pattern));
  return split_by_heading_pattern(text, re);
}

std::vector<ChapterPreview> chapter_previews(const std::vector<SplitChapter>& chapters) {
  std::vector<ChapterPreview> out;
  out.reserve(chapters.size());
  // Counted as write_work_with_chapters counts, so the preview's numbers are those the import
  // stores.
  for (const auto& c : chapters) out.push_back({c.title, text::count_words(c.content)});
  return out;
}

Result<std::vector<ChapterPreview>> preview_novel_split(const std::filesystem::path& path, std::string_view rule,
                                                        const std::optional<std::string>& custom) {
  auto text = TRY(read_novel_text_file(path));
  return chapter_previews(TRY(split_novel_chapters(text, rule, custom)));
}

}  // namespace scrivane::exports
