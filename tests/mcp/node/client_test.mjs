// Drives quarnelle-mcp with the MCP SDK's own client over stdio: the handshake,
// the listing of all tools with their hints, a compile of every input schema
// by stock strict Ajv for draft 2020-12 (no formats or options of its own),
// and a call of every tool that reaches a fake of the desktop program's local
// RPC.
//
//   node client_test.mjs <path of quarnelle-mcp> <tool catalogue the build wrote>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import Ajv2020 from 'ajv/dist/2020.js';

const [binary, catalogueFile] = process.argv.slice(2);
assert.ok(binary && catalogueFile, 'usage: node client_test.mjs <quarnelle-mcp> <tools.json>');
const catalogue = JSON.parse(fs.readFileSync(catalogueFile, 'utf8')).tools;

// The fake local RPC answers every call with what it received.
const received = [];
const rpc = http.createServer((request, response) => {
  let body = '';
  request.on('data', (chunk) => { body += chunk; });
  request.on('end', () => {
    const parsed = JSON.parse(body);
    received.push({ url: request.url, headers: request.headers, body: parsed });
    response.setHeader('content-type', 'application/json');
    response.end(JSON.stringify({ ok: true, data: { tool: parsed.tool, args: parsed.args } }));
  });
});
await new Promise((resolve) => rpc.listen(0, '127.0.0.1', resolve));
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarnelle-mcp-node-'));
const endpoint = path.join(dir, 'mcp-rpc.json');
fs.writeFileSync(endpoint, JSON.stringify(
  { url: `http://127.0.0.1:${rpc.address().port}/mcp-rpc`, token: 'node-token' }, null, 2));

const transport = new StdioClientTransport({
  command: binary,
  args: [],
  env: { QUARNELLE_RPC_ENDPOINT: endpoint, QUARNELLE_MCP_SOURCE: 'node-client', PATH: process.env.PATH ?? '' },
  stderr: 'pipe',
});
let stderr = '';
transport.stderr?.on('data', (chunk) => { stderr += chunk; });
const client = new Client({ name: 'quarnelle-test-client', version: '1.0.0' });

try {
  await client.connect(transport);
  assert.deepEqual(client.getServerVersion(), { name: 'quarnelle-mcp', version: '1.2.0' });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  assert.ok(client.getInstructions().startsWith('# Quarnelle MCP — 你的小说 + 漫剧创作真相源\n'));

  const { tools, nextCursor } = await client.listTools();
  assert.equal(tools.length, catalogue.length);
  assert.equal(nextCursor, undefined);
  const names = tools.map((tool) => tool.name);
  assert.deepEqual(names, [...names].sort());
  assert.deepEqual(new Set(names), new Set(catalogue.map((tool) => tool.name)));

  // Each tool says whether it only reads, may destroy, changes nothing more
  // when repeated and reaches an AI vendor; a client may ask less before a
  // reading one.
  const hints = Object.fromEntries(tools.map((tool) => [tool.name, tool.annotations]));
  assert.deepEqual(hints.get_chapter,
    { readOnlyHint: true, destructiveHint: false, idempotentHint: true, openWorldHint: false });
  assert.deepEqual(hints.delete_chapter,
    { readOnlyHint: false, destructiveHint: true, idempotentHint: true, openWorldHint: false });
  assert.deepEqual(hints.ai_suggest_topics,
    { readOnlyHint: false, destructiveHint: false, idempotentHint: false, openWorldHint: true });
  assert.equal(tools.filter((tool) => tool.annotations.readOnlyHint).length, 22);

  // Every schema compiles with stock strict Ajv for JSON Schema draft 2020-12.
  const ajv = new Ajv2020({ strict: true, allErrors: true });
  const validators = new Map(tools.map((tool) => [tool.name, ajv.compile(tool.inputSchema)]));
  assert.equal(validators.get('get_chapter')({ chapter_id: 42 }), true);
  assert.equal(validators.get('get_chapter')({}), false);
  assert.equal(validators.get('get_product')({ product_id: 1, project_id: 2 }), false);
  assert.equal(validators.get('save_storyboard_from_draft')(
    { project_id: 1, chapter_id: 2, drafts: [{ scene: 's', point_id: null }] }), true);
  assert.equal(validators.get('ai_suggest_topics')({ count: -1 }), false);
  assert.equal(validators.get('ai_suggest_topics')({ count: 4294967296 }), false);
  assert.equal(validators.get('get_chapter')({ chapter_id: 1.5 }), false);

  // Every tool, called with its required fields only, reaches the fake under
  // its own name.
  const sample = { integer: 1, string: 'x', array: [] };
  for (const tool of tools) {
    const schema = tool.inputSchema;
    const args = Object.fromEntries((schema.required ?? []).map(
      (field) => [field, sample[schema.properties[field].type]]));
    assert.equal(validators.get(tool.name)(args), true, `${tool.name} sample arguments`);
    const result = await client.callTool({ name: tool.name, arguments: args });
    assert.equal(result.isError, false, `${tool.name}: ${JSON.stringify(result)}`);
    assert.equal(JSON.parse(result.content[0].text).tool, tool.name);
  }
  assert.equal(received.length, tools.length);
  assert.equal(received[0].url, '/mcp-rpc');
  assert.equal(received[0].headers.authorization, 'Bearer node-token');
  assert.equal(received[0].body.source, 'node-client');

  const chapter = await client.callTool({ name: 'get_chapter', arguments: { chapter_id: 42 } });
  assert.deepEqual(chapter.content, [{ type: 'text', text: '{\n  "args": {\n    "id": 42\n  },\n  "tool": "get_chapter"\n}' }]);

  await assert.rejects(
    client.callTool({ name: 'get_chapter', arguments: {} }),
    (error) => error.code === -32602 && error.message.includes('failed to deserialize parameters: missing field `chapter_id`'));
  await assert.rejects(
    client.callTool({ name: 'no_such_tool', arguments: {} }),
    (error) => error.code === -32602 && error.message.includes('tool not found'));
  assert.equal(received.length, tools.length + 1);

  assert.equal(stderr, 'quarnelle-mcp: 启动 (source=node-client)\n');
  console.log(`quarnelle-mcp: the MCP SDK client listed and called all ${tools.length} tools`);
} finally {
  await client.close();
  rpc.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
