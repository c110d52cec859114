// Flow maps in a Figma Design file: routes and layout as geometry, then the
// shapes, connectors and whole wireflows drawn from frames, vectors and text.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { JsonObject } from '../../src/shared/protocol';
import { routeBoxes, routePoints, roundedPath } from '../../src/main/plan_draw';
import { layeredOffsets, rankNodes } from '../../src/main/plan_flow_layout';
import { createFakeFigma, type FakeFigma } from '../fake/figma';
import type { FakeBaseNode } from '../fake/nodes';
import type { FakeFrame, FakeSceneNode } from '../fake/scene';
import type { FakeText } from '../fake/text';
import type { FakePathVector, FakeSection } from '../fake/workflow_nodes';
import { addFrame, buildBoth, flowBoth, type ProductDoc, productDoc } from '../harness/product_doc';
import { Sandbox } from '../harness/sandbox';

const hex = (p: ReadonlyArray<Paint>) => {
  const c = (p[0] as SolidPaint).color;
  return '#' + [c.r, c.g, c.b].map((v) => Math.round(v * 255).toString(16).toUpperCase().padStart(2, '0')).join('');
};
const kids = (n: FakeBaseNode) => (n as unknown as FakeFrame)._children as unknown as FakeSceneNode[];
const byName = (n: FakeBaseNode, name: string) => kids(n).find((c) => c.name === name);

async function expectError(p: Promise<unknown>, re: RegExp): Promise<void> {
  await assert.rejects(p, (err: Error) => {
    assert.match(err.message, re);
    return true;
  });
}

async function withSandbox(fn: (sb: Sandbox, fake: FakeFigma) => Promise<void>): Promise<void> {
  const fake = createFakeFigma();
  const sb = await Sandbox.start({ fake });
  try {
    await fn(sb, fake);
  } finally {
    sb.dispose();
  }
}

test('routes join facing edges, orthogonally, and layout ranks flows left to right', async (t) => {
  const a = { x: 0, y: 0, width: 100, height: 100 };
  const routes: Array<[string, ReturnType<typeof routeBoxes>, Array<[number, number]>]> = [
    ['aligned to the right: one straight run', routeBoxes(a, { x: 300, y: 0, width: 100, height: 100 }, 'auto', 48), [[100, 50], [300, 50]]],
    ['right and lower: an elbow pair', routeBoxes(a, { x: 300, y: 200, width: 100, height: 100 }, 'auto', 48), [[100, 50], [200, 50], [200, 250], [300, 250]]],
    ['below: out of the bottom, into the top', routeBoxes(a, { x: 0, y: 300, width: 100, height: 100 }, 'auto', 48), [[50, 100], [50, 300]]],
    ['to the left: out of the left edge', routeBoxes(a, { x: -300, y: 0, width: 100, height: 100 }, 'auto', 48), [[0, 50], [-200, 50]]],
    ['overlapping: round the right sides', routeBoxes(a, { x: 50, y: 20, width: 100, height: 100 }, 'auto', 48), [[100, 50], [174, 50], [174, 70], [150, 70]]],
    ['elbow-v forces a vertical first leg', routeBoxes(a, { x: 300, y: 200, width: 100, height: 100 }, 'elbow-v', 48), [[50, 100], [50, 250], [300, 250]]],
    ['elbow-h forces a horizontal first leg', routeBoxes(a, { x: 300, y: 200, width: 100, height: 100 }, 'elbow-h', 48), [[100, 50], [350, 50], [350, 200]]],
    ['straight joins the facing edges directly', routeBoxes(a, { x: 300, y: 200, width: 100, height: 100 }, 'straight', 48), [[100, 50], [300, 250]]],
    ['an exit pinned to a CTA height', routeBoxes(a, { x: 300, y: 0, width: 100, height: 100 }, 'auto', 48, { x: 40, y: 80 }), [[100, 80], [200, 80], [200, 50], [300, 50]]],
    ['points: elbows, horizontal first', routePoints({ x: 0, y: 0 }, { x: 100, y: 50 }, 'auto'), [[0, 0], [50, 0], [50, 50], [100, 50]]],
    ['points: straight when aligned', routePoints({ x: 0, y: 10 }, { x: 100, y: 10 }, 'elbow-v'), [[0, 10], [100, 10]]],
  ];
  for (const [name, got, want] of routes) {
    await t.test(name, () => assert.deepEqual(got.map((p) => [p.x, p.y]), want));
  }

  await t.test('elbows are rounded, never by more than half a leg', () => {
    const d = roundedPath([{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 100, y: 30 }], 24, { x: 0, y: 0 });
    assert.equal(d, 'M 0 0 L 85 0 Q 100 0 100 15 L 100 30');
  });

  await t.test('ranks follow the longest path; a cycle does not loop', () => {
    const rank = rankNodes(['a', 'b', 'c', 'd'], [['a', 'b'], ['b', 'c'], ['a', 'c'], ['c', 'a'], ['c', 'd']]);
    assert.deepEqual(Object.fromEntries(rank), { a: 0, b: 1, c: 2, d: 3 });
  });

  await t.test('columns: widest box sets the column, columns centre on the tallest', () => {
    const { offsets, order } = layeredOffsets(
      [
        { id: 'a', width: 100, height: 400 },
        { id: 'b', width: 200, height: 100 },
        { id: 'c', width: 50, height: 100 },
      ],
      [['a', 'b'], ['a', 'c']],
      40,
    );
    assert.deepEqual(order, ['a', 'b', 'c']);
    assert.deepEqual(Object.fromEntries([...offsets].map(([k, p]) => [k, [p.x, p.y]])), { a: [0, 0], b: [140, 90], c: [215, 210] });
  });
});

