/*
 * Renames snake_case argument keys to the camelCase ones that a tool's arm reads. camel_case_args
 * looks the tool up in a fixed table, tries each unlisted key that holds an underscore in its
 * camelCase form, and uses the new name only if the table lists it for that tool. The request
 * itself is not changed: the caller gets an edited copy, or none when nothing was renamed.
 */
#include "services/mcp_host/arg_keys.h"

#include <string>

#include <fmt/format.h>

#include "shared/text.h"

namespace scrivane::mcp_host {
namespace {

// A tool and its keys. The keys must be spelled as the arm reads them, because has_key compares
// whole words byte for byte; a key missing here is simply not translated from snake_case.
struct ToolKeys {
  std::string_view tool;
  std::string_view keys;  // separated by single spaces
};

// The keys each tool's arm reads: what the bridge sends (its catalogue's RPC
// keys, which a test holds to this table) and the few that only a direct
// caller of the endpoint can give.
constexpr ToolKeys kToolKeys[] = {
    {"list_projects", "search"},
    {"get_chapter", "id"},
    {"build_story_context", "projectId chapterId includePreceding settingsBudget"},
    {"create_chapter", "projectId title volume content outline"},
    {"update_chapter_content", "id content"},
    {"create_chapters_from_outline", "projectId outline"},
    {"create_character", "projectId name role oneLiner appearance personality relations traits notes"},
    {"create_worldbuilding", "projectId term category description"},
    {"ai_review_chapter", "projectId chapterId providerId"},
    {"ai_summarize_chapter", "chapterId providerId"},
    {"get_project", "id"},
    {"list_chapters", "projectId"},
    {"list_characters", "projectId"},
    {"list_worldbuilding", "projectId"},
    {"list_timeline", "projectId"},
    {"list_chapter_versions", "chapterId"},
    {"get_chapter_version", "versionId"},
    {"create_project", "title contentType genre summary wordGoal status artStyle stylePrompt coverPath styleSample"},
    {"update_project", "id title genre summary wordGoal status artStyle stylePrompt productId coverPath styleSample"},
    {"update_chapter", "id volume title outline orderIndex"},
    {"delete_chapter", "id"},
    {"restore_chapter_version", "versionId"},
    {"update_character", "id projectId name role oneLiner appearance personality relations traits notes"},
    {"delete_character", "id"},
    {"update_worldbuilding", "id projectId category term description"},
    {"delete_worldbuilding", "id"},
    {"create_timeline", "projectId timeLabel event relatedChapterId orderIndex"},
    {"update_timeline", "id projectId timeLabel event relatedChapterId orderIndex"},
    {"delete_timeline", "id"},
    {"ai_suggest_topics", "providerId idea genre audience length market count contentType"},
    {"ai_generate_character", "providerId projectId name hint"},
    {"ai_suggest_settings", "providerId projectId premise genre kinds"},
    {"ai_generate_worldbuilding", "providerId projectId term hint"},
    {"ai_generate_timeline_event", "providerId projectId label hint"},
    {"ai_check_consistency", "projectId chapterId providerId"},
    {"ai_extract_settings", "providerId projectId text kinds"},
    {"ai_suggest_blurb", "projectId providerId"},
    {"list_storyboard_shots", "chapterId"},
    {"parse_storyboard_import", "format text filePath sheet hasHeader columnMap promptsSplit"},
    {"chapter_artifact_summary", "chapterId"},
    {"ai_generate_storyboard", "projectId chapterId providerId instruction"},
    {"ai_generate_character_prompt", "name providerId projectId appearance traits"},
    {"save_storyboard_from_draft", "projectId chapterId drafts replace source"},
    {"create_storyboard_shot", "projectId chapterId shotNo orderIndex scene shotType visualKind characters action dialogue narration emotion camera angle composition lens lighting speaker imagePrompt negativePrompt videoPrompt notes source"},
    {"update_storyboard_shot", "id chapterId shotNo orderIndex scene shotType visualKind characters action dialogue narration emotion camera angle composition lens lighting speaker imagePrompt negativePrompt videoPrompt notes"},
    {"delete_storyboard_shot", "id"},
    {"reorder_storyboard_shots", "chapterId ids"},
    {"clear_chapter_storyboard", "chapterId"},
    {"set_project_art_style", "projectId artStyle"},
    {"set_project_style_prompt", "projectId stylePrompt"},
    {"set_character_image_prompt", "characterId imagePrompt"},
    {"set_character_voice", "characterId voiceId"},
    {"set_character_voice_style", "characterId voiceStyle"},
    {"list_media_tasks_for_shot", "shotId kind"},
    {"list_chapter_media_tasks", "chapterId"},
    {"list_film_tasks", "chapterId"},
    {"ffmpeg_status", ""},
    {"list_tts_voices", ""},
    {"generate_shot_image", "shotId setCurrent"},
    {"generate_character_ref_image", "characterId promptOverride"},
    {"import_shot_video", "shotId srcPath"},
    {"import_shot_image", "shotId srcPath"},
    {"list_shot_images", "shotId"},
    {"set_current_shot_image", "shotId imageId"},
    {"delete_shot_image", "imageId"},
    {"import_shot_audio", "shotId srcPath"},
    {"generate_chapter_images", "chapterId overwrite"},
    {"generate_shot_video", "shotId lastFrameShotId"},
    {"generate_chapter_videos", "chapterId overwrite linkNext"},
    {"generate_shot_audio", "shotId"},
    {"generate_chapter_audios", "chapterId allowUnconfigured overwrite"},
    {"generate_chapter_film", "projectId chapterId"},
    {"recommend_character_voice", "characterId"},
    {"export_media_file", "relPath dest overwrite"},
    {"export_chapter_film", "chapterId dest overwrite"},
    {"ai_generate_outline", "premise providerId genre length perspective tone chapterCount contentMode contentType projectId"},
    {"import_split_preview", "path rule custom"},
    {"import_novel", "title path rule genre custom"},
    {"export_novel", "projectId format dest overwrite normalizeTitles appendWordCount stripAiMarks"},
    {"export_project_package", "projectId dest overwrite includeMedia"},
    {"import_project_package", "src"},
    {"list_products", "search"},
    {"get_product", "productId"},
    {"upsert_product", "productId name brand category riskLevel priceText specs tone forbiddenWords linkText titleCandidates hashtags licenseNote voiceId voiceStyle points"},
    {"check_compliance", "scope projectId chapterId shotId productId text includeIgnored"},
    {"extract_product_points", "sourceText productId projectId providerId"},
    {"check_script_facts", "scope projectId chapterId shotId productId text"},
};

// Looks for key as a whole word of the list, so "id" is not found inside "projectId". An empty
// list holds nothing, not even an empty key.
bool has_key(std::string_view keys, std::string_view key) {
  while (!keys.empty()) {
    const auto cut = keys.find(' ');
    // For the last word cut is npos, and substr then takes all that is left. With "id content" the
    // first round compares "id", the second "content".
    if (keys.substr(0, cut) == key) return true;
    if (cut == std::string_view::npos) break;
    // Skips the word and exactly one space; a second space would leave an empty word that matches
    // an empty key.
    keys.remove_prefix(cut + 1);
  }
  return false;
}

// "include_media" -> "includeMedia".
std::string camel_case(std::string_view key) {
  // Underscores vanish and the next letter is raised: "cover_path" becomes "coverPath", "a__b"
  // becomes "aB".
  std::string out;
  bool upper = false;
  for (char c : key) {
    if (c == '_') {
      // An underscore at the start raises nothing, since no output precedes it: "_title" becomes
      // "title".
      upper = !out.empty();
      continue;
    }
    // Only ASCII a to z change; a digit after an underscore stays as it is, and so do the bytes of
    // other UTF-8 characters.
    out.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  return out;
}

}  // namespace

// Scans the table in order. A tool without arguments, such as ffmpeg_status, answers an empty
// list, which is different from none for an unknown tool. The view points into the constant table
// and stays valid.
std::optional<std::string_view> tool_arg_keys(std::string_view tool) {
  for (const auto& row : kToolKeys)
    if (row.tool == tool) return row.keys;
  return std::nullopt;
}

RpcResult<std::optional<Json>> camel_case_args(const RpcReq& req) {
  const auto keys = tool_arg_keys(req.tool);
  // An unknown tool or arguments that are not an object pass through untouched; judging them is
  // not done here.
  if (!keys || !req.args.is_object()) return std::optional<Json>{};
  std::optional<Json> renamed;
  // Runs over the request's own arguments while the edits go to renamed, so erasing a key cannot
  // upset the iteration.
  for (const auto& [key, value] : req.args.items()) {
    if (key.find('_') == std::string::npos || has_key(*keys, key)) continue;
    std::string camel = camel_case(key);
    if (!has_key(*keys, camel)) continue;
    // Checked against the original arguments: with both project_id and projectId present one value
    // would overwrite the other, so the call is refused even if the two are equal.
    if (req.args.contains(camel))
      return rpc_error(fmt::format("参数 {} 与 {} 是同一个参数，只能传一个", text::echo_cut(key), camel));
    // Copied on the first rename only, so that a call already in camelCase costs no copy. For
    // delete_shot_image, {"image_id": 7} ends as {"imageId": 7}.
    if (!renamed) renamed = req.args;
    (*renamed)[camel] = value;
    renamed->erase(key);
  }
  return renamed;
}

}  // namespace scrivane::mcp_host
