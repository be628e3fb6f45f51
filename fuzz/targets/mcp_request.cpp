// The RPC endpoint's readers of outside input: the Content-Type and
// Authorization headers and the body of a request, then the tool argument
// readers (keys, nested records and lists, members) and path checks on
// whatever arguments it carried.
// Input: the Content-Type line, the Authorization line, then the body.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/arg_keys.h"
#include "mcp/args.h"
#include "mcp/dispatch.h"
#include "services/product/records.h"
#include "services/shots/records.h"
#include "shared/file_fence.h"
#include "shared/json_read.h"
#include "services/mcp_host/rpc.h"

namespace {

// A value read strictly as a list of one of the records the tools take below
// their top level.
template <class R>
void read_nested(const nlohmann::json& value, const std::string& key) {
  std::vector<R> out;
  (void)scrivane::json_read::read_strict(value, out, key, true);
}

std::string_view take_line(std::string_view& text) {
  const auto nl = text.find('\n');
  const std::string_view line = text.substr(0, nl);
  text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivane::mcp_host;
  using namespace scrivane::mcp;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string content_type(take_line(text));
  const std::optional<std::string> authorization(std::string(take_line(text)));
  (void)bearer_token(authorization);
  (void)same_token(*authorization, "local-token");
  auto req = read_rpc_request(content_type, text, mcp_tools().longest_name);
  if (!req) return 0;
  (void)audit_args_summary(req->args);
  if (!req->args.is_object()) return 0;
  // The door's readers of the keys and of the values below the top level.
  const ToolPolicy* rules = lookup_tool(req->tool);
  if (auto renamed = camel_case_args(rules, req->args)) (void)check_arg_keys(rules, *renamed ? **renamed : req->args);
  for (const auto& [key, value] : req->args.items()) {
    (void)required_int_arg(req->args, key);
    (void)required_text_arg(req->args, key);
    (void)optional_int_arg(req->args, key);
    (void)typed_int_arg(req->args, key);
    (void)typed_count_arg(req->args, key);
    (void)typed_text_arg(req->args, key);
    (void)typed_flag_arg(req->args, key);
    (void)json_string_list_field(req->args, key, key);
    read_nested<scrivane::shots::ShotDraft>(value, key);
    read_nested<scrivane::shots::ColumnMapEntry>(value, key);
    read_nested<scrivane::product::ProductSpec>(value, key);
    read_nested<scrivane::product::UpsertPointArgs>(value, key);
    if (value.is_string()) {
      const auto& s = value.get_ref<const std::string&>();
      (void)check_windows_abs_path(s, key);
      (void)require_local_abs_path(s, key);
      static constexpr std::string_view kExt[] = {"csv", "txt"};
      (void)scrivane::has_allowed_extension(s, kExt);
    }
    if (auto id = typed_int_arg(req->args, key)) (void)scope_arg_error(*id, req->tool, key);
  }
  return 0;
}
