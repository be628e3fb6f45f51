// The command layer: every named command from the page enters here, is
// matched against the table, has its arguments read strictly, runs in place
// or as a task, and answers exactly once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "shared/json_read.h"
#include "shared/ordered_args.h"
#include "shared/record_json.h"
#include "lib.h"
#include "services/job_start.h"
#include "shared/error.h"

namespace scrivane::commands {

using Json = nlohmann::json;            // arguments as they arrive
using Answer = nlohmann::ordered_json;  // results and rejections
// Resolve with a value, or reject with one (a CommandError object, or a
// string from the frame itself).
using Reply = std::expected<Answer, Answer>;

struct Invocation {
  std::string name;
  Json args = Json::object();
  bool bytes_payload = false;  // the call carried raw bytes instead of an object
  // A key that the call's JSON text held twice (the parsed args kept the last).
  std::optional<std::string> duplicate_key;
};

// The rejection of a failed service call.
std::unexpected<Answer> reject(AppError error);
std::unexpected<Answer> reject(CommandError error);
inline std::unexpected<Answer> reject(Answer rejection) { return std::unexpected(std::move(rejection)); }

// A key of the call's arguments that the command never read, found when its
// body first reaches the program (or ends): the dispatcher refuses the call,
// before anything was changed, with the keys it did read.
struct UnreadArgument {
  std::string key;
  std::vector<std::string> read;
};

// One call as a command body sees it. Its arguments are read strictly: a
// key that names no field of a record is refused at any depth, and a key
// of the call that the body does not read is refused before the body reaches
// the program, so that a misspelt or extra key is never dropped in silence.
class Call {
 public:
  Call(App& app, const Invocation& invocation) : app_(app), inv_(invocation) {}

  App& app() { return settled().app_; }
  AppState& state() { return settled().app_.state(); }
  db::SharedDb& db() { return settled().app_.state().db; }
  ServiceContext services() { return settled().app_.state().services(app_.events()); }
  // The same, its events going to `events` (a progress tap).
  ServiceContext services(EventSink& events) { return settled().app_.state().services(events); }
  // What a chapter-wide job's set-up takes, for the length of this call.
  JobStart job_start() {
    settled();
    return {app_.state().running_jobs, app_.runtime(), app_.events(),
            [&state = app_.state()](EventSink& to) { return state.services(to); }};
  }
  const std::string& name() const { return inv_.name; }

  // A required argument: missing is the frame's "missing required key".
  template <class T>
  std::expected<T, Answer> required(std::string_view key) const {
    if (inv_.bytes_payload) return std::unexpected(bytes_error(key));
    note_read(key);
    auto it = inv_.args.is_object() ? inv_.args.find(key) : inv_.args.end();
    if (it == inv_.args.end())
      return std::unexpected(arg_error(
          key, fmt::format("command {} missing required key {}", inv_.name, key)));
    T value{};
    if (auto e = json_read::read_strict(*it, value)) return std::unexpected(arg_error(key, *e));
    return value;
  }

  // An optional argument: missing and null both read as absent.
  template <class T>
  std::expected<std::optional<T>, Answer> optional(std::string_view key) const {
    if (inv_.bytes_payload) return std::unexpected(bytes_error(key));
    note_read(key);
    auto it = inv_.args.is_object() ? inv_.args.find(key) : inv_.args.end();
    if (it == inv_.args.end() || it->is_null()) return std::optional<T>{};
    T value{};
    if (auto e = json_read::read_strict(*it, value)) return std::unexpected(arg_error(key, *e));
    return std::optional<T>(std::move(value));
  }

  // The frame's argument error, for arguments read by hand.
  Answer arg_error(std::string_view key, std::string_view message) const;

  // Throws UnreadArgument for a key of the call that no read asked for; once.
  void check_unread_keys();

 private:
  Answer bytes_error(std::string_view key) const;
  void note_read(std::string_view key) const;
  Call& settled() {
    check_unread_keys();
    return *this;
  }

