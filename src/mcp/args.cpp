/*
 * Turns members of a tool's JSON arguments into typed values or refusals. Lookups go through
 * arg_member, and the readers differ in what a value of the wrong kind does: the lenient ones
 * answer none, while the required, optional and typed ones return an error. The record reader
 * hands such functions to its take step, which stops at the first error and otherwise fills the
 * record's field. The path checks and row helpers further down work on values that were already
 * read.
 */
#include "mcp/args.h"


#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "services/works/project.h"
#include "shared/camel_case.h"
#include "shared/json_read.h"
#include "shared/local_path.h"
#include "shared/record_json.h"
#include "shared/text.h"

namespace scrivane::mcp {
namespace fs = std::filesystem;
namespace {

// A JSON integer may be held unsigned, so the range is tested before a signed read: 2^63 - 1
// passes, 2^63 does not. A float such as 1.0 is not an integer here.
bool fits_i64(const Json& v) {
  return v.is_number_integer() && !(v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX);
}

std::string network_text(std::string_view name) {
  return fmt::format(
      "{} 不允许使用网络共享（UNC）或设备路径（\\\\、//、\\\\?\\、\\\\.\\、\\??\\ 开头），请先把文件放到本机磁盘", name);
}

std::string absolute_text(std::string_view name) {
  return fmt::format("{} 必须是本机绝对路径（如 C:\\素材\\a.txt；相对路径、C:a.txt、\\a.txt 这类写法都不接受）", name);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// The pointer leads into `args` and lives no longer than it. A member that is null still gives a
// pointer, so callers test is_null themselves.
const Json* arg_member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// A value of another kind, such as "true" or 1, gives the fallback without an error;
// typed_flag_arg refuses it.
bool flag_arg(const Json& args, std::string_view key, bool fallback) {
  const Json* v = arg_member(args, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::string camel_case_key(std::string_view key) { return camel_case(key); }

namespace detail {

// `unread` is compared in the record's snake_case spelling, before the renaming. None makes take
// return without touching the field.
std::optional<std::string> ToolRecordReader::key_of(std::string_view key) const {
  if (std::ranges::find(unread_, key) != unread_.end()) return std::nullopt;
  return camel_case_key(key);
}

// Must skip the same keys as key_of, or the listed keys would differ from those the reader takes.
void ToolRecordKeys::add(std::string_view key) {
  if (std::ranges::find(unread, key) == unread.end()) keys.push_back(camel_case_key(key));
}

void ToolRecordReader::opt(const char* key, std::optional<std::vector<std::string>>& out) {
  take(key, out, [key](const Json& args, std::string_view arg) -> RpcResult<std::optional<std::vector<std::string>>> {
    const Json* v = arg_member(args, arg);
    // json_string_list_field answers none for a value that is no list, so without this test a lone
    // string would be dropped silently.
    if (v && !v->is_null() && !v->is_array())
      return rpc_error(fmt::format("{}: {}", key, json_read::invalid_type(*v, "a sequence")));
    return json_string_list_field(args, arg, key);
  });
}

void ToolRecordReader::opt(const char* key, std::optional<Count>& out) {
  take(key, out, [](const Json& args, std::string_view arg) -> RpcResult<std::optional<Count>> {
    const auto n = TRY_RPC(typed_count_arg(args, arg));
    if (!n) return std::optional<Count>{};
    // 4294967301 (2^32 + 5) is stored as 5.
    return std::optional(static_cast<Count>(*n));  // the low 32 bits
  });
}

// A missing or null flag keeps the field's value: the record's default when
// read, the stored value as an overlay.
void ToolRecordReader::def(const char* key, bool& out) { take(key, out, typed_flag_arg); }

AppError overlay_refusal(const RpcError& error) { return AppError::custom(error.error); }

}  // namespace detail

RpcResult<std::int64_t> required_int_arg(const Json& args, std::string_view key) {
  const Json* v = arg_member(args, key);
  // Null counts as missing and gets the other text than a value of the wrong kind.
  if (!v || v->is_null()) return rpc_error(fmt::format("缺少参数 {}（整数）", key));
  // 1.5, "1", 1e0 or 2^64 are there, but no integer this door takes.
  if (!fits_i64(*v)) return rpc_error(fmt::format("参数 {} 必须是整数", key));
  return v->get<std::int64_t>();
}

RpcResult<std::string> required_text_arg(const Json& args, std::string_view key) {
  const Json* v = arg_member(args, key);
  // Blank text counts as missing, but accepted text is returned with its outer white space intact.
  if (!v || !v->is_string() || text::is_blank(v->get_ref<const std::string&>()))
    return rpc_error(fmt::format("缺少参数 {}（非空字符串）", key));
  return v->get<std::string>();
}

RpcResult<std::optional<std::int64_t>> optional_int_arg(const Json& args, std::string_view key) {
  const Json* v = arg_member(args, key);
  if (!v || v->is_null()) return std::optional<std::int64_t>{};
  if (!fits_i64(*v)) return rpc_error(fmt::format("参数 {} 必须是整数", key));
  return std::optional<std::int64_t>(v->get<std::int64_t>());
}

// Missing, null, fractional and out-of-range values all look alike to the caller: none.
std::optional<std::int64_t> lenient_int_arg(const Json& args, std::string_view key) {
  const Json* v = arg_member(args, key);
  if (!v || !fits_i64(*v)) return std::nullopt;
  return v->get<std::int64_t>();
}

std::optional<std::uint64_t> lenient_count_arg(const Json& args, std::string_view key) {
  const Json* v = arg_member(args, key);
  if (!v || !v->is_number_integer()) return std::nullopt;
  // Taken before the signed read, which could not hold values from 2^63 up.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  const auto i = v->get<std::int64_t>();
  if (i < 0) return std::nullopt;
  return static_cast<std::uint64_t>(i);
}

namespace {

// "wordGoal" -> "word_goal": the field as the bridge names it.
std::string field_name(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c >= 'A' && c <= 'Z') {
      // Each capital starts a new word, except at the very front: "projectID" becomes
      // "project_i_d", and "Goal" becomes "goal".
      if (!out.empty()) out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// The member unless missing or null, read by the record reader of its kind.
template <class T>
RpcResult<std::optional<T>> typed_arg(const Json& args, std::string_view key) {
  const Json* v = arg_member(args, key);
  if (!v || v->is_null()) return std::optional<T>{};
  T out{};
  // The reader yields an error text or nothing; the text gets the field's name in front.
  if (auto e = json_read::read(*v, out)) return rpc_error(fmt::format("{}: {}", field_name(key), *e));
  return std::optional<T>(std::move(out));
}

}  // namespace

RpcResult<std::optional<std::int64_t>> typed_int_arg(const Json& args, std::string_view key) {
  return typed_arg<std::int64_t>(args, key);
}

RpcResult<std::optional<std::string>> typed_text_arg(const Json& args, std::string_view key) {
  return typed_arg<std::string>(args, key);
}

RpcResult<std::optional<bool>> typed_flag_arg(const Json& args, std::string_view key) {
  return typed_arg<bool>(args, key);
}

RpcResult<std::optional<std::uint64_t>> typed_count_arg(const Json& args, std::string_view key) {
  const Json* v = arg_member(args, key);
  if (!v || v->is_null()) return std::optional<std::uint64_t>{};
  // No upper bound is applied, although the refusals name u32: 5000000000 is returned whole, and a
  // record's count field narrows it later.
  if (v->is_number_unsigned()) return std::optional(v->get<std::uint64_t>());
  if (!v->is_number_integer())
    return rpc_error(fmt::format("{}: {}", field_name(key), json_read::invalid_type(*v, "u32")));
  const auto i = v->get<std::int64_t>();
  if (i < 0) return rpc_error(fmt::format("{}: invalid value: integer `{}`, expected u32", field_name(key), i));
  return std::optional(static_cast<std::uint64_t>(i));
}

std::optional<std::string> get_str_arg(const Json& args, std::string_view key) {
  const Json* v = arg_member(args, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

RpcResult<std::optional<std::vector<std::string>>> json_string_list_field(const Json& args, std::string_view key,
                                                                          std::string_view path) {
  const Json* v = arg_member(args, key);
  if (!v || !v->is_array()) return std::optional<std::vector<std::string>>{};
  std::vector<std::string> out;
  // The path goes into the reader, so its error already names the place and gets no prefix here.
  if (auto e = json_read::read_strict(*v, out, std::string(path))) return rpc_error(*e);
  return std::optional(std::move(out));
}

RpcResult<void> ensure_project_exists(const McpHost& host, std::int64_t project_id) {
  // A failed query returns as its own error; only a load that finds no work becomes "notfound".
  if (!TRY_RPC(works::load_project(host.db(), project_id)))
    return rpc_fail("notfound", fmt::format("作品 '{}' 不存在", project_id));
  return {};
}

RpcResult<Json> owned_patch(Result<bool> patched, std::string_view what, std::int64_t id, std::string_view owner,
                            std::int64_t owner_id) {
  // A failed patch passes on its own error, while a patch that succeeded with false means no
  // matching row.
  if (!TRY_RPC(std::move(patched))) return rpc_fail("notfound", fmt::format("{} {} 不存在于{} {}", what, id, owner, owner_id));
  return Json{{"ok", true}};
}

RpcResult<std::string> check_windows_abs_path(std::string_view text, std::string_view name) {
  const std::string trimmed(trim_quoted_arg(text));
  if (trimmed.empty()) return rpc_error(fmt::format("缺少参数 {}（本机文件绝对路径）", name));
  std::string p = trimmed;
  // Only this copy is normalised, for the tests below. "C:/a/b.txt" is checked as "C:\a\b.txt" but
  // returned with its forward slashes.
  std::replace(p.begin(), p.end(), '/', '\\');
  // Comes before the colon test, so that "\\?\C:\a.txt" is denied as a device path and not
  // reported for its colon.
  if (p.starts_with("\\\\") || p.starts_with("\\??\\")) return rpc_denied(network_text(name));
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i] == ':' && !(i == 1 && is_ascii_letter(p[0])))
      return rpc_error(fmt::format("{} 含非法冒号：只允许盘符后的冒号（不支持 NTFS 备用数据流等写法）", name));
  // "C:a.txt" fails at index 2, where the backslash must stand; the bare root "C:\" passes.
  if (!(p.size() >= 3 && is_ascii_letter(p[0]) && p[1] == ':' && p[2] == '\\')) return rpc_error(absolute_text(name));
  return trimmed;
}

RpcResult<std::string> require_local_abs_path(std::string_view text, std::string_view name) {
  const std::string trimmed(trim_quoted_arg(text));
  if (trimmed.empty()) return rpc_error(fmt::format("缺少参数 {}（本机文件绝对路径）", name));
  // Must precede the next test: "//host/share" also begins with a slash and would pass as
  // absolute.
  if (is_network_or_device_path(trimmed)) return rpc_denied(network_text(name));
  if (trimmed.front() != '/') return rpc_error(absolute_text(name));
  return trimmed;
}


// Despite its name it returns the value when there is one; the error arises only when the scope's
// argument is absent.
RpcResult<std::int64_t> scope_arg_error(std::optional<std::int64_t> value, std::string_view scope,
                                        std::string_view name) {
  if (value) return *value;
  return rpc_error(fmt::format("scope={} 需要参数 {}（整数）", scope, name));
}

}  // namespace scrivane::mcp
