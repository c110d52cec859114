// Reading the document through the built plugin: node descriptions (bounds,
// paints, mixed text, instances), the page tree, pages and metadata under
// dynamic page loading, searches and scans, the design context (depth,
// detail, folded instances, reactions, diffs between states) and the small
// reads (reactions, annotations, viewport, fonts).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import type { Json, JsonObject } from '../../src/shared/protocol';
import { Sandbox } from '../harness/sandbox';
import { type FakeFigma, createFakeFigma } from '../fake/figma';
import type { FakeContainer } from '../fake/nodes';
import type { FakePage } from '../fake/pages';
import { FakeEllipse, FakeFrame, FakeRectangle, type FakeSceneNode } from '../fake/scene';
import { FakeText, textRun } from '../fake/text';
import type { OpContext } from '../../src/main/dispatch';
import { Reader, Walk } from '../../src/main/serialize';

// ---------------------------------------------------------------- fixtures

interface Spec {
  id: string;
  name: string;
  type?: 'FRAME' | 'GROUP' | 'COMPONENT' | 'RECTANGLE' | 'ELLIPSE' | 'TEXT';
  x?: number;
  y?: number;
  w?: number;
  h?: number;
  fill?: Paint[];
  /** TEXT: the characters, one font and size unless `runs` splits them. */
  text?: string;
  size?: number;
  runs?: Array<{ length: number; font: FontName; size: number }>;
  children?: Spec[];
  /** Anything else, set on the fake node after it is made. */
  set?: (n: FakeSceneNode) => void;
}

const solid = (r: number, g: number, b: number, opacity?: number): Paint =>
  opacity === undefined ? { type: 'SOLID', color: { r, g, b } } : { type: 'SOLID', color: { r, g, b }, opacity };

function attach(parent: FakeContainer, node: FakeSceneNode): void {
  parent._children.push(node);
  node._parent = parent;
}

function build(fake: FakeFigma, parent: FakeContainer, spec: Spec): FakeSceneNode {
  const type = spec.type ?? (spec.text !== undefined ? 'TEXT' : spec.children ? 'FRAME' : 'RECTANGLE');
  let node: FakeSceneNode;
  if (type === 'TEXT') {
    const t = new FakeText(fake, spec.id, spec.name);
    t._chars = spec.text ?? '';
    const runs = spec.runs ?? [{ length: t._chars.length, font: { family: 'Inter', style: 'Regular' }, size: spec.size ?? 14 }];
    t._runs = runs.flatMap((r) => Array.from({ length: r.length }, () => textRun(r.font, r.size)));
    node = t;
  } else if (type === 'RECTANGLE') {
    node = new FakeRectangle(fake, spec.id, spec.name);
  } else if (type === 'ELLIPSE') {
    node = new FakeEllipse(fake, spec.id, spec.name);
  } else {
    const f = new FakeFrame(fake, spec.id, spec.name);
    f.type = type;
    node = f;
  }
  node._x = spec.x ?? 0;
  node._y = spec.y ?? 0;
  node._width = spec.w ?? 100;
  node._height = spec.h ?? 100;
  if (spec.fill) node._fills = spec.fill;
  attach(parent, node);
  for (const c of spec.children ?? []) build(fake, node as FakeFrame, c);
  spec.set?.(node);
  return node;
}

/** An instance of `main` under `parent`: a copy of its layers with instance-style IDs (I<instance>;<layer>). */
function instanceOf(fake: FakeFigma, parent: FakeContainer, id: string, main: FakeFrame, x = 0, y = 0): FakeFrame {
  const copy = (src: FakeSceneNode, into: FakeContainer, newId: string): FakeSceneNode => {
    let n: FakeSceneNode;
    if (src instanceof FakeText) {
      const t = new FakeText(fake, newId, src.name);
      t._chars = src._chars;
      t._runs = src._runs.map((r) => textRun(r.font, r.size));
      n = t;
    } else if (src instanceof FakeFrame) {
      const f = new FakeFrame(fake, newId, src.name);
      f.type = src.type === 'COMPONENT' ? 'INSTANCE' : src.type;
      n = f;
    } else {
      n = new FakeRectangle(fake, newId, src.name);
    }
    n._x = src._x;
    n._y = src._y;
    n._width = src._width;
    n._height = src._height;
    n._fills = src._fills;
    attach(into, n);
    if (src instanceof FakeFrame) for (const c of src._children) copy(c, n as FakeFrame, `I${id};${c.id}`);
    return n;
  };
  const inst = copy(main, parent, id) as FakeFrame;
  inst._mainComponent = main;
  inst._x = x;
  inst._y = y;
  return inst;
}

function page(fake: FakeFigma): FakePage {
  return fake.currentPageNode();
}

