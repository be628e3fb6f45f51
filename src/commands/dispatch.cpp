/*
 * Turns a named invocation into one finished JSON reply. The name is looked up in a table built
 * once from the areas' static specs; the body then runs in place under a shared lock, or as a
 * runtime task when its spec is async. While it runs, Call records the argument keys it reads, and
 * the first access to the program compares them with the keys sent, so a body must read its
 * arguments before touching the database, services or app. Results and rejections alike end as a
 * ReplyText, which is joined or enveloped for transport.
 */
#include "commands/dispatch.h"

#include "shared/text.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace scrivane::commands {

std::unexpected<Answer> reject(AppError error) { return reject(to_command_error(std::move(error))); }
std::unexpected<Answer> reject(CommandError error) { return std::unexpected(error.to_json()); }

// Yields a bare JSON string, whereas service failures are rejected as CommandError objects.
Answer Call::arg_error(std::string_view key, std::string_view message) const {
  return Answer(fmt::format("invalid args `{}` for command `{}`: {}", key, inv_.name, message));
}

Answer Call::bytes_error(std::string_view key) const {
  return arg_error(key, fmt::format("command {} expected a value for key {} but the IPC call used a "
                                    "bytes payload",
                                    inv_.name, key));
}

// Keeps first-read order without repeats, since the list is quoted in the refusal. It is const
// because the argument readers are, hence the mutable list.
void Call::note_read(std::string_view key) const {
  if (std::ranges::find(read_keys_, key) == read_keys_.end()) read_keys_.emplace_back(key);
}

void Call::check_unread_keys() {
  if (settled_) return;
  // Set before the scan, so later accesses to the program skip it even after a throw.
  settled_ = true;
  if (inv_.bytes_payload || !inv_.args.is_object()) return;
  for (const auto& item : inv_.args.items())
    if (std::ranges::find(read_keys_, item.key()) == read_keys_.end()) throw UnreadArgument{item.key(), read_keys_};
}

