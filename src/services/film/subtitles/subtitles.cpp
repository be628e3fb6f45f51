/*
 * Turns a shot's dialogue or narration into timed subtitle cues and writes them as an ASS script.
 * Text is chosen and cleaned by shot_subtitle_text, cut into measured tokens, grouped so that a
 * cue fits two lines where possible, and then given its share of the shot's time. Times are whole
 * centiseconds throughout, and widths are in the script's 1080 by 1920 coordinates. write_ass_text
 * does no escaping, so its cues must come from cleaned text. Apart from this,
 * probe_subtitles_filter asks an ffmpeg whether it has the subtitles filter and remembers the
 * answer under a lock.
 */
#include "services/film/subtitles/subtitles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_set>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "services/media/ffmpeg.h"
#include "shared/process.h"
#include "shared/utf8.h"

namespace scrivane::film {
namespace {

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, n, c);
    // U8_NEXT gives a negative value for ill-formed bytes and still moves on, so the loop ends and
    // each bad sequence becomes one U+FFFD.
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

char32_t first_char(std::string_view s) {
  // A UTF-8 character takes at most four bytes. The cut may split a later character, but only the
  // front one is used.
  auto d = decode(s.substr(0, std::min<std::size_t>(s.size(), 4)));
  return d.empty() ? U' ' : d.front();
}
char32_t last_char(std::string_view s) {
  std::size_t at = s.size();
  while (at > 0 && (static_cast<unsigned char>(s[at - 1]) & 0xC0) == 0x80) --at;
  // The loop above stops just after the lead byte, and this steps onto it, so only the last
  // character is decoded.
  if (at > 0) --at;
  auto d = decode(s.substr(at));
  return d.empty() ? U' ' : d.back();
}

constexpr std::u32string_view kSentenceEnds = U"。！？!?；;…";
constexpr std::u32string_view kClauseEnds = U"，、：,:";
// Marks that may not begin a line. split_into_groups also uses this set to keep closing quotes and
// runs such as "？！" with the sentence before them.
constexpr std::u32string_view kNoLineStart = U"，。、；：！？）」』》〉】〕〗］｝”’…—～·・％‰,.;:!?)]}%";
// Marks that may not end a line, so an opening bracket or a currency sign stays with what follows:
// "$" and "5" are separate tokens but are not parted.
constexpr std::u32string_view kNoLineEnd = U"（「『《〈【〔〖［｛“‘([{¥￥$＄#＃";

bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }
bool is_digit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= 0xFF10 && c <= 0xFF19); }
// Characters that join into one unbreakable token, which keeps "3.5%" or "a-b" whole. Commas are
// not here; the tokenizer admits them only as thousands separators.
bool is_word_char(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
         in(U"#%&'+-./@_", c) || (c >= 0xFF10 && c <= 0xFF19);
}

std::string encode(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) text::append_utf8(out, c);
  return out;
}

bool ends_clause(const SubtitleToken& t) {
  char32_t c = last_char(t.text);
  return in(kClauseEnds, c) || in(kSentenceEnds, c);
}