/**
 * A checkout screen with a card, a title, a group and a button instance; a
 * second page holds the button component. Page 2 stays unloaded.
 */
function checkoutFile(): { fake: FakeFigma; other: FakePage; button: FakeFrame } {
  const fake = createFakeFigma({ fileName: 'Shop' });
  const other = fake.createPageNode('Components', '0:9');
  const button = build(fake, other, {
    id: '5:1',
    type: 'COMPONENT',
    name: 'Button',
    w: 120,
    h: 40,
    fill: [solid(0.04, 0.52, 1)],
    children: [{ id: '5:2', name: 'Label', text: 'Pay', x: 12, y: 10 }],
  }) as FakeFrame;
  const screen = build(fake, page(fake), {
    id: '2:1',
    name: 'Checkout',
    x: 100,
    y: 50,
    w: 390,
    h: 844,
    fill: [solid(1, 1, 1)],
    children: [
      { id: '2:2', name: 'Card', x: 16, y: 100, w: 358, h: 200, fill: [solid(0.95, 0.95, 0.97, 0.5)], set: (n) => {
          (n as FakeRectangle).cornerRadius = 12;
          n._opacity = 0.8;
        },
      },
      { id: '2:3', name: 'Title', text: 'Checkout', x: 16, y: 40, size: 24 },
      {
        id: '2:4',
        type: 'GROUP',
        name: 'Badge',
        x: 200,
        y: 300,
        w: 60,
        h: 20,
        children: [{ id: '2:5', type: 'ELLIPSE', name: 'Dot', x: 210, y: 305, w: 10, h: 10 }],
      },
    ],
  }) as FakeFrame;
  instanceOf(fake, screen, '2:6', button, 16, 700);
  return { fake, other, button };
}

async function withSandbox(fake: FakeFigma, run: (sb: Sandbox) => Promise<void>): Promise<void> {
  const sb = await Sandbox.start({ fake });
  try {
    await run(sb);
  } finally {
    sb.dispose();
  }
}

const obj = (v: Json | undefined): JsonObject => {
  assert.ok(v && typeof v === 'object' && !Array.isArray(v), `expected an object, got ${JSON.stringify(v)}`);
  return v;
};
const arr = (v: Json | undefined): Json[] => {
  assert.ok(Array.isArray(v), `expected an array, got ${JSON.stringify(v)}`);
  return v;
};
const child = (n: JsonObject, name: string): JsonObject => {
  const hit = arr(n.children).map(obj).find((c) => c.name === name);
  assert.ok(hit, `no child ${name} in ${n.name}`);
  return hit;
};

/** The server's own check of a design-context answer: roots match nodeIds, and with diffAgainst every root has diffBase. */
function serverAccepts(answer: Json, nodeIds: string[], diffAgainst: boolean): boolean {
  const roots = Array.isArray(obj(answer).context) ? (obj(answer).context as Json[]) : [];
  if (nodeIds.length > 0) {
    const requested = new Set(nodeIds);
    const seen = new Set<string>();
    for (const r of roots) {
      const id = r && typeof r === 'object' && !Array.isArray(r) && typeof r.id === 'string' ? r.id : '';
      if (!requested.has(id)) return false;
      seen.add(id);
    }
    if (seen.size !== requested.size) return false;
  }
  if (diffAgainst) {
    if (roots.length === 0) return false;
    return roots.every((r) => r && typeof r === 'object' && !Array.isArray(r) && typeof r.diffBase === 'string' && r.diffBase !== '');
  }
  return true;
}

// ---------------------------------------------------------------- descriptions

