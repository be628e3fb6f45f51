// The official MCP client over stdio against scrivane-mcp: connect, list the
// tools, call two of them. Prints one JSON object with what it saw.
// Usage: node sdk_client.mjs PATH_TO_SCRIVANE_MCP [CHAPTER_ID] (the environment names the endpoint file;
// the chapter asked for is 12 unless given)
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const program = process.argv[2];
const chapterId = Number(process.argv[3] ?? 12);
const transport = new StdioClientTransport({ command: program, args: [], env: { ...process.env }, stderr: "pipe" });
const client = new Client({ name: "scrivane-sdk-test", version: "1.0.0" });
await client.connect(transport);
const { tools } = await client.listTools();
const projects = await client.callTool({ name: "list_projects", arguments: {} });
const chapter = await client.callTool({ name: "get_chapter", arguments: { chapter_id: chapterId } });
const seen = {
  serverVersion: client.getServerVersion(),
  instructions: client.getInstructions(),
  tools: tools.map((t) => t.name),
  projects,
  chapter,
};
await client.close();
process.stdout.write(JSON.stringify(seen) + "\n");