test('create_shape_with_text draws a FRAME with its shape and centred label', async (t) => {
  const cases: Array<{
    name: string;
    params: JsonObject;
    check: (frame: FakeFrame, shape: FakeSceneNode, label: FakeText | undefined) => void;
  }> = [
    {
      name: 'defaults: a 240×160 white diamond, #757575 stroke 4, Inter Semi Bold 16 at its waist',
      params: { text: 'Paid?' },
      check: (frame, shape, label) => {
        assert.deepEqual([frame.type, frame.name, frame.width, frame.height, frame.fills.length], ['FRAME', 'Decision · Paid?', 240, 160, 0]);
        assert.equal(shape.type, 'VECTOR');
        assert.deepEqual((shape as unknown as FakePathVector).vectorPaths, [{ windingRule: 'NONZERO', data: 'M 120 0 L 240 80 L 120 160 L 0 80 Z' }]);
        const s = shape as unknown as FakePathVector;
        assert.deepEqual([hex(s.fills), hex(s.strokes), s.strokeWeight], ['#FFFFFF', '#757575', 4]);
        assert.deepEqual([label!.fontName, label!.fontSize, hex(label!.fills), label!.width, label!.textAlignHorizontal], [{ family: 'Inter', style: 'Semi Bold' }, 16, '#1A1A1A', 120, 'CENTER']);
        assert.equal(label!.x, 60);
        assert.equal(Math.round((label!.y + label!.height / 2) * 100) / 100, 80);
      },
    },
    {
      name: 'a lower-case ellipse is a start/end terminator',
      params: { text: 'Start', shape: 'ellipse', width: 200, height: 80 },
      check: (frame, shape, label) => {
        assert.deepEqual([shape.type, shape.width, shape.height, frame.name], ['ELLIPSE', 200, 80, 'Decision · Start']);
        assert.equal(label!.width, 140);
      },
    },
    {
      name: 'a rounded rectangle is a process block',
      params: { text: 'Charge card', shape: 'ROUNDED_RECTANGLE', name: 'Process · Charge' },
      check: (frame, shape) => assert.deepEqual([frame.name, shape.type, (shape as unknown as { cornerRadius: number }).cornerRadius], ['Process · Charge', 'RECTANGLE', 16]),
    },
    {
      name: 'cornerRadius rounds every shape, the diamond’s points too',
      params: { shape: 'DIAMOND', cornerRadius: 12, text: '' },
      check: (frame, shape, label) => {
        assert.equal((shape as unknown as FakePathVector).cornerRadius, 12);
        assert.deepEqual([frame.name, label], ['Decision', undefined]);
      },
    },
    {
      name: 'colours, size and position as given',
      params: { text: 'Ok', shape: 'SQUARE', x: 40, y: 60, width: 100, height: 100, fillColor: '#000000', strokeColor: '#FF0000', textColor: '#FFFFFF', fontSize: 20 },
      check: (frame, shape, label) => {
        assert.deepEqual([frame.x, frame.y, (shape as unknown as { cornerRadius: number }).cornerRadius], [40, 60, 0]);
        assert.deepEqual([hex((shape as unknown as FakeFrame).fills), hex((shape as unknown as FakeFrame).strokes), hex(label!.fills), label!.fontSize], ['#000000', '#FF0000', '#FFFFFF', 20]);
      },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () =>
      withSandbox(async (sb, fake) => {
        const out = (await sb.call('create_shape_with_text', [], c.params)) as JsonObject;
        const frame = fake.nodes.get(out.id as string) as unknown as FakeFrame;
        assert.equal(out.shapeId, byName(frame, 'Shape')!.id);
        c.check(frame, byName(frame, 'Shape')!, byName(frame, 'Label') as FakeText | undefined);
      }),
    );
  }

  await t.test('refusals name the parameter, and leave nothing behind', () =>
    withSandbox(async (sb, fake) => {
      const count = fake.currentPageNode()._children.length;
      await expectError(sb.call('create_shape_with_text', [], { shape: 'HEXAGON' }), /shape must be DIAMOND, ELLIPSE, ROUNDED_RECTANGLE, or SQUARE \(got HEXAGON\)/);
      await expectError(sb.call('create_shape_with_text', [], { text: 'x', fontStyle: 'Black' }), /Font "Inter Black" is not available/);
      await expectError(sb.call('create_shape_with_text', [], { width: -5 }), /width must be a positive number/);
      await expectError(sb.call('create_shape_with_text', [], { fillColor: 'red' }), /fillColor must be a hex colour/);
      await expectError(sb.call('create_shape_with_text', [], { parentId: '9:9' }), /Node not found: 9:9/);
      assert.equal(fake.currentPageNode()._children.length, count);
    }),
  );
});

