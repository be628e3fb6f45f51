// Paths in the tools' answers: the program's data folder, and the absolute
// path beside each stored relative one, so that an assistant can open it.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "mcp/call.h"
#include "services/shot_media/media_task.h"

namespace scrivane::mcp {

// The program's data folder; refused for a host without one.
RpcResult<std::filesystem::path> rpc_app_data_dir(const McpHost& host);

// Adds `new_key` = base / object[key] when object[key] is a non-empty string.
void add_absolute_path_field(Json& object, const std::filesystem::path& base, std::string_view key,
                             std::string_view new_key);

// The tasks as JSON, each with `result_absolute_path` when the data folder is known.
RpcResult<Json> media_tasks_to_json(const McpHost& host, const std::vector<shot_media::MediaTask>& tasks);

}  // namespace scrivane::mcp
