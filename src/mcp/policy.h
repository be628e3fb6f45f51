// The access policy of the tools: one row per tool (its class, its scope rule
// and the keys its arm reads) read from the door's data file beside the
// bridge's catalogue, and the checks a call passes before its tool runs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/call.h"

namespace scrivane::mcp {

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
  Mode mode = Mode::Single;
  ScopeObject object = ScopeObject::Project;
  std::string key;
  std::string nested_key;  // NestedList: the member of each item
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
  std::vector<ScopeRef> refs;  // in the order they are examined
  std::string key;
  std::string reason;
};

// One tool's row of the door's data (bridge/catalogue/tool_rules.json).
struct ToolPolicy {
  std::string name;
  ToolClass tool_class = ToolClass::Reading;
  ScopeRule rule;
  // The argument keys the tool's arm reads, camelCase, separated by single spaces.
  std::string arg_keys;
};

// The rows of a tool rules document, or what is wrong with it.
Result<std::vector<ToolPolicy>> read_tool_policies(std::string_view text);

// The built-in rows, in the catalogue's order.
std::span<const ToolPolicy> tool_policies();
const ToolPolicy* lookup_tool(std::string_view name);

// Owning projects of an object, per call: each (kind, id) is resolved once.
class ScopeCache {
 public:
  using Owners = std::optional<std::vector<std::int64_t>>;  // none: not found
  Result<Owners> owning_projects_of(db::SharedDb& shared, ScopeObject kind, std::int64_t id);

 private:
  std::map<std::pair<ScopeObject, std::int64_t>, Owners> cache_;
};

bool token_allows_project(const McpCaller& caller, std::int64_t project_id);

// The refusals of the policy before the tool runs (scope, unknown tool,
// read-only), in that order, for the call's tool whose rules are `row` (null
// for a tool of no row).
RpcResult<void> check_tool_policy(db::SharedDb& shared, const ToolPolicy* row, const RpcReq& req,
                                  const McpCaller& caller);

// A scoped caller's list of works keeps only the works it reaches.
Json filter_project_list(Json list, const McpCaller& caller);

// The scope refusal text: "该令牌限定了作品范围，" and the reason.
RpcError scope_refusal(std::string_view text);

}  // namespace scrivane::mcp
