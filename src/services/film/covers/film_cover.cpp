/*
 * Makes a cover PNG from one frame of a video or from an image, with an optional title drawn by
 * libass in a fixed style. layout_cover_title breaks the title into lines that fit the style or
 * refuses it; render_cover_png writes those lines as an ASS file, puts the font beside it and runs
 * ffmpeg on both. A video frame is chosen by number: find_cover_frame lists the frames up to the
 * wanted time, and the render repeats the same seek and picks that number. Layout and render must
 * get the same style index, since the lines are measured at that style's font size.
 */
#include "services/film/covers/film_cover.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <fmt/format.h>

#include "services/film/assembly/film_clip.h"
#include "services/film/subtitles/subtitle_font.h"
#include "services/media/ffmpeg.h"
#include "shared/io_error.h"
#include "shared/process.h"
#include "shared/text.h"
#include "shared/utf8.h"

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;

// The position in this table is the style index used throughout, and the first entry is the
// fallback for an unknown id or index.
constexpr CoverStyle kCoverStyles[] = {
    {"top", "顶部大标题（白字描边）", {124, "&H00FFFFFF", "&H00000000", "&H96000000", 1, 8, 3, 8, 90, 90, 300}, 884},
    {"center", "居中大字（黄字描边）", {150, "&H0000E5FF", "&H00000000", "&H96000000", 1, 12, 4, 5, 90, 90, 0}, 876},
    {"bottom_bar", "底部标题条（半透明底）", {104, "&H00FFFFFF", "&HFF000000", "&H40000000", 4, 24, 0, 2, 90, 90, 450},
     852},
};

constexpr std::string_view kCoverAss = "cover.ass";
constexpr std::string_view kCoverPng = "cover.png";
// Seconds to seek ahead of the wanted time, tried from near to far by find_cover_frame: a short
// seek decodes little, a longer one helps when the short one yields no frame.
constexpr double kBackoffs[] = {0.5, 4.0, 32.0};

Result<void> write_text_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked once, after the close: the stream remembers an earlier failure, and buffered bytes may
  // fail to reach the disk only when it closes.
  if (!out) return fail(AppError::io(fmt::format("写入 {} 失败", path.string()), errno));
  return {};
}

// One stretch of "[Parsed_showinfo…] n: 3 pts: 3000 pts_time:0.1 …".
bool skip_spaces(std::string_view s, std::size_t& i, bool at_least_one) {
  // The small parsers here share one index and move it past what they match, so the calls can be
  // chained in the order of the text.
  std::size_t start = i;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
    ++i;
  return !at_least_one || i > start;
}
bool take(std::string_view s, std::size_t& i, std::string_view word) {
  // Near the end substr gives a shorter piece, so a word cut off there simply doesn't match. The
  // index stays put on a mismatch.
  if (s.substr(i, word.size()) != word) return false;
  i += word.size();
  return true;
}
bool take_digits(std::string_view s, std::size_t& i, bool sign) {
  if (sign && i < s.size() && s[i] == '-') ++i;
  // Set after the sign, so a lone "-" doesn't count as a number.
  std::size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i > start;
}

// `i` points at a "]". After it the text must read like " n: 3 pts: 3000 pts_time:0.1"; any other
// log line with a bracket fails at the first part that differs. The pts may be negative, the frame
// number may not.
bool showinfo_frame_at(std::string_view s, std::size_t i) {
  ++i;  // past "]"
  if (!skip_spaces(s, i, true) || !take(s, i, "n:")) return false;
  skip_spaces(s, i, false);
  if (!take_digits(s, i, false) || !skip_spaces(s, i, true) || !take(s, i, "pts:")) return false;
  skip_spaces(s, i, false);
  if (!take_digits(s, i, true) || !skip_spaces(s, i, true) || !take(s, i, "pts_time:")) return false;
  skip_spaces(s, i, false);
  std::size_t start = i;
  while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == 'e' ||
                          s[i] == 'E' || s[i] == '+' || s[i] == '-'))
    ++i;
  if (i == start) return false;
  // The captured run is greedy, as the pattern's character class is; it
  // counts when all of it reads as a number.
  return text::parse_f64(s.substr(start, i - start)).has_value();
}

}  // namespace

std::span<const CoverStyle> cover_styles() { return kCoverStyles; }

// " Center " gives 1; a blank or unknown name gives 0 rather than an error.
std::size_t parse_cover_style(std::string_view style) {
  std::string id = text::ascii_lower(text::trim_whitespace(style));
  for (std::size_t i = 0; i < std::size(kCoverStyles); ++i)
    if (kCoverStyles[i].id == id) return i;
  return 0;
}

