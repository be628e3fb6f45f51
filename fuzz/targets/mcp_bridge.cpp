// The MCP bridge's line reader and its argument engine: any line a client
// sends is classified (a request holding a repeated member refused), and the
// arguments of a tools/call are read into the tool's record; whatever is
// sent on is a well-formed object of the tool's keys.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>

#include "catalogue.h"
#include "server.h"

namespace {

void check_rpc(const scrivane_mcp::Tool& tool, const scrivane_mcp::json* arguments) {
  const auto& catalogue = scrivane_mcp::Catalogue::builtin();
  auto rpc = catalogue.rpc_arguments(tool, arguments);
  if (!rpc) {
    if (rpc.error().empty()) std::abort();
    return;
  }
  if (!rpc->is_object()) std::abort();
  std::set<std::string> keys;
  for (const auto& [field, key] : tool.rpc) keys.insert(key);
  for (const auto& [key, value] : rpc->items())
    if (!keys.contains(key)) std::abort();
  // What is sent reads back as the same value.
  auto again = scrivane_mcp::parse_json(scrivane_mcp::compact(*rpc));
  if (!again || *again != *rpc) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& catalogue = scrivane_mcp::Catalogue::builtin();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The whole input as one line of the protocol.
  const scrivane_mcp::Message m = scrivane_mcp::read_message(text);
  if (m.kind == scrivane_mcp::Message::Kind::Refused) {
    if (m.error.find("duplicate field `") == std::string::npos) std::abort();
    if (!m.id.is_null() && !m.id.is_string() && !m.id.is_number_integer()) std::abort();
  }
  // A value written back holds each key once per object: it reads back the
  // same, with nothing repeated.
  std::optional<scrivane_mcp::RepeatedMember> repeated;
  if (auto whole = scrivane_mcp::parse_json(text, &repeated)) {
    std::optional<scrivane_mcp::RepeatedMember> again;
    auto back = scrivane_mcp::parse_json(scrivane_mcp::compact(*whole), &again);
    if (!back || again || *back != *whole) std::abort();
  } else if (repeated) {
    std::abort();
  }
  if (m.kind == scrivane_mcp::Message::Kind::Request && m.method == "tools/call" && m.params.is_object()) {
    auto name = m.params.find("name");
    if (name != m.params.end() && name->is_string()) {
      if (const auto* tool = catalogue.find(name->get<std::string>())) {
        auto args = m.params.find("arguments");
        check_rpc(*tool, args != m.params.end() && !args->is_null() ? &*args : nullptr);
      }
    }
  }

  // The first byte picks a tool, the rest is its arguments object.
  const auto& tools = catalogue.tools();
  const auto& tool = tools[data[0] % tools.size()];
  auto args = scrivane_mcp::parse_json(text.substr(1));
  if (args) check_rpc(tool, &*args);
  return 0;
}
