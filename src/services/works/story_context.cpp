/*
 * Assembles the prompt context of a work from the database and provides the text helpers that keep
 * it within size. assemble_story_context loads the work, then adds the story bible, the preceding
 * chapters and the chapter outline as the options ask, and joins the blocks with blank lines. A
 * block with nothing to say is an empty optional and leaves no heading behind, while a database
 * error ends the assembly. Sizes are measured in three units: entries per list, characters, and
 * estimated tokens.
 */
#include "services/works/story_context.h"

#include <fmt/format.h>

#include "services/works/bible.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "shared/log.h"
#include "shared/text.h"
#include "shared/lifetime.h"

namespace scrivane::works {
namespace {

constexpr std::uint64_t kFullPrecedingBudget = 1800;
constexpr std::uint64_t kFullSettingsBudget = 12;
constexpr std::string_view kClipMarker = "\n……（中间略）……\n";

std::string_view trim(std::string_view s SCRIVANE_LIFETIMEBOUND) { return text::trim_whitespace(s); }

// UTF-8 continuation bytes have the form 10xxxxxx, so the helpers below find character starts by
// skipping them.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offset of the character with index `chars`, or the size.
std::size_t offset_of_char(std::string_view s, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (is_continuation(s[i])) continue;
    // The count rises only on lead bytes. In "a章b" the character with index 2 is found at byte 4,
    // since 章 takes three bytes.
    if (seen++ == chars) return i;
  }
  return s.size();
}

// The scalar value of the character starting at s[at] (ill-formed bytes
// read as themselves; they are not CJK either way).
char32_t decode_at(std::string_view s, std::size_t at) {
  // The lead byte tells how many bytes follow and which of its bits carry data. For 章 (E7 AB A0)
  // two follow and the value starts at 7; adding six bits from each gives 0x1EB, then 0x7AE0.
  const auto b = static_cast<unsigned char>(s[at]);
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  char32_t c = extra == 3 ? (b & 0x07) : extra == 2 ? (b & 0x0F) : extra == 1 ? (b & 0x1F) : b;
  // The size check stops a sequence cut off at the end of the text from being read past its end.
  for (int i = 1; i <= extra && at + i < s.size(); ++i) c = (c << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  return c;
}

// The first `budget` entries, one line each, under the heading; nothing
// when there are none.
template <class Entry, class Line>
std::string bible_section(std::string_view heading, const std::vector<Entry>& entries, std::uint64_t budget,
                          Line line) {
  std::string out;
  // The budget applies to each list separately, so 12 allows up to 36 entries over the three
  // lists. Entries are taken in the order the query returned them.
  for (std::uint64_t taken = 0; taken < entries.size() && taken < budget; ++taken) out += line(entries[taken]);
  if (out.empty()) return out;
  return std::string(heading) + out;
}

// Builds "- name（role）：one-liner｜details" and leaves out each blank piece together with its
// punctuation. The details are collected first so that "；" stands only between those present.
std::string character_line(const works::Character& c) {
  std::string out = "- ";
  out += trim(c.name);
  if (auto role = trim(c.role); !role.empty()) out += fmt::format("（{}）", role);
  if (auto line = trim(c.one_liner); !line.empty()) out += fmt::format("：{}", line);
  std::vector<std::string> details;
  if (auto v = trim(c.personality); !v.empty()) details.push_back(fmt::format("性格 {}", v));
  if (auto v = trim(c.appearance); !v.empty()) details.push_back(fmt::format("外貌 {}", v));
  if (auto v = trim(c.relations); !v.empty()) details.push_back(fmt::format("关系 {}", v));
  if (!c.traits.empty()) details.push_back(fmt::format("标签 {}", fmt::join(c.traits, "/")));
  if (auto v = trim(c.notes); !v.empty()) details.push_back(fmt::format("备注 {}", v));
  if (!details.empty()) out += fmt::format("｜{}", fmt::join(details, "；"));
  return out + "\n";
}

std::string worldbuilding_line(const works::Worldbuilding& w) {
  std::string out = "- ";
  out += trim(w.term);
  if (auto v = trim(w.category); !v.empty()) out += fmt::format("（{}）", v);
  if (auto v = trim(w.description); !v.empty()) out += fmt::format("：{}", v);
  return out + "\n";
}

std::string timeline_line(const works::Timeline& t) {
  return fmt::format("- {}：{}\n", trim(t.time_label), trim(t.event));
}

Result<std::optional<std::string>> bible_part(db::SharedDb& db, std::int64_t project_id, std::uint64_t budget) {
  auto characters = TRY(works::query_characters(db, project_id));
  auto worldbuilding = TRY(works::query_worldbuilding(db, project_id));
  auto timeline = TRY(works::query_timeline(db, project_id));
  std::string text = bible_section("【设定集·角色】\n", characters, budget, character_line) +
                     bible_section("【设定集·世界观】\n", worldbuilding, budget, worldbuilding_line) +
                     bible_section("【设定集·时间线】\n", timeline, budget, timeline_line);
  // Each entry ends in a line break. Trimming the last one lets the caller's blank line be the
  // only gap before the next block.
  std::string_view trimmed = trim(text);
  if (trimmed.empty()) return std::optional<std::string>{};
  return std::optional<std::string>(std::string(trimmed));
}

// Lists the earlier chapters by title and summary and gives the one directly before the current
// chapter in more detail. "Before" means the order in which query_chapters returns them.
Result<std::optional<std::string>> preceding_part(db::SharedDb& db, const StoryContextOptions& options) {
  auto chapters = TRY(works::query_chapters(db, options.project_id));
  std::size_t count = chapters.size();
  if (options.chapter_id) {
    for (std::size_t i = 0; i < chapters.size(); ++i) {
      if (chapters[i].id == *options.chapter_id) {
        // The index of the current chapter equals the number of chapters before it. At index 3,
        // chapters 0 and 1 become the numbered list and chapter 2 is the detailed one.
        count = i;
        break;
      }
    }
  }
  // Reached for the first chapter and for a work without chapters.
  if (count == 0) return std::optional<std::string>{};

  const auto& last = chapters[count - 1];
  const auto title = trim(last.title);
  std::string piece;
  // The first non-blank text wins: ending, then summary, then outline. A budget of 0 makes the
  // ending empty and so falls through to the summary. If all three are blank the whole block is
  // dropped, including the list of earlier chapters.
  const std::string ending = text_ending_within(last.content, options.preceding_budget);
  if (auto e = trim(ending); !e.empty()) piece = fmt::format("上一章「{}」结尾：\n{}", title, e);
  else if (auto s = trim(last.summary); !s.empty()) piece = fmt::format("上一章「{}」摘要：{}", title, s);
  else if (auto o = trim(last.outline); !o.empty()) piece = fmt::format("上一章「{}」章纲：{}", title, o);
  else return std::optional<std::string>{};

  std::string out = "【前文脉络】";
  if (count >= 2) {
    out += "\n";
    // Stops one short of count, because that last chapter is described by piece. Numbers are list
    // positions starting at 1, not stored order indexes.
    for (std::size_t i = 0; i + 1 < count; ++i) {
      const auto& c = chapters[i];
      if (auto s = trim(c.summary); !s.empty()) out += fmt::format("{}. {} — {}\n", i + 1, trim(c.title), s);
      else out += fmt::format("{}. {}\n", i + 1, trim(c.title));
    }
  }
  out += piece;
  return std::optional<std::string>(std::move(out));
}

// The caller must make sure that chapter_id is set, because it is dereferenced without a test.
Result<std::optional<std::string>> outline_part(db::SharedDb& db, const StoryContextOptions& options) {
  auto chapter = TRY(works::load_chapter(db, *options.chapter_id));
  // A chapter of another work stays out: its outline is not this work's.
  if (!chapter || chapter->project_id != options.project_id) return std::optional<std::string>{};
  auto outline = trim(chapter->outline);
  if (outline.empty()) return std::optional<std::string>{};
  return std::optional<std::string>(fmt::format("【本章章纲】{}", outline));
}

}  // namespace

// Without a chapter id the outline is skipped and every chapter counts as preceding, so the
// detailed one is the last in the list.
StoryContextOptions full_story_context(std::int64_t project_id, std::optional<std::int64_t> chapter_id) {
  StoryContextOptions o;
  o.chapter_id = chapter_id;
  o.project_id = project_id;
  o.preceding_budget = kFullPrecedingBudget;
  o.settings_budget = kFullSettingsBudget;
  o.include_preceding = true;
  o.include_outline = true;
  return o;
}

// Both include flags keep their false default. The assembled text still opens with the 【作品】 block,
// so a settings budget of 0 gives that block alone.
StoryContextOptions bible_story_context(std::int64_t project_id, std::uint64_t settings_budget) {
  StoryContextOptions o;
  o.project_id = project_id;
  o.settings_budget = settings_budget;
  return o;
}

std::string clip_text_middle(std::string_view text, std::size_t max_chars) {
  const std::size_t chars = text::char_count(text);
  if (chars <= max_chars) return std::string(text);
  // Integer division rounds the head down and the tail takes the rest, so no character of the
  // budget is lost: 10 gives 6 and 4. The marker is added on top, so a clipped text is longer than
  // max_chars.
  const std::size_t head = 2 * max_chars / 3;
  const std::size_t tail = max_chars - head;
  std::string out(text.substr(0, offset_of_char(text, head)));
  out += kClipMarker;
  out += text.substr(offset_of_char(text, chars - tail));
  return out;
}

std::string text_ending_within(std::string_view content, std::uint64_t budget) {
  if (budget == 0) return {};
  if (text::estimate_tokens(content) <= budget) return std::string(content);
  // In quarter tokens, so the sum stays exact.
  const std::uint64_t limit = budget * 4;
  std::uint64_t sum = 0;
  std::size_t start = content.size();
  std::size_t at = content.size();
  // Walks back from the end and charges each character at its lead byte, so start never falls
  // inside a character. With budget 2 the limit is 8: for "abcd章节", 节 and 章 use 4 each, d would
  // make 9, and the result is "……章节". The leading dots are not charged.
  while (at > 0) {
    --at;
    if (is_continuation(content[at])) continue;
    sum += text::is_cjk_char(decode_at(content, at)) ? 4 : 1;
    if (sum > limit) break;
    start = at;
  }
  // The walk took in the whole text, so nothing was cut and no dots are added.
  if (start == 0) return std::string(content);
  return "……" + std::string(content.substr(start));
}

Result<std::string> assemble_story_context(db::SharedDb& db, const StoryContextOptions& options) {
  auto project = TRY(works::load_project(db, options.project_id));
  // A missing work is a success with empty text, so callers that need a work must test for it
  // themselves.
  if (!project) return std::string();

  std::vector<std::string> parts;
  std::string work = fmt::format("【作品】《{}》", trim(project->title));
  if (auto genre = trim(project->genre); !genre.empty()) work += fmt::format(" · {}", genre);
  if (auto summary = trim(project->summary); !summary.empty()) work += fmt::format("\n简介：{}", summary);
  parts.push_back(std::move(work));

  if (options.settings_budget > 0) {
    if (auto part = TRY(bible_part(db, options.project_id, options.settings_budget))) parts.push_back(std::move(*part));
  }
  if (options.include_preceding) {
    if (auto part = TRY(preceding_part(db, options))) parts.push_back(std::move(*part));
  }
  // The chapter id is tested here because outline_part relies on it.
  if (options.include_outline && options.chapter_id) {
    if (auto part = TRY(outline_part(db, options))) parts.push_back(std::move(*part));
  }

  std::string text = fmt::format("{}", fmt::join(parts, "\n\n"));
  const auto tokens = text::estimate_tokens(text);
  // The limit only triggers a log line; the text is returned at full length.
  if (tokens > kContextSoftLimitTokens)
    log::warn(kContextLogTarget, "组装上下文约 {} tokens，超过软上限 {}（作品 {}）；如频繁出现可调小 settings_budget / preceding_budget",
              tokens, kContextSoftLimitTokens, options.project_id);
  return text;
}

std::pair<std::string, std::string> load_project_for_prompt(db::SharedDb& db, std::int64_t project_id) {
  auto project = works::load_project(db, project_id);
  // A failed read and a missing work are handled alike and nothing is logged, so callers cannot
  // tell them apart from a work with blank style texts.
  if (!project || !*project) return {};
  return {std::string(text::trim_whitespace((*project)->style_prompt)),
          std::string(text::trim_whitespace((*project)->style_sample))};
}

// Stores the title, content and word count held in the passed object without reading the row
// again. It must be called while that object still has the old text.
void keep_version_before_ai(db::SharedDb& db, const works::Chapter& chapter, std::string_view source) {
  auto kept = works::insert_chapter_version(db, chapter.id, chapter.title, chapter.content, chapter.word_count,
                                            source);
  if (!kept)
    log::warn(kContextLogTarget, "章节 {} 改写前保存版本失败（不阻断本次生成）: {}", chapter.id, kept.error().display());
}

}  // namespace scrivane::works
