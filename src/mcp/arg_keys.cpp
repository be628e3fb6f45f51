/*
 * Compares a call's argument keys with the space-separated key list in the tool's policy row.
 * camel_case_args has to run before check_arg_keys, which knows only the listed spellings and
 * would refuse a snake_case one.
 */
#include "mcp/arg_keys.h"

#include <string>

#include <fmt/format.h>

#include "mcp/args.h"
#include "mcp/policy.h"
#include "shared/text.h"

namespace scrivane::mcp {
namespace {

// Matches whole words only: in "projectId chapterId" the key "project" is not found.
bool has_key(std::string_view keys, std::string_view key) {
  while (!keys.empty()) {
    const auto cut = keys.find(' ');
    if (keys.substr(0, cut) == key) return true;
    if (cut == std::string_view::npos) break;
    keys.remove_prefix(cut + 1);
  }
  return false;
}

}  // namespace

std::optional<std::string_view> tool_arg_keys(std::string_view tool) {
  const ToolPolicy* row = lookup_tool(tool);
  if (!row) return std::nullopt;
  return row->arg_keys;
}

RpcResult<std::optional<Json>> camel_case_args(const ToolPolicy* row, const Json& args) {
  if (!row || !args.is_object()) return std::optional<Json>{};
  const std::string_view keys = row->arg_keys;
  std::optional<Json> renamed;
  // The loop walks the original while the edits go to a copy, so erasing a key cannot invalidate
  // the iteration. The copy is made at the first rename, which leaves `renamed` empty when nothing
  // changed.
  for (const auto& [key, value] : args.items()) {
    if (key.find('_') == std::string::npos || has_key(keys, key)) continue;
    std::string camel = camel_case_key(key);
    if (!has_key(keys, camel)) continue;
    if (args.contains(camel))
      return rpc_error(fmt::format("参数 {} 与 {} 是同一个参数，只能传一个", text::echo_cut(key), camel));
    if (!renamed) renamed = args;
    (*renamed)[camel] = value;
    renamed->erase(key);
  }
  return renamed;
}

RpcResult<void> check_arg_keys(const ToolPolicy* row, const Json& args) {
  if (!row || !args.is_object()) return {};
  const std::string_view keys = row->arg_keys;
  for (const auto& item : args.items()) {
    const std::string& key = item.key();
    if (has_key(keys, key)) continue;
    std::string fields;
    // Rebuilds the list for the message: "a b" becomes "`a`, `b`", and an empty list selects the
    // no-arguments wording.
    for (std::string_view rest = keys; !rest.empty();) {
      const auto cut = rest.find(' ');
      fields += fmt::format("{}`{}`", fields.empty() ? "" : ", ", rest.substr(0, cut));
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    return rpc_error(fmt::format("unknown field `{}`, {}", text::echo_cut(key),
                                 fields.empty() ? "this tool takes no arguments" : "expected one of " + fields));
  }
  return {};
}

}  // namespace scrivane::mcp