describe('node descriptions', () => {
  test('get_node: bounds relative to the parent (group children too), paints with hex, corner radius, text, instance', async () => {
    const { fake } = checkoutFile();
    await withSandbox(fake, async (sb) => {
      const screen = obj(await sb.call('get_node', ['2:1']));
      assert.equal(screen.parentId, '0:1');
      assert.deepEqual(screen.bounds, { x: 100, y: 50, width: 390, height: 844 });
      assert.equal(screen.visible, true);
      assert.equal(screen.locked, false);
      assert.equal(screen.opacity, 1);

      const card = child(screen, 'Card');
      assert.deepEqual(card.bounds, { x: 16, y: 100, width: 358, height: 200 });
      assert.equal(card.cornerRadius, 12);
      const fill = obj(arr(card.fills)[0]);
      assert.equal(fill.type, 'SOLID');
      assert.equal(fill.hex, '#F2F2F7');
      assert.equal(fill.opacity, 0.5);
      assert.deepEqual(fill.color, { r: 0.95, g: 0.95, b: 0.97 });

      const title = child(screen, 'Title');
      assert.equal(title.characters, 'Checkout');
      assert.deepEqual(title.fontName, { family: 'Inter', style: 'Regular' });
      assert.equal(title.fontSize, 24);

      // The fake keeps group children relative to the group; Figma's x/y are the frame's, and both give 10, 5.
      const dot = child(child(screen, 'Badge'), 'Dot');
      assert.deepEqual(dot.bounds, { x: 210, y: 305, width: 10, height: 10 });

      const inst = child(screen, 'Button');
      assert.equal(inst.type, 'INSTANCE');
      assert.equal(inst.mainComponentId, '5:1');
      assert.equal(inst.mainComponentName, 'Button');
      assert.equal(arr(inst.children).length, 1);
    });
  });

  test('group children are re-based on the group when Figma positions them from the frame', async () => {
    const fake = createFakeFigma();
    const frame = build(fake, page(fake), { id: '3:1', name: 'Frame', x: 0, y: 0, children: [] }) as FakeFrame;
    const group = build(fake, frame, { id: '3:2', type: 'GROUP', name: 'Group', x: 40, y: 30, children: [] }) as FakeFrame;
    const dot = build(fake, group, { id: '3:3', name: 'Dot', x: 5, y: 7, w: 4, h: 4 });
    // As Figma reports it: x/y against the frame, the page transform as usual.
    Object.defineProperty(dot, 'x', { get: () => 45 });
    Object.defineProperty(dot, 'y', { get: () => 37 });
    await withSandbox(fake, async (sb) => {
      const d = obj(await sb.call('get_node', ['3:3']));
      assert.deepEqual(d.bounds, { x: 5, y: 7, width: 4, height: 4 });
    });
  });

  test('mixed text: "mixed" values and styled runs, never a symbol (which could not even be posted)', async () => {
    const fake = createFakeFigma();
    build(fake, page(fake), {
      id: '3:1',
      name: 'Price',
      text: 'Total: $42',
      runs: [
        { length: 7, font: { family: 'Inter', style: 'Regular' }, size: 14 },
        { length: 3, font: { family: 'Inter', style: 'Bold' }, size: 18 },
      ],
    });
    await withSandbox(fake, async (sb) => {
      const t = obj(await sb.call('get_node', ['3:1']));
      assert.equal(t.fontName, 'mixed');
      assert.equal(t.fontSize, 'mixed');
      assert.deepEqual(
        arr(t.styledSegments).map((s) => [obj(s).characters, obj(obj(s).fontName).style, obj(s).fontSize]),
        [
          ['Total: ', 'Regular', 14],
          ['$42', 'Bold', 18],
        ],
      );
      const compact = obj(await sb.call('get_design_context', ['3:1']));
      assert.equal(obj(arr(compact.context)[0]).fontName, 'mixed');
      const fonts = obj(await sb.call('get_fonts'));
      assert.deepEqual(
        arr(fonts.fonts).map((f) => obj(f).style),
        ['Bold', 'Regular'],
      );
    });
  });

  test('auto layout and its children, rotation and effects in full detail only', async () => {
    const fake = createFakeFigma();
    const row = build(fake, page(fake), {
      id: '3:1',
      name: 'Row',
      children: [{ id: '3:2', name: 'Cell', set: (n) => (n._layoutGrow = 1) }],
      set: (n) => {
        const f = n as FakeFrame;
        f.layoutMode = 'HORIZONTAL';
        f.itemSpacing = 8;
        f.paddingLeft = 16;
        f._rotation = 90;
        f._effects = [{ type: 'DROP_SHADOW', color: { r: 0, g: 0, b: 0, a: 0.25 }, offset: { x: 0, y: 2 }, radius: 4, visible: true, blendMode: 'NORMAL' }];
      },
    }) as FakeFrame;
    Object.defineProperty(row._children[0]!, 'layoutSizingHorizontal', { get: () => 'FILL' });
    await withSandbox(fake, async (sb) => {
      const full = obj(await sb.call('get_node', ['3:1']));
      assert.equal(full.layoutMode, 'HORIZONTAL');
      assert.equal(full.itemSpacing, 8);
      assert.equal(full.paddingLeft, 16);
      assert.equal(full.rotation, 90);
      assert.equal(obj(arr(full.effects)[0]).type, 'DROP_SHADOW');
      assert.equal(child(full, 'Cell').layoutSizingHorizontal, 'FILL');
      const compact = obj(arr(obj(await sb.call('get_design_context', ['3:1'])).context)[0]);
      assert.equal(compact.layoutMode, 'HORIZONTAL');
      assert.equal(compact.itemSpacing, 8);
      for (const k of ['rotation', 'effects', 'locked']) assert.ok(!(k in compact), `${k} is full detail only`);
    });
  });
});

