// Draft records: the structured suggestions a chat model returns (story-bible
// seeds, a character card, a blurb, topic ideas), shown to the user before
// anything is stored.
//
// Reading is lenient where models are sloppy and strict where the structure
// matters: text fields take any JSON value and render it as text, the traits
// take a list or one separated text, absent fields take empty defaults and
// unknown keys (other languages, camelCase) are skipped; a record must still
// be an object (or the positional array of its values) and the seed lists
// must be arrays. TopicSuggestion is typed strictly. Models' replies have no
// positional form: "[]" must go to the repair request, not read as an empty
// draft (setting_draft_from_reply alone keeps it; generate_setting_draft
// does not). A reading error rejects the whole draft and names the fault;
// readers never return part of a record.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/ai/mod.h"
#include "services/ai/retry.h"
#include "shared/error.h"

namespace scrivane::writing {

struct CharacterSeed {
  static constexpr const char* kName = "CharacterSeed";
  std::string name, role, one_liner, appearance, personality, relations;
  std::vector<std::string> traits;
  std::string notes;

  template <class V> void fields(V& v) {
    v.text("name", name); v.text("role", role); v.text("one_liner", one_liner);
    v.text("appearance", appearance); v.text("personality", personality);
    v.text("relations", relations); v.tags("traits", traits); v.text("notes", notes);
  }
  nlohmann::ordered_json to_json() const;
  bool operator==(const CharacterSeed&) const = default;
};

struct WorldSeed {
  static constexpr const char* kName = "WorldSeed";
  std::string category, term, description;

  template <class V> void fields(V& v) {
    v.text("category", category); v.text("term", term); v.text("description", description);
  }
  nlohmann::ordered_json to_json() const;
  bool operator==(const WorldSeed&) const = default;
};

struct TimelineSeed {
  static constexpr const char* kName = "TimelineSeed";
  std::string time_label, event;

  template <class V> void fields(V& v) { v.text("time_label", time_label); v.text("event", event); }
  nlohmann::ordered_json to_json() const;
  bool operator==(const TimelineSeed&) const = default;
};

struct SettingDraft {
  static constexpr const char* kName = "SettingDraft";
  std::vector<CharacterSeed> characters;
  std::vector<WorldSeed> worldbuilding;
  std::vector<TimelineSeed> timeline;

  template <class V> void fields(V& v) {
    v.records("characters", characters); v.records("worldbuilding", worldbuilding);
    v.records("timeline", timeline);
  }
  nlohmann::ordered_json to_json() const;
  bool operator==(const SettingDraft&) const = default;
};

// A character card for a name the user gave; the name is not part of it.
struct CharacterDraft {
  static constexpr const char* kName = "CharacterDraft";
  std::string role, one_liner, appearance, personality, relations;
  std::vector<std::string> traits;
  std::string notes;

  template <class V> void fields(V& v) {
    v.text("role", role); v.text("one_liner", one_liner); v.text("appearance", appearance);
    v.text("personality", personality); v.text("relations", relations); v.tags("traits", traits);
    v.text("notes", notes);
  }
  nlohmann::ordered_json to_json() const;
  bool operator==(const CharacterDraft&) const = default;
};

struct BlurbDraft {
  static constexpr const char* kName = "BlurbDraft";
  std::string title, genre, summary;

  template <class V> void fields(V& v) { v.text("title", title); v.text("genre", genre); v.text("summary", summary); }
  nlohmann::ordered_json to_json() const;
  bool operator==(const BlurbDraft&) const = default;
};

// One idea for a new work; its fields are typed strictly.
struct TopicSuggestion {
  static constexpr const char* kName = "TopicSuggestion";
  std::string title, genre, audience, logline, selling_point, cheat, edge;
  bool recommended = false;
  std::vector<std::string> key_points;
  std::string hook, duration;

  template <class V> void fields(V& v) {
    v.str("title", title); v.str("genre", genre); v.str("audience", audience); v.str("logline", logline);
    v.str("selling_point", selling_point); v.str("cheat", cheat); v.str("edge", edge);
    v.flag("recommended", recommended); v.strs("key_points", key_points); v.str("hook", hook);
    v.str("duration", duration);
  }
  nlohmann::ordered_json to_json() const;
  bool operator==(const TopicSuggestion&) const = default;
};

// The reader's description of why a draft could not be read.
template <class T>
using DraftRead = std::expected<T, std::string>;

// Readers of a reply text that the caller has already cleaned (fence removed,
// cut to the bracket span). The text must hold exactly one JSON value; a key
// given twice, trailing text and an empty text are errors with a position.
DraftRead<SettingDraft> setting_draft_from_reply(std::string_view text);
DraftRead<CharacterDraft> character_draft_from_reply(std::string_view text);
DraftRead<BlurbDraft> blurb_draft_from_reply(std::string_view text);
DraftRead<WorldSeed> world_seed_from_reply(std::string_view text);
DraftRead<TimelineSeed> timeline_seed_from_reply(std::string_view text);
// The reply must be a JSON array of suggestions.
DraftRead<std::vector<TopicSuggestion>> topic_suggestions_from_reply(std::string_view text);

// The `draft` argument of create_bible_from_draft, already parsed.
DraftRead<SettingDraft> setting_draft_from_value(const nlohmann::json& value);

// The three seed lists of a YAML meta document, converted to its JSON form
// (the converter refuses keys given twice). YAML has no positional form; an
// empty entry is a seed with every field empty and an empty list key is an
// empty list. Other keys of the mapping are not looked at.
DraftRead<SettingDraft> setting_draft_lists_from_yaml(const nlohmann::json& mapping);

// Any value as text (strings unchanged, null empty, arrays and objects
// rendered as json_value_to_text does).
std::string read_lenient_text(const nlohmann::json& value);
// A tag list: null none; a text split at 、，,；;/| with each piece trimmed and
// empty pieces dropped; an array the texts of its items, empty ones dropped;
// any other value the one tag of its text.
std::vector<std::string> read_lenient_list(const nlohmann::json& value);

// List writers (also used for the seed lists of novel meta data) and the
// list of topic suggestions; every field is written, also when empty.
nlohmann::ordered_json write_setting_draft_characters(std::span<const CharacterSeed> seeds);
nlohmann::ordered_json write_setting_draft_worldbuilding(std::span<const WorldSeed> seeds);
nlohmann::ordered_json write_setting_draft_timeline(std::span<const TimelineSeed> seeds);
nlohmann::ordered_json write_topic_suggestions(std::span<const TopicSuggestion> topics);

// Asks for a SettingDraft through the JSON-reply generator: 2 attempts per
// request, one repair request when the reply cannot be read, no usage rows.
Result<SettingDraft> generate_setting_draft(const ai::ChatProviderConfig& provider, ai::CircuitBreaker& breaker,
                                            std::span<const ai::ChatMessage> messages,
                                            std::optional<float> temperature, std::string label,
                                            bool object_expected = true, const CancelToken& cancel = nullptr);

}  // namespace scrivane::writing
