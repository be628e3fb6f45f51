/*
 * Turns JSON values into typed command arguments. Each read overload returns nullopt on success or
 * the error text, and writes its output only on success, so a failed read leaves the caller's
 * value untouched. Tagged unions take their kind first, then read that kind's fields through the
 * same overloads; the error texts come from a few shared formatters.
 */
#include "commands/args.h"

#include <fmt/format.h>

#include "shared/utf8.h"

namespace scrivane::args {

// Names the type and, for scalars, the value, as the middle part of invalid_type's message.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: {
      double d = v.get<double>();
      // Whole numbers below 1e16 keep one decimal, so 3.0 shows as `3.0`; 2.25 takes the general
      // form, since one decimal would round it.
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

// For true where text is wanted this gives: invalid type: boolean `true`, expected a string.
std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

std::string unknown_variant(std::string_view got, std::initializer_list<std::string_view> allowed) {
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
  // nlohmann's is_number_integer also holds for unsigned values, hence the second test. Parsed
  // negatives land here; parsed non-negative integers are stored unsigned and take the branch
  // below.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    std::int64_t x = v.get<std::int64_t>();
    if constexpr (std::is_signed_v<T>) {
      // The cast is exact for std::int64_t; a narrower signed T would need a range check here.
      out = static_cast<T>(x);
      return std::nullopt;
    } else {
      // The sign is tested before the cast: -1 would turn into 18446744073709551615, which does
      // not exceed the maximum of a 64-bit T.
      if (x < 0 || static_cast<std::uint64_t>(x) > std::numeric_limits<T>::max())
        return fmt::format("invalid value: integer `{}`, expected {}", x, name);
      out = static_cast<T>(x);
      return std::nullopt;
    }
  }
  if (v.is_number_unsigned()) {
    std::uint64_t x = v.get<std::uint64_t>();
    // For std::int64_t, 9223372036854775807 still passes and 9223372036854775808 is refused, so
    // the cast below cannot wrap.
    if (x > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return fmt::format("invalid value: integer `{}`, expected {}", x, name);
    out = static_cast<T>(x);
    return std::nullopt;
  }
  // Floats end here even when whole: 3.0 is refused as an invalid type, not converted to 3.
  return invalid_type(v, name);
}

template <class E>
struct Variant {
  std::string_view name;
  E value;
};

// Matches exactly, case included. The names list only feeds the error message, so it has to be
// kept in step with the variants table by hand.
template <class E, std::size_t N>
ReadError read_name(const Json& v, E& out, const Variant<E> (&variants)[N],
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

// The object holding "kind" for an internally tagged union.
ReadError tagged_kind(const Json& v, const char* name, std::string& kind) {
  // Tested before the lookup, because find on a non-object just returns end() and the caller would
  // be told of a missing `kind` instead.
  if (!v.is_object()) return invalid_type(v, fmt::format("internally tagged enum {}", name));
  auto it = v.find("kind");
  if (it == v.end()) return std::string("missing field `kind`");
  if (!it->is_string()) return invalid_type(*it, "a string");
  kind = it->get<std::string>();
  return std::nullopt;
}

// An absent optional key leaves the output at its default. A key that is present with null is not
// absent: it goes to read, whose overload for that type decides.
template <class F>
ReadError field(const Json& v, const char* key, F& out, bool required) {
  auto it = v.find(key);
  if (it == v.end()) {
    if (required) return "missing field `" + std::string(key) + "`";
    return std::nullopt;
  }
  return read(*it, out);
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

// Integers are accepted too: 3 is read as 3.0.
ReadError read(const Json& v, double& out) {
  if (!v.is_number()) return invalid_type(v, "f64");
  out = v.get<double>();
  return std::nullopt;
}

ReadError read(const Json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

// Accepts any value and keeps it as serialized JSON, so the string a is stored with its quotes and
// null becomes the text null.
ReadError read(const Json& v, JsonValue& out) {
  out.text = v.dump();
  return std::nullopt;
}

ReadError read(const Json& v, ImportFormat& out) {
  static constexpr Variant<ImportFormat> kNames[] = {
      {"auto", ImportFormat::Auto},     {"json", ImportFormat::Json},
      {"table", ImportFormat::Table},   {"blocks", ImportFormat::Blocks},
      {"prompts", ImportFormat::Prompts}};
  return read_name(v, out, kNames, {"auto", "json", "table", "blocks", "prompts"});
}

ReadError read(const Json& v, PromptsSplit& out) {
  static constexpr Variant<PromptsSplit> kNames[] = {{"line", PromptsSplit::Line},
                                                     {"paragraph", PromptsSplit::Paragraph}};
  return read_name(v, out, kNames, {"line", "paragraph"});
}

ReadError read(const Json& v, BatchImportMode& out) {
  static constexpr Variant<BatchImportMode> kNames[] = {{"file", BatchImportMode::File},
                                                        {"folder", BatchImportMode::Folder}};
  return read_name(v, out, kNames, {"file", "folder"});
}

ReadError read(const Json& v, ComplianceScope& out) {
  std::string kind;
  if (auto e = tagged_kind(v, "ComplianceScope", kind)) return e;
  // Filled locally and moved out only once every field has been read, so an error midway never
  // leaves a half-filled scope with the caller.
  ComplianceScope s;
  ReadError e;
  if (kind == "project") {
    s.kind = ComplianceScope::Kind::Project;
    // Going through a plain integer makes the id mandatory in value as well as in presence: null
    // fails with "invalid type: null, expected i64".
    std::int64_t id = 0;
    e = field(v, "project_id", id, true);
    s.project_id = id;
  } else if (kind == "chapter") {
    s.kind = ComplianceScope::Kind::Chapter;
    e = field(v, "chapter_id", s.chapter_id, true);
  } else if (kind == "shot") {
    s.kind = ComplianceScope::Kind::Shot;
    e = field(v, "shot_id", s.shot_id, true);
  } else if (kind == "product") {
    s.kind = ComplianceScope::Kind::Product;
    std::int64_t id = 0;
    e = field(v, "product_id", id, true);
    s.product_id = id;
    // Each later field is read only while no error stands; otherwise its success would overwrite
    // the earlier error with nullopt.
    if (!e) e = field(v, "project_id", s.project_id, false);
  } else if (kind == "text") {
    s.kind = ComplianceScope::Kind::Text;
    e = field(v, "text", s.text, true);
    if (!e) e = field(v, "project_id", s.project_id, false);
    if (!e) e = field(v, "product_id", s.product_id, false);
  } else {
    return unknown_variant(kind, {"project", "chapter", "shot", "product", "text"});
  }
  if (e) return e;
  out = std::move(s);
  return std::nullopt;
}

ReadError read(const Json& v, RewriteSource& out) {
  std::string kind;
  if (auto e = tagged_kind(v, "RewriteSource", kind)) return e;
  RewriteSource s;
  ReadError e;
  if (kind == "chapter") {
    s.kind = RewriteSource::Kind::Chapter;
    e = field(v, "chapter_id", s.chapter_id, true);
  } else if (kind == "shot") {
    s.kind = RewriteSource::Kind::Shot;
    e = field(v, "shot_id", s.shot_id, true);
    // A shot source needs both its id and the field name; the first one that fails is reported.
    if (!e) e = field(v, "field", s.field, true);
  } else if (kind == "text") {
    s.kind = RewriteSource::Kind::Text;
    e = field(v, "text", s.text, true);
  } else {
    return unknown_variant(kind, {"chapter", "shot", "text"});
  }
  if (e) return e;
  out = std::move(s);
  return std::nullopt;
}

ReadError read(const Json& v, MaterialScope& out) {
  std::string kind;
  if (auto e = tagged_kind(v, "MaterialScope", kind)) return e;
  MaterialScope s;
  ReadError e;
  // The kinds all and general read nothing further, so a product_id sent along with them is
  // ignored without an error.
  if (kind == "all") {
    s.kind = MaterialScope::Kind::All;
  } else if (kind == "general") {
    s.kind = MaterialScope::Kind::General;
  } else if (kind == "product") {
    s.kind = MaterialScope::Kind::Product;
    e = field(v, "product_id", s.product_id, true);
  } else if (kind == "product_or_general") {
    s.kind = MaterialScope::Kind::ProductOrGeneral;
    e = field(v, "product_id", s.product_id, true);
  } else {
    return unknown_variant(kind, {"all", "general", "product", "product_or_general"});
  }
  if (e) return e;
  out = s;
  return std::nullopt;
}

namespace detail {

// Reports the length found against the record's full field count, such as "invalid length 2,
// expected struct X with 5 elements".
std::string RecordReader::short_array() const {
  return fmt::format("invalid length {}, expected struct {} with {} elements", v_.size(), record_,
                     fields_);
}

// Objects pass whatever their keys, and arrays pass up to the field count, even when empty. With 3
// fields an array of 4 is refused; one of 2 passes this check.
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
}  // namespace scrivane::args
