/*
 * Builds the text and reference pictures of image requests from database rows and files of the
 * data folder. compose_shot_image_request gathers a shot's request: the prompt, the negative
 * prompt, and the picture data URLs with characters first and the scene's picture last.
 * project_style_prompt feeds both prompts, so the wording of the style sets the heading text and
 * also picks the negative list. Stored picture paths go through resolve_stored_media_path before a
 * file is read. build_character_ref_prompt makes the text for a portrait, with a fallback when the
 * character has no prompt.
 */
#include "services/storyboard/images/image_prompt.h"

#include <array>
#include <iterator>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "services/storyboard/images/image_files.h"
#include "services/shots/shot_rows.h"
#include "services/storyboard/shots/editing.h"
#include "services/works/project.h"
#include "shared/file_read.h"
#include "shared/lifetime.h"
#include "shared/log.h"
#include "shared/media_path.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::storyboard {

const std::string_view kDefaultArtStyle =
    "韩式网漫（webtoon）画风，明确的动漫二次元人物：面部为动漫脸——二次元五官、干净描线、赛璐璐/柔和厚涂上色、"
    "非写实皮肤（无毛孔、无真实皮肤质感）；人体结构、身材比例与姿态动态写实自然、有张力；平面插画式背景、均匀柔和"
    "打光、无景深虚化，通透明亮色彩，高清高细节，竖屏半身";

namespace {

constexpr std::string_view kStyleHeading = "【全片统一画风（务必遵守）】";
constexpr std::string_view kGenericNegative = "低质量，模糊，畸形，比例失调，多余手指，多余肢体，水印，文字，签名";
constexpr std::string_view kAnimeNegative =
    "真人照片，写实摄影，实拍，photorealistic，realistic photo，真人脸，写实五官，真实皮肤质感，皮肤毛孔，"
    "semi-realistic，hyperrealistic，3D render，写真，肖像照，人脸写实特写，浅景深，背景虚化，bokeh，证件照，";
constexpr std::string_view kDrawingNegative =
    "动漫，卡通，二次元，赛璐璐，插画，漫画风，手绘，线稿，cel shading，anime，cartoon，illustration，2d，";
constexpr std::array<std::string_view, 15> kAnimeWords = {"动漫",    "二次元", "卡通", "赛璐璐", "漫画",
                                                          "插画",    "国漫",   "厚涂", "2.5d",   "webtoon",
                                                          "网漫",    "韩漫",   "anime", "cartoon", "comic"};
// Compared with the whole trimmed text, so "无" counts as a placeholder but "无业" does not.
constexpr std::array<std::string_view, 7> kPlaceholders = {"无", "暂无", "未知", "待补充", "略", "-", "/"};
// Searched for inside short texts; see the length limit in is_placeholder_text.
constexpr std::array<std::string_view, 4> kShortPlaceholders = {"未详", "未描", "未填", "待补"};
constexpr std::string_view kPortraitPhrase = "正面半身肖像，面部清晰自然";
constexpr std::string_view kRefLabel = "出图参考图";

struct CameraPhrase {
  std::string_view value, phrase;
};
constexpr CameraPhrase kAngles[] = {{"俯视", "俯拍机位，居高俯视"},
                                    {"平视", "平视机位，客观自然"},
                                    {"仰视", "低角度仰拍，增强气势与压迫感"},
                                    {"侧视", "侧面机位，展现轮廓与纵深"}};
constexpr CameraPhrase kCompositions[] = {{"对称", "对称构图，庄重稳定"},
                                          {"引导线", "引导线构图，视线聚焦主体"},
                                          {"三角形", "三角形构图，均衡沉稳"},
                                          {"对角线", "对角线构图，动感张力"}};
constexpr CameraPhrase kLenses[] = {{"广角", "35mm广角镜头，强透视、大场面"},
                                    {"标准", "50mm标准镜头，自然视角"},
                                    {"中焦", "85mm中焦镜头，背景虚化、突出主体"},
                                    {"长焦", "135mm长焦镜头，压缩空间、浅景深"}};
constexpr CameraPhrase kLightings[] = {{"顺光", "顺光，均匀明亮"},
                                       {"侧光", "侧光，立体感强、层次分明"},
                                       {"逆光", "逆光，轮廓光、氛围感"},
                                       {"环形光", "环形光，柔和均匀、少阴影"}};

// A value that is not in the table, an empty one included, gives no phrase instead of an error, so
// the caller just leaves that part out. The match is exact after trimming.
template <std::size_t N>
std::optional<std::string_view> camera_phrase(const CameraPhrase (&table)[N], std::string_view value) {
  const auto v = text::trim_whitespace(value);
  for (const auto& row : table)
    if (row.value == v) return row.phrase;
  return std::nullopt;
}

// The result is a view into the argument's characters, so the string behind it has to outlive the
// view.
std::string_view trim(std::string_view s SCRIVANE_LIFETIMEBOUND) { return text::trim_whitespace(s); }

// Trims the stored names but not `name`, which the caller must have trimmed already. With
// duplicate names the first in the vector wins. The pointer points into `characters` and is valid
// as long as that vector is left unchanged.
const works::Character* find_by_name(const std::vector<works::Character>& characters, std::string_view name) {
  for (const auto& c : characters)
    if (trim(c.name) == name) return &c;
  return nullptr;
}


// The terms of a negative prompt: cut at commas (full-width or not), "、",
// semicolons and line ends, trimmed, empty ones dropped.
std::vector<std::string_view> split_negative_terms(std::string_view text SCRIVANE_LIFETIMEBOUND) {
  static constexpr std::array<std::string_view, 7> kSeparators = {"，", ",", "、", "；", ";", "\n", "\r"};
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // start may equal the size after a trailing separator; the rest is then empty, is dropped, and
  // the loop ends.
  while (start <= text.size()) {
    std::size_t cut = text.size(), width = 0;
    for (auto sep : kSeparators) {
      const auto at = text.find(sep, start);
      // Keeps the earliest separator and its byte width. A separator that is not found gives npos,
      // which is larger than any cut. In "a，b" the full-width comma takes 3 bytes of UTF-8, so cut
      // = 1, width = 3 and the next term starts at 4.
      if (at < cut) cut = at, width = sep.size();
    }
    if (const auto term = trim(text.substr(start, cut - start)); !term.empty()) out.push_back(term);
    if (cut == text.size()) break;
    start = cut + width;
  }
  return out;
}

}  // namespace

