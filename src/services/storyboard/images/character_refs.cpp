/*
 * Manages a character's reference portrait and fills in a missing image prompt. Export and reading
 * share one lookup that turns the character id into the stored media path and the file it resolves
 * to under the data folder; import and clearing share one UPDATE that writes that path. Prompt
 * filling is separate: it reads the character, asks the chat provider and stores the answer, and
 * it must finish before a caller relies on the prompt.
 */
#include "services/storyboard/images/character_refs.h"

#include <system_error>

#include <fmt/format.h>

#include "services/storyboard/images/image_files.h"
#include "services/storyboard/images/image_prompt.h"
#include "services/works/bible.h"
#include "services/writing/bible_ai.h"
#include "shared/file_read.h"
#include "shared/log.h"
#include "shared/media_path.h"
#include "shared/new_file.h"
#include "shared/text.h"

namespace scrivane::storyboard {
namespace {

namespace fs = std::filesystem;

// The character's stored reference path, resolved; "该角色还没有参考图" without one.
Result<std::pair<std::string, fs::path>> reference_file(db::SharedDb& db, const fs::path& data_dir,
                                                        std::int64_t character_id) {
  // A missing character and a character without a portrait fail differently; a blank stored path
  // counts as no portrait.
  auto character = TRY(get_character(db, character_id));
  if (!character) return fail(character_not_found(character_id));
  if (!character->ref_image_path || text::is_blank(*character->ref_image_path))
    return fail(AppError::invalid_input("该角色还没有参考图"));
  fs::path file = TRY(resolve_media_path(data_dir, *character->ref_image_path));
  // The stored path travels with the resolved file because reading takes the MIME type from the
  // stored extension.
  return std::pair{*character->ref_image_path, std::move(file)};
}

std::string source_extension(const fs::path& src) {
  const std::string ext = src.extension().string();
  // extension() keeps the dot, so "a.PNG" gives ".PNG" and then "png", while "a" (empty) and "a."
  // (just the dot) both fall back to "png".
  if (ext.size() <= 1) return "png";
  return text::ascii_lower(std::string_view(ext).substr(1));
}

}  // namespace

// Success does not promise a prompt: a failed request or a blank answer also returns success, so
// callers must still cope with a blank one.
Result<void> ensure_character_image_prompt(const ServiceContext& ctx, std::int64_t character_id,
                                           const CancelToken& cancel) {
  auto character = TRY(get_character(ctx.db, character_id));
  if (!character) return fail(character_not_found(character_id));
  // A prompt that is already there is kept, and no request is made.
  if (!text::is_blank(character->image_prompt)) return {};
  std::vector<std::string_view> hints;
  for (const std::string* hint : {&character->one_liner, &character->relations, &character->appearance}) {
    // The hints are views into the strings of `character`, which therefore has to stay alive and
    // unchanged until they are joined.
    const auto h = text::trim_whitespace(*hint);
    if (!h.empty() && !is_placeholder_text(h)) hints.push_back(h);
  }
  writing::CharacterPromptRequest request;
  request.project_id = character->project_id;
  request.name = character->name;
  // Blank and placeholder hints are dropped: a one-liner "A", blank relations and an appearance
  // "B" join to "A，B". With no hint left, the field stays unset.
  if (!hints.empty()) request.appearance = fmt::format("{}", fmt::join(hints, "，"));
  if (!character->traits.empty()) request.traits = character->traits;
  auto prompt = writing::generate_character_image_prompt(ctx.db, ctx.cipher, request, cancel);
  // A stop is the caller's, not a failure to fall back from.
  if (!prompt && (prompt.error().kind() == AppError::Kind::Cancelled || is_cancelled(cancel)))
    return fail(AppError::cancelled());
  if (!prompt) {
    log::warn("scrivane_lib::services::storyboard", "自动生成角色 {} 出图提示词失败（退化身份兜底）: {}", character_id, prompt.error().display());
    return {};
  }
  const auto trimmed = text::trim_whitespace(*prompt);
  // The result of the store is dropped on purpose, so a failed write does not fail the call.
  if (!trimmed.empty()) (void)works::update_character_image_prompt(ctx.db, character_id, trimmed);
  return {};
}

Result<bool> update_character_ref_image_path(db::SharedDb& db, std::int64_t character_id,
                                             std::optional<std::string_view> path) {
  auto conn = TRY(db.lock());
  // The row count is the answer: a missing or soft-deleted character matches no row and gives
  // false. An empty `path` binds NULL, which clears the column.
  return TRY(conn->execute("UPDATE character SET ref_image_path = ?2, updated_at = datetime('now', 'localtime') "
                           "WHERE id = ?1 AND deleted_at IS NULL",
                           character_id, path)) > 0;
}

Result<std::string> import_character_ref_image(const ServiceContext& ctx, std::int64_t character_id,
                                               const fs::path& src, std::string_view stamp) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  auto character = TRY(get_character(db, character_id));
  if (!character) return fail(character_not_found(character_id));
  std::error_code ec;
  // With the error_code overload a path that cannot be examined does not throw; it is reported as
  // a missing file.
  if (!fs::exists(src, ec)) return fail(AppError::invalid_input("参考图文件不存在"));
  // The portrait is sent to the paid image service later: it passes the
  // check a shot's own picture passes, and the bytes checked are the bytes kept.
  const ValidatedImage image = TRY(validate_image_file(src));
  const std::string stem = fmt::format("{}_{}", character_id, stamp);
  const std::string tail = fmt::format(".{}", source_extension(src));
  // The callback supplies a name for each attempt `n`, so a taken name leads to another one.
  const std::string rel = TRY(unique_image_file_name(
      data_dir, "character_refs", [&](int n) { return numbered_file_name(stem, tail, n); }, image.bytes));
  // The path is stored after the bytes are written, so a failed write leaves the previous portrait
  // in place.
  TRY(update_character_ref_image_path(db, character_id, std::string_view(rel)));
  return rel;
}

Result<void> clear_character_ref_image(db::SharedDb& db, std::int64_t character_id) {
  // No changed row means no live character, reported as NotFound. Only the column is cleared; the
  // picture file stays on disk.
  if (!TRY(update_character_ref_image_path(db, character_id, std::nullopt)))
    return fail(character_not_found(character_id));
  return {};
}

Result<void> export_character_ref_image(const ServiceContext& ctx, std::int64_t character_id,
                                        const fs::path& dest) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  const auto [stored, file] = TRY(reference_file(db, data_dir, character_id));
  std::error_code ec;
  // An existing file at `dest` is overwritten, and failures arrive through `ec` instead of an
  // exception.
  fs::copy_file(file, dest, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(AppError::custom(fmt::format("导出参考图失败: {}", ec.message())));
  return {};
}

Result<std::string> read_character_ref_image(const ServiceContext& ctx, std::int64_t character_id) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  const auto [stored, file] = TRY(reference_file(db, data_dir, character_id));
  const std::string bytes = TRY(read_data_url_file(file));
  return data_url(image_mime_by_extension(stored), bytes);
}

}  // namespace scrivane::storyboard
