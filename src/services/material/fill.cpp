/*
 * Fills the shots of a chapter that have no material yet with the best-matching items of the
 * material library. A shot's prompt is split into a visual kind and search tokens, the library
 * items are scored and ranked against them, and the first usable one is recorded as an imported
 * clip or image. Shots are handled in order, and each choice is noted in a list of current
 * materials, so the shots after it can avoid repeating it. Shots left empty or matched weakly end
 * up in a reshoot list with the reason.
 */
#include "services/material/fill.h"

#include <algorithm>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/content_type/mod.h"
#include "services/exports/shot_origin.h"
#include "services/product/materials.h"
#include "services/shot_media/film_source.h"
#include "services/shot_media/media_tasks.h"
#include "services/storyboard/images/candidates.h"
#include "services/storyboard/images/image_files.h"
#include "services/shots/shot_rows.h"
#include "services/works/project.h"
#include "shared/log.h"
#include "shared/media_path.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::material {
namespace {

using product::MaterialLibraryItem;

// `material` points into the list the candidates were built from, so that list must stay alive and
// unchanged for as long as they are used.
struct MaterialCandidate {
  // Lower-cased as a whole, so whatever is looked up in it has to be lower-cased too.
  std::string search_text;
  const MaterialLibraryItem* material = nullptr;
  std::string visual_kind;
  std::string path;  // the file path with forward slashes, compared with the neighbours'
};

// `hits` is the bare number of matching tokens and later decides the confidence, while `score`
// also holds the bonuses and serves the ranking.
struct ScoredCandidate {
  std::uint32_t hits = 0;
  const MaterialCandidate* candidate = nullptr;
  float score = 0;
  bool kind_mismatch = false, used_nearby = false;
};

// Works on code points and not on bytes, so letters outside ASCII are lowered as well.
std::string lower(std::string_view s) {
  std::u32string out;
  for (char32_t c : text::decode_utf8(s)) text::append_lower(out, c);
  return text::encode_utf8(out);
}

// Covers the ideographs from U+3400 to U+9FFF and the Japanese kana. This text has no spaces
// between words, so it is cut into pairs.
bool is_cjk_run_char(char32_t c) { return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0x3040 && c <= 0x30FF); }

// A lone character is its own token; a longer run gives its neighbouring pairs.
void flush_pending_chars(std::u32string& run, std::vector<std::string>& tokens) {
  // The run "柱状图" gives "柱状" and "状图". An empty run adds nothing, so a flush does no harm when
  // nothing is pending.
  if (run.size() == 1) tokens.push_back(text::encode_utf8(run));
  for (std::size_t i = 0; i + 1 < run.size(); ++i) tokens.push_back(text::encode_utf8(run.substr(i, 2)));
  run.clear();
}

// Words of one character are dropped because they would match nearly anything. The buffer is
// emptied in either case, ready for the next word.
void push_token_if_long(std::u32string& word, std::vector<std::string>& tokens) {
  std::string w = lower(text::trim_whitespace(text::encode_utf8(word)));
  word.clear();
  if (text::char_count(w) >= 2) tokens.push_back(std::move(w));
}

std::string join_tags(const std::vector<std::string>& tags) {
  std::string out;
  for (const auto& t : tags) {
    if (!out.empty()) out.push_back(' ');
    out += t;
  }
  return out;
}

std::string title_or_untitled(std::string_view title) {
  std::string t = text::collapse_whitespace(title);
  return t.empty() ? std::string("未命名素材") : t;
}

// The current materials of the shots within two places of i, i itself left out.
std::vector<std::string> neighbour_materials(const std::vector<std::optional<std::string>>& current, std::size_t i) {
  std::vector<std::string> out;
  // The test for 2 keeps the unsigned index from wrapping at the start. For i = 1 of 10 shots the
  // range is 0 up to but not including 4, so shots 0, 2 and 3 are looked at.
  const std::size_t from = i >= 2 ? i - 2 : 0, to = std::min(current.size(), i + 3);
  for (std::size_t j = from; j < to; ++j)
    if (j != i && current[j]) out.push_back(*current[j]);
  return out;
}

