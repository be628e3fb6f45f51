// The official MCP client over stdio against scrivane-mcp: connect, then make
// the tool calls of a JSON file one after another in one session; an entry
// that is an array is a batch of calls sent at once. Prints one JSON array:
// per call its result, or the error the client raised (per batch an array).
// Usage: node sdk_calls.mjs PATH_TO_SCRIVANE_MCP CALLS.json (the environment names the endpoint file)
// SDK_CALL_TIMEOUT_MS replaces the client's 60 s wait for each answer.
import { readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [program, callsFile] = process.argv.slice(2);
const calls = JSON.parse(readFileSync(callsFile, "utf8"));
const transport = new StdioClientTransport({ command: program, args: [], env: { ...process.env }, stderr: "pipe" });
const client = new Client({ name: "scrivane-sdk-calls", version: "1.0.0" });
await client.connect(transport);
const timeout = Number(process.env.SDK_CALL_TIMEOUT_MS) || undefined;
const outcome = (call) =>
  client.callTool(call, undefined, { timeout }).then(
    (result) => ({ result }),
    (e) => ({ error: { code: e.code ?? null, message: String(e.message ?? e) } }),
  );
const seen = [];
for (const call of calls) seen.push(await (Array.isArray(call) ? Promise.all(call.map(outcome)) : outcome(call)));
await client.close();
process.stdout.write(JSON.stringify(seen) + "\n");
