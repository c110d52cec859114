// Arranging sibling frames: overlaps found, the layout of each mode, sort
// orders, fitting the parent, and the refusals.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Sandbox } from '../harness/sandbox';
import { createFakeFigma, type FakeFigma } from '../fake/figma';
import type { FakeFrame } from '../fake/scene';

/** Frames on the current page: [name, x, y, w, h]. */
function frames(fake: FakeFigma, specs: Array<[string, number, number, number, number]>): FakeFrame[] {
  return specs.map(([name, x, y, w, h]) => {
    const f = fake.api.createFrame() as unknown as FakeFrame;
    f.name = name;
    f.x = x;
    f.y = y;
    f.resize(w, h);
    return f;
  });
}

const pos = (f: FakeFrame) => [f.x, f.y];

test('arrange_frames lays siblings out by mode and order, and detect moves nothing', async (t) => {
  const cases: Array<{
    name: string;
    params: Record<string, string | number | boolean>;
    want: Record<string, [number, number]>;
  }> = [
    // Reading order (top to bottom, then left to right), wrapped at maxWidth.
    { name: 'grid wraps at maxWidth', params: { maxWidth: 250, gutter: 10 }, want: { B: [0, 0], A: [110, 0], C: [0, 110] } },
    { name: 'grid with columns', params: { columns: 1, gutter: 10 }, want: { B: [0, 0], A: [0, 110], C: [0, 220] } },
    { name: 'row', params: { mode: 'row', gutter: 10 }, want: { B: [0, 0], A: [110, 0], C: [220, 0] } },
    { name: 'column by name', params: { mode: 'column', sortBy: 'name', gutter: 0 }, want: { A: [0, 0], B: [0, 100], C: [0, 200] } },
    { name: 'row keeping child order from a start', params: { mode: 'row', sortBy: 'none', gutter: 5, startX: 1000, startY: 50 }, want: { A: [1000, 50], B: [1105, 50], C: [1210, 50] } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const fake = createFakeFigma();
      const made = frames(fake, [
        ['A', 50, 0, 100, 100],
        ['B', 0, 0, 100, 100],
        ['C', 60, 40, 100, 100],
      ]);
      const sb = await Sandbox.start({ fake });
      try {
        const out = (await sb.call('arrange_frames', [], c.params)) as { overlapCount: number; moved: unknown[] };
        assert.equal(out.overlapCount, 3);
        assert.equal(out.moved.length, 3);
        const byName = Object.fromEntries(made.map((f) => [f.name, pos(f)]));
        assert.deepEqual(byName, c.want);
      } finally {
        sb.dispose();
      }
    });
  }

  await t.test('detect reports overlaps and the fix, and moves nothing', async () => {
    const fake = createFakeFigma();
    const made = frames(fake, [
      ['A', 0, 0, 100, 100],
      ['B', 50, 50, 100, 100],
      ['C', 500, 0, 10, 10],
    ]);
    const sb = await Sandbox.start({ fake });
    try {
      const out = (await sb.call('arrange_frames', [], { mode: 'detect', gutter: 20 })) as {
        overlaps: Array<{ a: string; b: string }>;
        fix: Array<{ id: string; to: { x: number; y: number } }>;
        moved: unknown[];
      };
      assert.deepEqual(out.overlaps, [{ a: made[0]!.id, b: made[1]!.id }]);
      assert.equal(out.fix.length, 3);
      assert.deepEqual(out.moved, []);
      assert.deepEqual(made.map(pos), [[0, 0], [50, 50], [500, 0]]);
    } finally {
      sb.dispose();
    }
  });
});

test('arrange_frames inside a frame fits the parent around its children', async () => {
  const fake = createFakeFigma();
  const [board] = frames(fake, [['Board', 0, 0, 50, 50]]);
  const kids = frames(fake, [
    ['One', 0, 0, 100, 80],
    ['Two', 0, 0, 100, 80],
  ]);
  for (const k of kids) board!.appendChild(k as unknown as SceneNode);
  const sb = await Sandbox.start({ fake });
  try {
    const out = (await sb.call('arrange_frames', [], { parentId: board!.id, mode: 'row', gutter: 20, fitParent: true })) as {
      parentSize: { width: number; height: number };
    };
    assert.deepEqual(kids.map(pos), [[20, 20], [140, 20]]);
    assert.deepEqual(out.parentSize, { width: 260, height: 120 });
    assert.deepEqual([board!.width, board!.height], [260, 120]);
  } finally {
    sb.dispose();
  }
});

test('arrange_frames refuses bad arguments and non-siblings', async () => {
  const fake = createFakeFigma();
  const [a, b] = frames(fake, [
    ['A', 0, 0, 10, 10],
    ['B', 0, 0, 10, 10],
  ]);
  b!.appendChild(frames(fake, [['Inner', 0, 0, 5, 5]])[0] as unknown as SceneNode);
  const inner = b!._children[0]!;
  const sb = await Sandbox.start({ fake });
  try {
    const cases: Array<[string[], Record<string, string | number>, string]> = [
      [[], { mode: 'diagonal' }, 'mode must be detect, grid, row, or column (got diagonal)'],
      [[], { gutter: -1 }, 'gutter cannot be negative'],
      [[], { columns: 0.5 }, 'columns must be at least 1'],
      [[], { sortBy: 'date' }, 'sortBy must be position, name, or none (got date)'],
      [[a!.id, inner.id], {}, `Only siblings can be arranged: ${inner.id} has another parent than ${a!.id}`],
      [['9:9'], {}, 'Node not found: 9:9'],
    ];
    for (const [ids, params, message] of cases) {
      const { answer } = await sb.request('arrange_frames', ids, params);
      assert.equal(answer.error, message);
    }
  } finally {
    sb.dispose();
  }
});
