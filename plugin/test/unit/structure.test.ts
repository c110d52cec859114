// Changing the layer tree through the built plugin in the fake Figma:
// deleting, renaming, moving, resizing, rotating, reparenting, restacking and
// locking — the answers the server renders, the document afterwards, and
// refusals that leave the document as it was.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { JsonObject } from '../../src/shared/protocol';
import { put } from '../harness/put';
import { Sandbox } from '../harness/sandbox';
import { createFakeFigma, type FakeFigma } from '../fake/figma';
import { FakeComponent, type FakeInstance, instanceOf } from '../fake/components';
import { FakeSection } from '../fake/media';
import type { FakeContainer } from '../fake/nodes';
import type { FakePage } from '../fake/pages';
import { FakeEllipse, FakeFrame, FakeRectangle, type FakeSceneNode } from '../fake/scene';
import { FakeText } from '../fake/text';

interface Doc {
  f: FakeFigma;
  page: FakePage;
  other: FakePage;
  /** at (100, 50) on the page */
  screen: FakeFrame;
  /** at (20, 30) in the screen */
  card: FakeRectangle;
  /** at (0, 0) in the card's sibling panel at (200, 400) */
  panel: FakeFrame;
  dot: FakeEllipse;
  title: FakeText;
  /** an auto-layout row at (10, 300) in the screen, with chips A and B; C is absolutely positioned */
  row: FakeFrame;
  chips: FakeRectangle[];
  instance: FakeInstance;
  lane: FakeSection;
}


function fixture(): Doc {
  const f = createFakeFigma();
  const page = f.currentPageNode();
  const other = f.createPageNode('Archive');
  const screen = put(page, new FakeFrame(f, f.nextId(), 'Screen'), 100, 50, 400, 800);
  const card = put(screen, new FakeRectangle(f, f.nextId(), 'Card'), 20, 30, 200, 100);
  const panel = put(screen, new FakeFrame(f, f.nextId(), 'Panel'), 200, 400, 150, 150);
  const dot = put(panel, new FakeEllipse(f, f.nextId(), 'Dot'), 5, 5, 10, 10);
  const title = put(screen, new FakeText(f, f.nextId(), 'Title'), 20, 140);
  f.loadedFonts.add('Inter\u0000Regular');
  title.characters = 'Hello';
  title.name = 'Title';
  const row = put(screen, new FakeFrame(f, f.nextId(), 'Row'), 10, 300, 300, 40);
  row.layoutMode = 'HORIZONTAL';
  const chips = ['Chip A', 'Chip B', 'Chip C'].map((n, i) => put(row, new FakeRectangle(f, f.nextId(), n), i * 60, 0, 50, 40));
  chips[2]!._layoutPositioning = 'ABSOLUTE';
  // An instance of a button component kept on the other page.
  const button = put(other, new FakeComponent(f, f.nextId(), 'Button'), 0, 0, 120, 40);
  put(button, new FakeRectangle(f, f.nextId(), 'Bg'), 0, 0, 120, 40);
  const instance = put(page, instanceOf(button, f.nextId()), 600, 0, 120, 40);
  const lane = put(page, new FakeSection(f, f.nextId(), 'Lane'), 0, 1000, 1000, 900);
  f.loadedFonts.clear();
  return { f, page, other, screen, card, panel, dot, title, row, chips, instance, lane };
}

async function withPlugin(run: (sb: Sandbox, d: Doc) => Promise<void>): Promise<void> {
  const d = fixture();
  const sb = await Sandbox.start({ fake: d.f });
  try {
    await run(sb, d);
  } finally {
    sb.dispose();
  }
}

/** The document's shape: every node's id, parent, name, box and flags. */
function snapshot(f: FakeFigma): string {
  const rows = [...f.nodes.values()].map((n) => {
    const s = n as unknown as FakeSceneNode & { _children?: unknown[] };
    return [n.id, s._parent?.id, n.name, s._x, s._y, s._width, s._height, s._rotation, s._locked, s._parent ? s._parent._children.indexOf(s) : -1].join('|');
  });
  return rows.sort().join('\n');
}

