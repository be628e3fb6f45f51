/*
 * Works out for each shot of a chapter whether its text, picture and voice came from AI, from the
 * user, from nowhere or from an undecidable source. classify_chapter_shots gathers the evidence:
 * finished media tasks, the stored picture row and provider records, cached across the chapter.
 * The verdict functions turn it into a role and a reason; for media, a provider record counts
 * before the file's path or source mark. Changes made after the film become notes and do not alter
 * the verdict. The final summary counts only shots that are in the film.
 */
#include "services/exports/shot_origin.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "services/ai/provider.h"
#include "services/exports/draft/draft_timeline.h"
#include "services/shot_media/film_source.h"
#include "services/shot_media/media_tasks.h"
#include "services/shots/shot_rows.h"
#include "shared/media_path.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::exports {
namespace fs = std::filesystem;
using shots::StoryboardShot;

namespace {

// Null and whitespace alone both count as no text.
bool has_text(const std::optional<std::string>& s) { return s && !text::is_blank(*s); }

// provider has no id when the task named none. material is set only when the file lies in the
// library's folder and an entry for it was found.
struct MediaOrigin {
  std::string result_path;
  ProviderRef provider;
  std::optional<MaterialUse> material;
};

// Holds references only and is made anew for each shot: notes belongs to that shot's row, while
// providers is shared by the whole chapter.
struct ShotContext {
  db::SharedDb& db;
  std::string_view film_time;
  std::vector<std::string>& notes;
  ProviderCache& providers;
};

Result<std::optional<MediaOrigin>> shot_media_origin(ShotContext& ctx, const StoryboardShot& shot,
                                                     std::string_view kind) {
  const auto tasks = TRY(shot_media::query_shot_media_tasks(ctx.db, shot.id, kind));
  // Takes the first finished task with a path, in the order the query returns them; unfinished or
  // failed ones are passed over.
  auto task = std::find_if(tasks.begin(), tasks.end(),
                           [](const auto& t) { return t.status == "done" && has_text(t.result_path); });
  if (task == tasks.end()) return std::optional<MediaOrigin>{};
  if (is_later_than(task->updated_at, ctx.film_time))
    ctx.notes.push_back(fmt::format("{}是成片生成之后才完成的", kind == "tts" ? "配音" : "视频"));
  MediaOrigin origin;
  origin.result_path = *task->result_path;
  // The path alone decides that this is a library file. If no entry matches, material stays empty
  // and visual_verdict says so.
  if (classify_media_file_origin(origin.result_path) == MediaFileOrigin::MaterialLibrary) {
    if (auto item = TRY(find_material_by_path(ctx.db, text::trim_whitespace(origin.result_path))))
      origin.material = MaterialUse{item->title, item->deleted};
  }
  origin.provider = TRY(lookup_provider(ctx.providers, ctx.db, task->provider_id));
  return std::optional<MediaOrigin>(std::move(origin));
}

std::string material_title(const MaterialUse& m) { return std::string(text::trim_whitespace(m.title)); }

// A video decides before a picture does. material is an output, set only when a library entry was
// found, so the caller must pass it in empty.
Result<Verdict> visual_verdict(db::SharedDb& db, const StoryboardShot& shot, const std::optional<MediaOrigin>& video,
                       const std::optional<ImageOrigin>& image, std::optional<MaterialUse>& material) {
  if (video) {
    material = video->material;
    // A provider record settles the matter, wherever the file lies.
    if (video->provider.id)
      return Verdict{fmt::format("AI 生成的视频（{}）", provider_label(video->provider)), OriginRole::Ai};
    switch (classify_media_file_origin(video->result_path)) {
      // A still clip takes over the role of its picture: a user's picture gives user, an AI one
      // gives AI. With no picture left the answer is unknown rather than none, since the clip does
      // show something.
      case MediaFileOrigin::StillClip: {
        const Verdict picture = image_origin_role(image);
        if (picture.role == OriginRole::None)
          return Verdict{"静图成片（本机把分镜图做成视频，不算 AI），但当前已没有分镜图，无法判定画面来源",
                  OriginRole::Unknown};
        return Verdict{"静图成片（本机把分镜图做成视频，不算 AI）；所用分镜图：" + picture.reason, picture.role};
      }
      case MediaFileOrigin::ImportedVideo:
        return Verdict{"用户导入的视频", OriginRole::User};
      case MediaFileOrigin::MaterialLibrary:
        if (!video->material) return Verdict{"素材库目录里的文件（素材库里已找不到对应条目）", OriginRole::User};
        return Verdict{fmt::format("素材库素材「{}」{}", material_title(*video->material),
                            video->material->deleted ? "（该素材条目已删除）" : ""),
                OriginRole::User};
      case MediaFileOrigin::PackageImport:
        return Verdict{"工程包导入的视频，原来的生成方式没有随包保存，无法判定", OriginRole::Unknown};
      default:
        return Verdict{"视频没有供应商记录，也不是导入 / 静图成片 / 素材库文件，无法判定", OriginRole::Unknown};
    }
  }
  // Asked before image_origin_role, which sees only the source mark and not that the file comes
  // from the library. The role is user even if the entry is gone.
  if (has_text(shot.image_path) && is_material_library_path(*shot.image_path)) {
    std::string m = "素材库目录里的图片（素材库里已找不到对应条目）";
    if (auto item = TRY(find_material_by_path(db, text::trim_whitespace(*shot.image_path)))) {
      material = MaterialUse{item->title, item->deleted};
      m = fmt::format("素材库图片「{}」{}", material_title(*material), item->deleted ? "（该素材条目已删除）" : "");
    }
    return Verdict{fmt::format("没有视频；{}，一键铺满设为当前图，成片时本机做成静图段（不算 AI）", m), OriginRole::User};
  }
  // Covers a former library picture that arrived in a package and so no longer lies in the
  // library's folder.
  if (has_text(shot.image_path) && shot_media::is_material_image_file(db, shot.id, *shot.image_path))
    return Verdict{"没有视频；工程包导入的图片，原作品里是一键铺满设为当前图的素材库图片（素材条目不随包导入），成片时本机做成静图段（不算 AI）",
            OriginRole::User};
  const Verdict picture = image_origin_role(image);
  return Verdict{"没有视频；" + picture.reason, picture.role};
}

Verdict text_verdict(const StoryboardShot& shot) {
  // With nothing written, the source mark does not matter: an empty shot marked "ai" still gives
  // none.
  if (text::is_blank(shot.narration) && text::is_blank(shot.dialogue)) return {"旁白与对白都为空", OriginRole::None};
  const std::string_view source = text::trim_whitespace(shot.source);
  if (source == "ai") return {"分镜来源标记为 ai（AI 拆分镜写入）；之后是否经人工修改无法判定", OriginRole::Ai};
  if (source == "legacy")
    return {"升级前的镜头，来源标记为迁移补填（legacy），分不清是 AI 拆分镜还是手写", OriginRole::Unknown};
  if (source == "user") return {"分镜来源标记为 user（手动加镜或规则式脚本骨架）", OriginRole::User};
  if (source == "import") return {"分镜来源标记为 import（用户导入）", OriginRole::User};
  return {fmt::format("分镜来源标记「{}」不认识", source), OriginRole::Unknown};
}

Verdict voice_verdict(const std::optional<MediaOrigin>& dubbing) {
  if (!dubbing) return {"没有配音", OriginRole::None};
  // As with videos, the provider is asked first and the path only without one.
  if (dubbing->provider.id) return {fmt::format("AI 配音（{}）", provider_label(dubbing->provider)), OriginRole::Ai};
  switch (classify_media_file_origin(dubbing->result_path)) {
    case MediaFileOrigin::ImportedAudio:
      return {"用户导入的配音", OriginRole::User};
    case MediaFileOrigin::PackageImport:
      return {"工程包导入的配音，原来的生成方式没有随包保存，无法判定", OriginRole::Unknown};
    default:
      return {"配音没有供应商记录，也不是导入的配音，无法判定", OriginRole::Unknown};
  }
}

}  // namespace

