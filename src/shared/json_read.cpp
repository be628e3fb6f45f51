/*
 * Reads parsed JSON values into typed outputs and words the refusal when a value does not fit; an
 * empty ReadError means success. Strict reading hangs on t_strict, the current StrictReading of
 * the thread: PathStep pushes and pops the steps of its path, check_field_keys refuses keys that
 * name no field, and located puts the path in front of an error. With t_strict null these three do
 * nothing and reading is lenient.
 */
#include "shared/json_read.h"

#include <fmt/format.h>

#include "shared/camel_case.h"
#include "shared/text.h"
#include "shared/utf8.h"

namespace scrivane::json_read {

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: {
      double d = v.get<double>();
      // A whole number below 1e16 keeps one decimal, so 3.0 is shown as `3.0` and not taken for an
      // integer.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e16)
        return fmt::format("floating point `{:.1f}`", d);
      return fmt::format("floating point `{}`", d);
    }
    // The escaped form reads the text as UTF-8: bytes that are not (from a
    // YAML file) would make it abort or read past the text.
    case Json::value_t::string: return fmt::format("string {:?}", utf8_lossy(v.get_ref<const std::string&>()));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string list_too_long(std::size_t length) {
  return fmt::format("invalid length {}, expected a sequence of at most {} elements", length, kMaxArgumentListItems);
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

std::string unknown_variant(std::string_view got, std::span<const std::string_view> allowed) {
  std::string list;
  for (auto name : allowed) {
    if (!list.empty()) list += ", ";
    list += fmt::format("`{}`", name);
  }
  return fmt::format("unknown variant `{}`, expected one of {}", got, list);
}

namespace {

// Reads an integer within [lo, hi]; fractions and other types are refused.
template <class T>
ReadError read_integer(const Json& v, T& out, std::string_view name) {
  // is_number_integer also holds for unsigned values, which have their own branch below.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    std::int64_t x = v.get<std::int64_t>();
    if constexpr (std::is_signed_v<T>) {
      // No range check: std::int64_t, the signed type read here, holds every x.
      out = static_cast<T>(x);
      return std::nullopt;
    } else {
      // The sign is tested first, since the cast would turn -1 into a huge positive number.
      if (x < 0 || static_cast<std::uint64_t>(x) > std::numeric_limits<T>::max())
        return fmt::format("invalid value: integer `{}`, expected {}", x, name);
      out = static_cast<T>(x);
      return std::nullopt;
    }
  }
  if (v.is_number_unsigned()) {
    std::uint64_t x = v.get<std::uint64_t>();
    // Reading 9223372036854775808 as i64 stops here, one past the largest value.
    if (x > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return fmt::format("invalid value: integer `{}`, expected {}", x, name);
    out = static_cast<T>(x);
    return std::nullopt;
  }
  return invalid_type(v, name);
}

}  // namespace

ReadError read(const Json& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}
ReadError read(const Json& v, std::int64_t& out) { return read_integer(v, out, "i64"); }
ReadError read(const Json& v, Count& out) { return read_integer(v, out, "u32"); }
ReadError read(const Json& v, Index& out) { return read_integer(v, out, "usize"); }

ReadError read(const Json& v, double& out) {
  // Integers pass as well; beyond 2^53 they may be rounded.
  if (!v.is_number()) return invalid_type(v, "f64");
  out = v.get<double>();
  return std::nullopt;
}

ReadError read(const Json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

ReadError read(const Json& v, JsonValue& out) {
  out.text = v.dump();
  return std::nullopt;
}

ReadError tagged_kind(const Json& v, const char* name, std::string& kind) {
  if (!v.is_object()) return invalid_type(v, fmt::format("internally tagged enum {}", name));
  auto it = v.find("kind");
  if (it == v.end()) return std::string("missing field `kind`");
  if (!it->is_string()) return invalid_type(*it, "a string");
  kind = it->get<std::string>();
  return std::nullopt;
}

namespace {
thread_local StrictReading* t_strict = nullptr;
}  // namespace

// The new reading starts a path of its own and hides the outer one until it ends.
StrictReading::StrictReading(std::string root, bool camel)
    : camel_case_spellings(camel), outer_(t_strict) {
  if (!root.empty()) path.push_back(std::move(root));
  t_strict = this;
}

StrictReading::~StrictReading() { t_strict = outer_; }

namespace detail {

StrictReading* strict_reading() { return t_strict; }

// The reading is remembered so that the destructor pops from the same path this pushed to.
PathStep::PathStep(std::string step) : strict_(t_strict) {
  if (strict_) strict_->path.push_back(std::move(step));
}

PathStep::~PathStep() {
  if (strict_) strict_->path.pop_back();
}

// An error passes through here at each level on its way out. The first call, made while the
// innermost PathStep still lives, prefixes the path and sets the flag; later calls return the text
// unchanged. The steps `drafts`, `[0]`, `title` give "drafts[0].title: ...".
ReadError located(ReadError error) {
  StrictReading* strict = t_strict;
  if (!error || !strict || strict->located) return error;
  strict->located = true;
  std::string path;
  for (const auto& step : strict->path) {
    if (!path.empty() && !step.starts_with('[')) path += '.';
    path += step;
  }
  if (path.empty()) return error;
  return path + ": " + *error;
}

ReadError check_field_keys(const Json& v, std::span<const std::string_view> fields, std::optional<Json>& renamed) {
  const StrictReading* strict = t_strict;
  if (!strict || !v.is_object()) return std::nullopt;
  // The spelling each field was given under, by its position in `fields`; empty while unseen.
  std::vector<std::string> given_as(fields.size());
  for (const auto& [key, value] : v.items()) {
    std::size_t i = 0;
    while (i < fields.size() && fields[i] != key) ++i;
    // The field's own key is tried first; camelCase only when no field matched exactly.
    if (i == fields.size() && strict->camel_case_spellings)
      for (i = 0; i < fields.size() && camel_case(fields[i]) != key;) ++i;
    if (i == fields.size()) {
      std::string names;
      for (auto name : fields) names += fmt::format("{}`{}`", names.empty() ? "" : ", ", name);
      return located(fmt::format("unknown field `{}`, {}", text::echo_cut(key),
                                 names.empty() ? "this record takes no fields" : "expected one of " + names));
    }
    // An object holds a key once, so a second hit means both spellings are present.
    if (!given_as[i].empty())
      return located(fmt::format("duplicate field `{}` (given as `{}` and as `{}`)", fields[i], given_as[i],
                                 text::echo_cut(key)));
    given_as[i] = text::echo_cut(key);
    if (key != fields[i]) {
      // Copied at the first camelCase key only; the loop runs over `v`, so changing the copy
      // cannot disturb it.
      if (!renamed) renamed = v;
      renamed->erase(key);
      (*renamed)[std::string(fields[i])] = value;
    }
  }
  return std::nullopt;
}

std::string RecordReader::short_array() const {
  return fmt::format("invalid length {}, expected struct {} with {} elements", v_.size(), record_,
                     fields_);
}

// A longer array is refused here, but a shorter one passes, since fields at the end may be
// optional: RecordReader reports the first required one without an element. With three fields,
// four elements fail, and two fail only if the third is required.
ReadError check_record_shape(const Json& v, const char* record, std::size_t fields) {
  if (v.is_object()) return std::nullopt;
  if (v.is_array()) {
    if (v.size() > fields)
      return fmt::format("invalid length {}, expected fewer elements in array", v.size());
    return std::nullopt;
  }
  return invalid_type(v, fmt::format("struct {}", record));
}

}  // namespace detail
}  // namespace scrivane::json_read
