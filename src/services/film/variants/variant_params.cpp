/*
 * Turns a variant's name, seed and parameter text into values that later steps can use as they
 * are. Parameter text goes through one strict parse, is read into optional fields, and is then
 * checked field by field into CheckedVariantParams, whose defaults stand for whatever was absent.
 * The first failed check ends the call, so the caller gets either a complete result or an error.
 * Storing repeats the strict parse but none of the range checks, which is why validation has to
 * come first.
 */
#include "services/film/variants/variant_params.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "services/ai/strict_json.h"
#include "services/film/records.h"
#include "services/film/subtitles/subtitles.h"
#include "shared/json_read.h"
#include "shared/text.h"

namespace scrivane::film {
namespace {

using Json = nlohmann::json;

AppError invalid(std::string message) { return AppError::invalid_input(std::move(message)); }

// The value read strictly: one document, no repeated key at any level.
Result<Json> parse_params(std::string_view text) {
  auto strict = ai::parse_strict_json(text);
  if (strict) {
    if (!strict->value.is_object()) return fail(invalid("变体参数必须是 JSON 对象"));
    return std::move(strict->value);
  }
  // Tell "not an object" from "an object we refuse" by a lenient read.
  auto lenient = Json::parse(text, nullptr, false);
  // [{"a":1,"a":2}] fails the strict read for its repeated key, yet the useful message is that it
  // is no object. {"a":1,"a":2} gets past this line and reports the strict reader's reason.
  if (!lenient.is_discarded() && !lenient.is_object()) return fail(invalid("变体参数必须是 JSON 对象"));
  return fail(invalid(fmt::format("变体参数格式不对：{}", strict.error())));
}

std::string style_ids() {
  std::string out;
  for (const auto& s : subtitle_styles()) {
    if (!out.empty()) out += " / ";
    out += s.id;
  }
  return out;
}

Result<BgmChoice> check_bgm(const std::optional<BgmParam>& bgm) {
  // The comparison is exact: "None" with a capital falls through to the error. A path given with
  // any mode but "file" is dropped.
  if (!bgm || !bgm->mode || bgm->mode->empty() || *bgm->mode == "inherit") return BgmChoice{};
  if (*bgm->mode == "none") return BgmChoice{BgmMode::None, {}};
  if (*bgm->mode == "file") {
    if (!bgm->path || bgm->path->empty()) return fail(invalid("背景音乐选了「指定文件」却没有给文件路径"));
    return BgmChoice{BgmMode::File, *bgm->path};
  }
  return fail(invalid(fmt::format("背景音乐模式「{}」不存在，可选：inherit / none / file", *bgm->mode)));
}

}  // namespace

std::string shortest_number(double v) { return fmt::format("{}", v); }

Result<std::string> validate_variant_name(std::string_view name) {
  auto trimmed = text::trim_whitespace(name);
  // Trimming comes first, so the checks and the limit apply to the text that is returned; exactly
  // 40 characters pass.
  if (trimmed.empty()) return fail(invalid("变体名称不能为空"));
  if (text::has_control_char(trimmed)) return fail(invalid("变体名称不能含控制字符（换行、制表符、NUL 等）"));
  if (text::char_count(trimmed) > kVariantNameMaxChars)
    return fail(invalid(fmt::format("变体名称不能超过 {} 个字", kVariantNameMaxChars)));
  return std::string(trimmed);
}

Result<std::int64_t> validate_variant_seed(std::int64_t seed) {
  // Up to this bound a double holds every integer exactly, so a seed survives readers that keep
  // numbers as doubles.
  if (seed < 0 || seed > kVariantSeedMax)
    return fail(invalid(fmt::format("种子必须是 0 到 {} 之间的整数", kVariantSeedMax)));
  return seed;
}

std::int64_t draw_variant_seed() {
  unsigned char bytes[8];
  std::uint64_t v = 0;
  if (RAND_bytes(bytes, sizeof bytes) == 1) {
    for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[i];  // little-endian
  } else {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    v = ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
  }
  // The limit is 53 one bits, so masking with it keeps the low bits and gives a seed that
  // validate_variant_seed accepts.
  return static_cast<std::int64_t>(v & static_cast<std::uint64_t>(kVariantSeedMax));
}

Result<CheckedVariantParams> validate_variant_params(std::string_view params_json) {
  Json value = TRY(parse_params(params_json));
  VariantParams p;
  // The optional holds the error, so having a value means the read failed.
  if (auto e = json_read::read(value, p)) return fail(invalid(fmt::format("变体参数格式不对：{}", *e)));

  if (p.version && *p.version != kVariantParamsVersion) {
    if (*p.version == 0)
      return fail(invalid(fmt::format("变体参数版本 {} 不存在（当前为 {}）", *p.version, kVariantParamsVersion)));
    return fail(invalid(fmt::format("变体参数版本 {} 高于本应用支持的 {}，请升级应用后再用", *p.version,
                                    kVariantParamsVersion)));
  }

  CheckedVariantParams out;
  out.bgm = TRY(check_bgm(p.bgm));
  if (p.bgm && p.bgm->volume) {
    double v = *p.bgm->volume;
    // NaN would pass both comparisons, hence the finite check. 0 and 1 are both allowed.
    if (!std::isfinite(v) || v < 0.0 || v > 1.0)
      return fail(invalid(fmt::format("背景音乐音量 {} 超出范围（0–1）", shortest_number(v))));
    out.bgm_volume = v;
  }

  if (p.subtitle) {
    out.burn = p.subtitle->burn;
    if (p.subtitle->style) {
      // " Yellow " is stored as "yellow", while the error message quotes the style as it was
      // given.
      std::string id = text::ascii_lower(text::trim_whitespace(*p.subtitle->style));
      bool known = false;
      for (const auto& s : subtitle_styles()) known = known || s.id == id;
      if (!known)
        return fail(invalid(fmt::format("字幕样式「{}」不存在，可选：{}", *p.subtitle->style, style_ids())));
      out.style = std::move(id);
    }
  }

  if (p.transition && p.transition->name) out.transition_name = TRY(check_transition_name(*p.transition->name));
  if (p.transition && p.transition->secs) {
    double s = *p.transition->secs;
    if (!std::isfinite(s) || s < kTransitionSecsMin || s > kTransitionSecsMax)
      return fail(invalid(fmt::format("转场时长 {} 秒超出范围（{}–{} 秒）", shortest_number(s),
                                      shortest_number(kTransitionSecsMin), shortest_number(kTransitionSecsMax))));
    out.transition_secs = s;
  }

  // Not checked against the chapter here; build_variant_plan refuses an opening shot that cannot
  // be shown.
  out.opening_shot_id = p.opening_shot_id;
  std::unordered_set<std::int64_t> seen;
  // insert reports true only for a new id, so [7, 3, 7] becomes [7, 3].
  for (auto id : p.shuffle_shot_ids)
    if (seen.insert(id).second) out.shuffle_shot_ids.push_back(id);
  return out;
}

Result<std::string> stored_variant_params(std::string_view params_json) {
  Json value = TRY(parse_params(params_json));
  // nlohmann's object is a std::map: members come out in byte order.
  try {
    // The strict handler throws on text that is not valid UTF-8, and the catch turns that into an
    // error result. {"version": 1, "bgm": {}} is stored as {"bgm":{},"version":1}.
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return fail(AppError::json(e.what()));
  }
}

}  // namespace scrivane::film