std::string project_style_prompt(db::SharedDb& db, std::int64_t project_id) {
  auto project = works::load_project(db, project_id);
  // A failed read, a missing project and a blank style all end in the default, so callers need no
  // error path.
  if (project && *project) {
    const auto style = trim((*project)->art_style);
    if (!style.empty()) return std::string(style);
  }
  return std::string(kDefaultArtStyle);
}

std::string style_negative_prompt(std::string_view style) {
  // The word table is in lower case, so "Anime" or "2.5D" in a style matches only after this step.
  const std::string lower = text::ascii_lower(style);
  bool anime = false;
  for (auto word : kAnimeWords) anime = anime || text::contains(lower, word);
  // Both style lists end with "，", which is why the generic list can be appended without a
  // separator.
  return std::string(anime ? kAnimeNegative : kDrawingNegative) + std::string(kGenericNegative);
}

std::string camera_angle_prompt(const shots::StoryboardShot& shot) {
  std::vector<std::string_view> phrases;
  // The order here is the order in the prompt, whatever was filled in. Angle "俯视" with lens "标准"
  // and the other two unset gives "俯拍机位，居高俯视，50mm标准镜头，自然视角".
  for (auto p : {camera_phrase(kAngles, shot.angle), camera_phrase(kCompositions, shot.composition),
                 camera_phrase(kLenses, shot.lens), camera_phrase(kLightings, shot.lighting)})
    if (p) phrases.push_back(*p);
  return fmt::format("{}", fmt::join(phrases, "，"));
}

std::string build_shot_image_prompt(db::SharedDb& db, const shots::StoryboardShot& shot) {
  std::string out = fmt::format("{}{}\n\n", kStyleHeading, project_style_prompt(db, shot.project_id));
  if (const auto scene = trim(shot.scene); !scene.empty())
    out += fmt::format("【场景锚定（同一地点务必保持一致）】{}\n\n", scene);
  if (const auto camera = camera_angle_prompt(shot); !camera.empty()) out += fmt::format("【镜头语言】{}\n\n", camera);

  std::vector<std::string> anchors;
  if (!shot.characters.empty()) {
    // When the query fails the anchors stay empty, and the prompt is built as for a shot without
    // characters.
    if (auto characters = works::query_characters(db, shot.project_id)) {
      for (const auto& name : shot.characters) {
        const auto* c = find_by_name(*characters, trim(name));
        if (c && !text::is_blank(c->image_prompt))
          anchors.push_back(fmt::format("{}：{}", trim(c->name), trim(c->image_prompt)));
      }
    }
  }
  // Without anchors the shot's prompt follows directly and untrimmed. The 【画面】 heading appears
  // only when a character block stands before it and the two have to be told apart.
  if (anchors.empty()) return out + shot.image_prompt;
  return out + fmt::format("【角色形象锚定（务必保持一致）】\n{}\n\n【画面】{}", fmt::join(anchors, "\n"),
                           trim(shot.image_prompt));
}

