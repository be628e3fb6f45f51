// The web view bridge, apart from the web view itself: the page posts
// {id, cmd, args} to the message handler "scrivane"; answers go back as a
// call of window.__scrivane_reply(id, ok, value) and events as
// window.__scrivane_event(name, payload). An answer over kReplyPartBytes goes
// as calls of window.__scrivane_reply_part(id, text, last), whose texts
// joined are the channel's {"ok":…,"data"|"error":…}. The shell's own calls (window,
// dialogs, updater ...) are answered by the shell when granted; every other
// name goes to the command dispatcher, which refuses names it does not know.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"

namespace scrivane::shell {

inline constexpr std::string_view kBridgeHandlerName = "scrivane";

struct BridgeMessage {
  nlohmann::json id;
  commands::Invocation invocation;
};

// `json_text` is the posted value as JSON. A message that cannot be answered
// (no id) gives an error with a null id.
struct BridgeError {
  nlohmann::json id;
  std::string message;
};
std::expected<BridgeMessage, BridgeError> parse_bridge_message(std::string_view json_text);

std::string reply_script(const nlohmann::json& id, const commands::ReplyText& reply);

// The web view takes a script of tens of megabytes slowly, and the page sees
// nothing of it until all is evaluated; parts of this size arrive several
// times faster in all, and the page reads each as it comes.
inline constexpr std::size_t kReplyPartBytes = 1 << 20;
// The scripts of a long answer, given to `send` in order, each as soon as it
// is written. Parts end at character boundaries.
void send_reply_parts(const nlohmann::json& id, commands::ReplyText reply, std::size_t part_bytes,
                      const std::function<void(std::string)>& send);
std::string event_script(std::string_view name, const nlohmann::ordered_json& payload);

// A rejection in the frame's own words (a JSON string).
commands::ReplyText frame_rejection(std::string_view text);

using ShellCall = std::function<void(const nlohmann::json& args, commands::ReplyFn reply)>;

// The shell calls the page may make: only names on the granted list can be
// registered, so the list is the whole of what the page can reach.
class ShellCalls {
 public:
  explicit ShellCalls(std::span<const std::string_view> granted);
  // False (and nothing registered) when the name is not granted or is a
  // command of the dispatcher.
  bool add(std::string_view name, ShellCall call);
  const ShellCall* find(std::string_view name) const;

 private:
  std::map<std::string, ShellCall, std::less<>> granted_;
};

// Addresses the page may hand to the system's default handler: http, https,
// mailto and tel.
bool url_opens_externally(std::string_view url);

// Answers `message` through `send`, which receives the reply script exactly
// once (a long answer's parts in order), possibly later and from another thread.
void route_bridge_message(App& app, const ShellCalls& calls, BridgeMessage message,
                          std::function<void(std::string script)> send);

}  // namespace scrivane::shell
