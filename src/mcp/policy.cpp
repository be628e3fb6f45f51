/*
 * Parses the tool rules document into one policy row per tool and decides, before a tool runs,
 * whether its caller may run it. The built-in document is read once, on first use, and its rows
 * then stay in place, so lookup_tool can hand out plain pointers. check_tool_policy takes such a
 * row and, for a project-scoped caller, follows its rule down to the ids in the arguments;
 * ScopeCache finds their owning projects in the database, and those are compared with the
 * caller's. The first refusal ends the check. A project list is not refused but narrowed item by
 * item in filter_project_list.
 */
#include "mcp/policy.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "shared/local_path.h"

// The built-in rules document (bridge/catalogue/tool_rules.json), made into a
// source by the build; a NUL follows it, outside the size.
namespace scrivane_mcp::embedded {
extern const unsigned char tool_rules_json[];
extern const std::size_t tool_rules_json_size;
}  // namespace scrivane_mcp::embedded

namespace scrivane::mcp {
namespace {

using M = ScopeRef::Mode;
using O = ScopeObject;
using K = ScopeRule::Kind;
using C = ToolClass;

// The spellings the rules document may use, matched exactly and with case.
constexpr std::pair<std::string_view, ToolClass> kClasses[] = {
    {"reading", C::Reading}, {"writing", C::Writing}, {"ai", C::Ai}, {"media", C::Media}, {"export", C::Export}};
// `product` and `product_write` find the same owners in ScopeCache but are judged differently in
// owners_allowed, so the word chosen in a rule decides how strict it is.
constexpr std::pair<std::string_view, ScopeObject> kObjects[] = {
    {"project", O::Project},
    {"chapter", O::Chapter},
    {"shot", O::Shot},
    {"character", O::Character},
    {"worldbuilding", O::Worldbuilding},
    {"timeline", O::Timeline},
    {"chapter_version", O::ChapterVersion},
    {"shot_image", O::ShotImage},
    {"provider", O::Provider},
    {"product", O::ProductRead},
    {"product_write", O::ProductWrite},
    {"product_point", O::ProductPoint},
};

// Linear search over a small table. The value is returned by copy, so `name` may view a temporary.
template <class T, std::size_t N>
std::optional<T> named(const std::pair<std::string_view, T> (&names)[N], std::string_view name) {
  for (const auto& [n, value] : names)
    if (n == name) return value;
  return std::nullopt;
}

// "key object": `key` a single id, "key[] object" a list of ids, "key[].member
// object" the member of each item of a list.
Result<ScopeRef> read_ref(std::string_view text) {
  const auto space = text.find(' ');
  // Without a space the object name is empty, which matches no entry, so a bare key is refused
  // rather than given a default object.
  const auto object = named(kObjects, space == std::string_view::npos ? "" : text.substr(space + 1));
  if (!object) return fail(AppError::invalid_input(fmt::format("unknown reference `{}`", text)));
  ScopeRef ref;
  ref.object = *object;
  std::string_view key = text.substr(0, space);
  // `ids[] shot` gives List with key `ids`. `items[].shotId shot` has `[]` at 5, finds the dot at
  // 7 and takes `shotId` from 8 on as the nested key, with `items` left as the key.
  if (const auto list = key.find("[]"); list != std::string_view::npos) {
    ref.mode = M::List;
    if (list + 2 < key.size()) {
      if (key[list + 2] != '.') return fail(AppError::invalid_input(fmt::format("unknown reference `{}`", text)));
      ref.mode = M::NestedList;
      ref.nested_key = std::string(key.substr(list + 3));
    }
    key = key.substr(0, list);
  }
  ref.key = std::string(key);
  return ref;
}

// Turns one `scope` value into a rule. The keys are tested in a fixed order and the first one
// present sets the kind. A member of the wrong JSON type throws, and read_tool_policies catches
// it.
Result<ScopeRule> read_rule(const nlohmann::json& scope) {
  ScopeRule rule;
  if (scope.is_string()) {
    if (scope != "open") return fail(AppError::invalid_input(fmt::format("unknown scope {}", scope.dump())));
    return rule;
  }
  if (!scope.is_object()) return fail(AppError::invalid_input("a scope is \"open\" or an object"));
  auto text = [&](const char* key) { return scope.value(key, std::string()); };
  // A filter stands alone: it returns before `refs` is read, so references beside it have no
  // effect.
  if (scope.contains("filter")) {
    const std::string filter = text("filter");
    if (filter != "projects" && filter != "products")
      return fail(AppError::invalid_input(fmt::format("unknown filter `{}`", filter)));
    rule.kind = filter == "projects" ? K::ProjectListFilter : K::ProductListFilter;
    return rule;
  }
  if (scope.contains("refused")) {
    rule.kind = K::Refused;
    rule.reason = text("refused");
  } else if (scope.contains("refusedWith")) {
    rule.kind = K::RefusedWithArgument;
    rule.key = text("refusedWith");
    rule.reason = text("reason");
  } else if (scope.contains("required")) {
    // `required` only demands that the argument is there. Ownership is checked through `refs`, so
    // the key must be listed there too for its id to be examined.
    rule.kind = K::RequiredReference;
    rule.key = text("required");
    rule.reason = text("reason");
  } else if (scope.contains("refs")) {
    rule.kind = K::References;
  } else {
    return fail(AppError::invalid_input(fmt::format("unknown scope {}", scope.dump())));
  }
  // `refs` may be absent, which leaves the list empty. Its order is kept, and it decides which
  // refusal a call with several bad ids receives.
  for (const auto& ref : scope.value("refs", nlohmann::json::array()))
    rule.refs.push_back(TRY(read_ref(ref.get<std::string>())));
  return rule;
}

// All four members are mandatory: at() throws on a missing one. Class and scope errors carry the
// tool's name, so a bad row can be found in a long document.
Result<ToolPolicy> read_row(const nlohmann::json& row) {
  ToolPolicy out;
  out.name = row.at("tool").get<std::string>();
  const auto tool_class = named(kClasses, row.at("class").get<std::string>());
  if (!tool_class) return fail(AppError::invalid_input(fmt::format("{}: unknown class", out.name)));
  out.tool_class = *tool_class;
  auto rule = read_rule(row.at("scope"));
  if (!rule) return fail(AppError::invalid_input(fmt::format("{}: {}", out.name, rule.error().display())));
  out.rule = std::move(*rule);
  out.arg_keys = row.at("keys").get<std::string>();
  return out;
}

// `by_name` holds views of the names in `rows` and pointers to its elements. Moving the struct
// keeps them valid, since the vector's buffer moves along; copying it or changing `rows`
// afterwards would not.
struct BuiltinRules {
  std::vector<ToolPolicy> rows;
  std::unordered_map<std::string_view, const ToolPolicy*> by_name;
};

// A function-local static, so the first caller builds it and concurrent callers wait until it is
// ready.
const BuiltinRules& builtin_rules() {
  static const BuiltinRules rules = [] {
    BuiltinRules out;
    using namespace scrivane_mcp::embedded;
    auto rows = read_tool_policies({reinterpret_cast<const char*>(tool_rules_json), tool_rules_json_size});
    // The file is part of the build: a broken one is the build's fault.
    if (!rows) {
      fmt::print(stderr, "the built-in tool rules are unreadable: {}\n", rows.error().display());
      std::abort();
    }
    // The rows must be in their final buffer before the index is built over them. If a name occurs
    // twice, emplace keeps the first row.
    out.rows = std::move(*rows);
    for (const auto& row : out.rows) out.by_name.emplace(row.name, &row);
    return out;
  }();
  return rules;
}

// One text for a missing object and for a forbidden one, so the answer does not tell a caller
// which ids exist.
constexpr std::string_view kNoAccess = "无权访问此对象（对象不存在时同样拒绝）";

const char* json_type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "布尔";
    case Json::value_t::string: return "字符串";
    case Json::value_t::array: return "数组";
    case Json::value_t::object: return "对象";
    default: return "非整数的数字";
  }
}

