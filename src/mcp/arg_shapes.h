// What a tool's arguments hold below the top level, read from the bridge's
// catalogue (bridge/catalogue/tools.json, built into the program): the
// records inside lists (a draft, a spec, a selling point, a column of an
// import) and the lists' elements. The endpoint reads them as the bridge
// does, with its words, so that a direct caller's misspelt key or wrong
// element is refused and not dropped while the call answers ok.
#pragma once

#include <optional>
#include <string_view>

#include "mcp/call.h"

namespace scrivane::mcp {

// Kind "error" for the first value below the top level that the bridge
// would refuse: a key that names no field of its record ("drafts[0]: unknown
// field `x`, expected one of `a`, `b`"), a field given under two spellings,
// an element or field of the wrong type (null included where the field is
// not nullable). Otherwise the arguments with each nested key under the key
// the tool reads it by (a camelCase spelling renamed, a null nullable field
// left out) when any changed; none when nothing changed. The top-level
// values themselves are the arm's to read, with its own texts.
RpcResult<std::optional<Json>> read_nested_args(const RpcReq& req);

}  // namespace scrivane::mcp