// `already` means the shot is to be left alone. `current` is set only for library files, so it can
// be empty while `already` is true, as with a clip from elsewhere.
struct ShotState {
  bool already = false;
  std::optional<std::string> current;
};

// Takes the first finished video task with a path as the shot's clip. An image that is neither a
// library path nor a material image file does not count, so such a shot is still filled.
Result<ShotState> shot_state(db::SharedDb& db, const shots::StoryboardShot& shot) {
  ShotState st;
  std::optional<std::string> clip;
  for (const auto& t : TRY(shot_media::query_shot_media_tasks(db, shot.id, "video")))
    if (t.status == "done" && t.result_path && !text::is_blank(*t.result_path)) {
      clip = std::string(text::trim_whitespace(*t.result_path));
      break;
    }
  const std::string image = shot.image_path ? std::string(text::trim_whitespace(*shot.image_path)) : std::string();
  const bool library_image = !image.empty() && exports::is_material_library_path(image);
  st.already = clip || library_image || (!image.empty() && shot_media::is_material_image_file(db, shot.id, image));
  // A clip takes precedence over the image. If it is not a library file, `current` stays empty
  // even when the image beneath it is one.
  if (clip) {
    if (exports::is_material_library_path(*clip)) st.current = to_forward_slashes(*clip);
  } else if (library_image) {
    st.current = to_forward_slashes(image);
  }
  return st;
}

}  // namespace

nlohmann::ordered_json ReshootEntry::to_json() const {
  nlohmann::ordered_json j{{"shot_id", shot_id}, {"reason", reason}, {"hits", hits}, {"tokens", tokens},
                           {"relaxed", relaxed}};
  if (!unusable.empty()) j["unusable"] = unusable;
  return j;
}

nlohmann::ordered_json MaterialFillResult::to_json() const { return record_json::write(*this); }

// A given kind wins, and the prompt then keeps any bracket it has. Otherwise "【图表】销量曲线" splits
// into "图表" and "销量曲线". Without a closing bracket the label is empty and the whole prompt is the
// query.
std::pair<std::string, std::string> split_bracket_label(std::string_view visual_kind, std::string_view image_prompt) {
  const std::string_view kind = text::trim_whitespace(visual_kind);
  const std::string_view prompt = text::trim_whitespace(image_prompt);
  if (!kind.empty()) return {std::string(kind), std::string(prompt)};
  constexpr std::string_view open = "【", close = "】";
  if (prompt.starts_with(open)) {
    const auto end = prompt.find(close, open.size());
    if (end != std::string_view::npos)
      return {std::string(text::trim_whitespace(prompt.substr(open.size(), end - open.size()))),
              std::string(text::trim_whitespace(prompt.substr(end + close.size())))};
  }
  return {std::string(), std::string(prompt)};
}

// At most one of `run` and `word` holds text at a time, since each branch flushes the other. "柱状图
// 2024 A" gives "2024", "柱状" and "状图"; the lone "A" is dropped.
std::vector<std::string> prompt_tokens(std::string_view query) {
  std::vector<std::string> tokens;
  std::u32string run, word;
  for (char32_t c : text::decode_utf8(query)) {
    if (is_cjk_run_char(c)) {
      push_token_if_long(word, tokens);
      run.push_back(c);
    } else if (text::is_alphanumeric(c)) {
      flush_pending_chars(run, tokens);
      word.push_back(c);
    } else {
      flush_pending_chars(run, tokens);
      push_token_if_long(word, tokens);
    }
  }
  // The text may end in the middle of a run or word, with no separator after it to trigger the
  // flush.
  flush_pending_chars(run, tokens);
  push_token_if_long(word, tokens);
  // unique removes only adjacent repeats, hence the sort. A token left in twice would count twice
  // in both the hits and the token total.
  std::ranges::sort(tokens);
  tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
  return tokens;
}