RpcResult<std::int64_t> read_scope_id(const Json& v, std::string_view key) {
  // is_number_integer is true for unsigned values too, and one above INT64_MAX would wrap to a
  // negative id when read as signed, so it is refused. 3.0 is parsed as a float and refused as
  // well.
  if (v.is_number_integer() && (v.is_number_unsigned() ? v.get<std::uint64_t>() <= INT64_MAX : true))
    return v.get<std::int64_t>();
  return std::unexpected(scope_refusal(fmt::format("参数 {} 必须是整数 id（收到{}）", key, json_type_name(v))));
}

// One statement's single integer column, none without a row.
Result<std::optional<std::int64_t>> one_id(db::SharedDb& shared, std::string_view sql, std::int64_t id) {
  auto db = TRY(shared.lock());
  return db->query_opt<std::int64_t>(sql, [](db::Statement& s) { return s.read_i64(0); }, id);
}

// Every owning project in scope (at least one when `need_one`), or at least
// one for a product that is read.
bool owners_allowed(const McpCaller& caller, ScopeObject kind, const std::vector<std::int64_t>& owners) {
  auto allowed = [&](std::int64_t p) { return token_allows_project(caller, p); };
  if (kind == O::ProductRead) return std::any_of(owners.begin(), owners.end(), allowed);
  if (kind == O::ProductWrite || kind == O::ProductPoint)
    return !owners.empty() && std::all_of(owners.begin(), owners.end(), allowed);
  return std::all_of(owners.begin(), owners.end(), allowed);
}

