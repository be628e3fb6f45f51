/*
 * Renders the current local time as bare digits.
 */
#include "mcp/timestamp.h"

#include "shared/local_time.h"

namespace scrivane::mcp {

// Calls within the same second return equal text.
std::string local_timestamp() { return format_local_now("%Y%m%d%H%M%S"); }

}  // namespace scrivane::mcp
