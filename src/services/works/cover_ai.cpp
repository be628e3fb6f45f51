/*
 * Produces a cover picture for one work and records it, start to finish in a single blocking call.
 * The work and its prompt are settled first, then the image provider's row, endpoint and key, so a
 * missing setting ends the run before a request is made. Only after that is the image client built
 * and called. The picture's bytes go to a new media file, and the path of that file is then stored
 * in the work's row and returned.
 */
#include "services/works/cover_ai.h"


#include <fmt/format.h>

#include "services/ai/crypto.h"
#include "services/ai/provider.h"
#include "services/works/project_media.h"
#include "shared/media_path.h"
#include "shared/new_file.h"
#include "shared/text.h"
#include "tessel/media/image.h"

namespace scrivane::works {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCoverFolder = "project_covers";

AppError image_not_configured(std::string msg) { return AppError::provider_not_configured("image", std::move(msg)); }

}  // namespace

AppError media_error_to_app(const tessel::MediaError& error) {
  if (error.is_invalid_input()) return AppError::invalid_input(error.text());
  return AppError::custom(error.text());
}

std::string cover_prompt(const Project& project, const std::optional<std::string>& prompt) {
  if (prompt) {
    const std::string_view given = text::trim_whitespace(*prompt);
    if (!given.empty()) return std::string(given);
  }
  // Blank parts drop out together with their punctuation. Genre "玄幻" with a blank title and
  // summary gives "竖版小说书籍封面插画，玄幻题材，氛围契合…", with no empty 《》 left behind.
  std::string out = "竖版小说书籍封面插画";
  if (auto genre = text::trim_whitespace(project.genre); !genre.empty()) out += fmt::format("，{}题材", genre);
  if (auto title = text::trim_whitespace(project.title); !title.empty()) out += fmt::format("，作品《{}》", title);
  if (auto blurb = text::trim_whitespace(project.summary); !blurb.empty()) out += fmt::format("，{}", blurb);
  out += "，氛围契合、构图精美、高质量插画，画面不含任何文字";
  return out;
}

Result<std::string> generate_project_cover(const ServiceContext& ctx, std::int64_t project_id,
                                           const std::optional<std::string>& prompt,
                                           const CancelToken& cancel) {
  db::SharedDb& db = ctx.db;
  const Cipher& cipher = ctx.cipher;
  const fs::path& data_dir = ctx.data_dir;
  tessel::Clock& clock = ctx.clock;
  // Taken before the provider runs, so the file name carries the time the run began.
  const std::string stamp = local_time_stamp();
  auto project = TRY(load_project(db, project_id));
  if (!project) return fail(work_not_found(project_id));
  const std::string cover_text = cover_prompt(*project, prompt);

  auto provider_id = TRY(ai::find_provider_id_by_kind(db, "image"));
  if (!provider_id) return fail(image_not_configured("尚未配置生图供应商，请在 设置 → 生图 添加并启用"));
  auto provider = TRY(ai::get_api_provider(db, *provider_id));
  if (!provider) return fail(AppError::not_found("生图供应商不存在"));
  if (text::trim_whitespace(provider->endpoint).empty())
    return fail(image_not_configured("生图供应商未配置端点，请在 设置 → 生图 补全"));
  auto key = TRY(ai::decrypt_provider_api_key(db, cipher, *provider_id));
  if (!key) return fail(image_not_configured("生图供应商尚未配置 API Key，请在 设置 → 生图 填写"));

  const tessel::ImageClient client =
      tessel::tag_image_endpoint(provider->endpoint, provider->model, std::move(*key));
  tessel::ImageRequest request = tessel::default_image_request();
  request.prompt = cover_text;
  request.cancel = cancel;
  // The result is held without TRY because the stop is tested first: a transfer that failed on
  // account of the stop then ends as Cancelled, not as a media error.
  auto image = tessel::generate_image(client, request, clock);
  // A picture that arrives with the stop is dropped too: a stopped run stores nothing.
  if (is_cancelled(cancel)) return fail(AppError::cancelled());
  if (!image) return fail(media_error_to_app(image.error()));

  const std::string extension = image->extension.empty() ? "png" : image->extension;
  const std::string stem = fmt::format("{}_{}", project_id, stamp);
  const std::string tail = fmt::format(".{}", extension);
  // The callback names the file for try n from the same stem and tail. The file is written before
  // the row is updated, so the row does not point at a picture that failed to be written.
  const std::string rel = TRY(write_new_media_file(
      data_dir, kCoverFolder, [&](int n) { return numbered_file_name(stem, tail, n); }, image->bytes));
  TRY(set_project_cover_path(db, project_id, rel));
  return rel;
}

}  // namespace scrivane::works