RpcResult<void> check_scope_object(db::SharedDb& shared, ScopeCache& cache, const McpCaller& caller, ScopeObject kind,
                                   std::int64_t id) {
  // Providers belong to no project, so there is nothing to compare.
  if (kind == O::Provider) return {};
  // The caller's own list settles a foreign project without a query. An allowed id still goes on
  // to the lookup, which refuses a deleted project.
  if (kind == O::Project && !token_allows_project(caller, id)) return std::unexpected(scope_refusal(kNoAccess));
  auto owners = cache.owning_projects_of(shared, kind, id);
  // A failed query is reported as an ordinary error, not as a refusal of scope.
  if (!owners) return rpc_error(owners.error().display());
  if (!*owners || !owners_allowed(caller, kind, **owners)) return std::unexpected(scope_refusal(kNoAccess));
  return {};
}

RpcResult<void> check_scope_refs(db::SharedDb& shared, const Json& args, const McpCaller& caller,
                                 const std::vector<ScopeRef>& refs) {
  // Lives for one check, so ownership is read afresh on each call while ids repeated within the
  // call cost one lookup.
  ScopeCache cache;
  for (const auto& ref : refs) {
    if (!args.is_object()) return {};
    auto it = args.find(ref.key);
    // An absent or null argument names no object and is skipped. A rule that needs it present uses
    // RequiredReference.
    if (it == args.end() || it->is_null()) continue;
    std::vector<std::int64_t> ids;
    if (ref.mode == M::Single) {
      ids.push_back(TRY_RPC(read_scope_id(*it, ref.key)));
    } else {
      if (!it->is_array()) return std::unexpected(scope_refusal(
          fmt::format("参数 {} 必须是整数 id（收到{}）", ref.key, json_type_name(*it))));
      for (const auto& element : *it) {
        if (ref.mode == M::List) {
          ids.push_back(TRY_RPC(read_scope_id(element, ref.key)));
          continue;
        }
        if (!element.is_object()) continue;
        auto nested = element.find(ref.nested_key);
        if (nested == element.end() || nested->is_null()) continue;
        ids.push_back(TRY_RPC(read_scope_id(*nested, ref.nested_key)));
      }
    }
    // Ids are checked only after the whole argument has been read, so a malformed element refuses
    // the call before any id of that argument is looked up.
    for (std::int64_t id : ids) TRY_RPC(check_scope_object(shared, cache, caller, ref.object, id));
  }
  return {};
}

// Present: there, not null, and not a string that is blank once white space
// and double quotes are trimmed.
bool argument_present(const Json& args, std::string_view key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return false;
  return !it->is_string() || !trim_quoted_arg(it->get_ref<const std::string&>()).empty();
}

RpcResult<void> check_scope_rule(db::SharedDb& shared, const ToolPolicy* row, const RpcReq& req,
                                 const McpCaller& caller) {
  // A scoped caller is denied by default: a tool without a row is refused here, before
  // check_tool_policy can report it as unknown.
  if (!row) return std::unexpected(scope_refusal(fmt::format("工具「{}」未在范围表登记，默认拒绝", req.tool)));
  const ScopeRule& rule = row->rule;
  switch (rule.kind) {
    case K::Open:
    // The filter kinds let the call through, because they concern what a list returns and not what
    // the arguments name.
    case K::ProjectListFilter:
    case K::ProductListFilter:
      return {};
    case K::Refused:
      return std::unexpected(scope_refusal(fmt::format("不能调用「{}」：{}", req.tool, rule.reason)));
    case K::RefusedWithArgument:
      if (argument_present(req.args, rule.key))
        return std::unexpected(scope_refusal(fmt::format("「{}」不能带 {}：{}", req.tool, rule.key, rule.reason)));
      return {};
    case K::References:
      return check_scope_refs(shared, req.args, caller, rule.refs);
    // Presence is tested first, since check_scope_refs would skip a missing argument and let the
    // call pass.
    case K::RequiredReference: {
      auto it = req.args.is_object() ? req.args.find(rule.key) : req.args.end();
      if (!req.args.is_object() || it == req.args.end() || it->is_null())
        return std::unexpected(scope_refusal(fmt::format("「{}」必须带 {}：{}", req.tool, rule.key, rule.reason)));
      return check_scope_refs(shared, req.args, caller, rule.refs);
    }
  }
  return {};
}

}  // namespace

