// Starts quarnelle-mcp exactly as an AI client would, from the "quarnelle"
// entry of a client configuration file (command and env), with the MCP
// SDK's client over stdio; calls one tool and prints its result as JSON.
// With --cancel-after=<ms> the argument is a JSON list of calls
// ({name, arguments}), made one after another in the one session, each
// cancelled that long after it began (the SDK sends notifications/cancelled);
// {"cancelled": <count>} is printed. quarnelle-mcp is kept running
// --stay=<ms> longer (default 10 s) and then still answers a ping, so
// whatever the calls left running was stopped by the cancels, not by the end
// of quarnelle-mcp. With --cancelled-file=<path>, each cancelled call's name
// is added as a line to that file once its cancel is sent.
//
//   node rpc_client.mjs <config file> <tool> [<arguments JSON> | @<file of arguments JSON>]
//   node rpc_client.mjs --cancel-after=<ms> [--stay=<ms>] [--cancelled-file=<path>] <config file> <calls JSON | @<file of calls JSON>>
import fs from 'node:fs';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const options = Object.fromEntries(process.argv.slice(2).filter((arg) => arg.startsWith('--'))
  .map((arg) => arg.slice(2).split('=')));
const positional = process.argv.slice(2).filter((arg) => !arg.startsWith('--'));
const cancelling = options['cancel-after'] !== undefined;
const [configFile, tool, argsText] = cancelling ? [positional[0], undefined, positional[1]] : positional;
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
if (!cancelling) {
  const result = await client.callTool({ name: tool, arguments: argsJson ? JSON.parse(argsJson) : {} });
  process.stdout.write(JSON.stringify(result));
} else {
  const calls = JSON.parse(argsJson);
  for (const params of calls) {
    const controller = new AbortController();
    setTimeout(() => {
      controller.abort('cancelled by the test');
      if (options['cancelled-file']) fs.appendFileSync(options['cancelled-file'], `${params.name}\n`);
    }, Number(options['cancel-after']));
    await client.callTool(params, undefined, { signal: controller.signal, timeout: 600_000 }).then(
      (result) => { throw new Error(`${params.name} answered before its cancel: ${JSON.stringify(result)}`); },
      (error) => { if (!controller.signal.aborted) throw error; });
  }
  await new Promise((resolve) => setTimeout(resolve, Number(options.stay ?? 10_000)));
  await client.ping();
  process.stdout.write(JSON.stringify({ cancelled: calls.length }));
}
await client.close();
