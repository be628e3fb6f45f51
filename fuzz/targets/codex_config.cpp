// Codex's config.toml as the assistant set-up splices it: the entry set and
// removed on any text; a splice that is given out must parse to the intended
// document (the splice checks that itself and refuses otherwise).
#include <cstdint>
#include <string_view>

#include "services/mcp_host/client_integration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const scrivane::mcp_host::CodexEntry entry{"/b/scrivane-mcp", {{"SCRIVANE_TOKEN", "t"}, {"SCRIVANE_RPC_ENDPOINT", "/d/x"}}};
  if (auto set = scrivane::mcp_host::splice_codex_entry(text, &entry); set && *set)
    (void)scrivane::mcp_host::splice_codex_entry(**set, nullptr);
  (void)scrivane::mcp_host::splice_codex_entry(text, nullptr);
  return 0;
}
