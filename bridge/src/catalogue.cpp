/*
 * Reads the embedded tool catalogue and uses it in two directions: to describe the tools to a
 * client as JSON Schema, and to check a call's arguments and rename them for the desktop program.
 * from_text loads the records first, then the tools, which point into those records and share one
 * finished schema per record. At call time a Reader walks the arguments along the same Record and
 * Field data, so schema and checks come from one source. A faulty catalogue throws, while faulty
 * arguments come back as an error text that names the path to the bad value.
 */
#include "catalogue.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>

#include "shared/camel_case.h"

namespace scrivane_mcp {

namespace embedded {
// The texts are reached by pointer and size together; nothing here counts on a terminating zero.
extern const unsigned char tools_json[];
extern const std::size_t tools_json_size;
extern const unsigned char instructions_md[];
extern const std::size_t instructions_md_size;
}  // namespace embedded

namespace {

// Calls itself for the items of an array, so arrays may nest to any depth. A missing key throws
// from at(), an unknown type name from the last branch.
Kind kind_from(const json& j) {
  Kind k;
  const std::string type = j.at("type").get<std::string>();
  if (type == "int64") k.type = Kind::Type::Int64;
  else if (type == "uint32") k.type = Kind::Type::Uint32;
  else if (type == "string") k.type = Kind::Type::String;
  else if (type == "boolean") k.type = Kind::Type::Boolean;
  else if (type == "array") {
    k.type = Kind::Type::Array;
    k.items = std::make_shared<Kind>(kind_from(j.at("items")));
  } else if (type == "record") {
    k.type = Kind::Type::Record;
    k.record = j.at("record").get<std::string>();
  } else {
    throw std::runtime_error("unknown field kind " + type);
  }
  return k;
}

// A record becomes a reference and is not expanded here, which keeps the schema finite even if a
// record contains itself. The reference resolves only because from_text puts the named record
// under $defs.
json kind_schema(const Kind& k) {
  switch (k.type) {
    case Kind::Type::Int64: return {{"type", "integer"}, {"format", "int64"}};
    // The schema states the lower bound only; the upper one, 4294967295, is enforced in
    // Reader::value.
    case Kind::Type::Uint32: return {{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}};
    case Kind::Type::String: return {{"type", "string"}};
    case Kind::Type::Boolean: return {{"type", "boolean"}};
    case Kind::Type::Array: return {{"type", "array"}, {"items", kind_schema(*k.items)}};
    case Kind::Type::Record: return {{"$ref", "#/$defs/" + k.record}};
  }
  return {};
}

json field_schema(const Field& f) {
  json s = kind_schema(f.kind);
  if (f.nullable) {
    // Null is allowed by widening "type", for example from "string" to ["string", "null"]. A
    // record's schema is a bare $ref with no "type" to widen, so a nullable one stops the load.
    if (!s.contains("type")) throw std::runtime_error("a nullable nested record is not rendered: " + f.name);
    s["type"] = json::array({s["type"], "null"});
  }
  if (f.description) s["description"] = *f.description;
  if (f.default_value) s["default"] = *f.default_value;
  return s;
}

// Serves both a tool's top-level record and the entries of $defs. A record without fields gets no
// "properties", and "required" is left out when it would be empty.
json record_body(const Record& r) {
  json s = {{"type", "object"}};
  if (!r.fields.empty()) {
    json props = json::object();
    json required = json::array();
    for (const Field& f : r.fields) {
      props[f.name] = field_schema(f);
      if (f.required) required.push_back(f.name);
    }
    s["properties"] = std::move(props);
    if (!required.empty()) s["required"] = std::move(required);
  }
  if (r.description) s["description"] = *r.description;
  if (r.closed) s["additionalProperties"] = false;
  return s;
}

// Unwraps arrays down to the record they hold: an array of arrays of X yields X. It does not look
// into the fields of X; the loop in from_text does that.
void nested_records(const Kind& k, std::set<std::string>& out) {
  if (k.type == Kind::Type::Array) nested_records(*k.items, out);
  if (k.type == Kind::Type::Record) out.insert(k.record);
}

// Messages in the words of a typed reader: what was found, what was wanted.
std::string found(const json& v) {
  // Scalars are quoted with their value, so 5 reads "integer `5`" and 5.0 "floating point `5.0`".
  // Arrays and objects are named by shape only, which keeps their contents out of the message.
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + compact(v);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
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
  return "";
}

// The path is empty for the top-level record, whose messages stand alone; deeper ones read like
// "shots[2].scene: invalid type: ...".
std::string at(const std::string& path, const std::string& message) {
  return path.empty() ? message : path + ": " + message;
}

}  // namespace

// Throws on text that does not parse, on a missing key or a value of the wrong type, and on a
// reference to an unknown record, so a catalogue that is returned has its tools' records resolved.
Catalogue Catalogue::from_text(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) throw std::runtime_error("tools.json: " + parsed.error());
  const json& doc = *parsed;
  Catalogue c;
  for (const auto& [name, r] : doc.at("records").items()) {
    Record rec;
    rec.name = name;
    if (r.contains("description")) rec.description = r["description"].get<std::string>();
    rec.closed = r.at("closed").get<bool>();
    for (const json& f : r.at("fields")) {
      Field field;
      field.name = f.at("name").get<std::string>();
      field.kind = kind_from(f.at("kind"));
      field.nullable = f.at("nullable").get<bool>();
      field.required = f.at("required").get<bool>();
      if (f.contains("default")) field.default_value = f["default"];
      if (f.contains("description")) field.description = f["description"].get<std::string>();
      // A field with no "rpc" of its own is sent under its own name when its record is nested.
      field.rpc = f.value("rpc", field.name);
      field.send_null = f.value("send_null", false);
      rec.fields.push_back(std::move(field));
    }
    c.records_.emplace(name, std::move(rec));
  }
  // One schema per record, shared by every tool that reads into it.
  std::map<std::string, std::shared_ptr<const json>> schemas;
  for (const json& t : doc.at("tools")) {
    Tool tool;
    tool.name = t.at("name").get<std::string>();
    tool.description = t.at("description").get<std::string>();
    const std::string rec_name = t.at("record").get<std::string>();
    auto rec = c.records_.find(rec_name);
    if (rec == c.records_.end()) throw std::runtime_error("tools.json: no record " + rec_name);
    // The pointer leads into a std::map, whose elements keep their address when others are added
    // or the map is moved. It is good only as long as that map lives.
    tool.record = &rec->second;
    for (const auto& [field, key] : t.at("rpc").items()) tool.rpc.emplace(field, key.get<std::string>());
    // The first tool with this record finds an empty pointer here and builds the schema; later
    // ones reuse it.
    auto& schema = schemas[rec_name];
    if (!schema) {
      json s = record_body(rec->second);
      s["$schema"] = "https://json-schema.org/draft/2020-12/schema";
      s["title"] = rec_name;
      // Collects the records reachable from this one. If A holds a list of B and B holds C,
      // pending goes from {B} to {C} to empty, and $defs gets both. The done set ends the loop
      // when records refer to each other or to themselves.
      std::set<std::string> pending, done;
      for (const Field& f : rec->second.fields) nested_records(f.kind, pending);
      json defs = json::object();
      while (!pending.empty()) {
        const std::string name = *pending.begin();
        pending.erase(pending.begin());
        if (!done.insert(name).second) continue;
        auto nested = c.records_.find(name);
        if (nested == c.records_.end()) throw std::runtime_error("tools.json: no record " + name);
        defs[name] = record_body(nested->second);
        for (const Field& f : nested->second.fields) nested_records(f.kind, pending);
      }
      if (!defs.empty()) s["$defs"] = std::move(defs);
      schema = std::make_shared<const json>(std::move(s));
    }
    tool.input_schema = schema;
    // Taken before the push, the size is the index the tool is about to get. An index stays right
    // when the vector grows and moves its elements, where a pointer would not.
    c.by_name_.emplace(tool.name, c.tools_.size());
    c.tools_.push_back(std::move(tool));
  }
  return c;
}

