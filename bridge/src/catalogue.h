// The tool catalogue: the tools as data (tools.json, built into the
// program), the input schema of each argument record, and the one engine that
// reads a call's arguments into a record and builds the RPC argument object.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_text.h"

namespace scrivane_mcp {

struct Kind {
  enum class Type { Int64, Uint32, String, Boolean, Array, Record };
  Type type = Type::String;
  std::shared_ptr<const Kind> items;  // Array
  std::string record;                 // Record
};

struct Field {
  std::string name;
  Kind kind;
  bool nullable = false;
  bool required = false;
  std::optional<json> default_value;  // absent: the schema names no default
  std::optional<std::string> description;
  std::string rpc;          // the key inside a nested item (nested records only)
  bool send_null = false;   // sent as null when not given, instead of left out
};

struct Record {
  std::string name;
  std::optional<std::string> description;
  bool closed = false;  // keys that name no field are refused
  std::vector<Field> fields;
};

struct Tool {
  std::string name;
  std::string description;
  const Record* record = nullptr;
  std::map<std::string, std::string> rpc;  // field name -> RPC key; fields not listed are not sent
  std::shared_ptr<const json> input_schema;
};

class Catalogue {
 public:
  // The catalogue built into the program.
  static const Catalogue& builtin();
  // A catalogue read from tools.json text; throws on a malformed file.
  static Catalogue from_text(std::string_view text);

  const Tool* find(std::string_view name) const;
  // A record of the tools' arguments by name, nested ones included.
  const Record* record(std::string_view name) const;
  // Catalogue order.
  const std::vector<Tool>& tools() const { return tools_; }
  // Every tool's definition, sorted by name in byte order.
  json tool_list() const;

  // Reads a call's arguments (absent: an empty object) into the tool's record
  // and returns the RPC argument object, or the reader's message.
  std::expected<json, std::string> rpc_arguments(const Tool& tool, const json* arguments) const;

 private:
  std::map<std::string, Record, std::less<>> records_;
  std::vector<Tool> tools_;
  std::map<std::string, std::size_t, std::less<>> by_name_;
};

// The instructions text that initialize answers, built into the program.
std::string_view instructions_text();

}  // namespace scrivane_mcp