Tokens concat(std::span<const SubtitleToken> a, std::span<const SubtitleToken> b) {
  Tokens out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Counts the characters other than spaces, and never returns 0, because time_subtitle_cues divides
// by the sum of the weights.
std::size_t weight(const SubtitleCue& cue) {
  std::size_t n = 0;
  for (const auto& line : cue.lines)
    for (char32_t c : decode(line))
      if (c != U' ') ++n;
  return n == 0 ? 1 : n;
}

// The last whole centisecond before frame f of 30 fps starts (one earlier
// when the frame starts on a whole centisecond).
std::uint64_t snap_to_frame(std::uint64_t m) {
  unsigned __int128 three_m = static_cast<unsigned __int128>(m) * 3;
  if (three_m > UINT64_MAX) three_m = UINT64_MAX;
  // Rounds up to the first frame starting at or after m. For m = 51, f = 162 / 10 = 16 and the
  // result is 3199 / 60 = 53. For m = 100, f = 30 and the result is 99, so it can fall below m.
  unsigned __int128 f = (three_m + 9) / 10;
  if (f == 0) return 0;
  unsigned __int128 end = (200 * f - 1) / 60;
  return end > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(end);
}

// The first entry is the fallback for unknown ids, so its place matters. ASS colours run alpha,
// blue, green, red, with alpha 00 opaque: &H0000E5FF is an opaque yellow of red FF, green E5, blue
// 00.
constexpr SubtitleStyle kStyles[] = {
    {"classic", "白字黑描边（推荐）", {80, "&H00FFFFFF", "&H00000000", "&H96000000", 1, 5, 2, 2, 110, 110, 420}},
    {"yellow", "黄字黑描边", {80, "&H0000E5FF", "&H00000000", "&H96000000", 1, 5, 2, 2, 110, 110, 420}},
    {"box", "半透明黑底条", {72, "&H00FFFFFF", "&HFF000000", "&H60000000", 4, 14, 0, 2, 110, 110, 420}},
    {"emphasis", "大字居中强调", {112, "&H00FFFFFF", "&H00000000", "&H96000000", 1, 7, 3, 5, 110, 110, 0}},
};

}  // namespace

// An ASS font size covers ascent plus descent, not the em, so the em is scaled down before widths
// are computed. Without a font, size 80 gives an em of about 55.2. A font whose height is 0 uses
// the size itself, which avoids a division by zero.
TextMeasure text_measure_for_size(double font_size, const SubtitleFontMetrics* font) {
  if (!font) return {font_size * 1000.0 / 1448.0, 1000.0, nullptr};
  const double height = double(font->win_ascent) + double(font->win_descent);
  return {height == 0 ? font_size : font_size * font->units_per_em / height, double(font->units_per_em), font};
}

double char_width(const TextMeasure& m, char32_t c) {
  if (m.font) {
    auto it = m.font->advances.find(c);
    if (it != m.font->advances.end()) return it->second / m.units_per_em * m.em_size;
  }
  // Characters without a known advance are estimated: a full em when wide, 0.6 em otherwise.
  return is_wide_char(c) ? m.em_size : 0.6 * m.em_size;
}

double text_width(const TextMeasure& m, std::string_view text) {
  double w = 0;
  for (char32_t c : decode(text)) w += char_width(m, c);
  return w;
}

Tokens tokenize_subtitle_text(std::string_view text, const TextMeasure& m) {
  const std::u32string chars = decode(text);
  Tokens tokens;
  std::u32string word;
  auto flush_word = [&] {
    if (word.empty()) return;
    std::string t = encode(word);
    double w = text_width(m, t);
    tokens.push_back({std::move(t), w, false});
    word.clear();
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (is_word_char(c)) {
      word.push_back(c);
      continue;
    }
    const bool after_digit = !word.empty() && is_digit(word.back());
    // Exactly three digits must follow, so "1,000" stays one token while "1,0000" is split at the
    // comma. The `i + 3` test also keeps the look-ahead inside the text.
    if (after_digit && (c == U',' || c == U'，') && i + 3 < chars.size() && is_digit(chars[i + 1]) &&
        is_digit(chars[i + 2]) && is_digit(chars[i + 3]) && (i + 4 >= chars.size() || !is_digit(chars[i + 4]))) {
      word.push_back(c);  // a thousands separator
      continue;
    }
    // The ASCII full stop is already a word character; the full-width one joins only between
    // digits, as in a decimal.
    if (after_digit && c == U'．' && i + 1 < chars.size() && is_digit(chars[i + 1])) {
      word.push_back(c);
      continue;
    }
    flush_word();
    std::string t = encode(std::u32string_view(&c, 1));
    tokens.push_back({std::move(t), char_width(m, c), c == U' '});
  }
  flush_word();
  return tokens;
}

