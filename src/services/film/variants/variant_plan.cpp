/*
 * Decides which shots a variant film shows and in what order, then fingerprints everything that
 * goes into it. build_variant_plan checks the stored parameters, drops shots without a picture
 * source, shuffles the chosen ids by the variant's seed and moves the opening shot to the front.
 * The fingerprint comes last because the shots enter it in film order. The order depends only on
 * the shots, the parameters and the seed, so a plan can be built again later and compared.
 */
#include "services/film/variants/variant_plan.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "database/app_config.h"
#include "services/film/assembly/film_build.h"
#include "services/film/subtitles/subtitle_options.h"
#include "services/film/variants/variant_fingerprint.h"
#include "services/shot_media/film_source.h"
#include "services/shots/shot_rows.h"
#include "services/works/project.h"
#include "shared/media_path.h"
#include "shared/text.h"

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;

bool crop_fit(db::SharedDb& db) {
  // A failed read and an unset key both count as no crop.
  auto value = read_app_config_value(db, kFilmFitModeKey);
  return value && *value && is_crop_fit_mode(**value);
}

Result<FingerprintInputs> fingerprint_inputs(db::SharedDb& db, const fs::path& data_dir, std::int64_t project_id,
                                             const std::vector<shots::StoryboardShot>& shots,
                                             const CheckedVariantParams& params) {
  FingerprintInputs in;
  in.crop = crop_fit(db);
  auto project = works::load_project(db, project_id);
  const works::Project* work = project && *project ? &**project : nullptr;

  // Choices left to the global settings are replaced by the settings' present values, so changing
  // a setting also changes the fingerprint of the variants that follow it. The style is recorded
  // only when subtitles are burned; otherwise it has no effect on the film.
  bool burn = params.burn ? *params.burn : subtitle_burn_setting(db, work ? work->content_type : "").burn;
  if (burn) in.subtitle_style = params.style ? *params.style : subtitle_style_from_setting(db);
  in.transition_name = params.transition_name;
  in.transition_secs = params.transition_secs;

  if (work) {
    std::optional<std::string> music;
    if (params.bgm.mode == BgmMode::Inherit) music = work->bgm_path;
    else if (params.bgm.mode == BgmMode::File) music = params.bgm.path;
    double volume = std::clamp(params.bgm_volume.value_or(work->bgm_volume), 0.0, 1.0);
    if (music) {
      auto trimmed = text::trim_whitespace(*music);
      std::error_code ec;
      // Music that would not be heard counts as none: a blank path, a missing file or volume 0
      // leaves bgm_file unset. The error_code overload keeps a failed file check from throwing.
      if (auto file = resolve_media_path(data_dir, trimmed);
          !trimmed.empty() && file && fs::is_regular_file(*file, ec) && volume > 0) {
        in.bgm_file = *file;
        in.bgm_volume = volume;
      }
    }
  }

  for (const auto& shot : shots) {
    FingerprintShot f;
    f.id = shot.id;
    f.shot_type = shot.shot_type;
    f.dialogue = shot.dialogue;
    f.narration = shot.narration;
    if (auto source = shot_media::shot_film_source(db, data_dir, shot)) {
      f.still = source->kind == shot_media::FilmSource::Kind::Still;
      f.picture = source->path;
    }
    f.dubbing = shot_media::shot_dubbing_path(db, data_dir, shot.id);
    in.shots.push_back(std::move(f));
  }
  return in;
}

}  // namespace

