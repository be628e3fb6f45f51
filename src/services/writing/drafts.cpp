/*
 * Converts between JSON and the draft records (characters, worldbuilding, timeline, blurbs,
 * topics). Each record lists its fields once in `fields`, and visitors supply the verbs:
 * FieldReader fills a record, FieldWriter prints it, FieldCounter counts it. Replies are parsed
 * strictly and read with their positions, so an error can say where it arose; parsed values and
 * YAML mappings go through the same reader without positions. Reading stops at the first error and
 * then gives no draft. generate_setting_draft joins the reader to the model request.
 */
#include "services/writing/drafts.h"

#include <array>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/json_read.h"
#include "services/ai/json_repair.h"
#include "services/ai/strict_json.h"
#include "shared/text.h"

namespace scrivane::writing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using Err = std::optional<std::string>;

// JSON: records may also be positional arrays. JsonObject: records must be
// objects, so that a reply holding no object at all (a blurb answered with
// "[]") goes to the repair request instead of reading as an empty draft.
// YAML (in its JSON form): no positional form, and an empty entry or list
// key reads as empty.
enum class Form { Json, JsonObject, Yaml };

// A value and, when it came from a text, where it stands.
struct Node {
  // Both pointers borrow from the parsed document, which must outlive the node. `pos` is null for
  // values that did not come from a text.
  const json* v;
  const ai::JsonPos* pos;
};

// A missing position is passed down as null and never treated as an error; it only costs the
// message its location.
const ai::JsonPos* item_pos(const ai::JsonPos* pos, std::size_t index) {
  if (!pos || index >= pos->items.size()) return nullptr;
  return &pos->items[index];
}

const ai::JsonPos* member_pos(const ai::JsonPos* pos, std::string_view key) {
  if (!pos) return nullptr;
  auto it = pos->members.find(key);
  return it == pos->members.end() ? nullptr : &it->second;
}