// Breaks a word wider than a whole line into single characters, since no line could hold it
// otherwise. Spaces and single characters pass through even when too wide.
Tokens split_wide_tokens(Tokens tokens, double line_width, const TextMeasure& m) {
  Tokens out;
  out.reserve(tokens.size());
  for (auto& t : tokens) {
    auto chars = decode(t.text);
    if (t.space || t.width <= line_width || chars.size() <= 1) {
      out.push_back(std::move(t));
      continue;
    }
    for (char32_t c : chars) out.push_back({encode(std::u32string_view(&c, 1)), char_width(m, c), false});
  }
  return out;
}

// Leaves out the space tokens at both ends from text and width alike, so a line is measured as it
// is drawn. Nothing but spaces gives an empty string and width 0.
std::pair<std::string, double> join_line_tokens(std::span<const SubtitleToken> tokens) {
  std::size_t from = 0, to = tokens.size();
  while (from < to && tokens[from].space) ++from;
  while (to > from && tokens[to - 1].space) --to;
  std::pair<std::string, double> out{"", 0.0};
  for (std::size_t i = from; i < to; ++i) {
    out.first += tokens[i].text;
    out.second += tokens[i].width;
  }
  return out;
}

bool can_break_between(const SubtitleToken& before, const SubtitleToken& after) {
  // A space on either side allows the break before the punctuation sets are consulted.
  if (before.space || after.space) return true;
  if (in(kNoLineStart, first_char(after.text))) return false;
  if (in(kNoLineEnd, last_char(before.text))) return false;
  return true;
}

// An empty vector means there is nothing to show; nullopt means the tokens cannot be set in two
// lines of width w. Callers rely on the difference to decide whether to split further.
std::optional<std::vector<std::string>> two_line_split(std::span<const SubtitleToken> tokens, double w) {
  auto [all, all_width] = join_line_tokens(tokens);
  if (all.empty()) return std::vector<std::string>{};
  if (all_width <= w) return std::vector<std::string>{std::move(all)};
  std::optional<std::pair<std::string, std::string>> best;
  double best_score = 0;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (!can_break_between(tokens[i - 1], tokens[i])) continue;
    auto [left, lw] = join_line_tokens(tokens.subspan(0, i));
    auto [right, rw] = join_line_tokens(tokens.subspan(i));
    if (left.empty() || right.empty() || lw > w || rw > w) continue;
    double score = std::max(lw, rw);
    // The lowest score wins, which favours balanced lines, and a break after a clause mark gets a
    // bonus of 8% of w. With w = 1000, a comma break whose longer line is 560 scores 480 and beats
    // an even break at 500. On a tie the earlier break stays.
    if (ends_clause(tokens[i - 1])) score -= 0.08 * w;
    if (!best || score < best_score) {
      best = {std::move(left), std::move(right)};
      best_score = score;
    }
  }
  if (!best) return std::nullopt;
  return std::vector<std::string>{std::move(best->first), std::move(best->second)};
}

std::vector<Tokens> split_into_groups(std::span<const SubtitleToken> tokens, std::u32string_view end_chars) {
  std::vector<Tokens> groups;
  Tokens current;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    current.push_back(tokens[i]);
    // Tokens are only partitioned, never dropped: a tail without an end mark becomes the last
    // group, and the groups joined in order give back the input.
    if (tokens[i].space || !in(end_chars, last_char(tokens[i].text))) continue;
    // Closing marks stay with the sentence they close.
    while (i + 1 < tokens.size() && !tokens[i + 1].space && in(kNoLineStart, first_char(tokens[i + 1].text)))
      current.push_back(tokens[++i]);
    groups.push_back(std::move(current));
    current.clear();
  }
  if (!current.empty()) groups.push_back(std::move(current));
  return groups;
}