// Parsed on the first call and kept for the rest of the run; initialisation of a local static is
// thread-safe. If parsing throws, the exception reaches the caller and the next call tries again.
const Catalogue& Catalogue::builtin() {
  static const Catalogue catalogue = from_text(
      std::string_view(reinterpret_cast<const char*>(embedded::tools_json), embedded::tools_json_size));
  return catalogue;
}

std::string_view instructions_text() {
  return {reinterpret_cast<const char*>(embedded::instructions_md), embedded::instructions_md_size};
}

// The result points into this catalogue, so it must not outlive it; an unknown name gives null.
const Tool* Catalogue::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &tools_[it->second];
}

const Record* Catalogue::record(std::string_view name) const {
  const auto it = records_.find(name);
  return it == records_.end() ? nullptr : &it->second;
}

json Catalogue::tool_list() const {
  // Pointers are sorted and not the tools themselves, because by_name_ holds positions in tools_.
  std::vector<const Tool*> sorted;
  for (const Tool& t : tools_) sorted.push_back(&t);
  std::ranges::sort(sorted, [](const Tool* a, const Tool* b) { return a->name < b->name; });
  json list = json::array();
  for (const Tool* t : sorted)
    list.push_back({{"name", t->name}, {"description", t->description}, {"inputSchema", *t->input_schema}});
  return list;
}