// All or nothing: the first bad row fails the whole document. Parsing and reading have separate
// handlers, and the second one also covers a missing `tools` and members of the wrong type thrown
// from read_row and read_rule.
Result<std::vector<ToolPolicy>> read_tool_policies(std::string_view text) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(AppError::invalid_input(e.what()));
  }
  std::vector<ToolPolicy> rows;
  try {
    if (!doc.at("tools").is_array()) return fail(AppError::invalid_input("`tools` must be a list"));
    for (const auto& row : doc.at("tools")) rows.push_back(TRY(read_row(row)));
  } catch (const nlohmann::json::exception& e) {
    return fail(AppError::invalid_input(e.what()));
  }
  return rows;
}

std::span<const ToolPolicy> tool_policies() { return builtin_rules().rows; }

// The pointer stays valid for the rest of the process; null means that no row has this name.
const ToolPolicy* lookup_tool(std::string_view name) {
  const auto& by_name = builtin_rules().by_name;
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

bool token_allows_project(const McpCaller& caller, std::int64_t project_id) {
  // `project_ids` is dereferenced only for a scoped caller, so project_scoped() has to imply that
  // it is set.
  return !caller.project_scoped() || caller.project_ids->count(project_id) > 0;
}

RpcError scope_refusal(std::string_view text) { return {"denied", fmt::format("该令牌限定了作品范围，{}", text)}; }

// Three outcomes must be kept apart: an error is a failed query, none is an object that is missing
// or deleted, and an empty list is an object that exists without an owning project.
Result<ScopeCache::Owners> ScopeCache::owning_projects_of(db::SharedDb& shared, ScopeObject kind, std::int64_t id) {
  // Products are resolved alike whether read or written.
  const ScopeObject key_kind = kind == O::ProductWrite ? O::ProductRead : kind;
  if (auto hit = cache_.find({key_kind, id}); hit != cache_.end()) return hit->second;
  auto single = [&](std::string_view sql) -> Result<Owners> {
    auto found = TRY(one_id(shared, sql, id));
    if (!found) return Owners{};
    return Owners(std::vector<std::int64_t>{*found});
  };
  Owners owners;
  switch (key_kind) {
    case O::Project: {
      if (TRY(one_id(shared, "SELECT 1 FROM project WHERE id = ?1 AND deleted_at IS NULL", id)))
        owners = std::vector<std::int64_t>{id};
      break;
    }
    case O::Chapter:
      owners = TRY(single("SELECT project_id FROM chapter WHERE id = ?1 AND deleted_at IS NULL"));
      break;
    case O::Shot: {
      std::optional<std::pair<std::int64_t, std::int64_t>> row;
      {
        // The lock is held only inside this block, because resolving the chapter below takes it
        // again.
        auto db = TRY(shared.lock());
        using Row = std::pair<std::int64_t, std::int64_t>;
        auto found = db->query_opt<Row>(
            "SELECT project_id, chapter_id FROM storyboard_shot WHERE id = ?1 AND deleted_at IS NULL",
            [](db::Statement& s) -> Result<Row> {
              auto project = TRY(s.read_i64(0));
              return Row{project, TRY(s.read_i64(1))};
            },
            id);
        row = TRY(std::move(found));
      }
      if (!row) break;
      // A shot belongs to its own project and to that of its chapter. A shot in project 7 whose
      // chapter is in 9 gives 7 and 9, and the caller needs both; if both are 7, the list holds it
      // once. A deleted chapter adds nothing.
      std::vector<std::int64_t> list{row->first};
      if (auto chapter = TRY(owning_projects_of(shared, O::Chapter, row->second)))
        for (std::int64_t p : *chapter)
          if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
      owners = std::move(list);
      break;
    }
    case O::Character:
      owners = TRY(single("SELECT project_id FROM character WHERE id = ?1 AND deleted_at IS NULL"));
      break;
    case O::Worldbuilding:
      owners = TRY(single("SELECT project_id FROM worldbuilding WHERE id = ?1 AND deleted_at IS NULL"));
      break;
    case O::Timeline:
      owners = TRY(single("SELECT project_id FROM timeline WHERE id = ?1 AND deleted_at IS NULL"));
      break;
    case O::ChapterVersion: {
      auto chapter = TRY(one_id(shared, "SELECT chapter_id FROM chapter_version WHERE id = ?1", id));
      // The version's own query has no deletion test; a deleted chapter makes the version not
      // found through this step.
      if (chapter) owners = TRY(owning_projects_of(shared, O::Chapter, *chapter));
      break;
    }
    case O::ShotImage: {
      auto shot = TRY(one_id(shared, "SELECT shot_id FROM shot_image WHERE id = ?1 AND deleted_at IS NULL", id));
      if (shot) owners = TRY(owning_projects_of(shared, O::Shot, *shot));
      break;
    }
    case O::Provider:
      owners = std::vector<std::int64_t>{};
      break;
    case O::ProductRead:
    case O::ProductWrite: {
      auto count = TRY(one_id(shared, "SELECT COUNT(*) FROM product WHERE id = ?1 AND deleted_at IS NULL", id));
      // Tells a missing product, which stays none, from a live one that no project uses, which
      // yields an empty list.
      if (!count || *count == 0) break;
      auto db = TRY(shared.lock());
      auto ids = db->query_list<std::int64_t>(
          "SELECT id FROM project WHERE product_id = ?1 AND deleted_at IS NULL ORDER BY id",
          [](db::Statement& s) { return s.read_i64(0); }, id);
      owners = TRY(std::move(ids));
      break;
    }
    case O::ProductPoint: {
      auto product =
          TRY(one_id(shared, "SELECT product_id FROM product_point WHERE id = ?1 AND deleted_at IS NULL", id));
      if (product) owners = TRY(owning_projects_of(shared, O::ProductWrite, *product));
      break;
    }
  }
  // A not-found result is stored as well, while a failed query returned earlier and is not
  // remembered.
  cache_[{key_kind, id}] = owners;
  return owners;
}

RpcResult<void> check_tool_policy(db::SharedDb& shared, const ToolPolicy* row, const RpcReq& req,
                                  const McpCaller& caller) {
  // Scope comes first, so a scoped caller learns nothing of a tool's class when its scope already
  // refuses the call.
  if (caller.project_scoped()) TRY_RPC(check_scope_rule(shared, row, req, caller));
  if (!row) return rpc_error(fmt::format("未知工具 {}", req.tool));
  if (caller.is_read_only()) {
    // Past the null test, `row` can be used freely. A new class needs its own case here, as one
    // that matches none is let through.
    switch (row->tool_class) {
      case C::Reading:
        break;
      case C::Writing:
      case C::Export:
        return rpc_denied(fmt::format("当前 token 为只读，无权执行写操作「{}」", req.tool));
      case C::Ai:
        return rpc_denied(fmt::format("只读 token 无权调用 AI 工具「{}」", req.tool));
      case C::Media:
        return rpc_denied(fmt::format("只读 token 无权调用媒体生成工具「{}」", req.tool));
    }
  }
  return {};
}

// Takes the list by value so that kept items can be moved out. For an unscoped caller, or a value
// that is not an array, it comes back unchanged.
Json filter_project_list(Json list, const McpCaller& caller) {
  if (!caller.project_scoped() || !list.is_array()) return list;
  Json kept = Json::array();
  for (auto& item : list) {
    // An item without a usable integer id is dropped, since its project cannot be established.
    // `id` points into `item`, so it must be read before the item is moved.
    const Json* id = item.is_object() && item.contains("id") ? &item["id"] : nullptr;
    if (id && id->is_number_integer() && !(id->is_number_unsigned() && id->get<std::uint64_t>() > INT64_MAX) &&
        token_allows_project(caller, id->get<std::int64_t>()))
      kept.push_back(std::move(item));
  }
  return kept;
}

}  // namespace scrivane::mcp
