/*
 * Carries calls between the page and the program, with JSON coming in and script text going out.
 * parse_bridge_message checks a message and yields its id and invocation; route_bridge_message
 * then hands it to a registered shell call, or otherwise to the command dispatcher, with an answer
 * function bound to the id. Answers go back through send as script source, whole or in parts
 * depending on size. ShellCalls must be filled through add before find can return anything.
 */
#include "shell/bridge.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "shared/json_depth.h"
#include "shared/text.h"

namespace scrivane::shell {

namespace {

// The id of a message too deep to take, read without building anything below
// the top level, so that the page's call can still be rejected.
nlohmann::json id_of_deep_message(std::string_view json_text) {
  auto top_level_only = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    using Event = nlohmann::json::parse_event_t;
    // The top-level start event has depth 0, so only nested objects and arrays are discarded; an
    // id that is itself one of these is lost and becomes null.
    return !(depth >= 1 && (event == Event::object_start || event == Event::array_start));
  };
  auto j = nlohmann::json::parse(json_text, top_level_only, false);
  if (!j.is_object()) return nullptr;
  auto id = j.find("id");
  return id != j.end() && (id->is_number() || id->is_string()) ? *id : nlohmann::json(nullptr);
}

}  // namespace

std::expected<BridgeMessage, BridgeError> parse_bridge_message(std::string_view json_text) {
  if (!json_depth_within(json_text))
    return std::unexpected(BridgeError{id_of_deep_message(json_text), std::string(kJsonTooDeepMessage)});
  auto j = nlohmann::json::parse(json_text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(BridgeError{nullptr, "message is not an object"});
  auto id = j.find("id");
  if (id == j.end() || !(id->is_number() || id->is_string()))
    return std::unexpected(BridgeError{nullptr, "message has no id"});
  // From here on the id is known, so each error carries it and the page can match it to its call.
  auto cmd = j.find("cmd");
  if (cmd == j.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return std::unexpected(BridgeError{*id, "message has no command name"});
  for (const auto& item : j.items())
    if (item.key() != "id" && item.key() != "cmd" && item.key() != "args")
      return std::unexpected(
          BridgeError{*id, fmt::format("unknown field `{}`, expected one of `id`, `cmd`, `args`", text::echo_cut(item.key()))});
  BridgeMessage m;
  m.id = *id;
  m.invocation.name = cmd->get<std::string>();
  if (auto args = j.find("args"); args != j.end() && !args->is_null()) m.invocation.args = *args;
  // Looked up in the raw text, because j no longer shows a repeated key. It is recorded, not
  // refused, at this point.
  m.invocation.duplicate_key = first_duplicate_key(json_text);
  return m;
}

// For id 7 and a successful reply the script begins
// window.__scrivane_reply&&window.__scrivane_reply(7,true, and the reply text follows. The &&
// makes it do nothing while the page has not defined the function.
std::string reply_script(const nlohmann::json& id, const commands::ReplyText& reply) {
  std::string out = fmt::format("window.__scrivane_reply&&window.__scrivane_reply({},{},", id.dump(),
                                reply.ok ? "true" : "false");
  out.reserve(out.size() + reply.size() + 1);
  reply.append_to(out);
  out += ')';
  return out;
}

// part_bytes counts bytes of the answer before escaping. With a limit of 4, the text {"a":1} goes
// out as {\"a\" marked false and then :1} marked true.
void send_reply_parts(const nlohmann::json& id, commands::ReplyText reply, std::size_t part_bytes,
                      const std::function<void(std::string)>& send) {
  static constexpr auto kEscaped = [] {
    std::array<bool, 256> t{};
    t['"'] = t['\\'] = true;
    return t;
  }();
  const std::string head = fmt::format("window.__scrivane_reply_part&&window.__scrivane_reply_part({},\"", id.dump());
  std::string part;
  std::size_t taken = 0;  // bytes of the answer in `part`
  auto start = [&] {
    part.reserve(head.size() + part_bytes + part_bytes / 8 + 16);
    part = head;
    taken = 0;
  };
  start();
  // The text is JSON, so it holds no raw control characters: only quotes and
  // backslashes need escaping to be a string literal.
  for (const auto& piece : std::move(reply).enveloped()) {
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const auto* end = p + piece.size();
    while (p < end) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character, so no cut falls before one. With a
      // limit of 4, a three-byte character starting at the fourth byte makes the part 6 bytes
      // long.
      if (taken >= part_bytes && (*p & 0xC0) != 0x80) {
        part += "\",false)";
        send(std::move(part));
        part = {};
        start();
      }
      // Plain bytes up to the part's end (past it only within a character).
      const auto* stop = p + std::min<std::size_t>(static_cast<std::size_t>(end - p),
                                                   taken < part_bytes ? part_bytes - taken : 1);
      const auto* q = p;
      while (q < stop && !kEscaped[*q]) ++q;
      part.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
      taken += static_cast<std::size_t>(q - p);
      p = q;
      if (p < stop) {
        part += '\\';
        part += static_cast<char>(*p++);
        ++taken;
      }
    }
  }
  // A cut needs a following byte, so text that ends exactly at the limit is sent once, as the true
  // part.
  part += "\",true)";
  send(std::move(part));
}

// Invalid UTF-8 in the name or payload becomes U+FFFD; the default handler would throw.
std::string event_script(std::string_view name, const nlohmann::ordered_json& payload) {
  auto replace = nlohmann::json::error_handler_t::replace;
  return fmt::format("window.__scrivane_event&&window.__scrivane_event({},{})",
                     nlohmann::json(std::string(name)).dump(-1, ' ', false, replace),
                     payload.dump(-1, ' ', false, replace));
}

commands::ReplyText frame_rejection(std::string_view text) {
  return {false, nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

// Each granted name starts with an empty call. add fills only these slots, and find treats an
// unfilled one as absent.
ShellCalls::ShellCalls(std::span<const std::string_view> granted) {
  for (auto name : granted) granted_.emplace(std::string(name), nullptr);
}

bool ShellCalls::add(std::string_view name, ShellCall call) {
  auto it = granted_.find(name);
  // A shell call never hides a command of the dispatcher.
  if (it == granted_.end() || commands::find_command(name)) return false;
  it->second = std::move(call);
  return true;
}

const ShellCall* ShellCalls::find(std::string_view name) const {
  auto it = granted_.find(name);
  return it == granted_.end() || !it->second ? nullptr : &it->second;
}

bool url_opens_externally(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "http" || scheme == "https") return url.substr(colon + 1).starts_with("//") && url.size() > colon + 3;
  return (scheme == "mailto" || scheme == "tel") && url.size() > colon + 1;
}

void route_bridge_message(App& app, const ShellCalls& calls, BridgeMessage message,
                          std::function<void(std::string)> send) {
  // Owns the id and send, so it works after message is moved from and may be called after this
  // function returns.
  auto answer = [id = message.id, send = std::move(send)](commands::ReplyText reply) {
    if (reply.size() > kReplyPartBytes) return send_reply_parts(id, std::move(reply), kReplyPartBytes, send);
    send(reply_script(id, reply));
  };
  const std::string& name = message.invocation.name;
  if (const ShellCall* call = calls.find(name)) {
    // As the command table refuses it: the parsed value kept one of the two.
    if (const auto& key = message.invocation.duplicate_key)
      return answer(frame_rejection(fmt::format("duplicate field `{}`", text::echo_cut(*key))));
    nlohmann::json args = message.invocation.args.is_object() ? message.invocation.args : nlohmann::json::object();
    return (*call)(args, std::move(answer));
  }
  // name refers into message.invocation, which the next line moves away.
  std::string copy = name;
  if (!commands::invoke_handler(app, std::move(message.invocation), answer))
    answer(frame_rejection(commands::command_not_found(copy)));
}

}  // namespace scrivane::shell
