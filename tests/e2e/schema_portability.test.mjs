// Every tool schema of the real binary compiles under ajv's strict mode,
// which refuses what stricter clients refuse as a whole request: unknown
// keywords, `required` naming properties that are not defined, union types.
// Where a schema says more than its shape (set_reactions' "actions or
// action"), ajv's verdict on sample arguments is checked against the meaning.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import Ajv from 'ajv';
import { binFromEnv, connectClient } from './lib/mcp.mjs';

const vellumdock = binFromEnv('VELLUMDOCK_BIN');

// Away from the leader range 21994-21998, so a developer's own copy is never
// disturbed and never answers.
const port = 30000 + Math.floor(Math.random() * 20000);

describe('tool schemas under ajv strict mode', () => {
  let home;
  let conn;
  let tools;

  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), 'vd-schemas-'));
    const env = {
      HOME: home, USERPROFILE: home, TMPDIR: home,
      VELLUMDOCK_NO_UPDATE_CHECK: '1', VELLUMDOCK_TEST_PORTS: String(port),
    };
    conn = await connectClient(vellumdock, [], { env, cwd: home });
    ({ tools } = await conn.client.listTools());
  });

  after(async () => {
    await conn?.close();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test('every input and output schema compiles', () => {
    assert.ok(tools.length > 0, 'tools/list came back empty');
    const refused = [];
    for (const tool of tools) {
      for (const [kind, schema] of [['inputSchema', tool.inputSchema], ['outputSchema', tool.outputSchema]]) {
        if (schema === undefined) continue;
        // A fresh instance per schema: strict mode also refuses a second
        // schema with the same $id, which would blame the wrong tool.
        try {
          new Ajv({ strict: true, allErrors: true }).compile(schema);
        } catch (e) {
          refused.push(`${tool.name}.${kind}: ${e.message}`);
        }
      }
    }
    assert.deepEqual(refused, []);
  });

  test('set_reactions: an item needs actions or the singular action', () => {
    const schema = tools.find((t) => t.name === 'set_reactions')?.inputSchema;
    assert.ok(schema, 'set_reactions is not listed');
    const validate = new Ajv({ strict: true }).compile(schema);
    const click = { type: 'ON_CLICK' };
    const back = { type: 'BACK' };
    const cases = [
      { name: 'actions', item: { trigger: click, actions: [back] }, valid: true },
      { name: 'singular action', item: { trigger: click, action: back }, valid: true },
      { name: 'both', item: { trigger: click, actions: [back], action: back }, valid: true },
      { name: 'neither', item: { trigger: click }, valid: false },
      { name: 'empty actions', item: { trigger: click, actions: [] }, valid: false },
      { name: 'action without type', item: { trigger: click, action: {} }, valid: false },
      { name: 'no trigger', item: { actions: [back] }, valid: false },
    ];
    for (const c of cases) {
      const ok = validate({ nodeId: '1:2', reactions: [c.item] });
      assert.equal(ok, c.valid, `${c.name}: ${JSON.stringify(validate.errors)}`);
    }
  });
});
