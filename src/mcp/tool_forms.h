// The forms of the tools' arms, as the page's commands have theirs: an arm
// that only reads its arguments and calls a service is a declaration in its
// area's table. Each kind of argument reads through this door's reader of
// that kind (args.h), so a tool keeps its texts and leniencies; a kind
// without a reader does not compile.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "mcp/answer_paths.h"
#include "mcp/args.h"
#include "mcp/timestamp.h"
#include "mcp/tool_arms.h"
#include "shared/ordered_args.h"
#include "shared/record_json.h"

namespace scrivane::mcp {

// The connection an arm works on: the read-only one that a reading tool's
// call leased, else the shared one.
inline db::SharedDb& db_of(const McpHost& host) { return host.reading_db ? *host.reading_db : host.db(); }

// ---- answers ---------------------------------------------------------------

inline Json ok_answer() { return Json{{"ok", true}}; }

// A record's JSON as the page's command answers it.
template <class T>
Json record(const T& r) {
  if constexpr (requires { r.to_json(); }) return Json(r.to_json());
  else return Json(record_json::write(r));
}

template <class T>
concept AnsweredRecord = record_json::HandWritten<T> || record_json::WrittenRecord<T>;

template <class T>
Json record_list(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(record(item));
  return out;
}

template <class T>
RpcResult<Json> records(Result<std::vector<T>> list) {
  return record_list(TRY_RPC(std::move(list)));
}

template <class T>
RpcResult<Json> one(Result<T> r) {
  return record(TRY_RPC(std::move(r)));
}

// A service that gives nothing: {"ok":true}.
inline RpcResult<Json> done(Result<void> r) {
  TRY_RPC(std::move(r));
  return ok_answer();
}

// A create: {"id":N}.
template <class T>
RpcResult<Json> id_of(Result<T> created) {
  return Json{{"id", TRY_RPC(std::move(created))}};
}

namespace forms {

template <class T>
inline constexpr bool kIsRecordList = false;
template <AnsweredRecord T>
inline constexpr bool kIsRecordList<std::vector<T>> = true;

// A service's value as a tool answers it: a record, or a list of records,
// by its own JSON form; a plain value as it is (`keyed` names it).
template <class T>
Json answer_of(const T& value) {
  if constexpr (AnsweredRecord<T>) return record(value);
  else if constexpr (kIsRecordList<T>) return record_list(value);
  else return Json(value);
}

}  // namespace forms

// ---- forms -----------------------------------------------------------------

// `Fn` called with what it takes before the arguments: the connection, the
// connection and the cipher, a service context, or nothing.
template <auto Fn, class... Args>
auto run_on(const McpHost& host, Args&&... args) {
  using F = decltype(Fn);
  if constexpr (std::is_invocable_v<F, db::SharedDb&, Args...>)
    return Fn(db_of(host), std::forward<Args>(args)...);
  else if constexpr (std::is_invocable_v<F, db::SharedDb&, const Cipher&, Args...>)
    return Fn(db_of(host), host.cipher, std::forward<Args>(args)...);
  else if constexpr (std::is_invocable_v<F, const ServiceContext&, Args...>)
    return Fn(host.services(), std::forward<Args>(args)...);
  else
    return Fn(std::forward<Args>(args)...);
}

// What `Fn` gives, answered: {"ok":true} where it gives nothing, else its
// value by `forms::answer_of`.
template <auto Fn, class... Args>
RpcResult<Json> answer_call(const McpHost& host, Args&&... args) {
  using T = typename decltype(run_on<Fn>(host, args...))::value_type;
  if constexpr (std::is_void_v<T>) return done(run_on<Fn>(host, std::forward<Args>(args)...));
  else return forms::answer_of(TRY_RPC(run_on<Fn>(host, std::forward<Args>(args)...)));
}

namespace forms {

template <class R>
struct ReadValue {
  using type = R;
};
template <class T>
struct ReadValue<RpcResult<T>> {
  using type = T;
};

// The argument `Key` read by `Read(args, key)`.
template <auto Read, ArgKey Key>
struct ReadBy {
  using type = typename ReadValue<decltype(Read(std::declval<const Json&>(), std::string_view()))>::type;
  static RpcResult<type> read(const Json& args) { return Read(args, Key.text); }
};

}  // namespace forms

// The kinds of arguments `with_args` reads, each by its reader (another
// type has none: its kind is only declared, and does not compile):
//   Req<std::int64_t, K>      required_int_arg
//   Req<std::string, K>       required_text_arg (not blank)
//   Opt<std::int64_t, K>      optional_int_arg (missing or null: none; else an integer)
//   Lenient<std::int64_t, K>  typed_int_arg (missing or null: none; else an integer)
//   Lenient<std::string, K>   typed_text_arg (missing or null: none; else a text)
//   Text<K>                   typed_text_arg, empty when none
//   Flag<K, fallback>         typed_flag_arg, the fallback when none
// A value of another kind is refused, never read as none.
template <class T, ArgKey Key>
struct Req;
template <ArgKey Key>
struct Req<std::int64_t, Key> : forms::ReadBy<required_int_arg, Key> {};
template <ArgKey Key>
struct Req<std::string, Key> : forms::ReadBy<required_text_arg, Key> {};

template <class T, ArgKey Key>
struct Opt;
template <ArgKey Key>
struct Opt<std::int64_t, Key> : forms::ReadBy<optional_int_arg, Key> {};

template <class T, ArgKey Key>
struct Lenient;
template <ArgKey Key>
struct Lenient<std::int64_t, Key> : forms::ReadBy<typed_int_arg, Key> {};
template <ArgKey Key>
struct Lenient<std::string, Key> : forms::ReadBy<typed_text_arg, Key> {};

template <ArgKey Key>
struct Text {
  using type = std::string;
  static RpcResult<type> read(const Json& args) { return TRY_RPC(typed_text_arg(args, Key.text)).value_or(""); }
};

template <ArgKey Key, bool Fallback>
struct Flag {
  using type = bool;
  static RpcResult<type> read(const Json& args) { return TRY_RPC(typed_flag_arg(args, Key.text)).value_or(Fallback); }
};

// Not an argument: the local time that names the media files a call makes.
struct Stamp {
  using type = std::string;
  static RpcResult<type> read(const Json&) { return local_timestamp(); }
};

// The arm that reads one id (the argument `Key`: a row's, or the owner's of
// a list) and answers `Fn` called with it.
template <auto Fn, ArgKey Key = "id">
RpcResult<Json> by_id(const McpHost& host, const Json& args, const McpCaller&) {
  return answer_call<Fn>(host, TRY_RPC(required_int_arg(args, Key.text)));
}

// The arm without arguments that answers `Fn`.
template <auto Fn>
RpcResult<Json> no_args(const McpHost& host, const Json&, const McpCaller&) {
  return answer_call<Fn>(host);
}

// The arm that reads its arguments in order, the first refused one ending
// it, and answers `Fn` called with them.
template <auto Fn, class... Args>
RpcResult<Json> with_args(const McpHost& host, const Json& args, const McpCaller&) {
  auto values = read_in_order<RpcError, Args...>([&]<class A>(A) { return A::read(args); });
  if (!values) return std::unexpected(std::move(values.error()));
  return std::apply([&](auto&... value) { return answer_call<Fn>(host, value...); }, *values);
}

// The arm of a media, export or import tool whose answer names files of
// the data folder: it reads its arguments as `with_args` does, needs the
// program's data folder (refused for a host without one: no running program
// registered it), calls `Fn` and answers `Answer(value, data folder)`, which
// puts the absolute path beside each stored relative one.
// `paths_call` is its set-up and answer, for an arm that reads by hand.
template <auto Fn, auto Answer, class... Values>
RpcResult<Json> paths_call(const McpHost& host, Values&&... values) {
  const std::filesystem::path dir = TRY_RPC(rpc_app_data_dir(host));
  return Answer(TRY_RPC(run_on<Fn>(host, std::forward<Values>(values)...)), dir);
}

template <auto Fn, auto Answer, class... Args>
RpcResult<Json> with_paths(const McpHost& host, const Json& args, const McpCaller&) {
  auto values = read_in_order<RpcError, Args...>([&]<class A>(A) { return A::read(args); });
  if (!values) return std::unexpected(std::move(values.error()));
  return std::apply([&](auto&... value) { return paths_call<Fn, Answer>(host, value...); }, *values);
}

// The answer of `Arm` as the one member `Key`: {"cleared":N}, {"summary":"…"}.
template <ArgKey Key, auto Arm>
RpcResult<Json> keyed(const McpHost& host, const Json& args, const McpCaller& caller) {
  Json out = Json::object();
  out[Key.text] = TRY_RPC(Arm(host, args, caller));
  return out;
}

}  // namespace scrivane::mcp