  App& app_;
  const Invocation& inv_;
  mutable std::vector<std::string> read_keys_;
  bool settled_ = false;
};

// Blocking work (files, decoding) run on the runtime's blocking pool while
// the command waits: the job's result, or the custom error
// "{what}：{the runtime's words}" when the worker ended abnormally.
template <class T>
Result<T> on_worker(Call& call, std::string_view what, std::function<Result<T>()> job) {
  auto done = call.app().runtime().run_blocking(std::move(job));
  if (!done) return fail(AppError::custom(fmt::format("{}：{}", what, done.error())));
  return std::move(*done);
}

// A list of records as the JSON array of their own JSON forms.
template <class T>
Answer json_list(const std::vector<T>& items) {
  Answer out = Answer::array();
  for (const auto& item : items) out.push_back(item.to_json());
  return out;
}

// An answer already written as JSON text, in pieces that follow each other:
// for lists too large to build as a tree first (every chapter of a work with
// its text).
struct TextAnswer {
  std::vector<std::string> pieces;
};
using TextReply = std::expected<TextAnswer, Answer>;

// A list of stored records as JSON text, the same bytes as `json_list`.
template <class T>
TextAnswer text_list(const std::vector<T>& items) {
  std::vector<std::string> pieces;
  pieces.push_back(record_json::write_text_list(items));
  return {std::move(pieces)};
}

using Body = Reply (*)(Call&);
using TextBody = TextReply (*)(Call&);

struct CommandSpec {
  std::string_view name;
  bool async;
  Body body;
  TextBody text_body = nullptr;  // instead of `body`
};

// Each area's commands; the table is their union.
std::span<const CommandSpec> system_commands();
std::span<const CommandSpec> mcp_token_commands();
std::span<const CommandSpec> mcp_client_commands();
std::span<const CommandSpec> project_commands();
std::span<const CommandSpec> chapter_commands();
std::span<const CommandSpec> bible_commands();
std::span<const CommandSpec> style_commands();
std::span<const CommandSpec> provider_commands();
std::span<const CommandSpec> cover_commands();
std::span<const CommandSpec> ai_writing_commands();
std::span<const CommandSpec> provider_share_commands();
std::span<const CommandSpec> provider_test_commands();
std::span<const CommandSpec> usage_commands();
std::span<const CommandSpec> bible_draft_commands();
std::span<const CommandSpec> ai_job_commands();
std::span<const CommandSpec> ai_bible_commands();
std::span<const CommandSpec> ai_suggest_commands();
std::span<const CommandSpec> ai_product_commands();
std::span<const CommandSpec> product_commands();
std::span<const CommandSpec> product_script_commands();
std::span<const CommandSpec> material_commands();
std::span<const CommandSpec> compliance_commands();
std::span<const CommandSpec> storyboard_commands();
std::span<const CommandSpec> storyboard_image_candidate_commands();
std::span<const CommandSpec> storyboard_image_commands();
std::span<const CommandSpec> film_commands();
std::span<const CommandSpec> film_variant_commands();
std::span<const CommandSpec> film_cover_commands();
std::span<const CommandSpec> exports_commands();
std::span<const CommandSpec> media_commands();
std::span<const CommandSpec> audio_commands();

// Every area's table, in registration order.
std::span<const std::span<const CommandSpec>> command_areas();
// The first name that two entries share: the dispatcher refuses to start
// with one.
std::optional<std::string_view> duplicate_command_name(std::span<const std::span<const CommandSpec>> areas);

const CommandSpec* find_command(std::string_view name);
std::size_t command_count();

// The answer as it travels to the page: finished JSON text, `json` followed
// by the pieces of `more` (a long list's later pieces, written in turn).
struct ReplyText {
  bool ok;
  std::string json;
  std::vector<std::string> more = {};

  std::size_t size() const;
  // Appends the whole text to `out`.
  void append_to(std::string& out) const;
  // The whole text in one string.
  std::string joined() &&;
  // The channel's answer {"ok":true,"data":…} or {"ok":false,"error":…}, in
  // pieces, without copying the text.
  std::vector<std::string> enveloped() &&;
};
using ReplyFn = std::function<void(ReplyText)>;

// False when the name is not in the table (the caller rejects the call with
// "Command {} not found"); otherwise `reply` is called exactly once, later
// for an asynchronous command.
bool invoke_handler(App& app, Invocation invocation, ReplyFn reply);

std::string command_not_found(std::string_view name);

}  // namespace scrivane::commands

// Unwraps an argument read or a service Result inside a command body, or
// answers the call with its rejection.
#define CMD_TRY(expr)                                                              \
  ({                                                                               \
    auto _cmd_result = (expr);                                                     \
    if (!_cmd_result) return ::scrivane::commands::reject(std::move(_cmd_result).error()); \
    std::move(_cmd_result).value();                                                \
  })

