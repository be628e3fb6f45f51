// Reads JSON into typed values and records (command arguments, stored
// records, AI replies), with the reader's own error texts ("missing field
// `title`", "invalid type: ..."). Readers of a subsystem's enums and tagged
// unions live beside those records and are found by argument-dependent lookup.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/record.h"

namespace scrivane::json_read {

using Json = nlohmann::json;

// How a JSON value is named in "invalid type: {}, expected {}".
std::string describe(const Json& v);
std::string invalid_type(const Json& v, std::string_view expected);
std::string unknown_variant(std::string_view got, std::span<const std::string_view> allowed);
inline std::string unknown_variant(std::string_view got, std::initializer_list<std::string_view> allowed) {
  return unknown_variant(got, std::span<const std::string_view>(allowed.begin(), allowed.size()));
}

ReadError read(const Json& v, std::string& out);
ReadError read(const Json& v, std::int64_t& out);
ReadError read(const Json& v, Count& out);
ReadError read(const Json& v, Index& out);
ReadError read(const Json& v, double& out);
ReadError read(const Json& v, bool& out);
ReadError read(const Json& v, JsonValue& out);


// One name of a unit enum as JSON spells it.
template <class E>
struct Variant {
  std::string_view name;
  E value;
};

// The name of `value` among `variants`, or `fallback`.
template <class E, std::size_t N>
constexpr std::string_view variant_name(const Variant<E> (&variants)[N], E value, std::string_view fallback) {
  for (const auto& var : variants)
    if (var.value == value) return var.name;
  return fallback;
}

// The value that `name` names among `variants`, if any.
template <class E, std::size_t N>
constexpr std::optional<E> variant_value(const Variant<E> (&variants)[N], std::string_view name) {
  for (const auto& var : variants)
    if (var.name == name) return var.value;
  return std::nullopt;
}

// A unit enum from its name; an unknown name lists `names`.
template <class E, std::size_t N>
ReadError read_variant(const Json& v, E& out, const Variant<E> (&variants)[N],
                       std::initializer_list<std::string_view> names) {
  if (!v.is_string()) return invalid_type(v, "a string");
  const auto& s = v.get_ref<const std::string&>();
  for (const auto& var : variants) {
    if (var.name == s) {
      out = var.value;
      return std::nullopt;
    }
  }
  return unknown_variant(s, names);
}

// The "kind" of an internally tagged union `name`.
ReadError tagged_kind(const Json& v, const char* name, std::string& kind);

// One variant of an internally tagged union T: its "kind", the value of
// T::kind it reads as, and the reader of its other members (none if null).
template <class T>
struct Tagged {
  std::string_view kind;
  typename T::Kind value;
  ReadError (*members)(const Json& v, T& out) = nullptr;
};

// The internally tagged union `name`, one of `variants`; an unknown kind
// lists them all. `out` is written only when the whole value reads.
template <class T, std::size_t N>
ReadError read_tagged(const Json& v, const char* name, const Tagged<T> (&variants)[N], T& out) {
  std::string kind;
  if (auto e = tagged_kind(v, name, kind)) return e;
  std::string_view names[N];
  for (std::size_t i = 0; i < N; ++i) {
    names[i] = variants[i].kind;
    if (variants[i].kind != kind) continue;
    T read;
    read.kind = variants[i].value;
    if (variants[i].members)
      if (auto e = variants[i].members(v, read)) return e;
    out = std::move(read);
    return std::nullopt;
  }
  return unknown_variant(kind, names);
}

template <class T>
concept Record = requires { T::kRecordName; };

// Strict reading, for arguments from the doors: while one lives on this
// thread, a record read from an object refuses a key that names none of its
// fields ("unknown field `x`, expected one of `a`, `b`"), at every depth, and
// each message begins with the path of the value it is about
// ("drafts[0].characters[1]: invalid type: ..."), in the assistants' bridge's
// words. With `camel_case_spellings` a field's camelCase form names it too,
// and both spellings given is refused. Outside one, reading is lenient:
// stored files and model replies may carry keys of other versions.
class StrictReading {
 public:
  explicit StrictReading(std::string root = {}, bool camel_case_spellings = false);
  ~StrictReading();
  StrictReading(const StrictReading&) = delete;
  StrictReading& operator=(const StrictReading&) = delete;

  std::vector<std::string> path;  // keys and "[i]" steps
  bool camel_case_spellings;
  bool located = false;  // the message already names its path

 private:
  StrictReading* outer_;
};

namespace detail {

StrictReading* strict_reading();

// One step of the path for the life of the scope; nothing when lenient.
class PathStep {
 public:
  explicit PathStep(std::string step);
  ~PathStep();
  PathStep(const PathStep&) = delete;
  PathStep& operator=(const PathStep&) = delete;