// ---------------------------------------------------------------- document, pages, selection, nodes

describe('document, pages and nodes', () => {
  test('get_document is the current page only, walked to the bottom; another current page is read after switching', async () => {
    const { fake, other } = checkoutFile();
    let deep: FakeContainer = page(fake);
    for (let i = 0; i < 40; i++) deep = build(fake, deep, { id: `9:${i}`, name: `Level ${i}`, children: [] }) as FakeFrame;
    await withSandbox(fake, async (sb) => {
      const doc = obj(await sb.call('get_document'));
      assert.equal(doc.id, '0:1');
      assert.equal(doc.type, 'PAGE');
      assert.ok(!('bounds' in doc));
      assert.deepEqual(arr(doc.children).map((c) => obj(c).name), ['Checkout', 'Level 0']);
      let n = child(doc, 'Level 0');
      for (let i = 1; i < 40; i++) n = child(n, `Level ${i}`);
      assert.ok(!('truncated' in doc));
      assert.ok(!JSON.stringify(doc).includes('"id":"5:1"'), 'the other page is not part of the document read');

      await fake.api.setCurrentPageAsync(other as unknown as PageNode);
      const second = obj(await sb.call('get_document'));
      assert.equal(second.id, '0:9');
      assert.deepEqual(arr(second.children).map((c) => obj(c).id), ['5:1']);
    });
  });

  test('get_pages and get_metadata never load pages; an unloaded page says so instead of failing', async () => {
    const { fake, other } = checkoutFile();
    await withSandbox(fake, async (sb) => {
      const pages = obj(await sb.call('get_pages'));
      assert.equal(pages.currentPageId, '0:1');
      assert.deepEqual(pages.pages, [
        { id: '0:1', name: 'Page 1', childCount: 1 },
        { id: '0:9', name: 'Components', loaded: false },
      ]);
      assert.equal(other._loaded, false, 'listing pages loaded one');
      const meta = obj(await sb.call('get_metadata'));
      assert.equal(meta.fileName, 'Shop');
      assert.deepEqual(meta.pages, [
        { id: '0:1', name: 'Page 1' },
        { id: '0:9', name: 'Components' },
      ]);
      assert.deepEqual(meta.currentPage, { id: '0:1', name: 'Page 1', childCount: 1 });
      // Once something loaded the page (here get_node on it), its count shows.
      const comp = obj(await sb.call('get_node', ['0:9']));
      assert.equal(arr(comp.children).length, 1);
      assert.deepEqual(arr(obj(await sb.call('get_pages')).pages)[1], { id: '0:9', name: 'Components', childCount: 1 });
    });
  });

  test('get_selection: [] when nothing is selected, else each node described without its children', async () => {
    const { fake } = checkoutFile();
    await withSandbox(fake, async (sb) => {
      assert.deepEqual(await sb.call('get_selection'), []);
      page(fake)._selection = [fake.nodes.get('2:1') as never, fake.nodes.get('2:3') as never];
      const sel = arr(await sb.call('get_selection')).map(obj);
      assert.deepEqual(
        sel.map((n) => [n.id, n.parentId, n.childCount]),
        [
          ['2:1', '0:1', 4],
          ['2:3', '2:1', undefined],
        ],
      );
      assert.ok(!('children' in sel[0]!));
    });
  });

  test('get_node and get_nodes_info: errors name the node, nodes on unloaded pages are read', async () => {
    const { fake } = checkoutFile();
    await withSandbox(fake, async (sb) => {
      const cases: Array<{ type: string; ids: string[]; params?: JsonObject; error: string }> = [
        { type: 'get_node', ids: ['8:8'], error: 'Node not found: 8:8' },
        { type: 'get_node', ids: [], error: 'nodeId is required' },
        { type: 'get_nodes_info', ids: [], error: 'nodeIds is required' },
        { type: 'get_nodes_info', ids: ['2:2', '8:8'], error: 'Node not found: 8:8' },
        { type: 'get_reactions', ids: ['8:8'], error: 'Node not found: 8:8' },
      ];
      for (const c of cases) {
        await assert.rejects(sb.call(c.type, c.ids, c.params ?? {}), { message: c.error }, `${c.type} ${c.ids.join(',')}`);
      }
      const both = arr(await sb.call('get_nodes_info', ['2:2', '5:2'])).map(obj);
      assert.deepEqual(
        both.map((n) => [n.id, n.parentId, n.name]),
        [
          ['2:2', '2:1', 'Card'],
          ['5:2', '5:1', 'Label'],
        ],
      );
      // get_node also takes params.nodeId.
      assert.equal(obj(await sb.call('get_node', [], { nodeId: '2:3' })).characters, 'Checkout');
    });
  });

  test('a long walk gives the thread back between slices and asks for progress on the way', async () => {
    const fake = createFakeFigma();
    let timerFired = false;
    let firedBeforeLast = false;
    const count = 300;
    for (let i = 0; i < count; i++) {
      const n = build(fake, page(fake), { id: `7:${i}`, name: 'Slow' });
      // Each layer takes 2 ms to read: 0.6 s in all, several slices.
      Object.defineProperty(n, 'name', {
        get: () => {
          const until = Date.now() + 2;
          while (Date.now() < until);
          if (i === count - 1) firedBeforeLast = timerFired;
          return 'Slow';
        },
      });
    }
    const ticks: number[] = [];
    const ctx: OpContext = { progress: () => {}, tick: (pct) => ticks.push(pct) };
    setTimeout(() => (timerFired = true), 0);
    const out = await new Reader({ detail: 'minimal', depth: -1 }, new Walk(ctx)).read(page(fake) as unknown as PageNode);
    assert.equal((out.children as Json[]).length, count);
    assert.ok(firedBeforeLast, 'a timer set before the walk ran before it ended: the walk yielded');
    assert.ok(ticks.length >= 2, `progress asked for ${ticks.length} times`);
    assert.ok(ticks.every((p, i) => p >= 1 && p <= 99 && (i === 0 || p >= ticks[i - 1]!)), `progress ${ticks.join(',')}`);
  });

  test('a page over the node budget comes back cut, marked truncated, deeper nodes with childCount only', async () => {
    const fake = createFakeFigma();
    // 60 frames of 1000 rectangles: 60,060 nodes against a 50,000 budget.
    for (let f = 0; f < 60; f++) {
      const frame = build(fake, page(fake), { id: `7:${f}`, name: `Frame ${f}`, children: [] }) as FakeFrame;
      for (let r = 0; r < 1000; r++) build(fake, frame, { id: `8:${f * 1000 + r}`, name: 'Cell' });
    }
    await withSandbox(fake, async (sb) => {
      const doc = obj(await sb.call('get_document'));
      assert.equal(doc.truncated, true);
      assert.equal(doc.nodeLimit, 50000);
      const frames = arr(doc.children).map(obj);
      const last = frames[frames.length - 1]!;
      assert.ok(frames.length < 60 || last.childCount === 1000, 'the cut frame says how many children it has');
      const described = JSON.stringify(doc).split('"type":"RECTANGLE"').length - 1;
      assert.ok(described <= 50000, `${described} rectangles described`);
    });
  });
});