namespace {

// With `foo` unread after reads of `id` and `name`, gives "unknown field `foo`, expected one of
// `id`, `name`".
std::string unread_text(const UnreadArgument& unread) {
  std::string fields;
  for (const auto& key : unread.read) fields += fmt::format("{}`{}`", fields.empty() ? "" : ", ", key);
  return fmt::format("unknown field `{}`, {}", text::echo_cut(unread.key),
                     fields.empty() ? "this command takes no arguments" : "expected one of " + fields);
}

using Table = std::unordered_map<std::string_view, const CommandSpec*>;

// Built on first use and then only read. Keys and pointers refer into the areas' own arrays, so
// those must live as long as the program.
const Table& table() {
  static const Table t = [] {
    Table out;
    for (auto area : command_areas())
      for (const auto& entry : area) out.emplace(entry.name, &entry);
    // A name registered twice would silently answer with the first body.
    if (auto dup = duplicate_command_name(command_areas())) {
      fmt::print(stderr, "command {} is registered twice\n", *dup);
      std::abort();
    }
    return out;
  }();
  return t;
}

// Synchronous commands run one at a time, as on the page's event loop.
std::mutex& sync_lane() {
  static std::mutex mu;
  return mu;
}

// Stored text or a library's error message may hold bytes that are not
// UTF-8 (a parser's excerpt cut inside a character): they go out as U+FFFD
// rather than turning the whole answer into a failure.
ReplyText finish(Reply reply) {
  // Success and rejection are both dumped compactly; only `ok` tells them apart afterwards.
  bool ok = reply.has_value();
  const Answer& value = ok ? *reply : reply.error();
  return {ok, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

// The body, its call refused where it holds a key the body did not read.
template <class Reply, class Body>
Reply run_body(Call& call, Body body) {
  // The exception can come from inside the body, at its first access to the program, or from the
  // check after it, which covers bodies that never made such an access.
  try {
    auto reply = body(call);
    // A body that refused its call keeps its own refusal.
    if (reply) call.check_unread_keys();
    return reply;
  } catch (const UnreadArgument& unread) {
    return reject(AppError::invalid_input(unread_text(unread)));
  }
}

// Refuses duplicate keys before the body starts, then prefers `text_body` over `body`. Call keeps
// a reference to `inv`, which must therefore outlive the run.
ReplyText run(App& app, const CommandSpec& entry, const Invocation& inv) {
  // A key given twice, at any depth: the parsed value kept only one of them.
  if (inv.duplicate_key)
    return finish(reject(AppError::invalid_input(fmt::format("duplicate field `{}`", text::echo_cut(*inv.duplicate_key)))));
  Call call(app, inv);
  if (!entry.text_body) return finish(run_body<Reply>(call, entry.body));
  auto text = run_body<TextReply>(call, entry.text_body);
  if (!text) return finish(std::unexpected(std::move(text.error())));
  auto& pieces = text->pieces;
  // No pieces at all would be invalid JSON, so the answer becomes null.
  if (pieces.empty()) return {true, "null"};
  ReplyText out{true, std::move(pieces.front())};
  out.more.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
  return out;
}

}  // namespace

// Counts the answer's bytes without the envelope, which lets joined() reserve exactly once.
std::size_t ReplyText::size() const {
  std::size_t n = json.size();
  for (const auto& p : more) n += p.size();
  return n;
}

void ReplyText::append_to(std::string& out) const {
  out += json;
  for (const auto& p : more) out += p;
}

std::string ReplyText::joined() && {
  // A single-piece answer is moved out, not copied.
  if (more.empty()) return std::move(json);
  std::string out;
  out.reserve(size());
  append_to(out);
  return out;
}

std::vector<std::string> ReplyText::enveloped() && {
  std::vector<std::string> pieces;
  // Three extra slots hold the opening, `json` and the closing brace: two pieces in `more` make
  // five in all.
  pieces.reserve(more.size() + 3);
  pieces.emplace_back(ok ? R"({"ok":true,"data":)" : R"({"ok":false,"error":)");
  pieces.push_back(std::move(json));  // not through an initializer list, which copies
  for (auto& p : more) pieces.push_back(std::move(p));
  pieces.emplace_back("}");
  return pieces;
}

std::span<const std::span<const CommandSpec>> command_areas() {
  static const std::span<const CommandSpec> areas[] = {
      system_commands(),         project_commands(),       chapter_commands(),      bible_commands(),
      style_commands(),          provider_commands(),      cover_commands(),        provider_share_commands(),
      provider_test_commands(),  usage_commands(),         bible_draft_commands(),  ai_writing_commands(),
      ai_job_commands(),         ai_bible_commands(),      ai_suggest_commands(),   ai_product_commands(),
      storyboard_commands(),     storyboard_image_commands(), storyboard_image_candidate_commands(),
      film_commands(),             exports_commands(),         media_commands(),         audio_commands(),
      film_variant_commands(),     film_cover_commands(),      product_commands(),
      product_script_commands(),   material_commands(),      compliance_commands(),
      mcp_token_commands(),       mcp_client_commands()};
  return areas;
}

// For areas {a, b} and {b} this returns b, the first name whose insertion fails. The view points
// into the given specs.
std::optional<std::string_view> duplicate_command_name(std::span<const std::span<const CommandSpec>> areas) {
  std::unordered_set<std::string_view> seen;
  for (auto area : areas)
    for (const auto& entry : area)
      if (!seen.insert(entry.name).second) return entry.name;
  return std::nullopt;
}

const CommandSpec* find_command(std::string_view name) {
  auto it = table().find(name);
  return it == table().end() ? nullptr : it->second;
}

std::size_t command_count() { return table().size(); }

std::string command_not_found(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

bool invoke_handler(App& app, Invocation invocation, ReplyFn reply) {
  const CommandSpec* entry = find_command(invocation.name);
  if (!entry) return false;
  if (!entry->async) {
    ReplyText out;
    {
      std::lock_guard lane(sync_lane());
      out = run(app, *entry, invocation);
    }
    // Called after the lane is released, so a reply that invokes another synchronous command does
    // not deadlock on the non-recursive mutex.
    reply(std::move(out));
    return true;
  }
  // The task outlives this call, so it shares ownership of the invocation; `app` is captured by
  // reference and must outlive the task.
  auto inv = std::make_shared<Invocation>(std::move(invocation));
  app.runtime().spawn([&app, entry, inv, reply = std::move(reply)]() { reply(run(app, *entry, *inv)); });
  return true;
}

}  // namespace scrivane::commands