namespace {

// The title's words as the writer spaced them: the subtitle cleaning drops a
// space between two Chinese characters, yet in a title such as "雾港夜行录
// 第一章 雾港来信" it marks where a line should break.
std::vector<std::string> cover_title_words(std::string_view title) {
  std::vector<std::string> words;
  std::u32string word;
  // A word for which strip_emoji returns nothing is dropped, so a title made only of such words
  // ends up with no words at all.
  auto flush = [&] {
    if (word.empty()) return;
    if (auto cleaned = strip_emoji(text::encode_utf8(word), subtitle_font_drawable())) words.push_back(std::move(*cleaned));
    word.clear();
  };
  for (char32_t c : text::decode_utf8(title)) {
    if (text::is_whitespace_char(c)) flush();
    else word.push_back(c);
  }
  // The last word has no space after it to trigger the flush.
  flush();
  return words;
}

// One line, the balanced two lines, or the best three lines of the tokens;
// nothing when they need more.
std::optional<std::vector<std::string>> cover_lines(std::span<const SubtitleToken> tokens, double w,
                                                    const TextMeasure& m) {
  if (auto lines = two_line_split(tokens, w); lines && lines->size() < 4) return std::move(*lines);

  std::optional<std::vector<std::string>> best;
  double best_score = 0;
  // Tries each allowed break as the end of the first line and lets two_line_split arrange the
  // rest; `i` is the number of tokens in that first line.
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (!can_break_between(tokens[i - 1], tokens[i])) continue;
    auto [first, first_width] = join_line_tokens(std::span(tokens).subspan(0, i));
    if (first.empty() || first_width > w) continue;
    auto rest = two_line_split(std::span(tokens).subspan(i), w);
    if (!rest || rest->empty()) continue;
    // The score is the widest line and the smallest score wins, which evens the lines out: widths
    // of 500, 500, 500 beat 400, 800, 300. On a tie the earlier break stays.
    double score = first_width;
    for (const auto& line : *rest) score = std::max(score, text_width(m, line));
    if (!best || score < best_score) {
      std::vector<std::string> candidate{first};
      candidate.insert(candidate.end(), rest->begin(), rest->end());
      best = std::move(candidate);
      best_score = score;
    }
  }
  return best;
}

}  // namespace

Result<std::vector<std::string>> layout_cover_title(std::string_view title, std::size_t style_index) {
  if (text::char_count(title) > kCoverTitleMaxChars)
    return fail(AppError::invalid_input(fmt::format("标题太长（超过 {} 字），请缩短", kCoverTitleMaxChars)));
  const std::vector<std::string> words = cover_title_words(title);
  // An empty list is a success: render_cover_png then makes the cover without text.
  if (words.empty()) return std::vector<std::string>{};
  // The same fallback as in render_cover_png, so a bad index is measured and drawn in the same
  // style.
  const CoverStyle& style = kCoverStyles[style_index < std::size(kCoverStyles) ? style_index : 0];
  const TextMeasure m = text_measure_for_size(style.ass.font_size);
  const double w = style.line_width;

  // The spaces first: each word whole, a space kept between the words of a line.
  const SubtitleToken space{" ", char_width(m, U' '), true};
  // The same title twice: `whole` has one token per word, so it can break only at the writer's
  // spaces, while `tokens` is cut finer for the second try.
  Tokens whole, tokens;
  for (const auto& word : words) {
    if (!whole.empty()) {
      whole.push_back(space);
      tokens.push_back(space);
    }
    whole.push_back({word, text_width(m, word), false});
    for (auto& t : tokenize_subtitle_text(word, m)) tokens.push_back(std::move(t));
  }
  // A title of one word has no space to break at, so it goes straight to the finer tokens.
  if (words.size() > 1)
    if (auto lines = cover_lines(whole, w, m)) return std::move(*lines);
  // Then anywhere a line may break.
  tokens = split_wide_tokens(std::move(tokens), w, m);
  if (auto lines = cover_lines(tokens, w, m)) return std::move(*lines);

  // The greedy count can be lower than what the balanced layout needed, so it is raised to 4: the
  // message must not refuse a title for a number of lines that is allowed.
  std::size_t needed = std::max<std::size_t>(greedy_wrap_lines(tokens, w).size(), 4);
  // How many full-width characters fit a line, rounded down: 800 wide at 120 each gives 6. Never
  // below 1.
  auto per_line = std::max<long>(1, static_cast<long>(std::floor(w / char_width(m, U'中'))));
  return fail(AppError::invalid_input(
      fmt::format("标题太长：按「{}」排需要约 {} 行，封面最多 {} 行（每行约 {} 字），请缩短标题或换个样式", style.label,
                  needed, kCoverTitleMaxLines, per_line)));
}