// ---------------------------------------------------------------- searches and scans

describe('searches and scans', () => {
  test('rows, limits, totals and scopes', async () => {
    const { fake } = checkoutFile();
    for (let i = 0; i < 5; i++) build(fake, page(fake), { id: `4:${i}`, name: `Row ${i}`, text: `Item ${i}` });
    await withSandbox(fake, async (sb) => {
      const cases: Array<{ type: string; params: JsonObject; nodeIds?: string[]; ids: string[]; total: number; truncated?: boolean }> = [
        { type: 'search_nodes', params: { query: 'row' }, ids: ['4:0', '4:1', '4:2', '4:3', '4:4'], total: 5 },
        { type: 'search_nodes', params: { query: 'ROW', limit: 2 }, ids: ['4:0', '4:1'], total: 5, truncated: true },
        { type: 'search_nodes', params: { query: 'TIT', types: ['TEXT'] }, ids: ['2:3'], total: 1 },
        // Names only (the title reads "Checkout" but is named Title), the scope itself excluded.
        { type: 'search_nodes', params: { query: 'checkout' }, ids: ['2:1'], total: 1 },
        { type: 'search_nodes', params: { query: 'checkout', nodeId: '2:1' }, ids: [], total: 0 },
        { type: 'search_nodes', params: { query: 'e' }, nodeIds: ['2:1'], ids: ['2:3', '2:4', 'I2:6;5:2'], total: 3 },
        // Another page: loaded for the search.
        { type: 'search_nodes', params: { query: 'label', nodeId: '0:9' }, ids: ['5:2'], total: 1 },
        { type: 'scan_text_nodes', params: { nodeId: '2:1' }, ids: ['2:3', 'I2:6;5:2'], total: 2 },
        { type: 'scan_text_nodes', params: { nodeId: '0:1', limit: 3 }, ids: ['2:3', 'I2:6;5:2', '4:0'], total: 7, truncated: true },
        { type: 'scan_nodes_by_types', params: { nodeId: '2:1', types: ['ELLIPSE', 'INSTANCE'] }, ids: ['2:5', '2:6'], total: 2 },
        { type: 'scan_nodes_by_types', params: { nodeId: '2:1', types: ['NOT_A_TYPE'] }, ids: [], total: 0 },
      ];
      for (const c of cases) {
        const out = obj(await sb.call(c.type, c.nodeIds ?? [], c.params));
        const label = `${c.type} ${JSON.stringify(c.params)}`;
        assert.deepEqual(arr(out.nodes).map((n) => obj(n).id), c.ids, label);
        assert.equal(out.count, c.ids.length, label);
        assert.equal(out.total, c.total, label);
        assert.equal(out.truncated, c.truncated, label);
      }
      const row = obj(arr(obj(await sb.call('scan_text_nodes', [], { nodeId: '2:1' })).nodes)[0]);
      assert.deepEqual(row, {
        id: '2:3',
        name: 'Title',
        type: 'TEXT',
        parentId: '2:1',
        bounds: { x: 16, y: 40, width: 100, height: 100 },
        characters: 'Checkout',
      });
    });
  });

  test('bad requests are refused with the parameter named', async () => {
    const { fake } = checkoutFile();
    await withSandbox(fake, async (sb) => {
      const cases: Array<{ type: string; params: JsonObject; error: string }> = [
        { type: 'search_nodes', params: {}, error: 'query is required' },
        { type: 'search_nodes', params: { query: null }, error: 'query is required' },
        { type: 'search_nodes', params: { query: 'x', nodeId: '8:8' }, error: 'Node not found: 8:8' },
        { type: 'scan_text_nodes', params: { nodeId: '' }, error: 'nodeId is required' },
        { type: 'scan_nodes_by_types', params: { nodeId: '2:1', types: null }, error: 'types must be a non-empty array' },
        { type: 'scan_nodes_by_types', params: { nodeId: '2:1', types: [] }, error: 'types must be a non-empty array' },
        { type: 'get_design_context', params: { detail: 'everything' }, error: 'detail must be minimal, compact, or full, got: everything' },
        { type: 'get_design_context', params: { diffAgainst: '8:8' }, error: 'Node not found: 8:8' },
        { type: 'get_annotations', params: { nodeId: '8:8' }, error: 'Node not found: 8:8' },
      ];
      for (const c of cases) await assert.rejects(sb.call(c.type, [], c.params), { message: c.error }, `${c.type} ${JSON.stringify(c.params)}`);
    });
  });
});

