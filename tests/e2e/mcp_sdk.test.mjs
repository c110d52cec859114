// The MCP layer against real clients: the official TypeScript SDK and the
// MCP Inspector, both driving the test echo server over stdio.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { McpError } from '@modelcontextprotocol/sdk/types.js';
import { binFromEnv, connectClient, RawServer, runInspector } from './lib/mcp.mjs';

const echoBin = binFromEnv('VD_MCP_ECHO_BIN');

describe('SDK client against the echo server', () => {
  let conn;
  before(async () => { conn = await connectClient(echoBin); });
  after(async () => { await conn?.close(); });

  test('initialize: identity, instructions and capabilities', () => {
    const info = conn.client.getServerVersion();
    assert.equal(info.name, 'mcp-echo');
    assert.match(info.version, /\S/);
    assert.match(conn.client.getInstructions() ?? '', /Echoes text back/);
    const caps = conn.client.getServerCapabilities();
    assert.equal(typeof caps.tools, 'object');
    assert.equal(typeof caps.prompts, 'object');
  });

  test('tools/list: order, schemas, annotations', async () => {
    const { tools } = await conn.client.listTools();
    assert.deepEqual(tools.map((t) => t.name), ['echo', 'fail']);
    for (const t of tools) assert.equal(t.inputSchema.type, 'object');
    assert.deepEqual(tools[0].inputSchema.required, ['text']);
    assert.equal(tools[0].annotations?.readOnlyHint, true);
    assert.equal(tools[1].annotations, undefined);
  });

  test('tools/call: results, error results and unknown tools', async () => {
    const cases = [
      { name: 'echo', args: { text: 'hello <&> ✓' }, text: 'hello <&> ✓', isError: undefined },
      { name: 'echo', args: { text: '' }, text: '', isError: undefined },
      { name: 'echo', args: {}, text: 'text is required', isError: true },
      { name: 'fail', args: { message: 'nope' }, text: 'nope', isError: true },
    ];
    for (const c of cases) {
      const r = await conn.client.callTool({ name: c.name, arguments: c.args });
      assert.deepEqual(r.content, [{ type: 'text', text: c.text }], JSON.stringify(c));
      assert.equal(r.isError, c.isError, JSON.stringify(c));
    }
    await assert.rejects(conn.client.callTool({ name: 'missing', arguments: {} }), (e) => {
      assert.ok(e instanceof McpError);
      assert.equal(e.code, -32602);
      assert.match(e.message, /tool not found: missing/);
      return true;
    });
  });

  test('many calls at once all come back whole', async () => {
    const texts = Array.from({ length: 64 }, (_, i) => `call ${i} `.repeat(i * 50));
    const results = await Promise.all(texts.map((text) => conn.client.callTool({ name: 'echo', arguments: { text } })));
    results.forEach((r, i) => assert.equal(r.content[0].text, texts[i]));
  });

  test('ping', async () => {
    assert.deepEqual(await conn.client.ping(), {});
  });

  test('prompts/list and prompts/get', async () => {
    const { prompts } = await conn.client.listPrompts();
    assert.deepEqual(prompts, [{
      name: 'greet',
      description: 'Asks the agent to greet someone.',
      arguments: [{ name: 'name', description: 'Who to greet', required: true }],
    }]);
    const got = await conn.client.getPrompt({ name: 'greet', arguments: { name: 'Ada' } });
    assert.deepEqual(got.messages, [{ role: 'user', content: { type: 'text', text: 'Say hello to Ada.' } }]);
    for (const params of [{ name: 'greet', arguments: {} }, { name: 'nope' }]) {
      await assert.rejects(conn.client.getPrompt(params), (e) => e instanceof McpError && e.code === -32602);
    }
  });
});

describe('raw protocol', () => {
  test('id 0, an older protocol version, and exit status 0 at end of input', async () => {
    const server = new RawServer(echoBin);
    try {
      const init = await server.initialize(0, '2024-11-05');
      assert.deepEqual(Object.keys(init).sort(), ['id', 'jsonrpc', 'result']);
      assert.equal(init.id, 0);
      assert.equal(init.result.protocolVersion, '2024-11-05');
      server.send({ jsonrpc: '2.0', id: 'p', method: 'ping' });
      assert.equal(await server.nextLine(), '{"jsonrpc":"2.0","id":"p","result":{}}');
      server.send('this is not json');
      const bad = await server.next();
      assert.equal(bad.id, null);
      assert.equal(bad.error.code, -32700);
      const echo = await server.request(1, 'tools/call', { name: 'echo', arguments: { text: 'still serving' } });
      assert.equal(echo.result.content[0].text, 'still serving');
      assert.deepEqual(await server.endInput(), { code: 0, signal: null });
    } finally {
      server.kill();
    }
  });
});

describe('MCP Inspector CLI against the echo server', () => {
  const cases = [
    {
      name: 'tools/list',
      args: ['--method', 'tools/list'],
      check: (out) => assert.deepEqual(out.tools.map((t) => t.name), ['echo', 'fail']),
    },
    {
      name: 'tools/call',
      args: ['--method', 'tools/call', '--tool-name', 'echo', '--tool-arg', 'text=from the inspector'],
      check: (out) => assert.deepEqual(out.content, [{ type: 'text', text: 'from the inspector' }]),
    },
    {
      name: 'prompts/list',
      args: ['--method', 'prompts/list'],
      check: (out) => assert.equal(out.prompts[0].name, 'greet'),
    },
  ];
  for (const c of cases) {
    test(c.name, { timeout: 90000 }, async () => {
      const r = await runInspector(echoBin, [], c.args);
      assert.equal(r.code, 0, r.stderr);
      assert.ok(r.json, `output is not JSON: ${r.stdout}`);
      c.check(r.json);
    });
  }
});