namespace {

// "chapter_id" -> "chapterId": the form the descriptions and the desktop
// program's own messages name the arguments in.
using scrivane::camel_case;

// The field a key names: its own snake_case name, else its camelCase form
// or the key it is sent to the desktop program under (`rpc`, for a tool's
// own record; a nested field's `rpc` otherwise), when that names no other
// field.
std::optional<std::size_t> field_index(const Record& rec, const std::string& key,
                                       const std::map<std::string, std::string>* rpc) {
  // Own names are tried over the whole record before any other spelling. With fields `a_b` and
  // `aB`, the key "aB" must reach the second, although it is also the camelCase form of the first.
  for (std::size_t i = 0; i < rec.fields.size(); ++i)
    if (rec.fields[i].name == key) return i;
  for (std::size_t i = 0; i < rec.fields.size(); ++i) {
    const Field& f = rec.fields[i];
    if (camel_case(f.name) == key) return i;
    // With a tool's map at hand only that map decides the sent key; the field's own `rpc` is not
    // consulted.
    if (rpc != nullptr) {
      if (auto sent = rpc->find(f.name); sent != rpc->end() && sent->second == key) return i;
    } else if (f.rpc == key) {
      return i;
    }
  }
  return std::nullopt;
}

std::string unknown_field(const Record& rec, const std::string& key) {
  std::string names;
  for (const Field& f : rec.fields) names += (names.empty() ? "`" : ", `") + f.name + "`";
  return "unknown field `" + cut_key(key) + "`, " + (names.empty() ? std::string("this tool takes no arguments") : "expected one of " + names);
}

// fields and value call each other to descend through nested records, extending the path on the
// way, and the first error ends the read. Only a reference to the records is held, so a Reader
// must not outlive them.
struct Reader {
  const std::map<std::string, Record, std::less<>>& records;

  // The fields of a record read from an object (or, nested, from an array of
  // the values in field order); each given or defaulted field's value.
  std::expected<std::vector<std::optional<json>>, std::string> fields(
      const Record& rec, const json& value, const std::string& path, bool nested,
      const std::map<std::string, std::string>* rpc = nullptr) const {
    // Runs parallel to rec.fields and points into the caller's value; null marks a field that was
    // not given.
    std::vector<const json*> given(rec.fields.size(), nullptr);
    if (value.is_object()) {
      std::vector<std::string> given_as(rec.fields.size());
      for (const auto& [key, v] : value.items()) {
        const auto i = field_index(rec, key, rpc);
        if (!i) return std::unexpected(at(path, unknown_field(rec, key)));
        // Two spellings can lead to one field, such as "chapter_id" and "chapterId" in the same
        // object. That is refused, since keeping either value would silently drop the other;
        // given_as remembers the first spelling for the message.
        if (given[*i] != nullptr)
          return std::unexpected(at(path, "duplicate field `" + rec.fields[*i].name + "` (given as `" + given_as[*i] +
                                              "` and as `" + cut_key(key) + "`)"));
        given[*i] = &v;
        given_as[*i] = cut_key(key);
      }
    } else if (nested && value.is_array()) {
      // Too many values are an error, too few are not: with three fields, two values fill the
      // first two, and the third is treated as not given.
      if (value.size() > rec.fields.size())
        return std::unexpected(at(path, "invalid length " + std::to_string(value.size()) + ", expected struct " +
                                            rec.name + " with at most " + std::to_string(rec.fields.size()) +
                                            " elements"));
      for (std::size_t i = 0; i < value.size(); ++i) given[i] = &value[i];
    } else {
      return std::unexpected(at(path, "invalid type: " + found(value) + ", expected struct " + rec.name));
    }
    std::vector<std::optional<json>> out(rec.fields.size());
    for (std::size_t i = 0; i < rec.fields.size(); ++i) {
      const Field& f = rec.fields[i];
      const std::string fpath = path.empty() ? f.name : path + "." + f.name;
      const json* v = given[i];
      // An explicit null for a nullable field counts as not given. For any other field it goes on
      // to value(), which reports a type error.
      if (v == nullptr || (v->is_null() && f.nullable)) {
        if (f.required) return std::unexpected(at(path, "missing field `" + f.name + "`"));
        // A default fills only a field that is not nullable. Otherwise send_null decides between
        // an explicit null and an empty slot, which the callers leave out of the result.
        if (!f.nullable && f.default_value) out[i] = *f.default_value;
        else if (f.send_null) out[i] = nullptr;
        continue;
      }
      // The parameter `value` hides the method of that name, hence `this->`.
      auto read = this->value(f.kind, *v, fpath);
      if (!read) return std::unexpected(read.error());
      out[i] = std::move(*read);
    }
    return out;
  }

