// apply_ops: operations run in order under one root, `as` names and "@name"
// references, `created` aligned with the operations, stopping or going on at
// a failure, progress on long batches, and the refusals.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import vm from 'node:vm';
import type { Json, JsonObject } from '../../src/shared/protocol';
import { createFakeFigma } from '../fake/figma';
import type { FakeFrame } from '../fake/scene';
import { Sandbox } from '../harness/sandbox';

interface BatchAnswer {
  created: Array<string | null>;
  results: Json[];
  applied: number;
  total: number;
  names: Record<string, string>;
  ok: boolean;
  failedIndex?: number;
  error?: string;
  errors?: Array<{ index: number; op: string; error: string }>;
}

async function withRoot<T>(run: (sb: Sandbox, root: FakeFrame) => Promise<T>): Promise<T> {
  const fake = createFakeFigma();
  const root = fake.api.createFrame() as unknown as FakeFrame;
  root.name = 'Root';
  const sb = await Sandbox.start({ fake });
  try {
    return await run(sb, root);
  } finally {
    sb.dispose();
  }
}

const batch = (sb: Sandbox, params: JsonObject) => sb.call('apply_ops', [], params) as Promise<unknown> as Promise<BatchAnswer>;

test('a batch builds a subtree with references, and reports created IDs index-aligned', async () => {
  await withRoot(async (sb, root) => {
    const out = await batch(sb, {
      parentId: root.id,
      ops: [
        { op: 'create_frame', as: 'card', params: { parentId: root.id, name: 'Card', width: 200, height: 120, layoutMode: 'VERTICAL' } },
        { op: 'create_text', as: 'title', params: { parentId: '@card', text: 'Checkout', name: 'Title' } },
        { op: 'set_fills', nodeIds: ['@card'], params: { color: '#FF0000' } },
        // A bare nodeId is accepted as the tools take it.
        { op: 'rename_node', nodeId: '@title', params: { name: 'Heading' } },
      ],
    });
    assert.equal(out.ok, true);
    assert.deepEqual([out.applied, out.total], [4, 4]);
    const [cardId, titleId, fills, rename] = out.created;
    assert.ok(typeof cardId === 'string' && typeof titleId === 'string');
    assert.deepEqual([fills, rename], [null, null], 'changes create nothing');
    assert.deepEqual(out.names, { card: cardId, title: titleId });
    const card = root._children[0]!;
    assert.equal(card.id, cardId);
    assert.deepEqual((card._fills[0] as SolidPaint | undefined)?.color, { r: 1, g: 0, b: 0 });
    const title = (card as unknown as FakeFrame)._children[0]!;
    assert.deepEqual([title.id, title.name], [titleId, 'Heading']);
  });
});

test('a failure stops the batch or, with continueOnError, is skipped; what ran is reported', async (t) => {
  const cases: Array<{
    name: string;
    continueOnError?: boolean;
    ops: (rootId: string) => JsonObject[] | Json[];
    want: { created: Array<'id' | null>; failedIndex?: number; applied: number; error?: RegExp; children: number };
  }> = [
    {
      name: 'stops at the first failure',
      ops: (r): JsonObject[] => [
        { op: 'create_rectangle', params: { parentId: r } },
        { op: 'set_fills', nodeIds: ['9:99'], params: { color: '#00FF00' } },
        { op: 'create_rectangle', params: { parentId: r } },
      ],
      want: { created: ['id', null], failedIndex: 1, applied: 1, error: /^ops\[1\] \(set_fills\) failed: Node not found: 9:99$/, children: 1 },
    },
    {
      name: 'goes on past it',
      continueOnError: true,
      ops: (r): JsonObject[] => [
        { op: 'create_rectangle', params: { parentId: r } },
        { op: 'set_fills', nodeIds: ['@nothing'], params: { color: '#00FF00' } },
        { op: 'create_ellipse', params: { parentId: r } },
      ],
      want: { created: ['id', null, 'id'], failedIndex: 1, applied: 2, error: /Unknown reference @nothing/, children: 2 },
    },
    {
      name: 'a batch inside a batch is one failing op',
      ops: () => [{ op: 'apply_ops', params: {} }],
      want: { created: [null], failedIndex: 0, applied: 0, error: /apply_ops cannot contain apply_ops/, children: 0 },
    },
    {
      name: 'an unknown operation is one failing op',
      ops: () => [{ op: 'paint_everything', params: {} }],
      want: { created: [null], failedIndex: 0, applied: 0, error: /Unknown command: paint_everything/, children: 0 },
    },
    {
      name: 'an op that is not an object',
      ops: () => ['create_frame'],
      want: { created: [null], failedIndex: 0, applied: 0, error: /must be an object/, children: 0 },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await withRoot(async (sb, root) => {
        const params: JsonObject = { parentId: root.id, ops: c.ops(root.id) };
        if (c.continueOnError) params.continueOnError = true;
        const out = await batch(sb, params);
        assert.equal(out.ok, false);
        assert.deepEqual(
          out.created.map((x) => (x === null ? null : 'id')),
          c.want.created,
        );
        assert.equal(out.failedIndex, c.want.failedIndex);
        assert.equal(out.applied, c.want.applied);
        assert.match(out.error ?? '', c.want.error!);
        assert.equal(root._children.length, c.want.children);
        // Every created ID names a node that exists, so a rollback can remove it.
        for (const id of out.created) if (id) assert.ok(sb.fake.nodes.has(id));
      });
    });
  }
});

test('a long batch reports progress', async () => {
  await withRoot(async (sb, root) => {
    // The plugin's clock moves six seconds at every look, so every progress tick is due.
    vm.runInContext('{ let t = Date.now(); Date.now = () => (t += 6000); }', sb.context);
    const ops = Array.from({ length: 5 }, (_, i) => ({ op: 'create_rectangle', params: { parentId: root.id, name: `R${i}` } }));
    const { answer, progress } = await sb.request('apply_ops', [], { parentId: root.id, ops });
    assert.equal(answer.error, undefined);
    const reports = progress as Array<{ progress: number; message: string }>;
    assert.ok(reports.length >= 5, `progress reports: ${reports.length}`);
    assert.ok(reports.every((p) => p.progress >= 1 && p.progress <= 100));
    assert.match(reports[reports.length - 1]!.message, /op 5 of 5: create_rectangle/);
  });
});

test('a batch is refused whole when its root or its list is wrong', async () => {
  await withRoot(async (sb, root) => {
    const many = Array.from({ length: 101 }, () => ({ op: 'create_frame', params: {} }));
    const cases: Array<[JsonObject, string]> = [
      [{ ops: [{ op: 'create_frame', params: {} }] }, 'parentId is required'],
      [{ parentId: '9:99', ops: [{ op: 'create_frame', params: {} }] }, 'Node not found: 9:99'],
      [{ parentId: root.id, ops: [] }, 'ops is required and must not be empty'],
      [{ parentId: root.id }, 'ops is required and must not be empty'],
      [{ parentId: root.id, ops: many }, '101 ops exceeds the 100-op limit — split the batch'],
    ];
    for (const [params, message] of cases) {
      const { answer } = await sb.request('apply_ops', [], params);
      assert.equal(answer.error, message);
    }
    assert.equal(root._children.length, 0);
  });
});
