/*
 * Lends out the host's event sink, or refuses when its data folder is empty.
 */
#include "mcp/event_sink.h"

namespace scrivane::mcp {

RpcResult<EventSink*> require_app_handle(const McpHost& host) {
  if (host.data_dir.empty()) return rpc_error("媒体生成需在主应用运行环境内（AppHandle 未注册）");
  return &host.events;
}

}  // namespace scrivane::mcp