namespace scrivane::commands {

template <class T>
inline constexpr bool kIsList = false;
template <class T>
inline constexpr bool kIsList<std::vector<T>> = true;

// `Fn` called with what it takes before the arguments: the database, the
// database and the key, the call's service context, or nothing.
template <auto Fn, class... Args>
auto run_on(Call& call, Args&&... args) {
  using F = decltype(Fn);
  if constexpr (std::is_invocable_v<F, db::SharedDb&, Args...>)
    return Fn(call.db(), std::forward<Args>(args)...);
  else if constexpr (std::is_invocable_v<F, db::SharedDb&, const Cipher&, Args...>)
    return Fn(call.db(), call.state().cipher, std::forward<Args>(args)...);
  else if constexpr (std::is_invocable_v<F, const ServiceContext&, Args...>)
    return Fn(call.services(), std::forward<Args>(args)...);
  else
    return Fn(std::forward<Args>(args)...);
}

// A service's value as a command answers it: a record, or a list of
// records, by its own JSON form; a plain value as it is.
template <class T>
Answer answer_of(const T& value) {
  if constexpr (requires { value.to_json(); }) return value.to_json();
  else if constexpr (kIsList<T> && requires { value.front().to_json(); }) return json_list(value);
  else return Answer(value);
}

// What `Fn(db, args...)` (or `Fn(context, args...)`) gives, answered: null
// where it gives nothing (the deletes, restores and clears), else the value,
// the record or the list.
template <auto Fn, class... Args>
Reply answer_call(Call& call, Args&&... args) {
  using T = typename decltype(run_on<Fn>(call, args...))::value_type;
  if constexpr (std::is_void_v<T>) {
    CMD_TRY(run_on<Fn>(call, std::forward<Args>(args)...));
    return Answer(nullptr);
  } else {
    return answer_of(CMD_TRY(run_on<Fn>(call, std::forward<Args>(args)...)));
  }
}

// The command that reads one id (the argument `Key`: a row's, or the owner's
// of a list) and answers `Fn` called with it.
template <auto Fn, ArgKey Key = "id", class Id = std::int64_t>
Reply by_id(Call& call) {
  auto id = CMD_TRY(call.required<Id>(Key.text));
  return answer_call<Fn>(call, id);
}

// The command without arguments that answers `Fn`.
template <auto Fn>
Reply no_args(Call& call) {
  return answer_call<Fn>(call);
}

// The arguments of `with_args`: required, and optional (missing or null
// read as absent).
template <class T, ArgKey Key>
struct Req {
  using type = T;
  static std::expected<T, Answer> read(const Call& call) { return call.required<T>(Key.text); }
};
template <class T, ArgKey Key>
struct Opt {
  using type = std::optional<T>;
  static std::expected<type, Answer> read(const Call& call) { return call.optional<T>(Key.text); }
};

// The command that reads its arguments in order, the first refused one
// ending it, and answers `Fn` called with them.
template <auto Fn, class... Args>
Reply with_args(Call& call) {
  auto values = read_in_order<Answer, Args...>([&]<class A>(A) { return A::read(call); });
  if (!values) return reject(std::move(values.error()));
  return std::apply([&](auto&... value) { return answer_call<Fn>(call, value...); }, *values);
}

// The command that reads an owner's id (`Key`) and the new order of its
// rows (`ids`), has `Fn(db, owner, ids)` store it and answers null.
template <auto Fn, ArgKey Key>
Reply reorder(Call& call) {
  auto owner = CMD_TRY(call.required<std::int64_t>(Key.text));
  auto ids = CMD_TRY(call.required<std::vector<std::int64_t>>("ids"));
  CMD_TRY(Fn(call.db(), owner, ids));
  return Answer(nullptr);
}

// The same for a list answered as JSON text (`text_list`).
template <auto Fn, ArgKey Key>
TextReply text_list_by_id(Call& call) {
  auto id = CMD_TRY(call.required<std::int64_t>(Key.text));
  return text_list(CMD_TRY(run_on<Fn>(call, id)));
}

// The command that reads a new row's `Input`, has `Fn(db, input)` store it
// and answers the new row's id: the creates.
template <class Input, auto Fn>
Reply create_from(Call& call) {
  auto input = CMD_TRY(call.required<Input>("input"));
  return Answer(CMD_TRY(Fn(call.db(), std::move(input))));
}

// The command that reads a row id and the row's new `Input`, has
// `Fn(db, id, input)` store it and answers null: the updates.
template <class Input, auto Fn>
Reply update_by_id(Call& call) {
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  auto input = CMD_TRY(call.required<Input>("input"));
  CMD_TRY(Fn(call.db(), id, std::move(input)));
  return Answer(nullptr);
}

}  // namespace scrivane::commands
