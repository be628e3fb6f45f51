// The argument records of AI providers and usage: plain data whose `visit` lists
// the fields once, in order (see shared/record.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/record.h"

namespace scrivane::ai {

struct ApiProviderInput {
  SCRIVANE_RECORD(ApiProviderInput);
  std::string name, endpoint, model;
  std::optional<std::string> kind;
  std::optional<bool> enabled, is_default;
  std::optional<std::string> api_key, extra;
  template <class V> void visit(V& v) {
    v.req("name", name); v.req("endpoint", endpoint); v.req("model", model); v.opt("kind", kind);
    v.opt("enabled", enabled); v.opt("is_default", is_default); v.opt("api_key", api_key);
    v.opt("extra", extra);
  }
};

// The optional `query` of the usage summary.
struct UsageQuery {
  SCRIVANE_RECORD(UsageQuery);
  std::optional<std::int64_t> project_id, provider_id;
  std::optional<std::string> from, to, kind;
  template <class V> void visit(V& v) {
    v.opt("project_id", project_id); v.opt("provider_id", provider_id); v.opt("from", from);
    v.opt("to", to); v.opt("kind", kind);
  }
};

}  // namespace scrivane::ai