// ---------------------------------------------------------------- design context

describe('design context', () => {
  test('roots, depth and detail levels', async () => {
    const { fake } = checkoutFile();
    await withSandbox(fake, async (sb) => {
      // Page when nothing is selected, then the selection, then nodeIds (a repeated ID read once).
      const fromPage = obj(await sb.call('get_design_context'));
      assert.equal(fromPage.source, 'page');
      assert.deepEqual(arr(fromPage.context).map((c) => obj(c).id), ['0:1']);
      page(fake)._selection = [fake.nodes.get('2:2') as never];
      assert.equal(obj(await sb.call('get_design_context')).source, 'selection');
      const byIds = obj(await sb.call('get_design_context', ['2:1', '2:1', '2:3']));
      assert.equal(byIds.source, 'nodeIds');
      assert.ok(serverAccepts(byIds, ['2:1', '2:3'], false));
      assert.deepEqual([byIds.depth, byIds.detail], [2, 'compact']);

      // depth 1: the screen's children, each deeper level only counted.
      const shallow = obj(arr(obj(await sb.call('get_design_context', ['2:1'], { depth: 1 })).context)[0]);
      const badge = child(shallow, 'Badge');
      assert.equal(badge.childCount, 1);
      assert.ok(!('children' in badge));
      // depth 0, as the preview asks for sizes: the root alone.
      const sizes = obj(arr(obj(await sb.call('get_design_context', ['2:1'], { depth: 0, detail: 'minimal', preview: true })).context)[0]);
      assert.deepEqual(sizes, { id: '2:1', name: 'Checkout', type: 'FRAME', bounds: { x: 100, y: 50, width: 390, height: 844 }, childCount: 4 });

      const levels: Array<{ detail: string; has: string[]; lacks: string[] }> = [
        { detail: 'minimal', has: ['id', 'name', 'type', 'bounds'], lacks: ['fills', 'cornerRadius', 'opacity', 'locked'] },
        { detail: 'compact', has: ['fills', 'cornerRadius', 'opacity'], lacks: ['locked', 'constraints'] },
        { detail: 'full', has: ['fills', 'cornerRadius', 'opacity', 'locked', 'visible'], lacks: [] },
      ];
      for (const l of levels) {
        const card = obj(arr(obj(await sb.call('get_design_context', ['2:2'], { detail: l.detail })).context)[0]);
        for (const k of l.has) assert.ok(k in card, `${l.detail} has ${k}`);
        for (const k of l.lacks) assert.ok(!(k in card), `${l.detail} lacks ${k}`);
      }
      const compactCard = obj(arr(obj(await sb.call('get_design_context', ['2:2'])).context)[0]);
      assert.deepEqual(compactCard.fills, [{ type: 'SOLID', color: '#F2F2F7', opacity: 0.5 }]);
    });
  });

  test('dedupe folds instances into their component, whose definition is read once at the same depth', async () => {
    const { fake, button } = checkoutFile();
    const screen = fake.nodes.get('2:1') as FakeFrame;
    const second = instanceOf(fake, screen, '2:7', button, 150, 700);
    (second._children[0] as FakeText)._chars = 'Cancel';
    second._componentProperties = { 'Label#1:0': { type: 'TEXT', value: 'Cancel' } };
    await withSandbox(fake, async (sb) => {
      const out = obj(await sb.call('get_design_context', ['2:1'], { dedupeComponents: true, depth: 3 }));
      const [first, other] = [child(obj(arr(out.context)[0]), 'Button'), arr(obj(arr(out.context)[0]).children).map(obj).filter((c) => c.name === 'Button')[1]!];
      for (const inst of [first, other]) {
        assert.equal(inst.mainComponentId, '5:1');
        assert.ok(!('children' in inst));
      }
      assert.deepEqual(first.overrides, []);
      assert.deepEqual(other.componentProperties, { 'Label#1:0': 'Cancel' });
      assert.deepEqual(other.overrides, [{ id: 'I2:7;5:2', fields: ['characters'], name: 'Label', type: 'TEXT', characters: 'Cancel' }]);
      const defs = obj(out.componentDefs);
      assert.deepEqual(Object.keys(defs), ['5:1']);
      assert.equal(obj(defs['5:1']).type, 'COMPONENT');
      assert.equal(child(obj(defs['5:1']), 'Label').characters, 'Pay');
      // Without dedupe there is no componentDefs and instances keep their layers.
      const plainRead = obj(await sb.call('get_design_context', ['2:1'], { dedupeComponents: false }));
      assert.ok(!('componentDefs' in plainRead));
      assert.equal(arr(child(obj(arr(plainRead.context)[0]), 'Button').children).length, 1);
    });
  });

  test('includeReactions attaches {trigger, actions} to the nodes that have them', async () => {
    const { fake } = checkoutFile();
    (fake.nodes.get('2:6') as FakeFrame)._reactions = [
      {
        trigger: { type: 'ON_CLICK' },
        actions: [
          { type: 'NODE', destinationId: '2:9', navigation: 'NAVIGATE', transition: { type: 'DISSOLVE', easing: { type: 'EASE_OUT' }, duration: 0.3 } },
          { type: 'URL', url: 'https://example.com' },
        ],
      },
    ];
    await withSandbox(fake, async (sb) => {
      const out = obj(arr(obj(await sb.call('get_design_context', ['2:1'], { includeReactions: true })).context)[0]);
      assert.deepEqual(child(out, 'Button').reactions, [
        {
          trigger: { type: 'ON_CLICK' },
          actions: [
            { type: 'NODE', destinationId: '2:9', navigation: 'NAVIGATE' },
            { type: 'URL', url: 'https://example.com' },
          ],
        },
      ]);
      assert.ok(!('reactions' in child(out, 'Card')));
      const without = obj(arr(obj(await sb.call('get_design_context', ['2:1'])).context)[0]);
      assert.ok(!('reactions' in child(without, 'Button')));
      const raw = obj(await sb.call('get_reactions', ['2:6']));
      assert.equal(raw.nodeId, '2:6');
      assert.equal(obj(arr(obj(arr(raw.reactions)[0]).actions)[0]).transition !== undefined, true);
    });
  });

  test('diffAgainst: states come back as their changes; another screen is a normal read marked unrelated', async () => {
    const fake = createFakeFigma();
    const screen = (id: number, x: number, title: string, extra: Spec[] = [], cardFill = solid(1, 1, 1)): Spec => ({
      id: `6:${id}`,
      name: 'Login',
      x,
      w: 390,
      h: 844,
      children: [
        { id: `6:${id + 1}`, name: 'Title', text: title, y: 40 },
        { id: `6:${id + 2}`, name: 'Card', y: 100, fill: [cardFill], children: [{ id: `6:${id + 3}`, name: 'Hint', text: 'Email' }] },
        ...extra,
      ],
    });
    build(fake, page(fake), screen(10, 0, 'Sign in'));
    build(fake, page(fake), screen(20, 500, 'Sign in', [{ id: '6:30', name: 'Error', text: 'Wrong password', y: 600 }], solid(1, 0.9, 0.9)));
    build(fake, page(fake), {
      id: '6:40',
      name: 'Settings',
      x: 1000,
      children: [
        { id: '6:41', name: 'Toggle' },
        { id: '6:42', name: 'List' },
      ],
    });
    // Same layers, one text deeper down changed and the title gone.
    const third = build(fake, page(fake), screen(50, 1500, 'Sign in'));
    ((third as FakeFrame)._children[1] as FakeFrame)._children[0]!.name = 'Hint';
    (((third as FakeFrame)._children[1] as FakeFrame)._children[0] as FakeText)._chars = 'Email or phone';
    (third as FakeFrame)._children.splice(0, 1);

    await withSandbox(fake, async (sb) => {
      const out = obj(await sb.call('get_design_context', ['6:20', '6:40', '6:50', '6:10'], { diffAgainst: '6:10' }));
      assert.ok(serverAccepts(out, ['6:20', '6:40', '6:50', '6:10'], true));
      const [error, settings, edited, same] = arr(out.context).map(obj);

      assert.deepEqual(error!.bounds, { x: 500, y: 0, width: 390, height: 844 });
      const changes = arr(error!.changes).map(obj);
      assert.deepEqual(
        changes.map((c) => [c.type, c.name ?? obj(c.node).name]),
        [
          ['changed', 'Card'],
          ['added', 'Error'],
        ],
      );
      assert.deepEqual(changes[0]!.fields, { fills: [{ type: 'SOLID', color: '#FFE6E6' }] });
      assert.equal(changes[0]!.baseId, '6:12');
      assert.equal(obj(changes[1]!.node).characters, 'Wrong password');
      assert.ok(!('fields' in error!), 'the state sits elsewhere on the canvas, which is not a change');

      assert.equal(settings!.diff, 'unrelated');
      assert.equal(settings!.diffBase, '6:10');
      assert.equal(arr(settings!.children).length, 2);

      assert.deepEqual(arr(edited!.changes), [
        {
          type: 'changed',
          id: '6:52',
          name: 'Card',
          baseId: '6:12',
          changes: [{ type: 'changed', id: '6:53', name: 'Hint', baseId: '6:13', fields: { characters: 'Email or phone' } }],
        },
        { type: 'removed', id: '6:11', name: 'Title' },
      ]);
      assert.deepEqual(same!.changes, []);
    });
  });
});