std::uint64_t splitmix64_next(std::uint64_t& state) {
  // Unsigned overflow wraps, and the generator relies on it. Another constant or shift would give
  // existing seeds a different shot order.
  state += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::size_t next_kept_shot_index(std::span<const std::int64_t> ids, const std::unordered_set<std::int64_t>& shuffle,
                                 std::size_t from) {
  while (from < ids.size() && !shuffle.contains(ids[from])) ++from;
  return from;
}

std::vector<std::int64_t> shuffle_variant_shots(std::vector<std::int64_t> ids,
                                                const std::vector<std::int64_t>& shuffle_ids, std::int64_t seed) {
  // Only membership counts: the order of shuffle_ids has no effect on the result.
  std::unordered_set<std::int64_t> set(shuffle_ids.begin(), shuffle_ids.end());
  std::vector<std::size_t> positions;
  for (std::size_t p = next_kept_shot_index(ids, set, 0); p < ids.size(); p = next_kept_shot_index(ids, set, p + 1))
    positions.push_back(p);
  std::vector<std::int64_t> values;
  for (auto p : positions) values.push_back(ids[p]);
  std::uint64_t state = static_cast<std::uint64_t>(seed);
  // The index runs from the last value down to 1, so an empty list or a single value draws no
  // number.
  for (std::size_t i = values.size(); i-- > 1;) {
    std::uint64_t j = splitmix64_next(state) % (i + 1);
    std::swap(values[i], values[j]);
  }
  // With ids [5, 6, 7, 8] and the set {5, 7}, the positions are 0 and 2. If the one draw gives j =
  // 0, the values become [7, 5] and the result is [7, 6, 5, 8].
  for (std::size_t k = 0; k < positions.size(); ++k) ids[positions[k]] = values[k];
  return ids;
}

Result<VariantPlan> build_variant_plan(db::SharedDb& db, const fs::path& data_dir, const FilmVariant& variant,
                                       const DigestCache& digests) {
  VariantPlan plan;
  plan.params = TRY(validate_variant_params(variant.params));
  // Called only for its error, so a bad music path is refused before any shot is looked at.
  if (plan.params.bgm.mode == BgmMode::File) TRY(resolve_project_bgm_path(data_dir, plan.params.bgm.path));

  std::vector<shots::StoryboardShot> kept;
  for (auto& shot : TRY(shots::query_chapter_shots(db, variant.chapter_id))) {
    ++plan.chapter_shots;
    if (shot_media::shot_film_source(db, data_dir, shot))
      kept.push_back(std::move(shot));
    else
      ++plan.without_media;
  }
  if (kept.empty()) return fail(AppError::invalid_input(no_film_shot_text(db, variant.project_id)));

  std::vector<std::int64_t> ids;
  for (const auto& s : kept) ids.push_back(s.id);
  ids = shuffle_variant_shots(std::move(ids), plan.params.shuffle_shot_ids, variant.seed);
  if (auto opening = plan.params.opening_shot_id) {
    auto it = std::find(ids.begin(), ids.end(), *opening);
    if (it == ids.end())
      return fail(AppError::invalid_input(fmt::format(
          "开场镜（分镜 id {}）已删除或还没有可用画面，进不了成片；请换一个开场镜或先给它出视频", *opening)));
    // Moves the opening shot to the front and shifts those before it back by one: with 2 as
    // opening, [4, 9, 2, 6] becomes [2, 4, 9, 6]. This follows the shuffle, which could otherwise
    // move the shot away again.
    std::rotate(ids.begin(), it, it + 1);
  }

  std::vector<std::int64_t> left_out;
  // A missing shuffle id only adds a notice, whereas a missing opening shot refuses the plan.
  for (auto id : plan.params.shuffle_shot_ids)
    if (std::none_of(kept.begin(), kept.end(), [id](const auto& s) { return s.id == id; })) left_out.push_back(id);
  if (!left_out.empty())
    plan.notices.push_back(
        fmt::format("可乱序镜头里的分镜 id {} 已删除或还没有可用画面，本次未参与", fmt::join(left_out, "、")));

  for (auto id : ids) {
    // The ids are a permutation of those in kept, so the search needs no check for the end. The
    // shots are moved out, so kept must not be used after this loop.
    auto it = std::find_if(kept.begin(), kept.end(), [id](const auto& s) { return s.id == id; });
    plan.shots.push_back(std::move(*it));
  }

  auto inputs = TRY(fingerprint_inputs(db, data_dir, variant.project_id, plan.shots, plan.params));
  auto fp = compute_fingerprint(inputs, digests);
  plan.fingerprint = fp.all;
  // The stored text contains the parts, so it has to be made before they are moved out.
  plan.fingerprint_text = fp.stored_text();
  plan.fingerprint_parts = std::move(fp.parts);
  return plan;
}

}  // namespace scrivane::film