  std::expected<json, std::string> value(const Kind& k, const json& v, const std::string& path) const {
    auto type_error = [&] { return std::unexpected(at(path, "invalid type: " + found(v) + ", expected " + wanted(k))); };
    switch (k.type) {
      case Kind::Type::Int64:
        // This test must come first, because is_number_integer() is also true for unsigned
        // numbers: 9223372036854775808 would pass as an i64 although it is one above the maximum.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
          return std::unexpected(at(path, "invalid value: integer `" + v.dump() + "`, expected i64"));
        if (!v.is_number_integer()) return type_error();
        return v;
      case Kind::Type::Uint32: {
        if (!v.is_number_integer()) return type_error();
        // Compared in the signedness the number is stored in, so that a huge unsigned one is never
        // converted to a negative. 4294967295 passes; 4294967296 and -1 are refused.
        const bool in_range = v.is_number_unsigned() ? v.get<std::uint64_t>() <= 0xFFFFFFFFull
                                                     : v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 0xFFFFFFFFll;
        if (!in_range) return std::unexpected(at(path, "invalid value: integer `" + v.dump() + "`, expected u32"));
        return v;
      }
      case Kind::Type::String:
        if (!v.is_string()) return type_error();
        return v;
      case Kind::Type::Boolean:
        if (!v.is_boolean()) return type_error();
        return v;
      case Kind::Type::Array: {
        if (!v.is_array()) return type_error();
        json out = json::array();
        for (std::size_t i = 0; i < v.size(); ++i) {
          // The index joins the path, so the third element of `shots` is reported as "shots[2]".
          auto item = value(*k.items, v[i], path + "[" + std::to_string(i) + "]");
          if (!item) return item;
          out.push_back(std::move(*item));
        }
        return out;
      }
      case Kind::Type::Record: {
        // The lookup needs no check for a tool's arguments: from_text has already thrown if a
        // record reachable from a tool's was absent.
        const Record& rec = records.find(k.record)->second;
        // Passing `nested` lets the record also come as an array in field order. No rpc map goes
        // along, so each field's own `rpc` serves as the accepted alias and as the key written
        // below.
        auto read = fields(rec, v, path, true);
        if (!read) return std::unexpected(read.error());
        json item = json::object();
        for (std::size_t i = 0; i < rec.fields.size(); ++i)
          if ((*read)[i]) item[rec.fields[i].rpc] = std::move(*(*read)[i]);
        return item;
      }
    }
    return type_error();
  }
};

}  // namespace

// Absent arguments are read as an empty object, so required fields are still reported and defaults
// still apply. A JSON null is not absent and fails as an invalid type.
std::expected<json, std::string> Catalogue::rpc_arguments(const Tool& tool, const json* arguments) const {
  static const json empty = json::object();
  const json& args = arguments != nullptr ? *arguments : empty;
  if (!args.is_object()) return std::unexpected("invalid type: " + found(args) + ", expected struct " + tool.record->name);
  const Reader reader{records_};
  auto read = reader.fields(*tool.record, args, "", false, &tool.rpc);
  if (!read) return std::unexpected(read.error());
  json out = json::object();
  for (std::size_t i = 0; i < tool.record->fields.size(); ++i) {
    auto key = tool.rpc.find(tool.record->fields[i].name);
    // A field is sent only if the tool's map names a key for it and the read left a value. One
    // without a key has still been checked, so a bad value there fails the call.
    if (key != tool.rpc.end() && (*read)[i]) out[key->second] = std::move(*(*read)[i]);
  }
  return out;
}

}  // namespace scrivane_mcp