// Tokens are matched as substrings. Three hits, a matching shot type and the right kind score 3 +
// 2 + 100 = 105, so the kind outweighs ordinary token counts.
CandidateMatch match_material(const std::vector<std::string>& tokens, std::string_view label,
                             std::string_view shot_type, std::string_view search_text,
                             std::string_view material_kind) {
  CandidateMatch m;
  for (const auto& t : tokens) m.hits += text::contains(search_text, t) ? 1 : 0;
  const bool shot_hit = !shot_type.empty() && text::contains(search_text, shot_type);
  // The kind alone does not make a candidate. A shot with a label but no tokens can match only
  // through its shot type.
  m.candidate = m.hits > 0 || shot_hit;
  m.score = static_cast<float>(m.hits);
  if (shot_hit) m.score += 2.0f;
  if (!label.empty() && label == material_kind) m.score += 100.0f;
  // A mismatch needs a kind on both sides. A material of unknown kind is not marked down, it just
  // misses the bonus.
  m.kind_mismatch = !label.empty() && !material_kind.empty() && label != material_kind;
  return m;
}

// Paths are brought to one form because the check for nearby use compares them as plain strings.
std::string to_forward_slashes(std::string_view path) {
  std::string out(text::trim_whitespace(path));
  std::ranges::replace(out, '\\', '/');
  return out;
}

std::string infer_visual_kind(std::string_view text) {
  struct Rule {
    const char* kind;
    std::vector<std::string_view> words;
  };
  // The first rule with a matching word wins, so a text with both "字幕" and "录屏" becomes "文字卡". The
  // words are matched with their case, which is why "PPT" and "ppt" are both listed.
  static const Rule kRules[] = {
      {"图表", {"图表", "柱状", "折线", "饼图", "曲线", "数据可视"}},
      {"文字卡", {"文字卡", "字幕", "标题卡", "要点卡"}},
      {"课件", {"课件", "PPT", "ppt", "幻灯"}},
      {"板书", {"板书", "手写"}},
      {"录屏", {"录屏", "屏幕录制", "界面操作", "操作演示"}},
      {"示意", {"示意图", "原理图", "示意"}},
  };
  for (const auto& rule : kRules)
    for (auto w : rule.words)
      if (text::contains(text, w)) return rule.kind;
  return {};
}