// Fills lines from left to right, going back to the latest allowed break when a token does not
// fit. Spaces at the start of a line are dropped.
std::vector<Tokens> greedy_wrap(std::span<const SubtitleToken> tokens, double w) {
  std::vector<Tokens> lines;
  Tokens line;
  auto only_spaces = [&] { return std::all_of(line.begin(), line.end(), [](const auto& t) { return t.space; }); };
  for (const auto& tok : tokens) {
    if (tok.space && only_spaces()) continue;
    // A space is taken even on a full line, because join_line_tokens does not count trailing
    // spaces.
    if (line.empty() || tok.space || join_line_tokens(line).second + tok.width <= w) {
      line.push_back(tok);
      continue;
    }
    std::optional<std::size_t> cut;
    // k is the number of tokens that stay on the line; k == line.size() breaks just before tok.
    // The part kept must contain text, or a blank line would be emitted.
    for (std::size_t k = line.size(); k >= 1; --k) {
      const SubtitleToken& next = k == line.size() ? tok : line[k];
      if (can_break_between(line[k - 1], next) && !join_line_tokens(std::span(line).subspan(0, k)).first.empty()) {
        cut = k;
        break;
      }
    }
    if (!cut && in(kNoLineStart, first_char(tok.text))) {
      line.push_back(tok);  // nowhere to break: the mark overflows rather than starting a line
      continue;
    }
    // With no allowed break, the line ends here even after an opening mark, so the loop always
    // moves forward.
    const std::size_t k = cut.value_or(line.size());
    lines.emplace_back(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(k));
    Tokens rest;
    std::size_t from = k;
    while (from < line.size() && line[from].space) ++from;
    // The tokens after the cut go to the next line ahead of tok, which keeps the text in order.
    rest.assign(line.begin() + static_cast<std::ptrdiff_t>(from), line.end());
    rest.push_back(tok);
    line = std::move(rest);
  }
  lines.push_back(std::move(line));
  // The last line is pushed unconditionally and may be empty or all spaces, as it is for empty
  // input.
  std::erase_if(lines, [](const Tokens& l) { return join_line_tokens(l).first.empty(); });
  return lines;
}

std::vector<std::string> greedy_wrap_lines(std::span<const SubtitleToken> tokens, double w) {
  std::vector<std::string> out;
  for (const auto& line : greedy_wrap(tokens, w)) {
    auto text = join_line_tokens(line).first;
    if (!text.empty()) out.push_back(std::move(text));
  }
  return out;
}

void layout_cue(std::vector<SubtitleCue>& cues, std::span<const SubtitleToken> tokens, double w) {
  auto lines = two_line_split(tokens, w);
  // The greedy fallback may give more than two lines. Start and end stay 0 until
  // time_subtitle_cues sets them.
  std::vector<std::string> chosen = lines ? std::move(*lines) : greedy_wrap_lines(tokens, w);
  if (!chosen.empty()) cues.push_back({std::move(chosen), 0, 0});
}

std::span<const SubtitleStyle> subtitle_styles() { return kStyles; }

const SubtitleStyle& subtitle_style(std::string_view id) {
  for (const auto& s : kStyles)
    if (s.id == id) return s;
  return kStyles[0];
}

// Built on the first call and shared afterwards. Unreadable metrics give an empty set, which makes
// strip_emoji drop pictographs such as ©.
const std::unordered_set<char32_t>* subtitle_font_drawable() {
  static const std::unordered_set<char32_t> drawable = [] {
    std::unordered_set<char32_t> set;
    if (const auto* font = subtitle_font_metrics())
      for (const auto& [c, advance] : font->advances) set.insert(c);
    return set;
  }();
  return &drawable;
}

std::optional<std::string> shot_subtitle_text(std::string_view dialogue, std::string_view narration) {
  std::string_view text = text::trim_whitespace(dialogue);
  // Narration is used only when the dialogue is blank. Dialogue made up of emoji alone gives no
  // subtitle and does not fall back to narration.
  if (text.empty()) text = text::trim_whitespace(narration);
  if (text.empty()) return std::nullopt;
  return strip_emoji(text, subtitle_font_drawable());
}

