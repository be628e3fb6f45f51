/*
 * Writes media tasks as JSON and joins each stored result path to the host's data folder. A host
 * without that folder still gets the tasks, just without absolute paths.
 */
#include "mcp/answer_paths.h"

#include "shared/record_json.h"

namespace scrivane::mcp {
namespace fs = std::filesystem;

RpcResult<fs::path> rpc_app_data_dir(const McpHost& host) {
  if (host.data_dir.empty()) return rpc_error("媒体功能未就绪（主应用未注册 AppHandle）");
  return host.data_dir;
}

void add_absolute_path_field(Json& object, const fs::path& base, std::string_view key, std::string_view new_key) {
  if (!object.is_object()) return;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return;
  // The right side is evaluated first, so `it` is read before the insertion can disturb it. A
  // stored path that is already absolute replaces `base`.
  object[std::string(new_key)] = (base / it->get<std::string>()).string();
}

RpcResult<Json> media_tasks_to_json(const McpHost& host, const std::vector<shot_media::MediaTask>& tasks) {
  Json out = Json::array();
  for (const auto& task : tasks) out.push_back(Json(record_json::write(task)));
  if (auto dir = rpc_app_data_dir(host))
    for (auto& task : out) add_absolute_path_field(task, *dir, "result_path", "result_absolute_path");
  return out;
}

}  // namespace scrivane::mcp
