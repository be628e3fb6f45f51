// The program's event sink as the tools reach it: media jobs started by an
// assistant report through it to the main window.
#pragma once

#include "mcp/call.h"

namespace scrivane::mcp {

// Refused for a host without the program's data folder, which no running
// program registered.
RpcResult<EventSink*> require_app_handle(const McpHost& host);

}  // namespace scrivane::mcp
