// Subtitles of a vertical 1080x1920 film: a shot's text becomes cues of at
// most two lines, broken the way Chinese typesetting expects (no closing
// mark at a line start, no opening mark at a line end, numbers and Latin
// words whole), measured with the carried font's advance widths, timed in
// proportion to their length on the film's 30 fps grid and written as ASS
// for ffmpeg's subtitles filter.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "services/film/subtitles/subtitle_font.h"
#include "services/film/subtitles/subtitle_text.h"
#include "shared/error.h"
#include "shared/text.h"

namespace scrivane::film {

struct TextMeasure {
  double em_size = 0;        // pixels of the ASS canvas
  double units_per_em = 1000;
  const SubtitleFontMetrics* font = nullptr;
};
// For an ASS font size: libass scales the font so that its Windows ascent
// plus descent is the size; without metrics a fixed estimate.
TextMeasure text_measure_for_size(double font_size, const SubtitleFontMetrics* font = subtitle_font_metrics());

double char_width(const TextMeasure& m, char32_t c);
double text_width(const TextMeasure& m, std::string_view text);

struct SubtitleToken {
  std::string text;
  double width = 0;
  bool space = false;  // a single U+0020
};
using Tokens = std::vector<SubtitleToken>;

Tokens tokenize_subtitle_text(std::string_view text, const TextMeasure& m);
// Tokens wider than a line (and longer than one character) become one token
// per character.
Tokens split_wide_tokens(Tokens tokens, double line_width, const TextMeasure& m);
// Text and width without the spaces at either end.
std::pair<std::string, double> join_line_tokens(std::span<const SubtitleToken> tokens);
bool can_break_between(const SubtitleToken& before, const SubtitleToken& after);
// Nothing when no break gives two lines that fit; else 0, 1 or 2 lines.
std::optional<std::vector<std::string>> two_line_split(std::span<const SubtitleToken> tokens, double line_width);
std::vector<Tokens> split_into_groups(std::span<const SubtitleToken> tokens, std::u32string_view end_chars);
std::vector<Tokens> greedy_wrap(std::span<const SubtitleToken> tokens, double line_width);
std::vector<std::string> greedy_wrap_lines(std::span<const SubtitleToken> tokens, double line_width);

struct SubtitleCue {
  std::vector<std::string> lines;
  std::uint64_t start = 0;  // centiseconds from the start of the film
  std::uint64_t end = 0;
  bool operator==(const SubtitleCue&) const = default;
};
void layout_cue(std::vector<SubtitleCue>& cues, std::span<const SubtitleToken> tokens, double line_width);

struct AssStyle {
  int font_size;
  std::string_view primary, outline_colour, back_colour;
  int border_style, outline, shadow, alignment, margin_l, margin_r, margin_v;
  double line_width() const { return 860.0 - 2.0 * outline; }
};
struct SubtitleStyle {
  std::string_view id;
  std::string_view label;
  AssStyle ass;
};
// "classic", "yellow", "box", "emphasis", in the order offered to the page.
std::span<const SubtitleStyle> subtitle_styles();
// The style of an id; "classic" for any other.
const SubtitleStyle& subtitle_style(std::string_view id);

// The characters the carried font draws, for strip_emoji.
const std::unordered_set<char32_t>* subtitle_font_drawable();

// A shot's subtitle: its dialogue, else its narration, trimmed, without
// emoji (a pictograph stays when the carried font draws it), control and
// zero-width characters; nothing when no text is left.
std::optional<std::string> shot_subtitle_text(std::string_view dialogue, std::string_view narration);

// The cues of one segment [start, end] (centiseconds) of already cleaned text.
std::vector<SubtitleCue> build_subtitle_cues(std::string_view text, std::string_view style_id,
                                             std::uint64_t start, std::uint64_t end);
void time_subtitle_cues(std::vector<SubtitleCue>& cues, std::uint64_t start, std::uint64_t end);

std::string ass_time(std::uint64_t centiseconds);  // H:MM:SS.CC
std::string write_ass_text(const AssStyle& style, std::span<const SubtitleCue> cues);

// Whether this ffmpeg has the subtitles filter (libass); remembered per
// program and its file's modification time.
bool probe_subtitles_filter(const std::string& program);

// "写字幕工作文件失败：{e}，本次成片未烧字幕" for an error, else nothing.
std::optional<std::string> subtitle_work_file_notice(const std::optional<AppError>& error);

}  // namespace scrivane::film
