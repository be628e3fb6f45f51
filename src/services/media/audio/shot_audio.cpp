/*
 * Turns one shot's narration and dialogue into a stored audio file and a finished media task. The
 * text, the provider and the voice are settled first, then the task is inserted, the speech
 * requested, the file written and the task closed, with a progress event at the start and at the
 * end. Voice and style come from separate passes over the same sources: cast, product, narrator
 * settings. Blank values count as absent throughout, so each source can hand over to the next. The
 * check for a missing voice is a separate call that dubbing itself does not make.
 */
#include "services/media/audio/shot_audio.h"

#include <algorithm>

#include <fmt/format.h>

#include "database/app_config.h"
#include "services/ai/crypto.h"
#include "services/ai/provider.h"
#include "services/content_type/mod.h"
#include "services/media/video/shot_video.h"
#include "services/product/product.h"
#include "services/shot_media/media_tasks.h"
#include "services/storyboard/images/image_files.h"
#include "services/shots/shot_rows.h"
#include "services/works/project.h"
#include "services/writing/voices.h"
#include "shared/lifetime.h"
#include "shared/text.h"

namespace scrivane::media {

namespace {

std::string_view trim(std::string_view s SCRIVANE_LIFETIMEBOUND) { return text::trim_whitespace(s); }

// The result points into `characters`, so it must not outlive that vector. Both sides are trimmed
// before the comparison.
const works::Character* first_named(const std::vector<works::Character>& characters, std::string_view name) {
  const auto wanted = trim(name);
  for (const auto& c : characters)
    if (trim(c.name) == wanted) return &c;
  return nullptr;
}

// A setting that counts only when it is not blank; a read failure is none.
std::optional<std::string> setting(db::SharedDb& db, std::string_view key) {
  // Two layers are opened here: the read may fail, and the key may have no value. Both end like a
  // blank value, which lets the caller go on without a setting.
  auto value = db::read_app_config_value(db, key);
  if (!value || !*value || text::is_blank(**value)) return std::nullopt;
  return std::move(**value);
}

// The speaker's character, then the listed characters in order.
template <class Find>
std::optional<std::string> from_cast(db::SharedDb& db, const shots::StoryboardShot& shot, Find find) {
  // `find` decides what counts as a hit, so one walk serves both voices and styles. A speaker
  // without a usable value does not end the search; the listed characters are still asked. A cast
  // that cannot be read gives nothing, and the caller turns to the product or the settings.
  auto cast = works::query_characters(db, shot.project_id);
  if (!cast) return std::nullopt;
  if (!trim(shot.speaker).empty())
    if (auto v = find(*cast, shot.speaker)) return v;
  for (const auto& name : shot.characters)
    if (auto v = find(*cast, name)) return v;
  return std::nullopt;
}

}  // namespace

// The newline appears only between two texts that both have content: " A " and "B" give "A\nB",
// while a blank and "B" give "B". Two blanks give an empty string, which callers of spoken_text
// take as nothing to dub.
std::string join_two_texts(std::string_view first, std::string_view second) {
  const auto a = trim(first), b = trim(second);
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return fmt::format("{}\n{}", a, b);
}

std::string spoken_text(const shots::StoryboardShot& shot) { return join_two_texts(shot.narration, shot.dialogue); }

std::optional<std::string> find_character_voice(const std::vector<works::Character>& characters,
                                                std::string_view name) {
  const auto* c = first_named(characters, name);
  if (!c) return std::nullopt;
  const auto voice = trim(c->voice_id);
  // The marker stands for a voice still to be cast and must not reach the speech service as a
  // voice id, so it counts as none here.
  if (voice.empty() || voice == writing::kAiVoiceMarker) return std::nullopt;
  return c->voice_id;
}

std::optional<std::string> find_character_voice_style(const std::vector<works::Character>& characters,
                                                      std::string_view name) {
  const auto* c = first_named(characters, name);
  if (!c || trim(c->voice_style).empty()) return std::nullopt;
  return c->voice_style;
}

// Nothing is returned when the work has no product, its content type has no product card, or a
// read fails. The two strings may still be blank or hold the marker; choose_shot_voice sorts that
// out.
std::optional<std::pair<std::string, std::string>> project_product_voice(db::SharedDb& db, std::int64_t project_id) {
  auto project = works::load_project(db, project_id);
  if (!project || !*project || !(*project)->product_id) return std::nullopt;
  if (!content_type::content_template_for((*project)->content_type).has_product_card()) return std::nullopt;
  auto product = product::load_product(db, *(*project)->product_id);
  if (!product || !*product) return std::nullopt;
  return std::pair{(*product)->voice_id, (*product)->voice_style};
}

ShotVoice choose_shot_voice(db::SharedDb& db, const shots::StoryboardShot& shot) {
  ShotVoice out;
  // Read once for both choices below; the trimmed views `p` point into it, so it has to live until
  // the end of the function.
  const auto product = project_product_voice(db, shot.project_id);
  // The first source with a usable voice wins: cast, product, narrator setting. If none has one,
  // the voice stays empty.
  if (auto v = from_cast(db, shot, find_character_voice)) {
    out.voice = std::move(*v);
  } else if (auto p = product ? trim(product->first) : std::string_view();
             !p.empty() && p != writing::kAiVoiceMarker) {
    out.voice = std::string(p);
  } else if (auto n = setting(db, "tts_narrator_voice")) {
    out.voice = std::move(*n);
  }
  // The characters are read again: the style is chosen on its own.
  if (auto s = from_cast(db, shot, find_character_voice_style)) {
    out.style = std::move(*s);
  } else if (auto p = product ? trim(product->second) : std::string_view(); !p.empty()) {
    out.style = std::string(p);
  } else if (auto n = setting(db, "tts_narrator_style")) {
    out.style = std::move(*n);
  }
  return out;
}

// Selection, row, endpoint and key are checked in that order, and the first one lacking decides
// the message. With require_endpoint false a blank endpoint passes and is returned as it is.
Result<TtsProvider> load_tts_provider(db::SharedDb& db, const Cipher& cipher, bool require_endpoint) {
  auto id = TRY(ai::find_provider_id_by_kind(db, "tts"));
  if (!id) return fail(AppError::provider_not_configured("tts", "尚未配置配音供应商，请在 设置 → 配音 添加并启用"));
  auto row = TRY(ai::get_api_provider(db, *id));
  if (!row) return fail(AppError::not_found("配音供应商不存在"));
  if (require_endpoint && text::is_blank(row->endpoint))
    return fail(AppError::provider_not_configured("tts", "配音供应商未配置端点，请在 设置 → 配音 补全"));
  auto key = TRY(ai::decrypt_provider_api_key(db, cipher, row->id));
  if (!key)
    return fail(AppError::provider_not_configured("tts", "配音供应商尚未配置 API Key，请在 设置 → 配音 填写"));
  return TtsProvider{row->id, row->endpoint, row->model, row->extra, std::move(*key)};
}

Result<std::string> synthesize_speech(const TtsProvider& p, const tessel::SpeechRequest& request) {
  auto audio = tessel::request_speech(p.api_key, p.endpoint, p.model, p.extra, request);
  // A service may echo the key in its refusal; the text is stored and shown.
  if (!audio) return fail(ai::without_secret(media_error(audio.error()), p.api_key));
  return std::move(*audio);
}

std::string shot_audio_folder(std::int64_t project_id, std::int64_t chapter_id) {
  return fmt::format("storyboard_audios/{}/{}", project_id, chapter_id);
}

Result<void> require_shot_voice(db::SharedDb& db, std::int64_t shot_id) {
  auto shot = TRY(shots::get_storyboard_shot(db, shot_id));
  // A shot that does not exist passes as well; dub_shot reports it when it loads the shot itself.
  if (!shot || trim(shot->dialogue).empty()) return {};
  std::vector<std::string> names;
  auto add = [&](std::string_view name) {
    const auto n = trim(name);
    if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.emplace_back(n);
  };
  add(shot->speaker);
  for (const auto& name : shot->characters) add(name);
  if (names.empty()) return {};
  const auto cast = TRY(works::query_characters(db, shot->project_id));
  // One voiced name is enough for the whole shot, unlike in missing_voices, where each name needs
  // its own. "__ai__" is not blank and so counts as a voice. With A voiceless and B voiced the
  // shot passes; with both voiceless the message lists both.
  for (const auto& name : names)
    for (const auto& c : cast)
      if (trim(c.name) == name && !trim(c.voice_id).empty()) return {};
  return fail(AppError::voice_not_configured(fmt::format("以下出场角色未在设定集配置音色：{}", fmt::join(names, "、"))));
}

Result<shot_media::MediaTask> dub_shot(const ServiceContext& ctx, std::string_view stamp, std::int64_t shot_id) {
  return dub_shot_until(ctx, stamp, shot_id, nullptr);
}

Result<shot_media::MediaTask> dub_shot_until(const ServiceContext& ctx, std::string_view stamp, std::int64_t shot_id,
                                             const CancelToken& cancel) {
  // Everything up to the insert below can fail without leaving a task behind: an unknown shot, no
  // text, no usable provider.
  const auto shot = TRY(shots::require_storyboard_shot(ctx.db, shot_id));
  std::string text = spoken_text(shot);
  if (text.empty()) return fail(AppError::invalid_input("该分镜没有对白/旁白，无需配音"));
  const TtsProvider provider = TRY(load_tts_provider(ctx.db, ctx.cipher, true));
  ShotVoice voice = choose_shot_voice(ctx.db, shot);

  const std::int64_t task_id = TRY(shot_media::insert_media_task(ctx.db, shot.id, "tts", provider.id));
  shot_media::emit_media_progress(ctx.events, task_id, shot.id, "tts", "submit");
  // Closes the task as failed, sends the event and hands back the error. The message is taken
  // before the error is moved away, and a failure to record it does not replace the original
  // error.
  auto failed = [&](AppError error) -> Result<shot_media::MediaTask> {
    const std::string message = error.display();
    (void)shot_media::fail_media_task(ctx.db, task_id, message);
    shot_media::emit_media_progress(ctx.events, task_id, shot.id, "tts", "failed", "", message);
    return fail(std::move(error));
  };

  // The format follows the provider's model and serves twice, in the request and as the file
  // extension, so the two must stay the same value.
  const std::string format(tessel::tts_audio_format_for_provider(provider.model));
  tessel::SpeechRequest request{std::move(text), std::move(voice.voice), format, shot.emotion, std::move(voice.style), cancel};
  auto audio = synthesize_speech(provider, request);
  // Asked before the result is looked at: a transfer that broke off because of the stop ends as
  // cancelled, not failed, and audio that still arrived is dropped unsaved.
  if (is_cancelled(cancel)) {
    (void)shot_media::update_media_task_cancelled(ctx.db, task_id);
    shot_media::emit_media_progress(ctx.events, task_id, shot.id, "tts", "cancelled", "", "已取消");
    return fail(AppError::cancelled());
  }
  if (!audio) return failed(std::move(audio).error());

  // Two dubbings of a shot in the same second get numbered names.
  const std::string stem = fmt::format("shot_{}_{}", shot.id, stamp);
  // For shot 7, stamp S and mp3 the names tried are "shot_7_S.mp3", then "shot_7_S_2.mp3".
  auto stored = storyboard::unique_image_file_name(
      ctx.data_dir, shot_audio_folder(shot.project_id, shot.chapter_id),
      [&](int n) { return n == 1 ? fmt::format("{}.{}", stem, format) : fmt::format("{}_{}.{}", stem, n, format); },
      *audio);
  if (!stored) return failed(std::move(stored).error());

  // The task is finished only once the file is stored, so a done task has a file name to point to.
  TRY(shot_media::finish_media_task(ctx.db, task_id, *stored));
  shot_media::emit_media_progress(ctx.events, task_id, shot.id, "tts", "done", *stored);
  // Read back so that the caller gets the task as the database now holds it.
  auto task = TRY(shot_media::get_media_task(ctx.db, task_id));
  if (!task) return fail(AppError::not_found(fmt::format("任务 '{}' 不存在", task_id)));
  return std::move(*task);
}

}  // namespace scrivane::media