namespace {

// Which materials a chapter may be filled from: the library's general ones
// and, for a work bound to a product, that product's; only material works.
Result<product::MaterialScope> fill_scope(db::SharedDb& db, const std::vector<shots::StoryboardShot>& shots) {
  const auto refused = [] { return AppError::invalid_input("一键铺满仅用于素材类作品（科普 / 带货 / 课程）"); };
  // The work is found through the first shot, so a chapter without shots cannot be placed and is
  // refused.
  if (shots.empty()) return fail(refused());
  auto project = works::load_project(db, shots.front().project_id);
  if (!project || !*project) return fail(refused());
  const auto& tpl = content_type::content_template_for((*project)->content_type);
  if (tpl.footage_kind() == content_type::FootageKind::None) return fail(refused());
  product::MaterialScope scope;
  // A work without a bound product keeps the scope's default values.
  if (const auto bound = (*project)->product_id) {
    scope.kind = tpl.has_product_card() ? product::MaterialScope::Kind::ProductOrGeneral
                                        : product::MaterialScope::Kind::General;
    scope.product_id = *bound;
  }
  return scope;
}

std::vector<MaterialCandidate> library_candidates(const std::vector<product::MaterialLibraryItem>& materials) {
  std::vector<MaterialCandidate> candidates;
  candidates.reserve(materials.size());
  for (const auto& m : materials) {
    const std::string tags = join_tags(m.tags);
    std::string kind(text::trim_whitespace(m.visual_kind));
    // A kind is guessed only for materials that have none. The guess is used for kind matching and
    // does not enter the search text.
    if (kind.empty()) kind = infer_visual_kind(fmt::format("{} {} {}", m.title, m.keywords, tags));
    candidates.push_back(
        {lower(fmt::format("{} {} {} {} {}", m.title, m.keywords, tags, m.description, m.visual_kind)), &m,
         std::move(kind), to_forward_slashes(m.file_path)});
  }
  return candidates;
}

// The candidates that match a shot, best first: the right visual kind, not
// used nearby, the higher score, and in the opening shots the materials
// that prefer to open.
std::vector<ScoredCandidate> rank_candidates(const std::vector<MaterialCandidate>& candidates,
                                             const std::vector<std::string>& tokens, std::string_view label,
                                             std::string_view shot_type, const std::vector<std::string>& nearby,
                                             bool opening) {
  std::vector<ScoredCandidate> ranked;
  ranked.reserve(candidates.size());
  for (const auto& c : candidates) {
    const auto match = match_material(tokens, label, shot_type, c.search_text, c.visual_kind);
    if (!match.candidate) continue;
    ranked.push_back({match.hits, &c, match.score, match.kind_mismatch,
                      std::ranges::find(nearby, c.path) != nearby.end()});
  }
  // The keys are compared strictly in order: a material of the right kind used nearby still beats
  // a fresh one of the wrong kind, whatever the scores. The sort is stable, so full ties keep the
  // library's order.
  std::ranges::stable_sort(ranked, [opening](const ScoredCandidate& a, const ScoredCandidate& b) {
    if (a.kind_mismatch != b.kind_mismatch) return !a.kind_mismatch;
    if (a.used_nearby != b.used_nearby) return !a.used_nearby;
    if (a.score != b.score) return a.score > b.score;
    // The wish to open only breaks a tie between equal scores and does not lift a weaker match.
    if (opening && a.candidate->material->prefer_opening != b.candidate->material->prefer_opening)
      return a.candidate->material->prefer_opening;
    return false;
  });
  return ranked;
}

// Whether an image material's file passes the picture check, asked once per
// material for the whole run.
class ImageVerdicts {
 public:
  explicit ImageVerdicts(const std::filesystem::path& data_dir) : data_dir_(data_dir) {}
  bool usable(const product::MaterialLibraryItem& m) {
    // Failures are remembered too, so a bad picture is checked and logged once, even when it ranks
    // high for many shots.
    auto verdict = usable_.find(m.id);
    if (verdict == usable_.end()) verdict = usable_.emplace(m.id, check(m)).first;
    return verdict->second;
  }

 private:
  bool check(const product::MaterialLibraryItem& m) const {
    // Either failure only rules the material out with a warning, and the run goes on with the next
    // candidate.
    if (auto abs = resolve_media_path(data_dir_, m.file_path); !abs) {
      log::warn(kLogTarget, "[一键铺满] 图片素材 {} 路径不在媒体产物目录内，已跳过: {}", m.file_path,
                abs.error().display());
    } else if (auto checked = storyboard::validate_image_file(*abs); !checked) {
      log::warn(kLogTarget, "[一键铺满] 图片素材 {} 不可用，已换下一个候选: {}", m.file_path,
                checked.error().display());
    } else {
      return true;
    }
    return false;
  }
  // Held by reference, so the directory path must outlive this object.
  const std::filesystem::path& data_dir_;
  std::map<std::int64_t, bool> usable_;
};

// The first ranked candidate that can be used: any clip, a picture whose file passes.
const ScoredCandidate* first_usable(const std::vector<ScoredCandidate>& ranked, ImageVerdicts& images) {
  // Pictures are checked one by one down the ranking, and those below the first usable item are
  // not opened for this shot. The returned pointer refers into `ranked`.
  for (const auto& s : ranked)
    if (s.candidate->material->kind != "image" || images.usable(*s.candidate->material)) return &s;
  return nullptr;
}

// A shot that no candidate could fill, with the titles of those it had.
ReshootEntry unmatched_entry(std::int64_t shot_id, const std::vector<ScoredCandidate>& ranked, Count token_count) {
  ReshootEntry entry{shot_id, "unmatched", 0, token_count, false, {}};
  // Titles are listed once each, in ranking order, so several untitled materials show up as a
  // single "未命名素材".
  for (const auto& s : ranked) {
    std::string title = title_or_untitled(s.candidate->material->title);
    if (std::ranges::find(entry.unusable, title) == entry.unusable.end()) entry.unusable.push_back(title);
  }
  return entry;
}

// The media is recorded before anything is counted, so a failed write does not show up as a filled
// shot.
Result<void> fill_shot(db::SharedDb& db, const shots::StoryboardShot& shot, const ScoredCandidate& chosen,
                       Count token_count, MaterialFillResult& out) {
  const auto& m = *chosen.candidate->material;
  if (m.kind == "image") {
    TRY(storyboard::record_shot_image(db, shot.id, m.file_path, "import", shot.image_prompt, std::nullopt,
                                      std::nullopt, true));
    ++out.filled_images;
  } else {
    TRY(shot_media::record_imported_media(db, shot.id, "video", m.file_path));
  }
  ++out.filled;
  if (chosen.used_nearby) out.repeated.push_back(shot.id);
  // Confidence is low when fewer than half of the tokens matched: 2 hits of 5 is low because 2.5 >
  // 2, while 2 of 4 is not. Without tokens only the kind decides. The shot still counts as filled.
  if (chosen.kind_mismatch || (token_count > 0 && token_count * 0.5 > chosen.hits)) {
    out.low_confidence.push_back(shot.id);
    out.reshoot.push_back({shot.id, "low_confidence", chosen.hits, token_count, chosen.kind_mismatch, {}});
  }
  return {};
}

}  // namespace

