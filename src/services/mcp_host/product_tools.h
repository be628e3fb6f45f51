// The assistant's one writer of the product library: a product card and its
// selling points, checked as a whole, then written in one transaction.
#pragma once

#include "services/mcp_host/rpc.h"

namespace scrivane::mcp_host {

// upsert_product: the stored product with its live points, or the refusal;
// a failed call leaves the product and its points as they were.
RpcResult<Json> run_product_tool(AppState& state, const Json& args);

}  // namespace scrivane::mcp_host