std::vector<std::string> collect_character_ref_images(db::SharedDb& db, const std::filesystem::path& data_dir,
                                                      std::int64_t project_id,
                                                      const std::vector<std::string>& names,
                                                      std::vector<std::string>* unusable) {
  std::vector<std::string> out;
  if (names.empty()) return out;
  auto characters = works::query_characters(db, project_id);
  if (!characters) return out;
  std::set<std::string, std::less<>> seen;
  for (const auto& raw : names) {
    // Counts pictures collected, not names tried: a character without a usable portrait does not
    // take up one of the places.
    if (out.size() >= kMaxCharacterRefs) break;
    const auto name = trim(raw);
    // The name is marked as seen before its portrait is looked up, so a repeated name is not tried
    // again and appears at most once in `unusable`.
    if (name.empty() || !seen.emplace(name).second) continue;
    const auto* c = find_by_name(*characters, name);
    if (!c || !c->ref_image_path || text::is_blank(*c->ref_image_path)) continue;
    // The portrait goes to the paid image service with every picture of the
    // character: what is no picture is not sent.
    const auto stored = trim(*c->ref_image_path);
    auto file = resolve_stored_media_path(data_dir, stored, kRefLabel);
    // A path that does not resolve is skipped without an entry in `unusable`; that list is for
    // files that were found but failed the picture check.
    if (!file) continue;
    if (auto checked = validate_image_file(*file); !checked) {
      log::warn("scrivane_lib::services::storyboard", "参考图 {} 未附带: {}", stored, checked.error().display());
      if (unusable) unusable->push_back(std::string(name));
      continue;
    }
    if (auto url = image_file_data_url(*file, stored)) out.push_back(std::move(*url));
  }
  return out;
}

std::optional<std::string> find_scene_ref_image(db::SharedDb& db, const std::filesystem::path& data_dir,
                                                const shots::StoryboardShot& shot) {
  const auto scene = trim(shot.scene);
  if (scene.empty()) return std::nullopt;
  auto shots = shots::query_chapter_shots(db, shot.chapter_id);
  if (!shots) return std::nullopt;
  const shots::StoryboardShot* first = nullptr;
  for (const auto& s : *shots) {
    // Both scene names are trimmed before the comparison. The strict order test means that a later
    // shot, or another with the same order_index, does not serve as the reference.
    if (s.id == shot.id || s.order_index >= shot.order_index || trim(s.scene) != scene) continue;
    if (!s.image_path || text::is_blank(*s.image_path)) continue;
    // Finds the minimum itself instead of relying on the order of the query. For a shot at 7 with
    // pictures at 5 and 2, the one at 2 is taken; on equal indexes the one met first stays.
    if (!first || s.order_index < first->order_index) first = &s;
  }
  if (!first) return std::nullopt;
  // `first` points into `shots`, which is still alive here.
  return stored_image_data_url(data_dir, *first->image_path);
}

std::optional<std::string> stored_image_data_url(const std::filesystem::path& data_dir, std::string_view stored) {
  const auto path = trim(stored);
  if (path.empty()) return std::nullopt;
  auto file = resolve_stored_media_path(data_dir, path, kRefLabel);
  if (!file) return std::nullopt;
  return image_file_data_url(*file, path);
}

// Does not check that the bytes are a picture; collect_character_ref_images does that before it
// calls. The media type comes from `named_as`, so that has to carry the real extension.
std::optional<std::string> image_file_data_url(const std::filesystem::path& file, std::string_view named_as) {
  auto bytes = read_data_url_file(file);
  if (!bytes) {
    log::warn("scrivane_lib::services::storyboard", "参考图 {} 未附带: {}", named_as, bytes.error().display());
    return std::nullopt;
  }
  return data_url(image_mime_by_extension(named_as), *bytes);
}