/** Two 100×100 boxes on the page: A at (0, 0), B where given. */
function boxes(fake: FakeFigma, b: [number, number]) {
  return { a: addFrame(fake, 'A', [0, 0, 100, 100]), b: addFrame(fake, 'B', [b[0], b[1], 100, 100]) };
}

/** The page box of a node. */
function pageBox(n: FakeSceneNode) {
  const bb = n.absoluteBoundingBox!;
  return bb;
}

test('create_connector draws a FRAME: shaft, chevron head and the label in a break', async (t) => {
  await t.test('between two nodes, labelled: the label sits in a gap between two shafts', () =>
    withSandbox(async (sb, fake) => {
      const { a, b } = boxes(fake, [400, 0]);
      const out = (await sb.call('create_connector', [], { fromNodeId: a.id, toNodeId: b.id, label: 'Next', subLabel: 'when valid' })) as JsonObject;
      assert.deepEqual(out.points, [{ x: 100, y: 50 }, { x: 400, y: 50 }]);
      const frame = fake.nodes.get(out.id as string)!;
      assert.deepEqual([frame.type, frame.name, (frame as unknown as FakeFrame).fills.length], ['FRAME', 'Next', 0]);
      const [s1, s2, head] = ['Shaft 1', 'Shaft 2', 'Head'].map((n) => byName(frame, n)! as unknown as FakePathVector);
      for (const v of [s1!, s2!, head!]) assert.deepEqual([v.type, hex(v.strokes), v.strokeWeight, v.strokeCap, v.fills.length], ['VECTOR', '#757575', 4, 'ROUND', 0]);
      const label = byName(frame, 'Label') as FakeText;
      const sub = byName(frame, 'Sub label') as FakeText;
      const [l, r] = [pageBox(s1!), pageBox(s2!)];
      const lb = pageBox(label);
      assert.ok(l.x + l.width < lb.x && lb.x + lb.width < r.x, 'the label sits in the break, clear of both shafts');
      assert.ok(Math.abs(lb.x + lb.width / 2 - 250) <= 2, 'centred on the shaft');
      assert.deepEqual([sub.fontSize, (sub.fills[0] as SolidPaint).opacity, sub.y > label.y], [10.44, 0.72, true]);
      // The chevron's tip is the end point, on B's left edge.
      const hb = pageBox(head!);
      assert.deepEqual([Math.round(hb.x + hb.width), Math.round(hb.y + hb.height / 2)], [400, 50]);
    }),
  );

  const colours: Array<[string, JsonObject, string]> = [
    ['YES is green on white', { label: 'YES' }, '#1E7B34'],
    ['NO is orange-red, lighter on a dark background', { label: 'NO', labelBackgroundColor: '#2F2F2F' }, '#FF7A45'],
    ['a neutral label reads on a dark background', { label: 'Retry', labelBackgroundColor: '#111111' }, '#F5F5F5'],
    ['labelColor overrides', { label: 'YES', labelColor: '#123456' }, '#123456'],
  ];
  for (const [name, params, want] of colours) {
    await t.test(`label colour: ${name}`, () =>
      withSandbox(async (sb, fake) => {
        const out = (await sb.call('create_connector', [], { x: 0, y: 0, x2: 300, y2: 0, ...params })) as JsonObject;
        assert.equal(hex((byName(fake.nodes.get(out.id as string)!, 'Label') as FakeText).fills), want);
      }),
    );
  }

  await t.test('showLabel false: one unbroken shaft, no text, the label still names the layer', () =>
    withSandbox(async (sb, fake) => {
      const out = (await sb.call('create_connector', [], { x: 0, y: 0, x2: 200, y2: 100, route: 'elbow-v', label: 'repair', showLabel: false })) as JsonObject;
      const frame = fake.nodes.get(out.id as string)!;
      assert.deepEqual(kids(frame).map((k) => k.name), ['Shaft', 'Head']);
      assert.equal(frame.name, 'repair');
      assert.deepEqual(out.points, [{ x: 0, y: 0 }, { x: 0, y: 100 }, { x: 200, y: 100 }]);
      assert.match((byName(frame, 'Shaft') as unknown as FakePathVector).vectorPaths[0]!.data, /^M 0 0 L 0 76 Q 0 100 24 100 L 19[0-9.]* 100$/);
    }),
  );

  await t.test('inside a parent, endpoints stay page coordinates', () =>
    withSandbox(async (sb, fake) => {
      const parent = addFrame(fake, 'Flow/Repair', [500, 300, 800, 600]);
      const out = (await sb.call('create_connector', [], { x: 600, y: 400, x2: 900, y2: 400, parentId: parent.id })) as JsonObject;
      const frame = fake.nodes.get(out.id as string)! as unknown as FakeFrame;
      assert.equal(frame._parent, parent);
      const hb = pageBox(byName(frame, 'Head')!);
      assert.deepEqual([Math.round(hb.x + hb.width), Math.round(hb.y + hb.height / 2)], [900, 400]);
      assert.ok(frame.x < 100 && frame.x > 80, `placed relative to the parent, got x=${frame.x}`);
    }),
  );

  await t.test('refusals', () =>
    withSandbox(async (sb, fake) => {
      const { a } = boxes(fake, [400, 0]);
      const count = fake.currentPageNode()._children.length;
      const refusals: Array<[JsonObject, RegExp]> = [
        [{ fromNodeId: a.id }, /fromNodeId and toNodeId must be given together/],
        [{ x: 0, y: 0, x2: 10 }, /all four of x, y, x2, y2 \(page coordinates\) — missing y2/],
        [{ x: 0, y: 0, x2: 10, y2: 10, route: 'Elbow-h' }, /route must be auto, straight, elbow-h, or elbow-v \(got Elbow-h\)/],
        [{ fromNodeId: a.id, toNodeId: a.id }, /are the same node/],
        [{ fromNodeId: a.id, toNodeId: fake.currentPageNode().id }, /is a PAGE, not a layer/],
        [{ x: 0, y: 0, x2: 0, y2: 0 }, /has no length/],
        [{ x: 0, y: 0, x2: 10, y2: 0, strokeWeight: 0 }, /strokeWeight must be a positive number/],
        [{ x: 0, y: 0, x2: 100, y2: 0, label: 'Go', fontFamily: 'Comic Neue' }, /Font "Comic Neue Semi Bold" is not available/],
      ];
      for (const [params, re] of refusals) await expectError(sb.call('create_connector', [], params), re);
      assert.equal(fake.currentPageNode()._children.length, count, 'a refused connector leaves nothing behind');
    }),
  );
});

