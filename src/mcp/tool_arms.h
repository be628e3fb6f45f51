// The arms of the tools: each reads its call's arguments and calls the
// service that the page's command for it calls. Each area's file exports its
// list; the door's one table (dispatch.cpp) joins them to the tool rules.
#pragma once

#include <span>
#include <string_view>

#include "mcp/call.h"
#include "shared/work_share.h"

namespace scrivane::mcp {

// Work that waits for minutes, or a long text's scan in ranges, goes to the
// program's blocking pool, off the request's thread.
inline SpawnWork blocking_pool(const McpHost& host) {
  return [&runtime = host.runtime](std::function<void()> task) { runtime.spawn_blocking(std::move(task)); };
}

struct ToolArm {
  std::string_view tool;
  RpcResult<Json> (*run)(const McpHost& host, const Json& args, const McpCaller& caller);
};

// Works, chapters, the story bible, products, checks: the reading tools.
std::span<const ToolArm> reading_arms();
// Works, chapters and the story bible.
std::span<const ToolArm> writing_arms();
// Shots, styles, character prompts and voices.
std::span<const ToolArm> storyboard_arms();
// Novels and project packages read in.
std::span<const ToolArm> import_arms();
// The product upsert.
std::span<const ToolArm> product_arms();
std::span<const ToolArm> ai_arms();
// Pictures, clips, dubbing and the chapter film.
std::span<const ToolArm> media_arms();
std::span<const ToolArm> export_arms();

// Every area's list.
std::span<const std::span<const ToolArm>> arm_areas();

}  // namespace scrivane::mcp
