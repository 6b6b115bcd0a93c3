// Starts quarnelle-mcp exactly as an AI client would, from the "quarnelle"
// entry of a client configuration file (command and env), with the MCP
// SDK's client over stdio; calls one tool and prints its result as JSON.
//
//   node rpc_client.mjs <config file> <tool> [<arguments JSON> | @<file of arguments JSON>]
import fs from 'node:fs';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [configFile, tool, argsText] = process.argv.slice(2);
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
const result = await client.callTool({ name: tool, arguments: argsJson ? JSON.parse(argsJson) : {} });
process.stdout.write(JSON.stringify(result));
await client.close();