// Covers a key with nothing after it and an empty quoted string. A string of spaces is not empty
// here and fails as a wrong type.
bool is_empty_yaml(const json& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

std::string type_error(const Node& n, std::string_view expected) {
  return ai::with_position(json_read::invalid_type(*n.v, expected), n.pos);
}

// Offers the same verbs as FieldReader, so a new field verb has to be added here and to
// FieldWriter as well.
struct FieldCounter {
  std::size_t n = 0;
  template <class F> void text(const char*, F&) { ++n; }
  template <class F> void tags(const char*, F&) { ++n; }
  template <class F> void records(const char*, F&) { ++n; }
  template <class F> void str(const char*, F&) { ++n; }
  template <class F> void flag(const char*, F&) { ++n; }
  template <class F> void strs(const char*, F&) { ++n; }
};

template <class R>
std::size_t field_count() {
  // Counting on a default-built record takes the number from `fields` itself, so the limit for
  // positional arrays follows when a field is added.
  FieldCounter counter;
  R probe;
  probe.fields(counter);
  return counter.n;
}

template <class R>
Err read_record(const Node& n, Form form, R& out);

// All or nothing: one unreadable element fails the list and leaves `out` untouched.
template <class S>
Err read_list(const Node& n, Form form, std::vector<S>& out) {
  const json& v = *n.v;
  if (form == Form::Yaml && is_empty_yaml(v)) {
    out.clear();
    return std::nullopt;
  }
  if (!v.is_array()) return type_error(n, "a sequence");
  std::vector<S> items;
  items.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    S item;
    // The form is handed down, so under JsonObject the nested records must be objects too.
    if (auto e = read_record(Node{&v[i], item_pos(n.pos, i)}, form, item)) return e;
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return std::nullopt;
}

// Walks a record's fields over an object (by key) or an array (by position).
class FieldReader {
 public:
  FieldReader(const Node& n, Form form) : n_(n), form_(form) {}

  // Takes a value of any JSON type as text, while `str` accepts strings alone and turns even null
  // into an error. An absent key leaves the default in both.
  void text(const char* key, std::string& out) {
    if (auto c = next(key)) out = read_lenient_text(*c->v);
  }
  void tags(const char* key, std::vector<std::string>& out) {
    if (auto c = next(key)) out = read_lenient_list(*c->v);
  }
  template <class S>
  void records(const char* key, std::vector<S>& out) {
    if (auto c = next(key)) error = read_list(*c, form_, out);
  }
  void str(const char* key, std::string& out) {
    auto c = next(key);
    if (!c) return;
    if (!c->v->is_string()) error = type_error(*c, "a string");
    else out = c->v->get<std::string>();
  }
  void flag(const char* key, bool& out) {
    auto c = next(key);
    if (!c) return;
    if (!c->v->is_boolean()) error = type_error(*c, "a boolean");
    else out = c->v->get<bool>();
  }
  // The strict counterpart of `tags`: a single string is refused instead of split, and one element
  // that is not a string fails the whole field.
  void strs(const char* key, std::vector<std::string>& out) {
    auto c = next(key);
    if (!c) return;
    if (!c->v->is_array()) {
      error = type_error(*c, "a sequence");
      return;
    }
    std::vector<std::string> items;
    for (std::size_t i = 0; i < c->v->size(); ++i) {
      const json& item = (*c->v)[i];
      if (!item.is_string()) {
        error = type_error(Node{&item, item_pos(c->pos, i)}, "a string");
        return;
      }
      items.push_back(item.get<std::string>());
    }
    out = std::move(items);
  }

  // The first error of the walk. Once set, `next` yields nothing, so the remaining fields are
  // passed over and cannot overwrite it.
  Err error;

 private:
  // The value of the next field, or nothing when it is absent.
  std::optional<Node> next(const char* key) {
    // Advances for every field, absent or not, because in a positional array the place in `fields`
    // is the key. Reordering the fields of a record changes how such arrays are read.
    const std::size_t index = index_++;
    if (error) return std::nullopt;
    const json& v = *n_.v;
    if (v.is_array()) {
      // A short array is allowed; the fields past its end keep their defaults.
      if (index >= v.size()) return std::nullopt;
      return Node{&v[index], item_pos(n_.pos, index)};
    }
    // `read_record` lets only objects and arrays through, so at this point the value is an object.
    // Keys that no field asks for are ignored.
    auto it = v.find(key);
    if (it == v.end()) return std::nullopt;
    return Node{&*it, member_pos(n_.pos, key)};
  }

  Node n_;
  Form form_;
  std::size_t index_ = 0;
};

template <class R>
Err read_record(const Node& n, Form form, R& out) {
  const json& v = *n.v;
  // An empty YAML entry is a blank record, not a type error, as in a list item with nothing after
  // its dash.
  if (form == Form::Yaml && is_empty_yaml(v)) {
    out = R{};
    return std::nullopt;
  }
  const bool positional = form == Form::Json && v.is_array();
  if (!v.is_object() && !positional) return type_error(n, fmt::format("struct {}", R::kName));
  // For a record of two fields, one value fills the first and three values are refused, since the
  // third would otherwise be lost silently.
  if (positional && v.size() > field_count<R>())
    return ai::with_position(fmt::format("invalid length {}, expected fewer elements in array", v.size()), n.pos);
  // Filled apart from `out`, so a failed read does not leave a half-filled record with the caller.
  R value;
  FieldReader reader(n, form);
  value.fields(reader);
  if (reader.error) return reader.error;
  out = std::move(value);
  return std::nullopt;
}

template <class R>
DraftRead<R> record_from_reply(std::string_view text, Form form = Form::Json) {
  auto parsed = ai::parse_strict_json(text);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  // The record copies what it needs, so it may be returned although the nodes point into `parsed`,
  // which ends with this function.
  R out;
  if (auto e = read_record(Node{&parsed->value, &parsed->pos}, form, out)) return std::unexpected(*e);
  return out;
}

ordered_json texts_to_json(const std::vector<std::string>& items) {
  ordered_json out = ordered_json::array();
  for (const auto& s : items) out.push_back(s);
  return out;
}

template <class T>
ordered_json list_to_json(std::span<const T> items) {
  ordered_json out = ordered_json::array();
  for (const auto& item : items) out.push_back(item.to_json());
  return out;
}

// The JSON form of a draft: its fields in their order, under their keys.
class FieldWriter {
 public:
  void text(const char* key, const std::string& v) { out[key] = v; }
  void str(const char* key, const std::string& v) { out[key] = v; }
  void flag(const char* key, bool v) { out[key] = v; }
  void tags(const char* key, const std::vector<std::string>& v) { out[key] = texts_to_json(v); }
  void strs(const char* key, const std::vector<std::string>& v) { out[key] = texts_to_json(v); }
  template <class S>
  void records(const char* key, const std::vector<S>& v) {
    out[key] = list_to_json(std::span<const S>(v));
  }

  // An ordered object, so the keys come out in the order in which `fields` names them.
  ordered_json out = ordered_json::object();
};

// `fields` takes its visitor's verbs on references; the writer only reads.
template <class T>
ordered_json write_fields(const T& draft) {
  FieldWriter writer;
  // The cast is sound only while each verb of FieldWriter takes its value by const reference or by
  // copy.
  const_cast<T&>(draft).fields(writer);
  return std::move(writer.out);
}

// The tags of a text, at any separator models put between them.
std::vector<std::string> split_tags(std::string_view text) {
  std::vector<std::string> out;
  for (auto tag : text::split_any(text, {"、", "，", ",", "；", ";", "/", "|"})) out.emplace_back(tag);
  return out;
}

}  // namespace

std::string read_lenient_text(const json& value) { return text::json_value_to_text(value); }

