/*
 * Rewrites the references that sit inside a record's data so that they fit the rows the import has
 * created. ignore_target looks up a compliance ignore's target in the id maps.
 * remap_variant_params works through a variant's JSON: first the shots, then the variant's own
 * music, then the work's music or a default volume. The maps must already hold the shots,
 * chapters, products and points in question, since an id not found in them counts as not packaged.
 */
#include "services/exports/package/package_ids.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "services/exports/package/package_export.h"
#include "services/works/project_media.h"
#include "shared/text.h"

namespace scrivane::exports {

namespace {

double clamp_volume(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

}  // namespace

std::optional<std::int64_t> ignore_target(const compliance::ComplianceIgnore& ig, const PackageIds& ids,
                                          std::int64_t work) {
  auto mapped = [&](const std::unordered_map<std::int64_t, std::int64_t>& map) -> std::optional<std::int64_t> {
    if (auto it = map.find(ig.target_id); it != map.end()) return it->second;
    return std::nullopt;
  };
  if (ig.target_kind == "shot") return mapped(ids.shots);
  if (ig.target_kind == "chapter") return mapped(ids.chapters);
  if (ig.target_kind == "product") return mapped(ids.products);
  if (ig.target_kind == "point") {
    // The pair holds the new point first and its product second; only the point is the target.
    if (auto it = ids.points.find(ig.target_id); it != ids.points.end()) return it->second.first;
    return std::nullopt;
  }
  if (ig.target_kind == "project") return work;
  return ig.target_id;
}

Result<nlohmann::json> remap_variant_params(nlohmann::json params, const std::string& label, const PackageIds& ids,
                                            const works::Project& project, const TakeMusic& take_music,
                                            std::vector<std::string>& warnings) {
  if (!params.is_object()) {
    warnings.push_back(fmt::format("成片变体「{}」的参数不是 JSON 对象，已按全部默认导入", label));
    // The replacement has no bgm, so further down the variant counts as inheriting the work's
    // music.
    params = nlohmann::json{{"version", 1}};
  } else {
    // An opening shot that is not an integer is left as it stands, without a warning.
    if (auto it = params.find("opening_shot_id"); it != params.end() && it->is_number_integer()) {
      const auto old = it->get<std::int64_t>();
      if (auto s = ids.shots.find(old); s != ids.shots.end()) {
        *it = s->second;
      } else {
        params.erase("opening_shot_id");
        warnings.push_back(fmt::format("成片变体「{}」的开场镜（原分镜 id {}）不在包里，已清除", label, old));
      }
    }
    if (auto it = params.find("shuffle_shot_ids"); it != params.end() && it->is_array()) {
      auto kept = nlohmann::json::array();
      std::vector<std::string> missing;
      // The order is kept and entries that are not integers are dropped silently. With 7 mapped to
      // 31 and 9 unknown, [7, "x", 9] becomes [31] with a warning that names 9.
      for (const auto& e : *it) {
        if (!e.is_number_integer()) continue;
        const auto old = e.get<std::int64_t>();
        if (auto s = ids.shots.find(old); s != ids.shots.end()) kept.push_back(s->second);
        else missing.push_back(std::to_string(old));
      }
      *it = std::move(kept);
      if (!missing.empty())
        warnings.push_back(fmt::format("成片变体「{}」的可乱序镜头里原分镜 id {} 不在包里，已移除", label,
                                               fmt::join(missing, "、")));
    }
    if (auto own = bgm_file_path_of_params(params)) {
      // A music path kept from the package must still be a media path here.
      auto path = TRY(take_music(*own));
      if (path) {
        params["bgm"]["path"] = *path;
      } else if (works::is_valid_media_rel_path(*own)) {
        warnings.push_back(fmt::format(
            "成片变体「{}」指定的背景音乐文件没有随包导入，已保留原路径；如在别的电脑上渲染会提示文件不存在，请重新选择",
            label));
      } else {
        // The mode stays "file", so the variant does not slip into the inheriting branch below and
        // take up the work's music.
        params["bgm"].erase("path");
        warnings.push_back(
            fmt::format("成片变体「{}」指定的背景音乐路径不是有效的媒体路径，已移除；请重新选择背景音乐", label));
      }
    }
  }
  const double project_volume = clamp_volume(project.bgm_volume);
  const auto project_bgm = project.bgm_path ? text::trim_whitespace(*project.bgm_path) : std::string_view();
  // An inheriting variant is turned into one with a file of its own, so it no longer depends on
  // the work's music setting. If the work has no music, nothing is changed or warned about.
  if (variant_inherits_project_bgm(params)) {
    if (!project_bgm.empty()) {
      auto path = TRY(take_music(std::string(project_bgm)));
      if (path) {
        const auto old = params.find("bgm");
        // Starts from the old object so that its other keys survive.
        nlohmann::json bgm = (old != params.end() && old->is_object()) ? *old : nlohmann::json::object();
        const auto vol = bgm.find("volume");
        // The variant's own number wins over the work's, and the result is clamped below: 1.4 on
        // the variant gives 1.0 whatever the work has.
        const double volume = (vol != bgm.end() && vol->is_number()) ? vol->get<double>() : project.bgm_volume;
        bgm["mode"] = "file";
        bgm["path"] = *path;
        bgm["volume"] = clamp_volume(volume);
        bgm["origin"] = "project";
        params["bgm"] = std::move(bgm);
      } else {
        warnings.push_back(fmt::format(
            "成片变体「{}」沿用作品背景音乐，但工程包里没有该音乐文件（导出时未勾选媒体或旧版工程包），导入后这个变体没有背景音乐",
            label));
      }
    }
  } else if (auto bgm = params.find("bgm"); bgm != params.end() && bgm->is_object()) {
    // A variant with mode "file" but no numeric volume gets the work's; other modes are not
    // touched.
    const auto mode = bgm->find("mode");
    const auto vol = bgm->find("volume");
    if (mode != bgm->end() && mode->is_string() && text::trim_whitespace(mode->get_ref<const std::string&>()) == "file" &&
        (vol == bgm->end() || !vol->is_number()))
      (*bgm)["volume"] = project_volume;
  }
  return params;
}

}  // namespace scrivane::exports