// ---------------------------------------------------------------- small reads

describe('reactions, annotations, viewport and fonts', () => {
  test('get_annotations: the page or a subtree, with category labels; get_viewport; get_fonts by use', async () => {
    const { fake } = checkoutFile();
    const category = await fake.api.annotations.addAnnotationCategoryAsync({ label: 'Development', color: 'blue' });
    (fake.nodes.get('2:2') as FakeRectangle)._annotations = [
      { label: 'Card radius from tokens', properties: [{ type: 'cornerRadius' }], categoryId: category.id },
    ];
    (fake.nodes.get('2:1') as FakeFrame)._annotations = [{ labelMarkdown: '**Checkout** screen' }];
    build(fake, page(fake), { id: '4:1', name: 'Note', text: 'Hi', size: 12, runs: [{ length: 2, font: { family: 'Roboto', style: 'Bold' }, size: 12 }] });
    fake.api.viewport.center = { x: 10, y: 20 };
    fake.api.viewport.zoom = 0.5;
    await withSandbox(fake, async (sb) => {
      const all = obj(await sb.call('get_annotations'));
      assert.deepEqual(all.annotations, [
        { nodeId: '2:1', nodeName: 'Checkout', labelMarkdown: '**Checkout** screen' },
        {
          nodeId: '2:2',
          nodeName: 'Card',
          label: 'Card radius from tokens',
          properties: ['cornerRadius'],
          categoryId: category.id,
          category: 'Development',
        },
      ]);
      const scoped = obj(await sb.call('get_annotations', [], { nodeId: '2:2' }));
      assert.deepEqual(arr(scoped.annotations).map((a) => obj(a).nodeId), ['2:2']);

      const vp = obj(await sb.call('get_viewport'));
      assert.deepEqual(vp.center, { x: 10, y: 20 });
      assert.equal(vp.zoom, 0.5);
      assert.deepEqual(Object.keys(obj(vp.bounds)), ['x', 'y', 'width', 'height']);

      // The instance's label and the title use Inter Regular, the note Roboto Bold; the other page is not counted.
      assert.deepEqual(obj(await sb.call('get_fonts')).fonts, [
        { family: 'Inter', style: 'Regular', count: 2 },
        { family: 'Roboto', style: 'Bold', count: 1 },
      ]);

      assert.deepEqual(await sb.call('get_reactions', [], { nodeId: '2:2' }), { nodeId: '2:2', reactions: [] });
    });
  });
});