async function withBuilt(fn: (d: ProductDoc) => Promise<void>): Promise<void> {
  const d = await productDoc();
  try {
    await buildBoth(d);
    await fn(d);
  } finally {
    d.sb.dispose();
  }
}

const nodeOf = (d: ProductDoc, id: unknown) => d.fake.nodes.get(id as string)! as unknown as FakeFrame;

test('create_wireflow connects the plan’s real screens in one Flow frame over a backdrop', async (t) => {
  await t.test('screens ranked left to right, flow above them, backdrop below, and what it drew recorded', () =>
    withBuilt(async (d) => {
      const page = d.fake.currentPageNode();
      const sizes = [d.home.frame, d.receipt.frame].map((f) => [f.width, f.height, f._parent]);
      const out = await flowBoth(d, 'Checkout', {
        nodes: [
          { id: 'home', kind: 'screen', screenFrameId: d.home.frame.id, caption: 'App opened' },
          { id: 'paid', kind: 'decision', label: 'Paid?' },
          { id: 'receipt', kind: 'screen', screenFrameId: d.receipt.frame.id },
        ],
        connections: [
          { from: 'home', to: 'paid', label: 'Next', actionId: 'next', sourceActionNodeId: d.home.cta.id },
          { from: 'paid', to: 'receipt', label: 'YES' },
          { from: 'paid', to: 'home', label: 'NO', caption: 'card declined' },
        ],
      });
      const flow = nodeOf(d, out.id);
      const backdrop = nodeOf(d, out.backdropId);
      assert.deepEqual([flow.type, flow.name, flow.fills.length, flow._parent], ['FRAME', 'Flow/Checkout', 0, page]);
      assert.deepEqual([backdrop.type, backdrop.name, hex(backdrop.fills)], ['RECTANGLE', 'Backdrop/Checkout', '#2F2F2F']);
      const z = (n: FakeSceneNode) => page._children.indexOf(n);
      assert.ok(z(backdrop) < z(d.home.frame) && z(backdrop) < z(d.receipt.frame), 'the backdrop is behind the screens');
      assert.ok(z(flow) > z(d.home.frame) && z(flow) > z(d.receipt.frame), 'the flow is over the screens');
      assert.deepEqual([backdrop.x, backdrop.y, backdrop.width, backdrop.height], [flow.x, flow.y, flow.width, flow.height]);
      // The real screens: same size and parent, now in rank order inside the flow's box.
      assert.deepEqual([d.home.frame, d.receipt.frame].map((f) => [f.width, f.height, f._parent]), sizes);
      const diamond = byName(flow, 'Decision · Paid?') as unknown as FakeFrame;
      const hx = d.home.frame.x;
      assert.ok(hx < flow.x + diamond.x && flow.x + diamond.x < d.receipt.frame.x, 'home, then the decision, then receipt');
      for (const f of [d.home.frame, d.receipt.frame]) {
        assert.ok(f.x >= flow.x + 160 - 0.01 && f.x + f.width <= flow.x + flow.width - 160 + 0.01, 'screens sit inside the padding');
      }
      const caption = byName(flow, 'Caption') as FakeText;
      assert.ok(flow.y + caption.y + caption.height <= d.home.frame.y, 'the caption is above its screen');
      // Connections live in the flow, one FRAME each, with what they join.
      const conns = out.connections as JsonObject[];
      assert.deepEqual(conns.map((c) => [c.from, c.to, c.label]), [['home', 'paid', 'Next'], ['paid', 'receipt', 'YES'], ['paid', 'home', 'NO']]);
      for (const c of conns) assert.equal(nodeOf(d, c.connectionId)._parent, flow);
      assert.deepEqual([conns[0]!.actionId, conns[0]!.screenId], ['next', 'home']);
      const record = JSON.parse(flow.getSharedPluginData('vellumdock', 'wireflow')) as JsonObject;
      assert.deepEqual([record.planId, record.screens, record.backdropId], [d.planId, [d.home.frame.id, d.receipt.frame.id], backdrop.id]);
      assert.deepEqual((out.nodes as JsonObject[]).map((n) => [n.id, n.kind, n.moved ?? null]), [['home', 'screen', true], ['paid', 'decision', null], ['receipt', 'screen', true]]);
    }),
  );

  await t.test('a screen in a Section, or placed by an earlier flow, stays put', () =>
    withBuilt(async (d) => {
      const lane = d.fake.api.createSection() as unknown as FakeSection;
      lane.name = 'Checkout lane';
      lane.x = 2000;
      lane.resizeWithoutConstraints(600, 1000);
      lane.appendChild(d.receipt.frame as unknown as SceneNode);
      const at = () => [d.receipt.frame.x, d.receipt.frame.y, d.receipt.frame._parent];
      const before = at();
      await expectError(
        flowBoth(d, 'A', { nodes: [{ id: 'home', kind: 'screen', screenFrameId: d.home.frame.id }, { id: 'receipt', kind: 'screen', screenFrameId: d.receipt.frame.id, x: 0, y: 0 }] }),
        /x\/y cannot move screen .*: it lies in the Section "Checkout lane"; remove x and y/,
      );
      const first = await flowBoth(d, 'A');
      assert.deepEqual(at(), before);
      assert.deepEqual((first.nodes as JsonObject[]).map((n) => n.moved), [true, false]);
      const homeAt = [d.home.frame.x, d.home.frame.y];
      const second = await flowBoth(d, 'B');
      assert.deepEqual((second.nodes as JsonObject[]).map((n) => n.moved), [false, false]);
      assert.deepEqual([d.home.frame.x, d.home.frame.y], homeAt, 'Flow/A placed home');
    }),
  );

  await t.test('a moved screen steps past what already sits on the page', () =>
    withBuilt(async (d) => {
      // A stranger right where the layout would put Receipt.
      const stranger = addFrame(d.fake, 'Stranger', [540, 0, 400, 900]);
      await flowBoth(d, 'Steps');
      const r = d.receipt.frame;
      const s = stranger;
      const overlap = r.x < s.x + s.width && s.x < r.x + r.width && r.y < s.y + s.height && s.y < r.y + r.height;
      assert.equal(overlap, false, `receipt at ${r.x},${r.y} overlaps the stranger`);
    }),
  );

  const refusals: Array<[string, (d: ProductDoc) => JsonObject, RegExp]> = [
    ['an unknown plan', () => ({ planId: '7:77' }), /Design plan not found: 7:77/],
    [
      'a text layer for a screen',
      (d) => ({ nodes: [{ id: 'x', kind: 'screen', screenFrameId: d.home.title.id }, { id: 'receipt', kind: 'screen', screenFrameId: d.receipt.frame.id }], connections: [{ from: 'receipt', to: 'x', label: 'Done', actionId: 'done', sourceActionNodeId: d.receipt.cta.id }] }),
      /screenFrameId .* is a TEXT, not a FRAME; connect a completed screen FRAME/,
    ],
    [
      'a frame not registered in the plan',
      (d) => ({ nodes: [{ id: 'x', kind: 'screen', screenFrameId: addFrame(d.fake, 'Sketch', [3000, 0, 390, 844]).id }, { id: 'receipt', kind: 'screen', screenFrameId: d.receipt.frame.id }], connections: [{ from: 'receipt', to: 'x', label: 'Done', actionId: 'done', sourceActionNodeId: d.receipt.cta.id }] }),
      /frame .* \("Sketch"\) is not registered in design plan/,
    ],
    ['the same screen twice', (d) => ({ nodes: [{ id: 'home', kind: 'screen', screenFrameId: d.home.frame.id }, { id: 'again', kind: 'screen', screenFrameId: d.home.frame.id }], connections: [{ from: 'home', to: 'again', label: 'x', actionId: 'next', sourceActionNodeId: d.home.cta.id }] }), /is already node home of this flow/],
    ['an action the plan screen lacks', (d) => ({ connections: [{ from: 'home', to: 'receipt', label: 'Next', actionId: 'buy', sourceActionNodeId: d.home.cta.id }] }), /action buy is not declared on plan screen home/],
    ['a CTA that is not the action’s', (d) => ({ connections: [{ from: 'home', to: 'receipt', label: 'Next', actionId: 'next', sourceActionNodeId: d.home.title.id }] }), /is not action next's CTA/],
    ['a screen connection without its action', () => ({ connections: [{ from: 'home', to: 'receipt', label: 'Next' }] }), /connections\[0\].actionId is required when the source node kind=screen/],
    ['a hidden label', (d) => ({ connections: [{ from: 'home', to: 'receipt', label: 'Next', showLabel: false, actionId: 'next', sourceActionNodeId: d.home.cta.id }] }), /showLabel cannot be false/],
    ['a scaled screen', () => ({ screenScale: 0.5 }), /screenScale is not supported/],
    ['a node placed onto another layer', (d) => ({ nodes: [{ id: 'home', kind: 'screen', screenFrameId: d.home.frame.id }, { id: 'receipt', kind: 'screen', screenFrameId: d.receipt.frame.id }, { id: 'q', kind: 'decision', x: 1300, y: 300 }], connections: [{ from: 'home', to: 'receipt', label: 'Next', actionId: 'next', sourceActionNodeId: d.home.cta.id }, { from: 'receipt', to: 'q', label: 'again', actionId: 'done', sourceActionNodeId: d.receipt.cta.id }], x: -160, y: -160 }), /nodes\[2\] \(q\) at x=1300, y=300 lands on SECTION "Design plan & validation\/Shop"/],
    ['a parent on another page', (d) => ({ parentId: d.fake.pages()[0]!.id }), /is the page "Theme, design tokens"; a flow belongs on "Screens, Frames and UIs"/],
  ];
  for (const [name, params, re] of refusals) {
    await t.test(`refused: ${name}`, () =>
      withBuilt(async (d) => {
        const page = d.fake.currentPageNode();
        const before = page._children.length;
        const where = [d.home.frame.x, d.home.frame.y, d.receipt.frame.x, d.receipt.frame.y];
        const extra = params(d);
        const added = page._children.length - before;
        await expectError(flowBoth(d, 'Checkout', extra), re);
        assert.equal(page._children.length - added, before, 'nothing is left behind');
        assert.deepEqual([d.home.frame.x, d.home.frame.y, d.receipt.frame.x, d.receipt.frame.y], where, 'no screen moved');
      }),
    );
  }

  await t.test('refused: only built screens, and one Flow/<name> per name', async () => {
    const d = await productDoc();
    try {
      await expectError(flowBoth(d), /frame .* \("Home"\) is not registered in design plan/);
      await d.update({ screens: [{ id: 'home', frameId: d.home.frame.id }] });
      await expectError(flowBoth(d), /screen home of plan .* is planned; only built high-fidelity screens are connected/);
      await buildBoth(d);
      const first = await flowBoth(d);
      await expectError(flowBoth(d), new RegExp(`Flow/Checkout exists already \\(${first.id}\\)`));
    } finally {
      d.sb.dispose();
    }
  });

  await t.test('a failure half-way removes what was drawn and puts the screens back', () =>
    withBuilt(async (d) => {
      const page = d.fake.currentPageNode();
      const before = page._children.map((n) => n.id);
      const where = [d.home.frame.x, d.home.frame.y, d.receipt.frame.x, d.receipt.frame.y];
      // The far node's connector runs off the canvas, after the screens have moved and a connector is drawn.
      await expectError(
        flowBoth(d, 'Far', {
          nodes: [
            { id: 'home', kind: 'screen', screenFrameId: d.home.frame.id },
            { id: 'receipt', kind: 'screen', screenFrameId: d.receipt.frame.id },
            { id: 'far', kind: 'end', x: 999_000, y: 3000, width: 1_000_000, height: 100 },
          ],
          connections: [
            { from: 'home', to: 'receipt', label: 'Next', actionId: 'next', sourceActionNodeId: d.home.cta.id },
            { from: 'receipt', to: 'far', label: 'Done', actionId: 'done', sourceActionNodeId: d.receipt.cta.id, route: 'elbow-h' },
          ],
        }),
        /outside ±1000000 on the canvas/,
      );
      assert.deepEqual(page._children.map((n) => n.id), before);
      assert.deepEqual([d.home.frame.x, d.home.frame.y, d.receipt.frame.x, d.receipt.frame.y], where);
    }),
  );
});