std::string_view origin_role_label(OriginRole role) {
  switch (role) {
    case OriginRole::Ai: return "AI 生成";
    case OriginRole::User: return "用户提供或手动编辑";
    case OriginRole::None: return "无";
    // Leaves the switch for the shared return, which also answers for a value outside the enum.
    case OriginRole::Unknown: break;
  }
  return "无法判定";
}

void serialize_role_counts(nlohmann::ordered_json& out, std::string_view key, const RoleCounts& counts) {
  // Creates the object under the key if it is missing; the ordered JSON type keeps the four counts
  // in the order written here.
  nlohmann::ordered_json& j = out[std::string(key)];
  j["ai"] = counts.ai;
  j["user"] = counts.user;
  j["none"] = counts.none;
  j["unknown"] = counts.unknown;
}

// Raises exactly one counter for each role, so in a summary the four counts of text, visual or
// voice add up to film_shots.
void count_role(RoleCounts& counts, OriginRole role) {
  switch (role) {
    case OriginRole::Ai: ++counts.ai; break;
    case OriginRole::User: ++counts.user; break;
    case OriginRole::None: ++counts.none; break;
    case OriginRole::Unknown: ++counts.unknown; break;
  }
}

nlohmann::ordered_json AiSummary::to_json() const { return record_json::write(*this); }

