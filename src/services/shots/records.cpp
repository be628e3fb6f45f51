/*
 * Converts shots, drafts, image candidates and import options between C++ records and JSON. A
 * draft passes through ShotDraft::visit twice over its life: DraftReader fills the fields from
 * JSON, DraftWriter puts them back, and each decides for itself what a missing or empty value
 * means. The package functions wrap the generic record reader and writer and adjust the source key
 * around them. Failures come back as return values, while the lenient integer reader turns bad
 * input into no value.
 */
#include "services/shots/records.h"

#include <charconv>
#include <filesystem>
#include <limits>

#include <nlohmann/json.hpp>

#include "services/ai/strict_records.h"
#include "shared/json_read.h"
#include "shared/record_json.h"
#include "shared/text.h"

namespace scrivane::shots {

json_read::ReadError read(const nlohmann::json& v, ImportFormat& out) {
  // A new format needs its name both in this table and in the list handed to read_variant.
  static constexpr json_read::Variant<ImportFormat> kNames[] = {
      {"auto", ImportFormat::Auto},     {"json", ImportFormat::Json},
      {"table", ImportFormat::Table},   {"blocks", ImportFormat::Blocks},
      {"prompts", ImportFormat::Prompts}};
  return json_read::read_variant(v, out, kNames, {"auto", "json", "table", "blocks", "prompts"});
}

json_read::ReadError read(const nlohmann::json& v, PromptsSplit& out) {
  static constexpr json_read::Variant<PromptsSplit> kNames[] = {{"line", PromptsSplit::Line},
                                                     {"paragraph", PromptsSplit::Paragraph}};
  return json_read::read_variant(v, out, kNames, {"line", "paragraph"});
}

std::optional<std::int64_t> read_lenient_integer(const nlohmann::json& v) {
  if (v.is_number_integer()) {
    // The library counts unsigned numbers as integers too, so they are sorted out here before the
    // signed read.
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      // 9223372036854775808 would turn negative in the cast below, so it gives no value.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    return v.get<std::int64_t>();
  }
  if (!v.is_string()) return std::nullopt;
  std::string_view s = text::trim_whitespace(v.get_ref<const std::string&>());
  // from_chars takes a minus sign but not a plus sign.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    // With its plus removed, "+-5" would otherwise parse as -5.
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Parsing has to use up the whole string: "12a" stops at the a and "4.0" at the point, so both
  // give no value. A number beyond 64 bits sets ec.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return out;
}

namespace {

// Every key optional: a missing text keeps its empty initial value, a present
// one must have its type; the point fields never fail.
class DraftReader {
 public:
  explicit DraftReader(const nlohmann::json& v) : v_(v) {}
  template <class F> void def(const char* key, F& m) {
    // The first error sticks and later fields are skipped, so the caller learns of the first bad
    // field in visit order.
    if (error) return;
    auto it = v_.find(key);
    if (it == v_.end()) return;
    json_read::detail::PathStep step(key);
    error = json_read::detail::located(json_read::read(*it, m));
  }
  void opt(const char* key, std::optional<std::int64_t>& m) {
    auto it = v_.find(key);
    m = it != v_.end() ? read_lenient_integer(*it) : std::nullopt;
  }
  json_read::ReadError error;

 private:
  // Held by reference, so the JSON must outlive the reader.
  const nlohmann::json& v_;
};

class DraftWriter {
 public:
  template <class F> void def(const char* key, const F& m) {
    // The type test keeps the omission to texts: an empty characters list is still written as [].
    if constexpr (std::is_same_v<F, std::string>) {
      if (m.empty() && (std::string_view(key) == "notes" || std::string_view(key) == "video_prompt")) return;
    }
    j[key] = m;
  }
  void opt(const char* key, const std::optional<std::int64_t>& m) {
    if (m) j[key] = *m;
  }
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
};

}  // namespace

json_read::ReadError read(const nlohmann::json& v, ShotDraft& out) {
  if (!v.is_object()) return json_read::invalid_type(v, "struct ShotDraft");
  // Declared before the reader, which may keep a reference into it until the visit is over.
  std::optional<nlohmann::json> renamed;
  if (auto e = json_read::check_record_keys<ShotDraft>(v, renamed)) return e;
  // Filled aside, so a failed read leaves out as it was.
  ShotDraft draft;
  DraftReader reader(renamed ? *renamed : v);
  draft.visit(reader);
  if (reader.error) return reader.error;
  out = std::move(draft);
  return std::nullopt;
}

nlohmann::ordered_json ShotDraft::to_json() const {
  DraftWriter writer;
  // visit is not const because readers fill fields through it; DraftWriter takes them by const
  // reference and changes nothing.
  const_cast<ShotDraft&>(*this).visit(writer);
  return std::move(writer.j);
}

nlohmann::ordered_json write_package_storyboard_shot(const StoryboardShot& shot) {
  auto written = record_json::write(shot);
  // An "ai" source, left out in field order, closes the object instead.
  if (!written.contains("source")) written["source"] = shot.source;
  return written;
}

Result<StoryboardShot> read_package_storyboard_shot(const nlohmann::json& value) {
  if (value.is_object()) {
    const auto it = value.find("source");
    // A null source counts as missing. The value is const, so the key is set in a copy.
    if (it == value.end() || it->is_null()) {
      auto legacy = value;
      legacy["source"] = "legacy";
      return record_json::read<StoryboardShot>(legacy);
    }
  }
  return record_json::read<StoryboardShot>(value);
}

nlohmann::ordered_json write_shot_image_json(const ShotImage& image, std::string_view data_dir) {
  auto out = record_json::write(image);
  if (!image.path.empty()) out["absolute_path"] = (std::filesystem::path(data_dir) / image.path).string();
  return out;
}

Result<std::vector<ShotImage>> read_shot_images_json(std::string_view text) { return ai::read_record_array<ShotImage>(text); }

nlohmann::ordered_json ChapterArtifactSummary::to_json() const { return record_json::write(*this); }

}  // namespace scrivane::shots