// Tries the whole text as one cue, then sentences, then clauses, then wrapped lines, descending
// only where a piece does not fit two lines. Neighbouring pieces are merged again afterwards, so
// short sentences share a cue.
std::vector<SubtitleCue> build_subtitle_cues(std::string_view text, std::string_view style_id, std::uint64_t start,
                                             std::uint64_t end) {
  const AssStyle& style = subtitle_style(style_id).ass;
  const TextMeasure m = text_measure_for_size(style.font_size);
  const double w = style.line_width();
  const Tokens tokens = split_wide_tokens(tokenize_subtitle_text(text, m), w, m);
  std::vector<SubtitleCue> cues;
  if (auto lines = two_line_split(tokens, w)) {
    if (!lines->empty()) cues.push_back({std::move(*lines), 0, 0});
    time_subtitle_cues(cues, start, end);
    return cues;
  }
  std::vector<Tokens> groups;
  for (auto& sentence : split_into_groups(tokens, kSentenceEnds)) {
    if (two_line_split(sentence, w)) {
      groups.push_back(std::move(sentence));
      continue;
    }
    for (auto& clause : split_into_groups(sentence, kClauseEnds)) {
      if (two_line_split(clause, w)) {
        groups.push_back(std::move(clause));
        continue;
      }
      auto wrapped = greedy_wrap(clause, w);
      // Wrapped lines are taken in pairs because a cue is meant to show two: five lines give
      // groups of 2, 2 and 1.
      for (std::size_t i = 0; i < wrapped.size(); i += 2) {
        Tokens pair = wrapped[i];
        if (i + 1 < wrapped.size()) pair.insert(pair.end(), wrapped[i + 1].begin(), wrapped[i + 1].end());
        groups.push_back(std::move(pair));
      }
    }
  }
  Tokens acc;
  for (auto& group : groups) {
    if (acc.empty()) {
      acc = std::move(group);
      continue;
    }
    Tokens merged = concat(acc, group);
    // The merged tokens are laid out afresh, so the test covers line breaks as well as total
    // width. If they do not fit, acc becomes a cue and the group starts the next one.
    if (two_line_split(merged, w)) {
      acc = std::move(merged);
    } else {
      layout_cue(cues, acc, w);
      acc = std::move(group);
    }
  }
  if (!acc.empty()) layout_cue(cues, acc, w);
  time_subtitle_cues(cues, start, end);
  return cues;
}

// Lays the cues end to end over s to e, each starting where the previous one ends. Every cue is
// due 80 centiseconds, and the remainder is shared by weight; a span too short for that is divided
// evenly.
void time_subtitle_cues(std::vector<SubtitleCue>& cues, std::uint64_t s, std::uint64_t e) {
  const std::uint64_t n = cues.size();
  if (n == 0) return;
  std::uint64_t total = 0;
  for (const auto& c : cues) total += weight(c);
  const std::uint64_t d = e > s ? e - s : 0;
  std::uint64_t at = s, cumulative = 0;
  for (std::uint64_t j = 0; j < n; ++j) {
    auto& cue = cues[j];
    cue.start = at;
    cumulative += weight(cue);
    std::uint64_t end = e;
    if (j + 1 < n) {
      unsigned __int128 target;
      if (d < 80 * n)
        target = s + static_cast<unsigned __int128>(d) * (j + 1) / n;
      else
        target = s + 80 * (j + 1) + static_cast<unsigned __int128>(cumulative) * (d - 80 * n) / total;
      end = std::min(snap_to_frame(static_cast<std::uint64_t>(std::min<unsigned __int128>(target, UINT64_MAX))), e);
    }
    // Snapping can land before the cue's start, and e may lie before s. The cue then gets zero
    // length, and write_ass_text leaves it out.
    cue.end = std::max(end, cue.start);
    at = cue.end;
  }
}

std::string ass_time(std::uint64_t c) {
  // Hours are not padded: 12345 centiseconds becomes 0:02:03.45.
  return fmt::format("{}:{:02}:{:02}.{:02}", c / 360000, c / 6000 % 60, c / 100 % 60, c % 100);
}