test('delete_nodes removes each layer once, skips those inside one already deleted, and answers what it deleted', async () => {
  await withPlugin(async (sb, d) => {
    // The dot is inside the panel, which goes first; the card is named twice.
    const a = (await sb.call('delete_nodes', [d.panel.id, d.dot.id, d.card.id, d.card.id])) as JsonObject;
    assert.deepEqual(a, { deleted: [d.panel.id, d.card.id], count: 2 });
    for (const n of [d.panel, d.dot, d.card]) assert.equal(n.removed, true);
    assert.deepEqual(d.screen._children.map((c) => c.name), ['Title', 'Row']);
    // A removed layer throws on access, as in Figma.
    assert.throws(() => d.card.name, /does not exist/);
  });
});

interface Refusal {
  name: string;
  type: string;
  nodeIds: (d: Doc) => string[];
  params?: (d: Doc) => JsonObject;
  error: RegExp;
}

const refusals: Refusal[] = [
  { name: 'delete: one unknown id, nothing deleted', type: 'delete_nodes', nodeIds: (d) => [d.card.id, '9:999'], error: /^Node not found: 9:999$/ },
  { name: 'delete: pages have their own tool', type: 'delete_nodes', nodeIds: (d) => [d.card.id, d.other.id], error: /is a PAGE; delete pages with delete_page/ },
  { name: 'delete: a layer inside an instance', type: 'delete_nodes', nodeIds: (d) => [d.instance._children[0]!.id], error: /inside instance .* cannot be deleted on its own/ },
  { name: 'rename: no name', type: 'rename_node', nodeIds: (d) => [d.card.id], params: () => ({ name: '' }), error: /^name is required$/ },
  { name: 'batch rename: nothing to do', type: 'batch_rename_nodes', nodeIds: (d) => [d.card.id], params: () => ({}), error: /^Provide find\/replace, prefix or suffix$/ },
  { name: 'batch rename: find without replace', type: 'batch_rename_nodes', nodeIds: (d) => [d.card.id], params: () => ({ find: 'Card' }), error: /^replace is required when find is provided/ },
  { name: 'batch rename: a broken pattern', type: 'batch_rename_nodes', nodeIds: (d) => [d.card.id], params: () => ({ find: '(', replace: '', useRegex: true }), error: /^Invalid regular expression: \(/ },
  { name: 'batch rename: an unknown flag', type: 'batch_rename_nodes', nodeIds: (d) => [d.card.id], params: () => ({ find: 'a', replace: 'b', useRegex: true, regexFlags: 'gx' }), error: /^regexFlags must be/ },
  { name: 'batch rename: a name erased, none renamed', type: 'batch_rename_nodes', nodeIds: (d) => [d.title.id, d.card.id], params: () => ({ find: 'Card', replace: '' }), error: /would leave it without a name/ },
  { name: 'move: no coordinate', type: 'move_nodes', nodeIds: (d) => [d.card.id], params: () => ({ x: null }), error: /^at least one of x or y is required$/ },
  { name: 'move: an unknown space', type: 'move_nodes', nodeIds: (d) => [d.card.id], params: () => ({ x: 1, space: 'canvas' }), error: /^space must be 'page' or 'parent', got: canvas$/ },
  { name: 'resize: below Figma\'s minimum', type: 'resize_nodes', nodeIds: (d) => [d.card.id], params: () => ({ width: 0.001 }), error: /width must be a positive number of pixels \(at least 0.01\)/ },
  { name: 'resize: a page', type: 'resize_nodes', nodeIds: (d) => [d.card.id, d.page.id], params: () => ({ width: 10 }), error: /is a PAGE; only layers can be resized/ },
  { name: 'rotate: no angle', type: 'rotate_nodes', nodeIds: (d) => [d.card.id], params: () => ({}), error: /^rotation \(degrees\) is required$/ },
  { name: 'rotate: sections do not turn', type: 'rotate_nodes', nodeIds: (d) => [d.card.id, d.lane.id], params: () => ({ rotation: 45 }), error: /SECTION, which cannot be rotated/ },
  { name: 'reparent: into its own descendant', type: 'reparent_nodes', nodeIds: (d) => [d.card.id, d.screen.id], params: (d) => ({ parentId: d.panel.id }), error: /cannot go inside itself or its own descendants/ },
  { name: 'reparent: into a rectangle', type: 'reparent_nodes', nodeIds: (d) => [d.dot.id], params: (d) => ({ parentId: d.card.id }), error: /cannot hold children/ },
  { name: 'reparent: a section into a frame', type: 'reparent_nodes', nodeIds: (d) => [d.lane.id], params: (d) => ({ parentId: d.screen.id }), error: /A SECTION can only go on a page or in another SECTION/ },
  { name: 'reparent: into an instance', type: 'reparent_nodes', nodeIds: (d) => [d.card.id], params: (d) => ({ parentId: d.instance.id }), error: /is an instance/ },
  { name: 'reparent: out of an instance', type: 'reparent_nodes', nodeIds: (d) => [d.instance._children[0]!.id], params: (d) => ({ parentId: d.page.id }), error: /inside instance .* cannot be moved on its own/ },
  { name: 'reparent: no parent', type: 'reparent_nodes', nodeIds: (d) => [d.card.id], params: () => ({}), error: /^parentId is required$/ },
  { name: 'reorder: an unknown order', type: 'reorder_nodes', nodeIds: (d) => [d.card.id], params: () => ({ order: 'top' }), error: /^order must be bringToFront, sendToBack, bringForward, or sendBackward, got: top$/ },
  { name: 'lock: a page', type: 'lock_nodes', nodeIds: (d) => [d.card.id, d.other.id], error: /only layers can be locked/ },
  { name: 'no targets', type: 'unlock_nodes', nodeIds: () => [], error: /^nodeIds is required$/ },
];

test('refused structural requests name the problem and change nothing, not even the targets before the bad one', async () => {
  for (const r of refusals) {
    await withPlugin(async (sb, d) => {
      const before = snapshot(d.f);
      const { answer } = await sb.request(r.type, r.nodeIds(d), r.params?.(d) ?? {});
      assert.match(answer.error ?? '(no error)', r.error, r.name);
      assert.equal(snapshot(d.f), before, `${r.name}: the document changed`);
    });
  }
});

test('renaming: one node answers the updated node; many by find/replace, regex or prefix/suffix', async () => {
  await withPlugin(async (sb, d) => {
    const one = (await sb.call('rename_node', [d.title.id], { name: 'Heading' })) as JsonObject;
    assert.deepEqual([one.id, one.name, one.oldName, one.type], [d.title.id, 'Heading', 'Title', 'TEXT']);
    const cases: Array<{ params: JsonObject; names: string[] }> = [
      { params: { find: 'Chip', replace: 'Tag' }, names: ['Tag A', 'Tag B', 'Tag C'] },
      { params: { find: 'tag ([ab])', replace: 'Pill/$1', useRegex: true, regexFlags: 'i' }, names: ['Pill/A', 'Pill/B', 'Tag C'] },
      { params: { prefix: 'UI/', suffix: ' (old)' }, names: ['UI/Pill/A (old)', 'UI/Pill/B (old)', 'UI/Tag C (old)'] },
      { params: { find: ' (old)', replace: '' }, names: ['UI/Pill/A', 'UI/Pill/B', 'UI/Tag C'] },
    ];
    for (const c of cases) {
      const a = (await sb.call('batch_rename_nodes', d.chips.map((n) => n.id), c.params)) as JsonObject;
      assert.deepEqual(d.chips.map((n) => n.name), c.names, JSON.stringify(c.params));
      assert.equal(a.count, 3);
      assert.deepEqual((a.renamed as JsonObject[]).map((r) => r.newName), c.names);
    }
  });
});

test('move_nodes takes page coordinates by default, parent offsets on request, and refuses layers placed by auto layout', async () => {
  await withPlugin(async (sb, d) => {
    // The dot sits in the panel (200, 400) in the screen (100, 50): page origin (300, 450).
    const a = (await sb.call('move_nodes', [d.dot.id, d.chips[0]!.id, d.chips[2]!.id], { x: 310, y: 460 })) as JsonObject;
    const [dot, chipA, chipC] = a.results as JsonObject[];
    assert.deepEqual(dot, { id: d.dot.id, name: 'Dot', parent: { x: 10, y: 10 }, page: { x: 310, y: 460 } });
    assert.match(String(chipA!.error), /its parent .* is an auto-layout frame, which owns child position/);
    // An absolutely positioned child of auto layout can move.
    assert.deepEqual(chipC!.page, { x: 310, y: 460 });
    assert.equal(a.moved, 2);

    // Only y, in the parent's space: x stays.
    const b = (await sb.call('move_nodes', [d.card.id], { y: 5, space: 'parent' })) as JsonObject;
    assert.deepEqual((b.results as JsonObject[])[0], { id: d.card.id, name: 'Card', parent: { x: 20, y: 5 }, page: { x: 120, y: 55 } });
  });
});

test('resize_nodes: the size asked for holds, even against auto-layout sizing and text auto-resize', async () => {
  await withPlugin(async (sb, d) => {
    d.row.layoutSizingHorizontal = 'HUG';
    d.title._textAutoResize = 'WIDTH_AND_HEIGHT';
    const a = (await sb.call('resize_nodes', [d.card.id, d.row.id, d.title.id, d.lane.id], { width: 120 })) as JsonObject;
    assert.equal(a.count, 4);
    assert.deepEqual((a.updated as JsonObject[]).map((u) => (u.bounds as JsonObject).width), [120, 120, 120, 120]);
    assert.deepEqual([d.card._height, d.row._height, d.lane._height], [100, 40, 900]);
    assert.equal(d.row.layoutSizingHorizontal, 'FIXED');
    // A width alone lets the text grow downwards; its font was loaded first.
    assert.equal(d.title.textAutoResize, 'HEIGHT');
    await sb.call('resize_nodes', [d.title.id], { height: 60 });
    assert.deepEqual([d.title.textAutoResize, d.title._width, d.title._height], ['NONE', 120, 60]);
  });
});

test('resize_nodes refuses text whose font is missing before changing any target', async () => {
  const d = fixture();
  d.f.availableFonts.splice(0, d.f.availableFonts.length, { family: 'Roboto', style: 'Regular' });
  const sb = await Sandbox.start({ fake: d.f });
  try {
    const before = snapshot(d.f);
    const { answer } = await sb.request('resize_nodes', [d.card.id, d.title.id], { width: 80 });
    assert.match(answer.error ?? '', /^Font "Inter Regular" is not available; no family named "Inter"/);
    assert.equal(snapshot(d.f), before);
  } finally {
    sb.dispose();
  }
});

test('rotate_nodes sets an absolute angle kept in (-180, 180]', async () => {
  await withPlugin(async (sb, d) => {
    for (const [asked, kept] of [[270, -90], [540, 180], [-180, 180], [45, 45], [-725, -5]] as const) {
      const a = (await sb.call('rotate_nodes', [d.card.id, d.dot.id], { rotation: asked })) as JsonObject;
      assert.deepEqual((a.updated as JsonObject[]).map((u) => u.rotation), [kept, kept], `rotation ${asked}`);
      assert.deepEqual([d.card.rotation, d.dot.rotation], [kept, kept]);
    }
  });
});

test('reparent_nodes keeps layers where they are on the canvas unless told not to, or the new parent lays them out', async () => {
  interface Case {
    name: string;
    params: (d: Doc) => JsonObject;
    to: (d: Doc) => FakeContainer;
    /** The card's x/y in its new parent. */
    at: [number, number];
  }
  const cases: Case[] = [
    { name: 'into the panel, kept in place', params: (d) => ({ parentId: d.panel.id }), to: (d) => d.panel, at: [-180, -370] },
    { name: 'onto the page, kept in place', params: (d) => ({ parentId: d.page.id }), to: (d) => d.page, at: [120, 80] },
    { name: 'into the section, raw x/y kept', params: (d) => ({ parentId: d.lane.id, preservePosition: false }), to: (d) => d.lane, at: [20, 30] },
    // Last in the row's flow (after chips A and B, 50 px wide each), not where it was on the canvas.
    { name: 'into auto layout: the layout places it', params: (d) => ({ parentId: d.row.id }), to: (d) => d.row, at: [100, 0] },
    { name: 'onto another page', params: (d) => ({ parentId: d.other.id }), to: (d) => d.other, at: [120, 80] },
  ];
  for (const c of cases) {
    await withPlugin(async (sb, d) => {
      const a = (await sb.call('reparent_nodes', [d.card.id], c.params(d))) as JsonObject;
      const to = c.to(d);
      assert.ok(to._children.includes(d.card), c.name);
      assert.deepEqual([d.card._x, d.card._y], c.at, c.name);
      const u = (a.updated as JsonObject[])[0]!;
      assert.deepEqual([u.id, u.parentId, a.count], [d.card.id, to.id, 1], c.name);
    });
  }
});

test('reorder_nodes restacks within the parent and keeps several targets in their order', async () => {
  // The screen's children from back to front: Card, Panel, Title, Row.
  const cases: Array<{ order: string; targets: string[]; stack: string[] }> = [
    { order: 'bringToFront', targets: ['Card'], stack: ['Panel', 'Title', 'Row', 'Card'] },
    { order: 'bringToFront', targets: ['Panel', 'Card'], stack: ['Title', 'Row', 'Card', 'Panel'] },
    { order: 'sendToBack', targets: ['Row', 'Title'], stack: ['Title', 'Row', 'Card', 'Panel'] },
    { order: 'bringForward', targets: ['Card', 'Panel'], stack: ['Title', 'Card', 'Panel', 'Row'] },
    { order: 'bringForward', targets: ['Row'], stack: ['Card', 'Panel', 'Title', 'Row'] },
    { order: 'sendBackward', targets: ['Title', 'Row'], stack: ['Card', 'Title', 'Row', 'Panel'] },
    { order: 'sendBackward', targets: ['Card'], stack: ['Card', 'Panel', 'Title', 'Row'] },
  ];
  for (const c of cases) {
    await withPlugin(async (sb, d) => {
      const byName = new Map(d.screen._children.map((n) => [n.name, n]));
      const a = (await sb.call('reorder_nodes', c.targets.map((t) => byName.get(t)!.id), { order: c.order })) as JsonObject;
      const stack = d.screen._children.map((n) => n.name);
      assert.deepEqual(stack, c.stack, `${c.order} ${c.targets.join(', ')}`);
      assert.deepEqual((a.updated as JsonObject[]).map((u) => u.index), c.targets.map((t) => stack.indexOf(t)));
    });
  }
});

test('locked layers stay editable by the plugin, as Figma allows; unlock clears the flag', async () => {
  await withPlugin(async (sb, d) => {
    const a = (await sb.call('lock_nodes', [d.card.id, d.screen.id])) as JsonObject;
    assert.deepEqual((a.updated as JsonObject[]).map((u) => u.locked), [true, true]);
    await sb.call('rename_node', [d.card.id], { name: 'Locked card' });
    await sb.call('move_nodes', [d.card.id], { x: 0, space: 'parent' });
    assert.deepEqual([d.card.name, d.card._x, d.card.locked], ['Locked card', 0, true]);
    await sb.call('unlock_nodes', [d.card.id]);
    assert.deepEqual([d.card.locked, d.screen.locked], [false, true]);
  });
});
