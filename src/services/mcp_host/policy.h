// The access policy of the 87 tools: one constant row per tool (its class
// and its scope rule), and the checks a call passes before its tool runs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "services/mcp_host/rpc.h"

namespace scrivane::mcp_host {

enum class ToolClass : std::uint8_t { Reading = 0, Writing = 1, Ai = 2, Media = 3, Export = 4 };

enum class ScopeObject : std::uint8_t {
  Project,
  Chapter,
  Shot,
  Character,
  Worldbuilding,
  Timeline,
  ChapterVersion,
  ShotImage,
  Provider,
  ProductRead,
  ProductWrite,
  ProductPoint,
};

struct ScopeRef {
  enum class Mode : std::uint8_t { Single, List, NestedList };
  Mode mode;
  ScopeObject object;
  std::string_view key;
  std::string_view nested_key = {};
};

struct ScopeRule {
  enum class Kind : std::uint8_t {
    Open,
    Refused,
    RefusedWithArgument,
    References,
    ProjectListFilter,
    ProductListFilter,
    RequiredReference,
  };
  Kind kind = Kind::Open;
  std::span<const ScopeRef> refs = {};
  std::string_view key = {};
  std::string_view reason = {};
};

struct ToolPolicy {
  std::string_view name;
  ToolClass tool_class;
  ScopeRule rule;
};

std::span<const ToolPolicy> tool_policies();
const ToolPolicy* lookup_tool(std::string_view name);

// Owning projects of an object, per call: each (kind, id) is resolved once.
class ScopeCache {
 public:
  using Owners = std::optional<std::vector<std::int64_t>>;  // none: not found
  Result<Owners> owning_projects_of(AppState& state, ScopeObject kind, std::int64_t id);

 private:
  std::map<std::pair<ScopeObject, std::int64_t>, Owners> cache_;
};

bool token_allows_project(const McpCaller& caller, std::int64_t project_id);

// The refusals of the policy before the tool runs (scope, unknown tool,
// read-only), in that order; the row of a tool that may run.
RpcResult<const ToolPolicy*> check_tool_policy(AppState& state, const RpcReq& req, const McpCaller& caller);

// A scoped caller's list of works keeps only the works it reaches.
Json filter_project_list(Json list, const McpCaller& caller);

// The scope refusal text: "该令牌限定了作品范围，" and the reason.
RpcError scope_refusal(std::string_view text);

}  // namespace scrivane::mcp_host