Result<MaterialFillResult> fill_chapter_from_materials(const ServiceContext& ctx, std::int64_t chapter_id) {
  db::SharedDb& db = ctx.db;
  const auto shots = TRY(shots::query_chapter_shots(db, chapter_id));
  const product::MaterialScope scope = TRY(fill_scope(db, shots));
  const auto materials = TRY(product::query_materials(db, std::nullopt, scope));
  const std::vector<MaterialCandidate> candidates = library_candidates(materials);

  MaterialFillResult out;
  out.total = shots.size();
  std::vector<ShotState> states;
  states.reserve(shots.size());
  // All states are read before the first fill, so a shot also sees the library materials already
  // placed on the shots after it.
  for (const auto& shot : shots) states.push_back(TRY(shot_state(db, shot)));
  std::vector<std::optional<std::string>> current;
  for (const auto& st : states) current.push_back(st.current);
  ImageVerdicts images(ctx.data_dir);

  for (std::size_t i = 0; i < shots.size(); ++i) {
    const auto& shot = shots[i];
    if (states[i].already) {
      ++out.already;
      continue;
    }
    const auto nearby = neighbour_materials(current, i);
    const auto [label, query] = split_bracket_label(shot.visual_kind, shot.image_prompt);
    const auto tokens = prompt_tokens(query);
    const auto token_count = static_cast<Count>(tokens.size());
    // Nothing to search by. A label without tokens goes on, since the shot type may still match.
    if (tokens.empty() && label.empty()) {
      out.unmatched.push_back(shot.id);
      out.reshoot.push_back({shot.id, "unmatched", 0, 0, false, {}});
      continue;
    }
    const std::string shot_type = lower(text::trim_whitespace(shot.shot_type));
    // The first three shots of the chapter count as its opening, whether or not some of them were
    // already filled.
    const auto ranked = rank_candidates(candidates, tokens, label, shot_type, nearby, i < 3);
    const ScoredCandidate* chosen = first_usable(ranked, images);
    if (!chosen) {
      out.unmatched.push_back(shot.id);
      out.reshoot.push_back(unmatched_entry(shot.id, ranked, token_count));
      continue;
    }
    TRY(fill_shot(db, shot, *chosen, token_count, out));
    // Makes this choice visible to the next shots. A material put on shot 1 ranks lower for shots
    // 2 and 3, and from shot 4 on it competes normally unless it was used again.
    current[i] = chosen->candidate->path;
  }
  return out;
}

}  // namespace scrivane::material