AiSummary summarize_origin_rows(const std::vector<ShotOriginRow>& rows) {
  AiSummary s;
  for (const auto& row : rows) {
    if (!row.in_film) continue;
    ++s.film_shots;
    count_role(s.text, row.text.role);
    count_role(s.visual, row.visual.role);
    count_role(s.voice, row.voice.role);
    // Counted once per shot: AI text and an AI picture without a voice add one each to text.ai,
    // visual.ai and voice.none, but only one here.
    if (row.text.role == OriginRole::Ai || row.visual.role == OriginRole::Ai || row.voice.role == OriginRole::Ai)
      ++s.any_ai_shots;
  }
  return s;
}

// Three answers are possible: no id gives an empty reference, a found row its name and model, and
// a missing row the id with row_gone set.
Result<ProviderRef> lookup_provider(ProviderCache& cache, db::SharedDb& db, std::optional<std::int64_t> id) {
  if (!id) return ProviderRef{};
  auto it = cache.find(*id);
  if (it == cache.end()) {
    auto row = TRY(ai::get_api_provider(db, *id));
    // A missing row is cached too, as an empty entry, so a deleted provider is looked up once and
    // not again for each shot. A failed query is not cached.
    std::optional<ProviderRef> entry;
    if (row) entry = ProviderRef{*id, false, row->name, row->model};
    it = cache.emplace(*id, std::move(entry)).first;
  }
  if (it->second) return *it->second;
  return ProviderRef{*id, true, {}, {}};
}

std::string provider_label(const ProviderRef& provider) {
  if (provider.row_gone) return fmt::format("供应商 #{}，该供应商记录已删除，名称查不到", provider.id.value_or(0));
  const std::string_view name = text::trim_whitespace(provider.name), model = text::trim_whitespace(provider.model);
  if (model.empty()) return fmt::format("供应商「{}」", name);
  return fmt::format("供应商「{}」，模型 {}", name, model);
}

Verdict image_origin_role(const std::optional<ImageOrigin>& image) {
  if (!image) return {"没有分镜图", OriginRole::None};
  const std::string_view source = text::trim_whitespace(image->source);
  if (source == "ai") {
    // The provider is tested before legacy, so an old shot with a provider record still counts as
    // AI; legacy only changes the reason given for unknown.
    if (image->provider.id)
      return {fmt::format("AI 生成的分镜图（{}）", provider_label(image->provider)), OriginRole::Ai};
    if (image->legacy)
      return {"升级前的镜头，分镜图的来源标记为迁移补填（没有供应商记录），分不清是 AI 生成还是用户的图",
              OriginRole::Unknown};
    return {"分镜图来源标记为 ai 但没有供应商记录（工程包导入的图、旧图补记会这样），无法判定", OriginRole::Unknown};
  }
  if (source == "user") return {"用户上传的分镜图", OriginRole::User};
  if (source == "import") return {"用户导入的分镜图", OriginRole::User};
  return {fmt::format("分镜图来源标记「{}」不认识", source), OriginRole::Unknown};
}

