// Every tool schema of the real binary compiles under ajv's strict mode,
// which refuses what stricter clients refuse as a whole request: unknown
// keywords, `required` naming properties that are not defined, union types.
// Where a schema says more than its shape (set_reactions' "actions or
// action"), ajv's verdict on sample arguments is checked against the meaning.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import Ajv from 'ajv';
import Ajv2020 from 'ajv/dist/2020.js';
import { binFromEnv, connectClient, runInspector } from './lib/mcp.mjs';

const vellumdock = binFromEnv('VELLUMDOCK_BIN');
const simBin = binFromEnv('VD_SIM_BIN');

// Away from the leader range 21994-21998, so a developer's own copy is never
// disturbed and never answers.
const port = 30000 + Math.floor(Math.random() * 20000);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Where a schema leaves its type open. Some clients (Gemini's among them)
// drop a whole tool when any schema inside it names no type and is not a
// combination of typed schemas, or when a type is a list (a union).
function openTypes(schema, where, out = []) {
  if (schema === null || typeof schema !== 'object' || Array.isArray(schema)) {
    out.push(`${where}: not a schema object`);
    return out;
  }
  const combined = ['anyOf', 'oneOf', 'allOf'].filter((k) => Array.isArray(schema[k]));
  if (schema.type === undefined && combined.length === 0) out.push(`${where}: no type`);
  if (Array.isArray(schema.type)) out.push(`${where}: union type ${JSON.stringify(schema.type)}`);
  for (const [name, sub] of Object.entries(schema.properties ?? {})) openTypes(sub, `${where}.properties.${name}`, out);
  if (schema.items !== undefined) openTypes(schema.items, `${where}.items`, out);
  if (typeof schema.additionalProperties === 'object') openTypes(schema.additionalProperties, `${where}.additionalProperties`, out);
  for (const k of combined) schema[k].forEach((sub, i) => openTypes(sub, `${where}.${k}[${i}]`, out));
  return out;
}

describe('tool schemas under ajv strict mode', () => {
  let home;
  let conn;
  let sim;
  let simLog = '';
  let tools;

  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), 'vd-schemas-'));
    const env = { HOME: home, USERPROFILE: home, TMPDIR: home, VELLUMDOCK_NO_UPDATE_CHECK: '1' };
    conn = await connectClient(vellumdock, ['--port', String(port)], { env, cwd: home });
    ({ tools } = await conn.client.listTools());
    sim = spawn(simBin, ['--port', String(port), '--file-id', 'f1', '--file-name', 'Demo'], {
      env: { ...process.env, ...env },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    sim.stderr.on('data', (c) => { simLog += c.toString(); });
    // A generous bound that only catches a hang.
    const deadline = Date.now() + 30000;
    for (;;) {
      const r = await conn.client.callTool({ name: 'list_files', arguments: {} });
      if (!r.isError && JSON.parse(r.content[0].text).files.some((f) => f.fileId === 'f1')) break;
      if (Date.now() > deadline) throw new Error(`the simulated plugin never connected:\n${simLog}\n${conn.stderr()}`);
      await sleep(200);
    }
  });

  after(async () => {
    if (sim && sim.exitCode === null && sim.signalCode === null) sim.kill('SIGTERM');
    await conn?.close();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  // Draft-07 is what most clients assume; newer MCP revisions name 2020-12.
  const dialects = [['draft-07', Ajv], ['2020-12', Ajv2020]];

  test('every input and output schema compiles in each dialect', () => {
    assert.ok(tools.length > 0, 'tools/list came back empty');
    const refused = [];
    for (const [dialect, Validator] of dialects) {
      for (const tool of tools) {
        for (const [kind, schema] of [['inputSchema', tool.inputSchema], ['outputSchema', tool.outputSchema]]) {
          if (schema === undefined) continue;
          // A fresh instance per schema: strict mode also refuses a second
          // schema with the same $id, which would blame the wrong tool.
          try {
            new Validator({ strict: true, allErrors: true }).compile(schema);
          } catch (e) {
            refused.push(`${dialect} ${tool.name}.${kind}: ${e.message}`);
          }
        }
      }
    }
    assert.deepEqual(refused, []);
  });

  test('every schema inside a tool names its type', () => {
    const open = [];
    for (const tool of tools) {
      for (const [kind, schema] of [['inputSchema', tool.inputSchema], ['outputSchema', tool.outputSchema]]) {
        if (schema !== undefined) openTypes(schema, `${tool.name}.${kind}`, open);
      }
    }
    assert.deepEqual(open, []);
  });

  // The schema and the server's own validation agree: what the schema refuses
  // the server refuses with its message, and what it accepts is applied. The
  // server's check runs on every operation of apply_ops before anything is
  // sent.
  test('set_reactions: an item needs actions or the singular action', async () => {
    const schema = tools.find((t) => t.name === 'set_reactions')?.inputSchema;
    assert.ok(schema, 'set_reactions is not listed');
    const click = { type: 'ON_CLICK' };
    const back = { type: 'BACK' };
    const cases = [
      { name: 'actions', item: { trigger: click, actions: [back] } },
      { name: 'singular action', item: { trigger: click, action: back } },
      { name: 'both', item: { trigger: click, actions: [back], action: back } },
      { name: 'neither', item: { trigger: click }, refusal: /^reactions\[0\]\.actions is required/ },
      { name: 'empty actions', item: { trigger: click, actions: [] }, refusal: /^reactions\[0\]\.actions must be a non-empty array/ },
      { name: 'action without type', item: { trigger: click, action: {} }, refusal: /^reactions\[0\]\.action\.type is required/ },
      { name: 'no trigger', item: { actions: [back] }, refusal: /^reactions\[0\]\.trigger is required/ },
    ];
    for (const [dialect, Validator] of dialects) {
      const validate = new Validator({ strict: true }).compile(schema);
      for (const c of cases) {
        const ok = validate({ nodeId: '1:2', reactions: [c.item] });
        assert.equal(ok, !c.refusal, `${dialect} ${c.name}: ${JSON.stringify(validate.errors)}`);
      }
    }
    for (const c of cases) {
      const op = { op: 'set_reactions', nodeId: '1:2', reactions: [c.item] };
      const r = await conn.client.callTool({ name: 'apply_ops', arguments: { parentId: '1:2', ops: [op] } });
      const text = r.content?.[0]?.text ?? '';
      if (!c.refusal) {
        assert.notEqual(r.isError, true, `${c.name}: ${text}`);
        assert.equal(JSON.parse(text).ok, true, `${c.name}: ${text}`);
        continue;
      }
      assert.equal(r.isError, true, `${c.name}: ${text}`);
      const prefix = 'ops[0] (set_reactions) rejected: ';
      assert.ok(text.startsWith(prefix), `${c.name}: ${text}`);
      assert.match(text.slice(prefix.length), c.refusal, c.name);
    }
  });
});

// The newest MCP Inspector lints the tool schemas it lists for what some
// clients reject; with --strict it prints each finding and exits with 6 when
// any is an error. Its own process starts the server, with only the
// environment given here.
describe('tool schemas under the newest Inspector --strict', () => {
  test('tools/list has no portability finding', async () => {
    const home = mkdtempSync(path.join(tmpdir(), 'vd-inspector-'));
    try {
      const own = 30000 + Math.floor(Math.random() * 20000);
      const env = ['-e', `HOME=${home}`, '-e', 'VELLUMDOCK_NO_UPDATE_CHECK=1'];
      const r = await runInspector(vellumdock, ['--port', String(own)], [...env, '--method', 'tools/list', '--strict'],
        { release: 'newest', timeoutMs: 120000 });
      assert.equal(r.code, 0, r.stderr);
      assert.doesNotMatch(r.stderr, /portability/i);
      assert.ok(r.json && Array.isArray(r.json.tools), r.stdout.slice(0, 500));
      assert.ok(r.json.tools.some((t) => t.name === 'set_reactions'));
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