std::optional<double> probe_video_duration_secs(const std::string& ffmpeg, const std::string& video) {
  // Without an output ffmpeg prints the input's details and exits with an error, so the exit
  // status is not looked at, only the text it wrote.
  auto run = media::run_ffmpeg_probe(ffmpeg, {"-hide_banner", "-i", video});
  if (!run) return std::nullopt;
  auto secs = parse_media_duration(utf8_lossy(run->err));
  if (!secs || !std::isfinite(*secs) || *secs <= 0) return std::nullopt;
  return secs;
}

// With a length of 10, a request for 12 gives 10 and one for -1 gives 0. Without a usable request
// it is the middle, 5; with neither, 0.
double pick_cover_frame_time(std::optional<double> requested, std::optional<double> length) {
  bool req_ok = requested && std::isfinite(*requested);
  bool len_ok = length && std::isfinite(*length) && *length > 0;
  if (req_ok && len_ok) return std::clamp(*requested, 0.0, *length);
  if (req_ok) return std::max(*requested, 0.0);
  if (len_ok) return *length * 0.5;
  return 0;
}

std::size_t count_showinfo_frames(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = s.find(']'); i != std::string_view::npos; i = s.find(']', i + 1))
    if (showinfo_frame_at(s, i)) ++count;
  return count;
}

std::vector<std::string> cover_seek_args(std::uint64_t seek_ms, double offset, const std::string& video) {
  // Placed before -i, both options apply to the input, so the time is counted from the seek point.
  // Whole milliseconds avoid rounding: 3050 becomes "3.050". The extra half second keeps the frame
  // at the offset itself inside the part that is read.
  return {"-ss", fmt::format("{}.{:03}", seek_ms / 1000, seek_ms % 1000), "-t", fmt::format("{:.3f}", offset + 0.5),
          "-i", video};
}

Result<CoverFrame> find_cover_frame(const std::string& ffmpeg, const std::string& video, double at_secs) {
  const double t = std::isfinite(at_secs) ? std::max(at_secs, 0.0) : 0.0;
  // For t = 10 the first try seeks to 9.5 and keeps the frames up to 0.5 s after it; if 12 are
  // listed, the answer is number 11. The round after the last backoff starts at 0.
  for (std::size_t attempt = 0; attempt <= std::size(kBackoffs); ++attempt) {
    std::uint64_t seek_ms = 0;
    if (attempt < std::size(kBackoffs))
      seek_ms = static_cast<std::uint64_t>(std::floor(std::max(t - kBackoffs[attempt], 0.0) * 1000));
    // Worked out from the rounded seek, so the part lost by rounding down is made up: t = 1.2345
    // seeks to 0.734 and leaves 0.5005.
    const double offset = std::max(t - static_cast<double>(seek_ms) / 1000, 0.0);
    auto seek = cover_seek_args(seek_ms, offset, video);
    // From the very start the first frame is always taken, however late its
    // timestamp.
    std::string filter = seek_ms > 0 ? fmt::format("select=lte(t\\,{:.6f}),showinfo", offset + 0.0001)
                                     : fmt::format("select=max(eq(n\\,0)\\,lte(t\\,{:.6f})),showinfo", offset + 0.0001);
    std::vector<std::string> args = {"-hide_banner"};
    args.insert(args.end(), seek.begin(), seek.end());
    // The null output writes no file; the run serves only to have showinfo log the frames that
    // select lets through.
    args.insert(args.end(), {"-map", "0:v:0", "-vf", filter, "-an", "-f", "null", "-"});
    auto run = media::run_ffmpeg_probe(ffmpeg, args);
    if (!run) return fail(AppError::custom(fmt::format("启动 ffmpeg 失败: {}", run.error().text)));
    std::string err = utf8_lossy(run->err);
    if (!run->succeeded()) return fail(media::ffmpeg_failed(run->err, args));
    std::size_t frames = count_showinfo_frames(err);
    // The last frame listed is the one on screen at the wanted time. Its number counts from 0 and
    // from this seek, so it means nothing without these seek_args.
    if (frames >= 1) return CoverFrame{std::move(seek), frames - 1};
    // A seek of 0 already reads from the start. For t = 3 that is the second try, and the
    // remaining backoffs would only repeat it.
    if (seek_ms == 0)
      return fail(AppError::custom("该镜的视频里读不到画面帧（文件可能已损坏），换一镜或改用本地图片"));
  }
  return fail(AppError::custom("该镜的视频里读不到画面帧（文件可能已损坏），换一镜或改用本地图片"));
}