Result<std::optional<MaterialMatch>> find_material_by_path(db::SharedDb& db, std::string_view path) {
  std::string wanted(path);
  // Slashes are made alike on both sides, so "lib\a.png" finds an entry stored as "lib/a.png" and
  // the other way round.
  std::replace(wanted.begin(), wanted.end(), '\\', '/');
  auto conn = TRY(db.lock());
  // The sort key is 0 for live entries and 1 for deleted ones, so a live entry wins over a deleted
  // one with the same path, and then the highest id wins.
  static const std::string sql = "SELECT " + db::column_list<MaterialMatch>() +
                                 " FROM material_library WHERE replace(file_path, '\\', '/') = ?1 "
                                 "ORDER BY (deleted_at IS NOT NULL), id DESC LIMIT 1";
  return conn->query_opt<MaterialMatch>(sql, db::read_row<MaterialMatch>, wanted);
}

std::string one_line_excerpt(std::string_view text_in, std::size_t limit) {
  std::string s(text::trim_whitespace(text_in));
  // Each break becomes a space of its own, so a CR LF pair leaves two.
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Skips UTF-8 continuation bytes, so that chars counts characters and not bytes.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    // i is where the first character over the limit starts, so no character is split. With limit
    // 3, "abcd" gives "abc…", while "abc" comes back whole.
    if (chars == limit) return s.substr(0, i) + "…";
    ++chars;
  }
  return s;
}

// Compares as text, which is right only for times in one fixed format with the largest unit first.
// Equal times are not later, and against an empty film time any non-empty one is.
bool is_later_than(std::string_view a, std::string_view b) { return a > b; }

Result<ShotOrigins> classify_chapter_shots(const ServiceContext& ctx, const std::vector<StoryboardShot>& shots,
                                           std::string_view film_time) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  ShotOrigins out;
  ProviderCache providers;
  for (const auto& shot : shots) {
    ShotOriginRow row;
    // Numbered from 1 over all shots, also those that are not in the film.
    row.index = out.rows.size() + 1;
    row.shot_no = shot.shot_no;
    // Hides the parameter of the same name from here on, which is why db and data_dir were taken
    // from it above.
    ShotContext ctx{db, film_time, row.notes, providers};

    const bool legacy = text::trim_whitespace(shot.source) == "legacy";
    std::optional<ImageOrigin> image;
    if (has_text(shot.image_path)) {
      auto candidate = TRY(shots::find_shot_image_by_path(db, shot.id, *shot.image_path));
      if (candidate) {
        if (is_later_than(candidate->created_at, film_time)) row.notes.push_back("当前分镜图是成片生成之后换上的");
        image = ImageOrigin{candidate->source, TRY(lookup_provider(providers, db, candidate->provider_id)), legacy};
      } else {
        // A picture without a stored row is treated as marked "ai" without a provider, which
        // image_origin_role answers with unknown.
        image = ImageOrigin{"ai", {}, legacy};
      }
    }
    const auto video = TRY(shot_media_origin(ctx, shot, "video"));
    const auto dubbing = TRY(shot_media_origin(ctx, shot, "tts"));
    row.in_film = shot_media::shot_film_source(db, data_dir, shot).has_value();
    if (is_later_than(shot.updated_at, film_time))
      row.notes.push_back("分镜记录在成片生成之后有修改（文字、配图或卖点绑定等）");

    std::optional<MaterialUse> material;
    row.visual = TRY(visual_verdict(db, shot, video, image, material));
    // Materials are listed once per title and only for shots in the film; the first entry with a
    // title supplies its deleted flag.
    if (row.in_film && material &&
        std::none_of(out.materials.begin(), out.materials.end(),
                     [&](const MaterialUse& m) { return m.title == material->title; }))
      out.materials.push_back(*material);

    const std::string_view dialogue = text::trim_whitespace(shot.dialogue);
    // The dialogue stands for the shot, and the narration only when the dialogue is blank.
    row.excerpt = one_line_excerpt(dialogue.empty() ? text::trim_whitespace(shot.narration) : dialogue, 24);
    row.text = text_verdict(shot);
    row.voice = voice_verdict(dubbing);
    out.rows.push_back(std::move(row));
  }
  out.summary = summarize_origin_rows(out.rows);
  return out;
}

}  // namespace scrivane::exports