bool is_placeholder_text(std::string_view text) {
  const auto t = trim(text);
  for (auto p : kPlaceholders)
    if (t == p) return true;
  // Keeps real descriptions that merely mention such a word. "外貌待补" has 4 characters and contains
  // "待补", so it is a placeholder; a text of 9 or more is not searched at all.
  if (text::char_count(t) > 8) return false;
  for (auto p : kShortPlaceholders)
    if (text::contains(t, p)) return true;
  return false;
}

// There are two levels of absence: an error when the database fails, an empty optional when no row
// matches. A soft-deleted character counts as no match.
Result<std::optional<works::Character>> get_character(db::SharedDb& db, std::int64_t character_id) {
  static const std::string sql = db::select_sql<works::Character>() + " WHERE id = ?1 AND deleted_at IS NULL";
  auto conn = TRY(db.lock());
  return conn->query_opt<works::Character>(sql, works::character_from_row, character_id);
}

AppError character_not_found(std::int64_t character_id) {
  return AppError::not_found(fmt::format("角色 '{}' 不存在", character_id));
}

Result<std::string> build_character_ref_prompt(db::SharedDb& db, std::int64_t character_id) {
  auto character = TRY(get_character(db, character_id));
  if (!character) return fail(character_not_found(character_id));
  // A prompt of the character's own is used alone; the name and the hints matter only when it is
  // blank.
  std::string body(trim(character->image_prompt));
  if (body.empty()) {
    std::vector<std::string_view> parts{trim(character->name)};
    // Pointers avoid copying the strings. The name stays first and the portrait phrase last. Name
    // "林", one_liner "剑客", relations "暂无" and a blank appearance give "林，剑客，正面半身肖像，面部清晰自然".
    for (const std::string* hint : {&character->one_liner, &character->relations, &character->appearance}) {
      const auto h = trim(*hint);
      if (!h.empty() && !is_placeholder_text(h)) parts.push_back(h);
    }
    parts.push_back(kPortraitPhrase);
    body = fmt::format("{}", fmt::join(parts, "，"));
  }
  return fmt::format("{}{}\n\n{}", kStyleHeading, project_style_prompt(db, character->project_id), body);
}

nlohmann::ordered_json ShotImagePreview::to_json() const { return record_json::write(*this); }

std::string shot_negative_prompt(db::SharedDb& db, const shots::StoryboardShot& shot) {
  std::string out = style_negative_prompt(project_style_prompt(db, shot.project_id));
  const auto own = trim(shot.negative_prompt);
  if (own.empty()) return out;
  // A split's drafts carry a defect list of their own that names most of the
  // generic terms again: each term is sent once, in its first place.
  std::set<std::string, std::less<>> seen;
  // Seeded with the style's terms in lower case, so that the shot's own terms are measured against
  // them; `out` itself keeps its spelling.
  for (auto term : split_negative_terms(out)) seen.insert(text::ascii_lower(term));
  std::vector<std::string_view> added;
  for (auto term : split_negative_terms(own))
    if (seen.insert(text::ascii_lower(term)).second) added.push_back(term);
  if (!added.empty()) out += fmt::format("，{}", fmt::join(added, "，"));
  return out;
}

ShotImagePreview compose_shot_image_request(db::SharedDb& db, const std::filesystem::path& data_dir,
                                            const shots::StoryboardShot& shot) {
  ShotImagePreview out;
  out.prompt = build_shot_image_prompt(db, shot);
  out.negative_prompt = shot_negative_prompt(db, shot);
  out.ref_images = collect_character_ref_images(db, data_dir, shot.project_id, shot.characters, &out.unusable_refs);
  // The scene picture goes after the portraits, so a composed request holds at most
  // kMaxCharacterRefs + 1 = 4 pictures.
  if (auto scene = find_scene_ref_image(db, data_dir, shot)) out.ref_images.push_back(std::move(*scene));
  return out;
}

Result<ShotImagePreview> preview_shot_image(const ServiceContext& ctx, std::int64_t shot_id) {
  db::SharedDb& db = ctx.db;
  const std::filesystem::path& data_dir = ctx.data_dir;
  const auto shot = TRY(shots::require_storyboard_shot(db, shot_id));
  // render_shot_image starts from the same compose call, which keeps the preview in step with what
  // is sent. A change to the request belongs in that function, not here.
  return compose_shot_image_request(db, data_dir, shot);
}

}  // namespace scrivane::storyboard