// WrapStyle 2 turns automatic wrapping off, so the \N breaks written here are the only ones and
// the widths measured earlier decide the layout. Sizes and margins refer to the PlayRes grid, not
// to the video's pixels.
std::string write_ass_text(const AssStyle& st, std::span<const SubtitleCue> cues) {
  std::string out =
      "[Script Info]\n"
      "; Scrivane 成片字幕（自动生成）\n"
      "ScriptType: v4.00+\n"
      "PlayResX: 1080\n"
      "PlayResY: 1920\n"
      "WrapStyle: 2\n"
      "ScaledBorderAndShadow: yes\n"
      "\n"
      "[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
      "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
      "MarginR, MarginV, Encoding\n";
  out += fmt::format("Style: SL,{},{},{},&H000000FF,{},{},-1,0,0,0,100,100,0,0,{},{},{},{},{},{},{},1\n",
                     kSubtitleFontFamily, st.font_size, st.primary, st.outline_colour, st.back_colour,
                     st.border_style, st.outline, st.shadow, st.alignment, st.margin_l, st.margin_r, st.margin_v);
  out +=
      "\n"
      "[Events]\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  for (const auto& cue : cues) {
    if (cue.start >= cue.end || cue.lines.empty()) continue;
    std::string text;
    for (std::size_t i = 0; i < cue.lines.size(); ++i) {
      if (i) text += "\\N";
      text += cue.lines[i];
    }
    out += fmt::format("Dialogue: 0,{},{},SL,,0,0,0,,{}\n", ass_time(cue.start), ass_time(cue.end), text);
  }
  return out;
}

namespace {

// The file a program name stands for: itself when it names a path, else the
// first executable of that name on PATH.
std::string program_file(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  while (true) {
    auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // An empty PATH entry means the current directory, and an unset PATH is treated as one such
    // entry.
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return program;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace

bool probe_subtitles_filter(const std::string& program) {
  static std::mutex mu;
  static std::map<std::tuple<std::string, std::string, std::optional<std::int64_t>>, bool> answers;
  // A bare "ffmpeg" is keyed by the file PATH finds, so that another PATH or
  // an upgraded system ffmpeg is probed anew.
  const std::string file = program_file(program);
  std::optional<std::int64_t> mtime;
  struct stat st{};
  if (::stat(file.c_str(), &st) == 0) mtime = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  const auto key = std::make_tuple(program, file, mtime);
  {
    // The lock is not held while ffmpeg runs. Two threads may therefore probe the same program at
    // once, and each stores its own answer.
    std::lock_guard lock(mu);
    if (auto it = answers.find(key); it != answers.end()) return it->second;
  }
  bool found = false;
  ProcessOptions opts;
  opts.capture_stderr = false;
  opts.limit = std::chrono::seconds(30);
  auto run = media::run_ffmpeg_probe(program, {"-hide_banner", "-filters"}, opts);
  if (run && run->succeeded()) {
    const std::string out = utf8_lossy(run->out);
    text::LineIter lines(out);
    while (auto line = lines.next()) {
      std::vector<std::string_view> fields;
      std::size_t i = 0;
      while (i < line->size() && fields.size() < 3) {
        while (i < line->size() && std::isspace(static_cast<unsigned char>((*line)[i]))) ++i;
        std::size_t from = i;
        while (i < line->size() && !std::isspace(static_cast<unsigned char>((*line)[i]))) ++i;
        if (i > from) fields.push_back(line->substr(from, i - from));
      }
      if (fields.size() < 3) continue;
      // A matching row has a flag column, the name and an arrow such as "V->V". Legend rows like
      // "T.. = Timeline support" fail because their second field is "=".
      const auto flags = fields[0];
      const bool flag_column = (flags.size() == 2 || flags.size() == 3) &&
                               flags.find_first_not_of("TSCA|.") == std::string_view::npos;
      if (flag_column && fields[1] == "subtitles" && text::contains(fields[2], "->")) {
        found = true;
        break;
      }
    }
  }
  std::lock_guard lock(mu);
  answers[key] = found;
  return found;
}

// No error gives no notice; otherwise the text tells the user that this film was made without
// burned subtitles.
std::optional<std::string> subtitle_work_file_notice(const std::optional<AppError>& error) {
  if (!error) return std::nullopt;
  return fmt::format("写字幕工作文件失败：{}，本次成片未烧字幕", error->display());
}

}  // namespace scrivane::film
