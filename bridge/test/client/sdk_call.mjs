// One tool call from the official MCP client, its arguments read from a
// file (they may be larger than a command line). Prints the tool result.
// Usage: node sdk_call.mjs PATH_TO_SCRIVANE_MCP TOOL ARGUMENTS_JSON_FILE
// SDK_CALL_TIMEOUT_MS replaces the client's 60 s wait for the answer.
import { readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [program, tool, file] = process.argv.slice(2);
const transport = new StdioClientTransport({ command: program, args: [], env: { ...process.env }, stderr: "pipe" });
const client = new Client({ name: "scrivane-sdk-call", version: "1.0.0" });
await client.connect(transport);
const timeout = Number(process.env.SDK_CALL_TIMEOUT_MS) || undefined;
const result = await client.callTool({ name: tool, arguments: JSON.parse(readFileSync(file, "utf8")) }, undefined, { timeout });
await client.close();
process.stdout.write(JSON.stringify(result) + "\n");
