// The local time that names the media files a tool makes.
#pragma once

#include <string>

namespace scrivane::mcp {

// "20260102153045": local time to the second, sortable.
std::string local_timestamp();

}  // namespace scrivane::mcp
