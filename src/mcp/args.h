// The readers of tool arguments: each member by its kind, and a page's
// request record under its camelCase keys.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "mcp/call.h"
#include "shared/record.h"
#include "shared/record_patch.h"

namespace scrivane::mcp {

// Readers of one member of the arguments (a non-object has no members).
RpcResult<std::int64_t> required_int_arg(const Json& args, std::string_view key);
RpcResult<std::string> required_text_arg(const Json& args, std::string_view key);
RpcResult<std::optional<std::int64_t>> optional_int_arg(const Json& args, std::string_view key);
std::optional<std::int64_t> lenient_int_arg(const Json& args, std::string_view key);
std::optional<std::uint64_t> lenient_count_arg(const Json& args, std::string_view key);
std::optional<std::string> get_str_arg(const Json& args, std::string_view key);
// A member given as a value of its kind; none when missing or null. Any other
// value is refused naming the field as the bridge names it (the key's
// snake_case spelling), in its words ("word_goal: invalid type: string \"x\",
// expected i64"). A count above 32 bits is taken, as the lenient reader
// takes it; a negative one is refused.
RpcResult<std::optional<std::int64_t>> typed_int_arg(const Json& args, std::string_view key);
RpcResult<std::optional<std::string>> typed_text_arg(const Json& args, std::string_view key);
RpcResult<std::optional<bool>> typed_flag_arg(const Json& args, std::string_view key);
RpcResult<std::optional<std::uint64_t>> typed_count_arg(const Json& args, std::string_view key);
// A list of texts: none when missing or not a list; a list with an element
// that is no text is refused in the bridge's words, at `path` (the record's
// own key), as a record's nested values are.
RpcResult<std::optional<std::vector<std::string>>> json_string_list_field(const Json& args, std::string_view key,
                                                                          std::string_view path);
// The member itself, none when missing.
const Json* arg_member(const Json& args SCRIVANE_LIFETIMEBOUND, std::string_view key);
// A boolean member, else `fallback`.
bool flag_arg(const Json& args, std::string_view key, bool fallback);

// "include_media" -> "includeMedia": a record's key as a tool argument.
std::string camel_case_key(std::string_view snake);

// A command's request record read from a tool's arguments, so that the two
// doors read one record: its own fields in its order, each snake_case key in
// its camelCase spelling, each field by this door's reader of its kind. The
// texts of the record reader are the page's; a tool keeps its own:
//   required integer / text      required_int_arg / required_text_arg
//   optional integer / text      typed_int_arg / typed_text_arg
//   optional list of texts       a list, its elements strict (json_string_list_field)
//   optional count               typed_count_arg, its low 32 bits
//   defaulted flag               typed_flag_arg, the record's default when missing
// A value that is present (not null) but not of its field's kind is refused:
// dropping it would answer success for what was not applied.
// `unread` names the record's keys (snake_case) that the tool does not take:
// those fields keep their initial values. The first failing field ends it.
template <class R>
RpcResult<R> read_tool_record(const Json& args, std::initializer_list<std::string_view> unread = {});
// The same record as an update's overlay on the stored values: each field
// whose argument is given replaces the value in `record`; a missing or null
// one keeps it. A value of the wrong kind fails, leaving `record`
// part-overlaid (a service writes nothing then).
template <class R>
[[nodiscard]] RpcResult<void> overlay_tool_record(const Json& args, R& record, std::initializer_list<std::string_view> unread = {});
// The overlay as a service's patch takes it; `args` must outlive it.
template <class R>
Overlay<R> tool_overlay(const Json& args SCRIVANE_LIFETIMEBOUND, std::initializer_list<std::string_view> unread = {});

// The argument keys read_tool_record reads of R, in the record's order.
template <class R>
std::vector<std::string> tool_record_keys(std::initializer_list<std::string_view> unread = {});

// The live work must exist: kind "notfound" with "作品 '{id}' 不存在" and no
// display prefix.
RpcResult<void> ensure_project_exists(const McpHost& host, std::int64_t project_id);
// A patch of a row that must belong to its owner: {"ok":true}, or kind
// "notfound" with "{what} {id} 不存在于{owner} {owner_id}" (no display prefix)
// when the service found no such row of that owner.
RpcResult<Json> owned_patch(Result<bool> patched, std::string_view what, std::int64_t id, std::string_view owner,
                            std::int64_t owner_id);

// The Windows form's rules (drive, colons, network and device prefixes), kept
// for paths that peers write in that form; `name` starts each message.
RpcResult<std::string> check_windows_abs_path(std::string_view text, std::string_view name);

// A path argument on this machine: quotes and white space trimmed, not empty,
// not a network share or device, absolute.
RpcResult<std::string> require_local_abs_path(std::string_view text, std::string_view name);


RpcResult<std::int64_t> scope_arg_error(std::optional<std::int64_t> value, std::string_view scope,
                                        std::string_view name);

namespace detail {

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// Walks a record's fields with the readers named at read_tool_record; a
// field of any other kind does not compile. As an overlay a missing or null
// field keeps its value.
class ToolRecordReader {
 public:
  ToolRecordReader(const Json& args, std::span<const std::string_view> unread, bool overlay)
      : args_(args), unread_(unread), overlay_(overlay) {}