// Accepts whatever shape a model gives a tag list: null is no tags, a string is split at
// separators, and another single value becomes one tag.
std::vector<std::string> read_lenient_list(const json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return split_tags(value.get_ref<const std::string&>());
  std::vector<std::string> out;
  if (value.is_array()) {
    // Elements are not split again: "a/b" as a plain string gives two tags, but ["a/b"] gives one.
    // Elements without text are dropped.
    for (const auto& item : value) {
      std::string s = text::json_value_to_text(item);
      if (!s.empty()) out.push_back(std::move(s));
    }
    return out;
  }
  std::string s = text::json_value_to_text(value);
  if (!s.empty()) out.push_back(std::move(s));
  return out;
}

DraftRead<SettingDraft> setting_draft_from_reply(std::string_view text) {
  // The default form also takes records as arrays of their values, unlike the other readers of
  // replies below.
  return record_from_reply<SettingDraft>(text);
}
DraftRead<CharacterDraft> character_draft_from_reply(std::string_view text) {
  return record_from_reply<CharacterDraft>(text, Form::JsonObject);
}
DraftRead<BlurbDraft> blurb_draft_from_reply(std::string_view text) {
  return record_from_reply<BlurbDraft>(text, Form::JsonObject);
}
DraftRead<WorldSeed> world_seed_from_reply(std::string_view text) {
  return record_from_reply<WorldSeed>(text, Form::JsonObject);
}
DraftRead<TimelineSeed> timeline_seed_from_reply(std::string_view text) {
  return record_from_reply<TimelineSeed>(text, Form::JsonObject);
}

DraftRead<std::vector<TopicSuggestion>> topic_suggestions_from_reply(std::string_view text) {
  auto parsed = ai::parse_strict_json(text);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  std::vector<TopicSuggestion> out;
  // The form binds the elements, not the list: "[]" reads as no suggestions, while an element that
  // is itself an array is refused.
  if (auto e = read_list(Node{&parsed->value, &parsed->pos}, Form::JsonObject, out)) return std::unexpected(*e);
  return out;
}

// For a draft that arrives already parsed. There is no source text, so errors carry no position.
DraftRead<SettingDraft> setting_draft_from_value(const json& value) {
  SettingDraft out;
  if (auto e = read_record(Node{&value, nullptr}, Form::Json, out)) return std::unexpected(*e);
  return out;
}

DraftRead<SettingDraft> setting_draft_lists_from_yaml(const json& mapping) {
  SettingDraft out;
  // A document that is not a mapping has no lists to offer and gives an empty draft, not an error.
  if (!mapping.is_object()) return out;
  FieldReader reader(Node{&mapping, nullptr}, Form::Yaml);
  // Calls `fields` directly because the mapping is already known to be an object. Its lists and
  // their entries still go through read_list and read_record under the YAML rules.
  out.fields(reader);
  if (reader.error) return std::unexpected(*reader.error);
  return out;
}

ordered_json CharacterSeed::to_json() const { return write_fields(*this); }
ordered_json WorldSeed::to_json() const { return write_fields(*this); }
ordered_json TimelineSeed::to_json() const { return write_fields(*this); }
ordered_json SettingDraft::to_json() const { return write_fields(*this); }
ordered_json CharacterDraft::to_json() const { return write_fields(*this); }
ordered_json BlurbDraft::to_json() const { return write_fields(*this); }
ordered_json TopicSuggestion::to_json() const { return write_fields(*this); }

// These write one bare array each, for callers that hold a single list and not a whole draft. The
// elements have the same form as inside SettingDraft.
ordered_json write_setting_draft_characters(std::span<const CharacterSeed> seeds) { return list_to_json(seeds); }
ordered_json write_setting_draft_worldbuilding(std::span<const WorldSeed> seeds) { return list_to_json(seeds); }
ordered_json write_setting_draft_timeline(std::span<const TimelineSeed> seeds) { return list_to_json(seeds); }
ordered_json write_topic_suggestions(std::span<const TopicSuggestion> topics) { return list_to_json(topics); }

Result<SettingDraft> generate_setting_draft(const ai::ChatProviderConfig& provider, ai::CircuitBreaker& breaker,
                                            std::span<const ai::ChatMessage> messages,
                                            std::optional<float> temperature, std::string label,
                                            bool object_expected, const CancelToken& cancel) {
  ai::JsonReplyOptions options;
  options.cancel = cancel;
  options.temperature = temperature;
  options.label = std::move(label);
  options.object_expected = object_expected;
  options.cancel = cancel;
  // setting_draft_from_reply also takes seeds as arrays of their values; a
  // model's reply must hold objects, so that "[]" goes to the repair request.
  const ai::JsonReplyReader<SettingDraft> reader = [](const std::string& cleaned) {
    return record_from_reply<SettingDraft>(cleaned, Form::JsonObject);
  };
  auto draft = TRY(ai::generate_json_reply<SettingDraft>(provider, breaker, messages, options, reader));
  // An empty result without an error stands for cancellation, so it must be tested before the
  // draft is dereferenced.
  if (!draft) return fail(AppError::cancelled());
  return std::move(*draft);
}

}  // namespace scrivane::writing
