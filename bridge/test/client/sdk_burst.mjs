// A burst of tool calls from the official MCP client, all sent at once over
// one stdio session. Prints {"answered", "failed": [first few texts]}.
// Usage: node sdk_burst.mjs PATH_TO_SCRIVANE_MCP CHAPTER_ID CALLS
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [program, chapterId, calls] = [process.argv[2], Number(process.argv[3]), Number(process.argv[4])];
const transport = new StdioClientTransport({ command: program, args: [], env: { ...process.env }, stderr: "pipe" });
const client = new Client({ name: "scrivane-sdk-burst", version: "1.0.0" });
await client.connect(transport);
const results = await Promise.allSettled(
  Array.from({ length: calls }, () =>
    client.callTool({ name: "get_chapter", arguments: { chapter_id: chapterId } }, undefined, { timeout: 600_000 }),
  ),
);
const failed = [];
let answered = 0;
for (const r of results) {
  if (r.status === "fulfilled" && !r.value.isError) answered += 1;
  else failed.push(r.status === "fulfilled" ? r.value.content[0].text : String(r.reason));
}
await client.close();
process.stdout.write(JSON.stringify({ answered, failures: failed.length, failed: failed.slice(0, 5) }) + "\n");