  void req(const char* key, std::int64_t& out) {
    overlay_ ? take(key, out, typed_int_arg) : take(key, out, required_int_arg);
  }
  void req(const char* key, std::string& out) {
    overlay_ ? take(key, out, typed_text_arg) : take(key, out, required_text_arg);
  }
  void opt(const char* key, std::optional<std::int64_t>& out) { take(key, out, typed_int_arg); }
  void opt(const char* key, std::optional<std::string>& out) { take(key, out, typed_text_arg); }
  void opt(const char* key, std::optional<std::vector<std::string>>& out);
  void opt(const char* key, std::optional<Count>& out);
  void def(const char* key, bool& out);
  template <class F> void req(const char*, F&) = delete;
  template <class F> void opt(const char*, F&) = delete;
  template <class F> void def(const char*, F&) = delete;

  std::optional<RpcError> error;

 private:
  // The argument's key, none when the field is not read.
  std::optional<std::string> key_of(std::string_view key) const;

  template <class F, class Read>
  void take(const char* key, F& out, Read read) {
    if (error) return;
    const auto arg = key_of(key);
    if (!arg) return;
    auto value = read(args_, *arg);
    if (!value) error = std::move(value.error());
    else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*value)>, F>) {
      // A required field's reader, or an optional field read whole.
      if constexpr (kIsOptional<F>) {
        if (!overlay_ || value->has_value()) out = std::move(*value);
      } else out = std::move(*value);
    } else if (value->has_value()) {
      out = std::move(**value);
    }
  }

  const Json& args_;
  std::span<const std::string_view> unread_;
  bool overlay_;
};

// A refusal of the overlay carried through a service: its text as it is.
AppError overlay_refusal(const RpcError& error);

// The keys of the same walk.
struct ToolRecordKeys {
  std::initializer_list<std::string_view> unread;
  std::vector<std::string> keys;
  template <class F> void req(const char* key, F&) { add(key); }
  template <class F> void opt(const char* key, F&) { add(key); }
  template <class F> void def(const char* key, F&) { add(key); }
  void add(std::string_view key);
};

}  // namespace detail

template <class R>
RpcResult<void> overlay_tool_record(const Json& args, R& record, std::initializer_list<std::string_view> unread) {
  detail::ToolRecordReader walk(args, std::span(unread.begin(), unread.size()), true);
  record.visit(walk);
  if (walk.error) return std::unexpected(std::move(*walk.error));
  return {};
}

template <class R>
Overlay<R> tool_overlay(const Json& args, std::initializer_list<std::string_view> unread) {
  return [&args, keys = std::vector<std::string_view>(unread)](R& record) -> Result<void> {
    detail::ToolRecordReader walk(args, keys, true);
    record.visit(walk);
    if (walk.error) return fail(detail::overlay_refusal(*walk.error));
    return {};
  };
}

template <class R>
std::vector<std::string> tool_record_keys(std::initializer_list<std::string_view> unread) {
  R record{};
  detail::ToolRecordKeys walk{unread, {}};
  record.visit(walk);
  return std::move(walk.keys);
}

template <class R>
RpcResult<R> read_tool_record(const Json& args, std::initializer_list<std::string_view> unread) {
  R out{};
  detail::ToolRecordReader reader(args, std::span(unread.begin(), unread.size()), false);
  out.visit(reader);
  if (reader.error) return std::unexpected(std::move(*reader.error));
  return out;
}

}  // namespace scrivane::mcp
