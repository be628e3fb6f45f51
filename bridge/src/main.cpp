// scrivane-mcp: the MCP server that an AI assistant starts; it forwards every
// tool call to the running Scrivane desktop program. Arguments are ignored.
#include "server.h"

int main() { return scrivane_mcp::run_bridge(0, 1); }
