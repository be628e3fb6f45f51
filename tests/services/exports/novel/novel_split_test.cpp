/*
 * Tests how a novel's text is read from disk, decoded and cut into chapters, calling the three
 * functions directly with no back end. Tables of small texts fix the heading, blank-line, Markdown
 * and custom-pattern rules down to the white space that is kept. Further tests cover a pattern
 * that would backtrack for ages, the supported encodings, and files refused because they are not
 * text, not regular or too large. Where a read could block, it runs on another thread with a time
 * limit.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/exports/exports_support.h"
#include "services/exports/novel/novel_split.h"
#include "support/temp_dir.h"

namespace scrivane::test {
namespace {

using exports::SplitChapter;

// Turns the chapters into pairs that compare and print easily. An error is recorded as a failure
// and gives an empty list, so a case that expects no chapters cannot pass because of an error.
std::vector<std::pair<std::string, std::string>> split(const std::string& text, const std::string& rule,
                                                       std::optional<std::string> custom = std::nullopt) {
  auto r = exports::split_novel_chapters(text, rule, custom);
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  std::vector<std::pair<std::string, std::string>> out;
  if (r)
    for (auto& c : *r) out.emplace_back(c.title, c.content);
  return out;
}

using Chapters = std::vector<std::pair<std::string, std::string>>;

TEST(NovelSplit, HeadingRules) {
  struct Case {
    const char* what;
    std::string text, rule;
    Chapters want;
  };
  // Text before the first heading goes to 开头, and a heading directly followed by another keeps an
  // empty body. Titles are trimmed, and the match is case-sensitive for "Chapter". CR LF becomes
  // LF, but a CR on its own is part of the text.
  const Case cases[] = {
      {"six lines", "序\n\n第一章 起\n正文一\n第二章 承\n正文二", "chapter",
       {{"开头", "序"}, {"第一章 起", "正文一"}, {"第二章 承", "正文二"}}},
      {"any other rule text is the built-in pattern", "第一章 起\r\n正文\r\n", "whatever", {{"第一章 起", "正文"}}},
      {"heading after heading", "第1章\n第2章\n文", "chapter", {{"第1章", ""}, {"第2章", "文"}}},
      {"Chapter 12 is a heading, chapter 12 not", "Chapter 12\na\nchapter 12\nb", "chapter",
       {{"Chapter 12", "a\nchapter 12\nb"}}},
      {"full-width space before the heading", "\u3000\u3000第 十 回 重逢\n文", "chapter", {{"第 十 回 重逢", "文"}}},
      {"no heading is one 开头", "一段\n二段", "chapter", {{"开头", "一段\n二段"}}},
      {"blank text gives nothing", " \n\u3000\n", "chapter", {}},
      {"CR LF and LF mixed in one chapter", "第一章 起\n甲\r\n乙\n丙\r\n第二章\r\n丁\n", "chapter",
       {{"第一章 起", "甲\n乙\n丙"}, {"第二章", "丁"}}},
      {"a lone CR stays", "第一章\n甲\r乙\r\n", "chapter", {{"第一章", "甲\r乙"}}},
      {"blank lines before and white space after the body go, the first indent stays",
       "第一章\n\n \n\u3000\u3000正文\u3000\n\u3000\u3000二段\n \n\n", "chapter",
       {{"第一章", "\u3000\u3000正文\u3000\n\u3000\u3000二段"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text, c.rule), c.want) << c.what;
}

TEST(NovelSplit, BlankAndMarkdownRules) {
  struct Case {
    const char* what;
    std::string text, rule;
    Chapters want;
  };
  // Ten characters longer than the title limit of 30, so the cut is visible.
  std::string long_line(40, 'x');
  // Under "blank", one empty line is dropped and the chapter goes on, so 甲 and 乙 stay together;
  // two or more start a new chapter, and lines of spaces or full-width spaces count as empty.
  // Under "markdown", "#" lines are dropped when "##" headings exist and are the headings
  // otherwise. Without headings the title keeps its indent: 2 spaces, 5 Chinese characters and 23
  // x make 30, counted in characters, not bytes. Blank text gives no chapter under "blank" but one
  // under "markdown".
  const Case cases[] = {
      {"one blank line keeps the chapter", "甲\n\n乙\n\n\n丙\n\u3000\n \n\n丁", "blank",
       {{"甲", "甲\n乙"}, {"丙", "丙"}, {"丁", "丁"}}},
      {"title is 30 characters of the first line", long_line + "\n正文", "blank",
       {{std::string(30, 'x'), long_line + "\n正文"}}},
      {"blank lines only", "\n\n \n", "blank", {}},
      {"## chapters drop the # title", "# 书名\n前言\n## 第一章\n一\n# 又一个\n## 第二章\n二\n### 小节", "markdown",
       {{"开头", "前言"}, {"第一章", "一"}, {"第二章", "二\n### 小节"}}},
      {"# headings when there is no ##", "# 甲\n一\n  # 乙\n二", "markdown", {{"甲", "一"}, {"乙", "二"}}},
      {"no heading: first line is the title", "\n  很长的开头" + long_line + "\n正文", "markdown",
       {{"  很长的开头" + std::string(23, 'x'), "  很长的开头" + long_line + "\n正文"}}},
      {"indented paragraphs keep their indent", "\u3000\u3000甲段\n\u3000\u3000乙段\n\n\n\u3000\u3000丙段", "blank",
       {{"甲段", "\u3000\u3000甲段\n\u3000\u3000乙段"}, {"丙段", "\u3000\u3000丙段"}}},
      {"## chapter keeps its first indent", "## 第一章\n\n\u3000\u3000雾起。\n", "markdown",
       {{"第一章", "\u3000\u3000雾起。"}}},
      {"blank text is one empty 正文", "\n \n", "markdown", {{"正文", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text, c.rule), c.want) << c.what;
}

TEST(NovelSplit, CustomPatterns) {
  // A custom pattern of spaces alone counts as none, and the built-in chapter pattern is used.
  EXPECT_EQ(split("序\n第一章 起\n文", "regex", "   "), (Chapters{{"开头", "序"}, {"第一章 起", "文"}}));
  EXPECT_EQ(split("卷一\n甲\n卷二\n乙", "regex", "^卷"), (Chapters{{"卷一", "甲"}, {"卷二", "乙"}}));
  // A pattern without ^ matches inside the line.
  EXPECT_EQ(split("前\n正文 END 了\n后", "regex", "END"), (Chapters{{"开头", "前"}, {"正文 END 了", "后"}}));

  // Called directly because split() would record the expected error as a test failure.
  auto bad = exports::split_novel_chapters("文", "regex", std::string("["));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().display().starts_with("参数无效: 正则无效: ")) << bad.error().display();
}

TEST(NovelSplit, RunawayPatternIsStoppedQuickly) {
  // 10 MB of lines on which (a|a)*b backtracks exponentially (each holds a
  // "b", so the engine cannot rule the match out before trying).
  std::string line = std::string(60, 'a') + "cb";
  std::string text;
  while (text.size() < 10 * 1024 * 1024) text += line + "\n";
  // The clock starts after the text is built, so only the split is timed.
  auto started = std::chrono::steady_clock::now();
  auto r = exports::split_novel_chapters(text, "regex", std::string("^(a|a)*b"));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(r);
  // A pattern that is stopped reports the same kind of error as one that does not compile.
  EXPECT_TRUE(r.error().display().starts_with("参数无效: 正则无效: ")) << r.error().display();
  EXPECT_LT(took, std::chrono::seconds(1));

}

TEST(NovelSplit, EncodingsDecodeToTheSameText) {
  const std::string text = "第一章 出发\n林轩拔剑。€\n";
  EXPECT_EQ(exports::decode_novel_text(text), text);
  EXPECT_EQ(exports::decode_novel_text("\xEF\xBB\xBF" + text), text);
  // One BOM goes, whether the bytes are lent or handed over.
  const std::string two_boms = "\xEF\xBB\xBF\xEF\xBB\xBF" + text;
  EXPECT_EQ(exports::decode_novel_text(two_boms), "\xEF\xBB\xBF" + text);
  EXPECT_EQ(exports::decode_novel_text(std::string(two_boms)), "\xEF\xBB\xBF" + text);
  // After the BOM the rest is read as UTF-8, so the stray byte becomes one U+FFFD.
  EXPECT_EQ(exports::decode_novel_text(std::string("\xEF\xBB\xBF\xFF")), "\xEF\xBF\xBD");
  EXPECT_EQ(exports::decode_novel_text(to_gbk(text)), text);
  // FF FE marks little-endian UTF-16, so each ASCII letter is followed by a zero byte and U+4E2D
  // is written 2D 4E.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("ab")) utf16 += std::string{c, '\0'};
  utf16 += "\x2D\x4E";  // 中
  EXPECT_EQ(exports::decode_novel_text(utf16), "ab中");
  // Undecodable bytes become U+FFFD and never fail.
  EXPECT_EQ(exports::decode_novel_text(to_gbk("章") + "\xFF"), "章\xEF\xBF\xBD");
}

// A file that is no text is refused when read; a text with a few broken
// bytes still reads, the bytes as U+FFFD.
TEST(NovelSplit, FilesThatAreNoTextAreRefused) {
  // The 40 chapters come to 751 characters. One broken byte among them is tolerated, while the 40
  // escape characters added in the last case are enough for a refusal.
  std::string novel;
  for (int i = 1; i <= 40; ++i) novel += "第" + std::to_string(i) + "章 夜雨\n林轩拔剑，雨落长街。\n";
  // About half of these bytes are NUL, yet the file must be read: the BOM has to be recognized
  // before NUL bytes count against a file.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("Chapter 1\nrain\n")) utf16 += std::string{c, '\0'};
  std::string noise;  // random bytes without NUL: most of it reads as GBK, the rest does not
  // A fixed seed gives the same bytes on every run, and unsigned overflow wraps by definition. NUL
  // is skipped so that the refusal has to come from the decoding and not from the NUL check.
  std::uint32_t seed = 7;
  while (noise.size() < 4096) {
    seed = seed * 1103515245u + 12345u;
    if (char b = static_cast<char>(seed >> 16); b != 0) noise += b;
  }
  // The length 16 is given because the literal contains NUL bytes; without it the string would end
  // at the first one.
  const std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + std::string(64, '\x11');
  struct Case {
    const char* name;
    std::string bytes;
    const char* refusal;  // nullptr: read
  } cases[] = {
      {"UTF-8 novel", novel, nullptr},
      {"GBK novel", to_gbk(novel), nullptr},
      {"GBK novel with a broken byte", to_gbk(novel) + "\xFF", nullptr},
      {"UTF-16 with its BOM", utf16, nullptr},
      {"empty file", "", nullptr},
      {"PNG", png, "参数无效: 文件不是文本：含有空字节"},
      {"UTF-8 text holding a NUL", "第一章\n" + std::string(1, '\0') + "正文", "参数无效: 文件不是文本：含有空字节"},
      {"random bytes", noise, "参数无效: 文件不是文本："},
      {"control characters", novel + std::string(40, '\x1B'), "参数无效: 文件不是文本："},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("novel.txt");
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // read. Truncating removes the text of the previous case.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    auto r = exports::read_novel_text_file(path);
    if (!c.refusal) {
      EXPECT_TRUE(r) << r.error().display();
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().display().starts_with(c.refusal)) << r.error().display();
  }
}

TEST(NovelSplit, ReadingAMissingFileIsAnIoError) {
  auto r = exports::read_novel_text_file("/nonexistent/novel.txt");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("IO 错误: ")) << r.error().display();
}

// Only regular files are read, and only up to the cap: /dev/zero would run
// until memory is gone and a FIFO would block open() forever.
TEST(NovelSplit, OnlyRegularFilesWithinTheCapAreRead) {
  TempDir dir;
  // No process writes to this FIFO, so a plain open for reading would wait without end.
  const auto fifo = dir.path() / "novel.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto huge = dir.path() / "huge.txt";
  { std::ofstream(huge) << ""; }
  // One byte over the cap is enough to be refused; the size in the message is rounded and still
  // shows as 128.0 MB.
  std::filesystem::resize_file(huge, exports::kNovelFileMaxBytes + 1);
  const auto exact = dir.path() / "exact.txt";
  { std::ofstream(exact) << "第一章"; }
  struct Case {
    std::filesystem::path path;
    const char* display;
  } cases[] = {
      {fifo, "IO 错误: 选中的不是普通文件"},
      {"/dev/zero", "IO 错误: 选中的不是普通文件"},
      {dir.path(), "IO 错误: 这是一个文件夹，不是文件，请改选一个文件"},
      {huge, "IO 错误: 文件过大（128.0 MB，上限 128 MB）"},
  };
  for (const auto& c : cases) {
    // The read runs on its own thread so that a blocked one can be noticed after 20 seconds
    // instead of hanging the run.
    auto done = std::async(std::launch::async, [&] { return exports::read_novel_text_file(c.path); });
    // The future's destructor waits for its thread, so returning with the FIFO still blocked would
    // hang. Opening the write end lets the reader's open() finish; O_NONBLOCK makes this open fail
    // at once if there is no reader.
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
      FAIL() << c.path << " blocked";
    }
    auto r = done.get();
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().display(), c.display) << c.path;
  }
  // An ordinary small file in the same folder still reads, so the refusals above are not caused by
  // the folder.
  EXPECT_EQ(exports::read_novel_text_file(exact).value(), "第一章");
}

}  // namespace
}  // namespace scrivane::test