 private:
  StrictReading* strict_;
};

// The message with the path of the innermost step it was made at, once.
ReadError located(ReadError error);

// The keys of a record's fields, in its order.
struct FieldNames {
  std::vector<std::string_view> names;
  template <class F> void req(const char* key, F&) { names.push_back(key); }
  template <class F> void opt(const char* key, F&) { names.push_back(key); }
  template <class F> void def(const char* key, F&) { names.push_back(key); }
};

// Under strict reading: an object key that names no field of `fields`, or a
// field given twice (under its two spellings), is the error; `renamed` holds
// the object with camelCase spellings under the field's own key when any was
// used. Nothing when lenient or not an object.
ReadError check_field_keys(const Json& v, std::span<const std::string_view> fields, std::optional<Json>& renamed);

}  // namespace detail

// The record's own key check under strict reading, for readers written by
// hand (a record with lenient fields of its own): see check_field_keys.
template <class T>
ReadError check_record_keys(const Json& v, std::optional<Json>& renamed) {
  detail::FieldNames names;
  T probe{};
  probe.visit(names);
  return detail::check_field_keys(v, names.names, renamed);
}

// `read` under a strict reading of its own rooted at `path`.
template <class T>
ReadError read_strict(const Json& v, T& out, std::string path = {}, bool camel_case_spellings = false);

// Declared before the containers so nested records resolve.
template <Record T>
ReadError read(const Json& v, T& out);
template <class T>
ReadError read(const Json& v, std::vector<T>& out);

template <class T>
ReadError read(const Json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  T value{};
  if (auto e = read(v, value)) return e;
  out = std::move(value);
  return std::nullopt;
}

// The most elements a list in a door's arguments holds, at any depth: one
// call cannot make the program write, or hold, without bound. A service
// whose list has a tighter limit of its own (drafts, tags, selling points)
// refuses past that one in its words.
inline constexpr std::size_t kMaxArgumentListItems = 10'000;
// "invalid length 10001, expected a sequence of at most 10000 elements"
std::string list_too_long(std::size_t length);

template <class T>
ReadError read(const Json& v, std::vector<T>& out) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  const bool strict = detail::strict_reading() != nullptr;
  if (strict && v.size() > kMaxArgumentListItems) return list_too_long(v.size());
  std::vector<T> items;
  items.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    T value{};
    if (strict) {
      detail::PathStep step("[" + std::to_string(i) + "]");
      if (auto e = read(v[i], value)) return detail::located(std::move(e));
    } else if (auto e = read(v[i], value)) {
      return e;
    }
    items.push_back(std::move(value));
  }
  out = std::move(items);
  return std::nullopt;
}

namespace detail {

struct FieldCounter {
  std::size_t n = 0;
  template <class F> void req(const char*, F&) { ++n; }
  template <class F> void opt(const char*, F&) { ++n; }
  template <class F> void def(const char*, F&) { ++n; }
};

// Walks a record's fields over a JSON object (by key) or array (by position).
class RecordReader {
 public:
  RecordReader(const Json& v, const char* record, std::size_t fields)
      : v_(v), record_(record), fields_(fields) {}

  template <class F> void req(const char* key, F& out) { field(key, out, Kind::Required); }
  template <class F> void opt(const char* key, F& out) { field(key, out, Kind::Optional); }
  template <class F> void def(const char* key, F& out) { field(key, out, Kind::Defaulted); }

  ReadError error;

 private:
  enum class Kind { Required, Optional, Defaulted };

  template <class F>
  void field(const char* key, F& out, Kind kind) {
    std::size_t pos = index_++;
    if (error) return;
    const Json* item = nullptr;
    if (v_.is_array()) {
      if (pos < v_.size()) item = &v_[pos];
      else if (kind == Kind::Required) error = short_array();
    } else {
      auto it = v_.find(key);
      if (it != v_.end()) item = &*it;
      else if (kind == Kind::Required) error = "missing field `" + std::string(key) + "`";
    }
    if (!item) return;
    if (!detail::strict_reading()) {
      error = read(*item, out);
      return;
    }
    PathStep step(key);
    error = located(read(*item, out));
  }

  std::string short_array() const;

  const Json& v_;
  const char* record_;
  std::size_t fields_;
  std::size_t index_ = 0;
};

ReadError check_record_shape(const Json& v, const char* record, std::size_t fields);

}  // namespace detail

template <Record T>
ReadError read(const Json& v, T& out) {
  detail::FieldCounter counter;
  out.visit(counter);
  if (auto e = detail::check_record_shape(v, T::kRecordName, counter.n)) return e;
  std::optional<Json> renamed;
  if (auto e = check_record_keys<T>(v, renamed)) return e;
  detail::RecordReader reader(renamed ? *renamed : v, T::kRecordName, counter.n);
  out.visit(reader);
  return reader.error;
}

template <class T>
ReadError read_strict(const Json& v, T& out, std::string path, bool camel_case_spellings) {
  StrictReading strict(std::move(path), camel_case_spellings);
  return detail::located(read(v, out));
}

// A field of a tagged union's object: a missing required key is an error.
template <class F>
ReadError read_field(const Json& v, const char* key, F& out, bool required) {
  auto it = v.find(key);
  if (it == v.end()) {
    if (required) return "missing field `" + std::string(key) + "`";
    return std::nullopt;
  }
  return read(*it, out);
}

}  // namespace scrivane::json_read