Result<fs::path> render_cover_png(const std::string& ffmpeg, const fs::path& data_dir, const fs::path& work_dir,
                                  const CoverInput& input, const std::vector<std::string>& title_lines,
                                  std::size_t style_index, bool crop) {
  std::error_code ec;
  fs::create_directories(work_dir, ec);
  if (ec) return fail(io_error(work_dir.string(), ec));
  const CoverStyle& style = kCoverStyles[style_index < std::size(kCoverStyles) ? style_index : 0];

  if (!title_lines.empty()) {
    // The filter and the font matter only for a title, so a cover without one still works where
    // either is missing.
    if (!probe_subtitles_filter(ffmpeg))
      return fail(AppError::custom(
          "当前 ffmpeg 不支持文字渲染（没有 subtitles 滤镜 / libass），无法给封面加标题；可清空标题只导出画面"));
    auto font = install_subtitle_font(data_dir);
    if (!font)
      return fail(AppError::custom(fmt::format(
          "封面没有生成：标题字体（{} Bold）无法写入或校验失败（位置 {}）。为保证各平台外观一致，不会改用系统字体；"
          "可清空标题只导出画面（{}）",
          kSubtitleFontFamily, subtitle_font_path(data_dir).string(), font.error().display())));
    fs::create_directories(work_dir / "fonts", ec);
    if (ec) return fail(io_error((work_dir / "fonts").string(), ec));
    // Copied into the work folder so that the filter can name the font folder simply as "fonts".
    const fs::path font_copy = work_dir / "fonts" / std::string(kSubtitleFontFileName);
    fs::copy_file(font->font_path, font_copy, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(io_error(font_copy.string(), ec));
    // The cue starts at 0 because setpts in the graph below moves the chosen frame to time 0; with
    // its own later timestamp the frame could miss the title.
    SubtitleCue cue{title_lines, 0, 1000};
    TRY(write_text_file(work_dir / std::string(kCoverAss), write_ass_text(style.ass, std::span(&cue, 1))));
  }

  std::vector<std::string> input_args;
  std::string select;
  std::string source;
  if (const auto* video = std::get_if<CoverVideo>(&input)) {
    source = video->path.string();
    auto frame = TRY(find_cover_frame(ffmpeg, source, video->at_secs));
    input_args = std::move(frame.seek_args);
    // The comma is escaped because a bare one would end the filter inside its expression.
    select = fmt::format("select=eq(n\\,{}),", frame.index);
  } else {
    source = std::get<CoverImage>(input).path.string();
    input_args = {"-i", source};
  }

  const VideoGeometry g = probe_video_geometry(ffmpeg, source);
  // Compares the displayed shape by cross-multiplying in 64 bits, with no rounding: 1080x1920 with
  // square pixels gives 17280 on both sides. Such a source takes the crop path whatever the
  // setting.
  const bool nine_sixteen =
      g.ok && std::uint64_t(g.width) * 16 * g.sar_num == std::uint64_t(g.height) * 9 * g.sar_den;
  const bool fix_sar = g.ok && g.sar_num != 0 && g.sar_den != 0 && g.sar_num != g.sar_den;
  // Non-square pixels are stretched to square ones first, to an even width: 720 wide at 3:2
  // becomes 1080. The title is drawn last, after the fit, so it is neither scaled nor cropped with
  // the picture.
  std::string graph = "[0:v]" + select + (fix_sar ? "scale=trunc(iw*sar/2)*2:ih,setsar=1," : "") +
                      "setpts=PTS-STARTPTS" + fit_filter(crop || nine_sixteen) + ";[v]format=rgb24";
  // Named relative to the work folder, ffmpeg's working folder, so that no
  // path has to be escaped inside the filter.
  if (!title_lines.empty()) graph += fmt::format(",subtitles=filename={}:fontsdir={}", kCoverAss, "fonts");
  graph += "[out]";

  std::vector<std::string> args = {"-y", "-hide_banner"};
  args.insert(args.end(), input_args.begin(), input_args.end());
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]", "-frames:v", "1", std::string(kCoverPng)});
  // Runs inside the work folder, which the relative names of the ASS file, the font folder and the
  // PNG rely on.
  TRY(media::run_ffmpeg(ffmpeg, args, work_dir));
  const fs::path png = work_dir / std::string(kCoverPng);
  // ffmpeg can end without an error and still write no frame, so success alone doesn't prove there
  // is a picture.
  if (!fs::exists(png, ec)) return fail(AppError::custom("ffmpeg 没有输出封面图"));
  return png;
}

}  // namespace scrivane::film
