/*
 * Checks the list and record arguments of a tool call against the embedded catalogue and rewrites
 * them into the form the arm reads. shapes() parses the catalogue once into records and, per tool,
 * the top-level fields that need this. read_nested_args looks up the tool, copies the arguments
 * and lets Walk descend through each such field, renaming record keys on the way. The first
 * mismatch ends the walk with a message that starts with the path to the value. Scalar top-level
 * arguments are not examined here.
 */
#include "mcp/arg_shapes.h"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "mcp/args.h"
#include "shared/text.h"

// The catalogue (bridge/catalogue/tools.json), made into a generated source.
namespace scrivane_mcp::embedded {
extern const unsigned char catalogue_tools_json[];
extern const std::size_t catalogue_tools_json_size;
}  // namespace scrivane_mcp::embedded

namespace scrivane::mcp {
namespace {

// The type of a value, as a small tree. `items` is a pointer because a Kind cannot contain itself,
// and copies share the element type. `record` holds a name to look up in Shapes::records, so
// records may refer to each other in any order.
struct Kind {
  enum class Type { Int64, Uint32, String, Boolean, Array, Record };
  Type type = Type::String;
  std::shared_ptr<const Kind> items;  // Array
  std::string record;                 // Record
};

// `nullable` lets an explicit null stand for an absent value, and `required` refuses absence. The
// two are independent, so a null for a field that is both is reported as missing.
struct Field {
  std::string name;
  Kind kind;
  bool nullable = false;
  bool required = false;
  std::string rpc;  // the key the arm reads it by
};

struct Record {
  std::string name;
  std::vector<Field> fields;
};

// A tool's top-level field that holds a list or a record.
struct NestedField {
  std::string key;   // the key the arm reads it by
  std::string name;  // the catalogue's, which begins the messages' paths
  Kind kind;
};

struct ToolShape {
  std::vector<NestedField> nested;
};

// Tools without a list or record argument have no entry in `tools`, which lets read_nested_args
// pass them by at once.
struct Shapes {
  std::map<std::string, Record, std::less<>> records;
  std::unordered_map<std::string, ToolShape> tools;
};

// Descends through array types until it reaches a scalar or a record. A type name that matches no
// branch, "string" among them, keeps the default String.
Kind kind_of(const Json& j) {
  Kind k;
  const auto& type = j.at("type").get_ref<const std::string&>();
  if (type == "int64") k.type = Kind::Type::Int64;
  else if (type == "uint32") k.type = Kind::Type::Uint32;
  else if (type == "boolean") k.type = Kind::Type::Boolean;
  else if (type == "array") {
    k.type = Kind::Type::Array;
    k.items = std::make_shared<Kind>(kind_of(j.at("items")));
  } else if (type == "record") {
    k.type = Kind::Type::Record;
    k.record = j.at("record").get<std::string>();
  }
  return k;
}

// The built-in catalogue is part of the program: a malformed one fails the
// table test, not a call.
const Shapes& shapes() {
  // A function-local static is built on first use, once, even when several threads arrive
  // together. Later calls return the same object, so references into it stay valid.
  static const Shapes built = [] {
    using namespace scrivane_mcp::embedded;
    const auto doc = Json::parse(std::string_view(reinterpret_cast<const char*>(catalogue_tools_json),
                                                  catalogue_tools_json_size));
    Shapes out;
    for (const auto& [name, r] : doc.at("records").items()) {
      Record rec{name, {}};
      for (const auto& f : r.at("fields")) {
        Field field{f.at("name").get<std::string>(), kind_of(f.at("kind")), f.at("nullable").get<bool>(),
                    f.at("required").get<bool>(), {}};
        // Without an `rpc` entry the arm reads the field by its catalogue name.
        field.rpc = f.value("rpc", field.name);
        rec.fields.push_back(std::move(field));
      }
      out.records.emplace(name, std::move(rec));
    }
    for (const auto& t : doc.at("tools")) {
      ToolShape shape;
      const auto& rec = out.records.at(t.at("record").get<std::string>());
      const auto& rpc = t.at("rpc");
      for (const auto& f : rec.fields) {
        const bool nested = f.kind.type == Kind::Type::Array || f.kind.type == Kind::Type::Record;
        // The tool's `rpc` object maps catalogue names to the arm's keys. A nested field absent
        // from it is left out of the walk.
        if (nested && rpc.contains(f.name))
          shape.nested.push_back({rpc.at(f.name).get<std::string>(), f.name, f.kind});
      }
      if (!shape.nested.empty()) out.tools.emplace(t.at("name").get<std::string>(), std::move(shape));
    }
    return out;
  }();
  return built;
}

// What was found and what was wanted, in the bridge's words.
std::string found(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // The replace handler keeps dump from throwing on invalid UTF-8, so a bad string still gets an
    // ordinary refusal.
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string wanted(const Kind& k) {
  switch (k.type) {
    case Kind::Type::Int64: return "i64";
    case Kind::Type::Uint32: return "u32";
    case Kind::Type::String: return "a string";
    case Kind::Type::Boolean: return "a boolean";
    case Kind::Type::Array: return "a sequence";
    case Kind::Type::Record: return "struct " + k.record;
  }
  return {};
}

std::string at(const std::string& path, std::string_view message) {
  return path.empty() ? std::string(message) : path + ": " + std::string(message);
}

// Checks a value and rewrites it in place. value() and record() call each other, lengthening the
// path at each level, as in `items[2].name`.
class Walk {
 public:
  explicit Walk(const Shapes& shapes) : shapes_(shapes) {}

  // `v` as the arm is to read it, or the bridge's refusal.
  RpcResult<void> value(const Kind& k, Json& v, const std::string& path) const {
    auto refuse = [&](std::string_view message) { return rpc_error(at(path, message)); };
    auto type_error = [&] { return refuse("invalid type: " + found(v) + ", expected " + wanted(k)); };
    switch (k.type) {
      case Kind::Type::Int64:
        // This comes before the general test because the library counts unsigned numbers as
        // integers too: 9223372036854775808 would pass there although it does not fit an i64.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
          return refuse("invalid value: integer `" + v.dump() + "`, expected i64");
        if (!v.is_number_integer()) return type_error();
        return {};
      case Kind::Type::Uint32: {
        if (!v.is_number_integer()) return type_error();
        // The number is compared in the signedness it is stored in, so -1 cannot turn into a large
        // unsigned value. 4294967295 passes and 4294967296 is refused.
        const bool in_range = v.is_number_unsigned() ? v.get<std::uint64_t>() <= 0xFFFFFFFFull
                                                     : v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 0xFFFFFFFFll;
        if (!in_range) return refuse("invalid value: integer `" + v.dump() + "`, expected u32");
        return {};
      }
      case Kind::Type::String: return v.is_string() ? RpcResult<void>{} : type_error();
      case Kind::Type::Boolean: return v.is_boolean() ? RpcResult<void>{} : type_error();
      case Kind::Type::Array:
        if (!v.is_array()) return type_error();
        for (std::size_t i = 0; i < v.size(); ++i) TRY_RPC(value(*k.items, v[i], path + "[" + std::to_string(i) + "]"));
        return {};
      case Kind::Type::Record:
        // The positional form is the arm's to read.
        if (v.is_array()) return {};
        if (!v.is_object()) return type_error();
        return record(shapes_.records.at(k.record), v, path);
    }
    return {};
  }

 private:
  // A key names a field by its own name, its camelCase form or the key the
  // arm reads it by.
  static std::optional<std::size_t> field_index(const Record& rec, const std::string& key) {
    // Exact names are tried over all fields first, so a field's own name wins over another field's
    // camelCase or arm key.
    for (std::size_t i = 0; i < rec.fields.size(); ++i)
      if (rec.fields[i].name == key) return i;
    for (std::size_t i = 0; i < rec.fields.size(); ++i)
      if (camel_case_key(rec.fields[i].name) == key || rec.fields[i].rpc == key) return i;
    return std::nullopt;
  }

  // Works in two passes: the first matches the given keys to fields and refuses unknown or
  // repeated ones, the second goes through the fields in catalogue order and builds a new object.
  // Errors in keys are therefore reported before errors in values.
  RpcResult<void> record(const Record& rec, Json& v, const std::string& path) const {
    // These pointers lead into `v`, which must stay untouched until the new object is complete.
    std::vector<const Json*> given(rec.fields.size(), nullptr);
    std::vector<std::string> given_as(rec.fields.size());
    for (const auto& [key, item] : v.items()) {
      const auto i = field_index(rec, key);
      if (!i) {
        std::string names;
        for (const auto& f : rec.fields) names += fmt::format("{}`{}`", names.empty() ? "" : ", ", f.name);
        return rpc_error(at(path, fmt::format("unknown field `{}`, expected one of {}", text::echo_cut(key), names)));
      }
      if (given[*i])
        return rpc_error(at(path, fmt::format("duplicate field `{}` (given as `{}` and as `{}`)", rec.fields[*i].name,
                                              given_as[*i], text::echo_cut(key))));
      given[*i] = &item;
      given_as[*i] = text::echo_cut(key);
    }
    Json out = Json::object();
    for (std::size_t i = 0; i < rec.fields.size(); ++i) {
      const Field& f = rec.fields[i];
      // A null for a nullable field counts as not given and is dropped from the result. A null for
      // any other field goes on to value(), which refuses it as a wrong type.
      if (!given[i] || (given[i]->is_null() && f.nullable)) {
        if (f.required) return rpc_error(at(path, fmt::format("missing field `{}`", f.name)));
        continue;
      }
      // value() may rewrite nested records, so it works on a copy and not on the caller's item.
      Json item = *given[i];
      TRY_RPC(value(f.kind, item, path + "." + f.name));
      // Whatever spelling the caller used, the result carries the one key the arm reads.
      out[f.rpc] = std::move(item);
    }
    v = std::move(out);
    return {};
  }

  const Shapes& shapes_;
};

}  // namespace

// Returns nothing when no nested argument needed reading, and the caller's arguments then stand as
// they are. Otherwise it returns a full copy in which the nested values are rewritten and the rest
// is unchanged.
RpcResult<std::optional<Json>> read_nested_args(const RpcReq& req) {
  const Shapes& all = shapes();
  const auto tool = all.tools.find(req.tool);
  if (tool == all.tools.end() || !req.args.is_object()) return std::optional<Json>{};
  std::optional<Json> read;
  const Walk walk(all);
  for (const auto& [key, name, kind] : tool->second.nested) {
    const auto given = req.args.find(key);
    // A top-level value of another type, or null, is the arm's to refuse.
    if (given == req.args.end() || given->is_null()) continue;
    if (kind.type == Kind::Type::Array ? !given->is_array() : !given->is_object()) continue;
    // Copied once, at the first nested value found. The key is known to exist in the copy, so the
    // indexing below inserts nothing.
    if (!read) read = req.args;
    TRY_RPC(walk.value(kind, (*read)[key], name));
  }
  return read;
}

}  // namespace scrivane::mcp
