// Starts quarnelle-mcp exactly as an AI client would, from the "quarnelle"
// entry of a client configuration file (command and env), with the MCP
// SDK's client over stdio; calls one tool and prints its result as JSON.
// With --cancel-after=<ms> the call is cancelled that long after it began
// (the SDK sends notifications/cancelled) and {"cancelled": true} is
// printed; quarnelle-mcp is kept running --stay=<ms> longer (default 10 s)
// and then still answers a ping, so whatever the call left running was
// stopped by the cancel, not by the end of quarnelle-mcp.
//
//   node rpc_client.mjs [--cancel-after=<ms> [--stay=<ms>]] <config file> <tool>
//                       [<arguments JSON> | @<file of arguments JSON>]
import fs from 'node:fs';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const options = Object.fromEntries(process.argv.slice(2).filter((arg) => arg.startsWith('--'))
  .map((arg) => arg.slice(2).split('=')));
const [configFile, tool, argsText] = process.argv.slice(2).filter((arg) => !arg.startsWith('--'));
const entry = JSON.parse(fs.readFileSync(configFile, 'utf8')).mcpServers.quarnelle;
const transport = new StdioClientTransport({
  command: entry.command,
  args: entry.args ?? [],
  env: { ...entry.env, PATH: process.env.PATH ?? '' },
  stderr: 'inherit',
});
const client = new Client({ name: 'quarnelle-rpc-end-to-end', version: '1.0.0' });
await client.connect(transport);
// Arguments too long for a command line come in a file.
const argsJson = argsText?.startsWith('@') ? fs.readFileSync(argsText.slice(1), 'utf8') : argsText;
const params = { name: tool, arguments: argsJson ? JSON.parse(argsJson) : {} };
if (options['cancel-after'] === undefined) {
  const result = await client.callTool(params);
  process.stdout.write(JSON.stringify(result));
} else {
  const controller = new AbortController();
  setTimeout(() => controller.abort('cancelled by the test'), Number(options['cancel-after']));
  await client.callTool(params, undefined, { signal: controller.signal, timeout: 600_000 }).then(
    (result) => { throw new Error(`the call answered before its cancel: ${JSON.stringify(result)}`); },
    (error) => { if (!controller.signal.aborted) throw error; });
  await new Promise((resolve) => setTimeout(resolve, Number(options.stay ?? 10_000)));
  await client.ping();
  process.stdout.write(JSON.stringify({ cancelled: true }));
}
await client.close();
