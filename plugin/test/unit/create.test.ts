// Creating layers through the built plugin in the fake Figma: what each
// request makes and where, the answer the server journals (id, name, type,
// parentId), and refusals that name the problem and leave the document as it was.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { Json, JsonObject } from '../../src/shared/protocol';
import { put } from '../harness/put';
import { Sandbox } from '../harness/sandbox';
import { createFakeFigma, type FakeFigma } from '../fake/figma';
import { encodePng } from '../fake/images';
import { FakeComponent, FakeGroup, type FakeInstance, instanceOf } from '../fake/components';
import { FakeSection, FakeVector, imagesOf } from '../fake/media';
import type { FakeContainer } from '../fake/nodes';
import type { FakePage } from '../fake/pages';
import { FakeFrame, FakeRectangle, type FakeSceneNode } from '../fake/scene';
import { FakeText } from '../fake/text';

interface Doc {
  f: FakeFigma;
  page: FakePage;
  other: FakePage;
  screen: FakeFrame;
  card: FakeRectangle;
  title: FakeText;
  row: FakeFrame;
  instance: FakeInstance;
  lane: FakeSection;
}


/** A page with a screen (card, title, auto-layout row), an instance and a section; a second, unloaded page. */
function fixture(): Doc {
  const f = createFakeFigma();
  const page = f.currentPageNode();
  const other = f.createPageNode('Archive');
  const screen = put(page, new FakeFrame(f, f.nextId(), 'Screen'), 100, 50, 400, 800);
  const card = put(screen, new FakeRectangle(f, f.nextId(), 'Card'), 20, 30, 200, 100);
  const title = put(screen, new FakeText(f, f.nextId(), 'Title'), 20, 140, 10, 10);
  f.loadedFonts.add('Inter\u0000Regular');
  title.characters = 'Hello';
  title.name = 'Title';
  const row = put(screen, new FakeFrame(f, f.nextId(), 'Row'), 10, 300, 300, 40);
  row.layoutMode = 'HORIZONTAL';
  // An instance of a button component kept on the other page.
  const button = put(other, new FakeComponent(f, f.nextId(), 'Button'), 0, 0, 120, 40);
  put(button, new FakeFrame(f, f.nextId(), 'Slot'), 0, 0, 120, 40);
  const instance = put(page, instanceOf(button, f.nextId()), 600, 0, 120, 40);
  const lane = put(page, new FakeSection(f, f.nextId(), 'Lane A'), 0, 1000, 1000, 900);
  f.loadedFonts.clear();
  return { f, page, other, screen, card, title, row, instance, lane };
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

function node<T = FakeSceneNode>(f: FakeFigma, id: Json): T {
  const n = f.nodes.get(String(id));
  assert.ok(n, `no node ${String(id)}`);
  return n as unknown as T;
}

const b64 = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64');
const PNG = encodePng(4, 2, () => [255, 0, 0]);
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="12" viewBox="0 0 24 12"><path d="M0 0h24v12z"/><circle cx="6" cy="6" r="3"/></svg>';

interface Case {
  name: string;
  type: string;
  nodeIds?: (d: Doc) => string[];
  params: (d: Doc) => JsonObject;
  /** Where the new layer must end up. */
  parent: (d: Doc) => FakeContainer;
  check: (n: FakeSceneNode, answer: JsonObject, d: Doc) => void;
}

const cases: Case[] = [
  {
    name: 'a frame on the page keeps Figma\'s white and the default size',
    type: 'create_frame',
    params: () => ({}),
    parent: (d) => d.page,
    check: (n, a) => {
      assert.equal(a.name, 'Frame');
      assert.deepEqual([n._x, n._y, n._width, n._height], [0, 0, 100, 100]);
      assert.equal(n._fills.length, 1);
    },
  },
  {
    name: 'a frame nested without fillColor is transparent; with one it is painted',
    type: 'create_frame',
    params: (d) => ({ parentId: d.screen.id, name: 'Scaffold', x: 5, y: 6, width: 50, height: 60 }),
    parent: (d) => d.screen,
    check: (n) => {
      assert.deepEqual(n._fills, []);
      assert.deepEqual([n.name, n._x, n._y, n._width, n._height], ['Scaffold', 5, 6, 50, 60]);
    },
  },
  {
    name: 'fillColor paints a nested frame',
    type: 'create_frame',
    params: (d) => ({ parentId: d.screen.id, fillColor: '#FF000080' }),
    parent: (d) => d.screen,
    check: (n) => assert.deepEqual(n._fills, [{ type: 'SOLID', color: { r: 1, g: 0, b: 0 }, opacity: 128 / 255 }]),
  },
  {
    name: 'an auto-layout frame keeps its given size on an axis unless told to hug on it',
    type: 'create_frame',
    params: () => ({ width: 390, height: 844, layoutMode: 'VERTICAL', paddingTop: 16, paddingLeft: 8, itemSpacing: 12, counterAxisSizingMode: 'AUTO', primaryAxisAlignItems: 'SPACE_BETWEEN' }),
    parent: (d) => d.page,
    check: (n) => {
      const fr = n as FakeFrame;
      assert.deepEqual(
        [fr.layoutMode, fr.primaryAxisSizingMode, fr.counterAxisSizingMode, fr.paddingTop, fr.paddingLeft, fr.itemSpacing, fr.primaryAxisAlignItems],
        ['VERTICAL', 'FIXED', 'AUTO', 16, 8, 12, 'SPACE_BETWEEN'],
      );
      // The fixed height holds; the width hugs the (empty) content: the left and right padding.
      assert.deepEqual([fr._width, fr._height], [8, 844]);
    },
  },
  {
    name: 'a wrapping row with its row gap, filling its auto-layout parent',
    type: 'create_frame',
    params: (d) => ({ parentId: d.row.id, layoutMode: 'HORIZONTAL', layoutWrap: 'WRAP', counterAxisSpacing: 4, layoutSizingHorizontal: 'FILL', layoutSizingVertical: 'HUG' }),
    parent: (d) => d.row,
    check: (n) => {
      const fr = n as FakeFrame;
      assert.deepEqual([fr.layoutWrap, fr.counterAxisSpacing, fr.layoutSizingHorizontal, fr.layoutSizingVertical], ['WRAP', 4, 'FILL', 'HUG']);
    },
  },
  {
    name: 'a frame on another page: that page is loaded before the frame goes in',
    type: 'create_frame',
    params: (d) => ({ parentId: d.other.id }),
    parent: (d) => d.other,
    check: (_n, _a, d) => assert.equal(d.other._loaded, true),
  },
  {
    name: 'a rectangle with position, size, fill and corner radius',
    type: 'create_rectangle',
    params: (d) => ({ parentId: d.screen.id, x: 1, y: 2, width: 30, height: 40, fillColor: '#00FF00', cornerRadius: 8, name: 'Badge' }),
    parent: (d) => d.screen,
    check: (n, a) => {
      assert.deepEqual([a.name, a.type, n._x, n._y, n._width, n._height, (n as FakeRectangle).cornerRadius], ['Badge', 'RECTANGLE', 1, 2, 30, 40, 8]);
      assert.deepEqual(n._fills, [{ type: 'SOLID', color: { r: 0, g: 1, b: 0 }, opacity: 1 }]);
    },
  },
  {
    name: 'an ellipse with the defaults, in a section',
    type: 'create_ellipse',
    params: (d) => ({ parentId: d.lane.id }),
    parent: (d) => d.lane,
    check: (n, a) => assert.deepEqual([a.name, a.type, n._width, n._height], ['Ellipse', 'ELLIPSE', 100, 100]),
  },
  {
    name: 'text in the default font, named after its content, black',
    type: 'create_text',
    params: (d) => ({ text: 'Pay now', parentId: d.screen.id, x: 12, y: 14 }),
    parent: (d) => d.screen,
    check: (n, a) => {
      const t = n as FakeText;
      assert.deepEqual([a.name, a.characters, t.fontName, t.fontSize, t.textAutoResize], ['Pay now', 'Pay now', { family: 'Inter', style: 'Regular' }, 14, 'WIDTH_AND_HEIGHT']);
      assert.deepEqual([t._x, t._y], [12, 14]);
      assert.deepEqual(t._fills, [{ type: 'SOLID', color: { r: 0, g: 0, b: 0 }, opacity: 1 }]);
      assert.equal(t.autoRename, true);
    },
  },
  {
    name: 'text with full typography and a fixed width that grows downwards',
    type: 'create_text',
    params: () => ({
      text: 'Total',
      fontFamily: 'Roboto',
      fontStyle: 'Bold',
      fontSize: 20,
      width: 180,
      textAutoResize: 'HEIGHT',
      lineHeightValue: 150,
      lineHeightUnit: 'PERCENT',
      letterSpacingValue: -0.5,
      textAlignHorizontal: 'RIGHT',
      textCase: 'UPPER',
      textDecoration: 'UNDERLINE',
      textTruncation: 'ENDING',
      maxLines: 2,
      fillColor: '#333333',
      name: 'Total label',
    }),
    parent: (d) => d.page,
    check: (n) => {
      const t = n as FakeText;
      assert.deepEqual(
        [t.name, t.autoRename, t.fontName, t.fontSize, t._width, t.textAutoResize, t.lineHeight, t.letterSpacing, t.textAlignHorizontal, t.textCase, t.textDecoration, t.textTruncation, t.maxLines],
        ['Total label', false, { family: 'Roboto', style: 'Bold' }, 20, 180, 'HEIGHT', { unit: 'PERCENT', value: 150 }, { unit: 'PIXELS', value: -0.5 }, 'RIGHT', 'UPPER', 'UNDERLINE', 'ENDING', 2],
      );
    },
  },
  {
    name: 'a text box given both dimensions is fixed to exactly that size',
    type: 'create_text',
    params: () => ({ text: 'A long paragraph', width: 90, height: 33, lineHeightValue: 18 }),
    parent: (d) => d.page,
    check: (n) => {
      const t = n as FakeText;
      assert.deepEqual([t.textAutoResize, t._width, t._height, t.lineHeight], ['NONE', 90, 33, { unit: 'PIXELS', value: 18 }]);
    },
  },
  {
    name: 'a section without x goes after the last section of its row, a gutter apart',
    type: 'create_section',
    params: () => ({ name: 'Lane B', y: 1200, width: 500, height: 400 }),
    parent: (d) => d.page,
    check: (n, a) => {
      assert.deepEqual([a.type, a.name, a.x, a.y, n._width, n._height], ['SECTION', 'Lane B', 1120, 1200, 500, 400]);
    },
  },
  {
    name: 'a section in a row of its own starts at 0; sections nest in sections',
    type: 'create_section',
    params: (d) => ({ parentId: d.lane.id, y: 50 }),
    parent: (d) => d.lane,
    check: (n, a) => assert.deepEqual([a.name, a.x, a.y, n._width, n._height], ['Section', 0, 50, 1200, 900]),
  },
  {
    name: 'an image becomes a rectangle filled with the stored image',
    type: 'import_image',
    params: (d) => ({ imageData: b64(PNG), parentId: d.screen.id, width: 40, scaleMode: 'FIT', name: 'Logo' }),
    parent: (d) => d.screen,
    check: (n, a, d) => {
      assert.deepEqual([a.type, a.name, n._width, n._height], ['RECTANGLE', 'Logo', 40, 200]);
      const fill = n._fills[0] as ImagePaint;
      assert.deepEqual([fill.type, fill.scaleMode, fill.imageHash], ['IMAGE', 'FIT', a.imageHash]);
      assert.deepEqual(imagesOf(d.f).get(String(a.imageHash))?.width, 4);
    },
  },
  {
    name: 'an image sent as a data: URL with line breaks',
    type: 'import_image',
    params: () => ({ imageData: `data:image/png;base64,${b64(PNG).replace(/(.{16})/g, '$1\n')}` }),
    parent: (d) => d.page,
    check: (n, a) => assert.deepEqual([a.name, n._width, n._height], ['Image', 200, 200]),
  },
  {
    name: 'SVG becomes a frame of vectors, scaled to a width in its own proportions',
    type: 'import_svg',
    params: (d) => ({ svg: SVG, parentId: d.screen.id, width: 48, x: 3, y: 4 }),
    parent: (d) => d.screen,
    check: (n, a) => {
      const fr = n as FakeFrame;
      assert.deepEqual([a.type, a.name, fr._width, fr._height, fr._x, fr._y], ['FRAME', 'SVG', 48, 24, 3, 4]);
      assert.equal(fr._children.length, 2);
      assert.ok(fr._children.every((c) => c instanceof FakeVector));
    },
  },
  {
    name: 'SVG asked for as a group',
    type: 'import_svg',
    params: () => ({ svg: SVG, asGroup: true, name: 'Icon/check' }),
    parent: (d) => d.page,
    check: (n, a, d) => {
      assert.ok(n instanceof FakeGroup);
      assert.deepEqual([a.type, a.name, (n as FakeGroup)._children.length], ['GROUP', 'Icon/check', 2]);
      // The wrapper frame is gone: only the group is new on the page.
      assert.equal(d.page._children.filter((c) => c.name === 'svg').length, 0);
    },
  },
  {
    name: 'a clone goes just above its source, a deep copy with fresh IDs',
    type: 'clone_node',
    nodeIds: (d) => [d.screen.id],
    params: () => ({}),
    parent: (d) => d.page,
    check: (n, a, d) => {
      const fr = n as FakeFrame;
      assert.equal(a.sourceId, d.screen.id);
      assert.equal(d.page._children.indexOf(fr), d.page._children.indexOf(d.screen) + 1);
      assert.deepEqual(fr._children.map((c) => c.name), d.screen._children.map((c) => c.name));
      const ids = new Set(d.screen._children.map((c) => c.id));
      assert.ok(fr._children.every((c) => !ids.has(c.id) && d.f.nodes.get(c.id) === c));
      assert.deepEqual(a.bounds, { x: 100, y: 50, width: 400, height: 800 });
    },
  },
  {
    name: 'a cloned instance shows the same component; its layers take the copy\'s sublayer IDs',
    type: 'clone_node',
    nodeIds: (d) => [d.instance.id],
    params: () => ({ x: 800 }),
    parent: (d) => d.page,
    check: (n, a, d) => {
      const copy = n as FakeInstance;
      assert.deepEqual([a.type, copy._mainComponent, copy._x], ['INSTANCE', d.instance._mainComponent, 800]);
      assert.deepEqual(copy._children.map((c) => c.id), d.instance._children.map((c) => c.id.replace(`I${d.instance.id};`, `I${copy.id};`)));
    },
  },
  {
    name: 'a clone into another parent at a new position',
    type: 'clone_node',
    nodeIds: (d) => [d.card.id],
    params: (d) => ({ parentId: d.lane.id, x: 40, y: 60 }),
    parent: (d) => d.lane,
    check: (n, a) => assert.deepEqual([a.name, n._x, n._y], ['Card', 40, 60]),
  },
];

test('creation requests make the layer asked for, where asked, and answer its id, name, type and parent', async () => {
  for (const c of cases) {
    await withPlugin(async (sb, d) => {
      const answer = (await sb.call(c.type, c.nodeIds?.(d) ?? [], c.params(d))) as JsonObject;
      const n = node(d.f, answer.id);
      const parent = c.parent(d);
      assert.equal(answer.parentId, parent.id, c.name);
      assert.ok(parent._children.includes(n), `${c.name}: not under ${parent.id}`);
      assert.deepEqual([answer.type, answer.name], [n.type, n.name], c.name);
      c.check(n, answer, d);
    });
  }
});

interface Refusal {
  name: string;
  type: string;
  nodeIds?: (d: Doc) => string[];
  params: (d: Doc) => JsonObject;
  error: RegExp;
  fake?: () => FakeFigma;
}

const bigPng = (() => {
  // A valid header claiming 5000 × 10 px; createImage refuses it by size.
  const small = Buffer.from(encodePng(1, 1, () => [0, 0, 0]));
  small.writeUInt32BE(5000, 16);
  small.writeUInt32BE(10, 20);
  return b64(small);
})();

const refusals: Refusal[] = [
  { name: 'unknown parent', type: 'create_frame', params: () => ({ parentId: '9:999' }), error: /^Node not found: 9:999$/ },
  { name: 'a rectangle holds no children', type: 'create_ellipse', params: (d) => ({ parentId: d.card.id }), error: /cannot hold children/ },
  { name: 'nothing goes into an instance', type: 'create_rectangle', params: (d) => ({ parentId: d.instance.id }), error: /is an instance/ },
  { name: '… nor into a layer inside one', type: 'create_text', params: (d) => ({ text: 'x', parentId: d.instance._children[0]!.id }), error: /inside an instance/ },
  { name: 'padding without auto layout', type: 'create_frame', params: () => ({ paddingTop: 8, itemSpacing: 4 }), error: /paddingTop, itemSpacing apply only to auto-layout frames/ },
  { name: 'wrapping a column', type: 'create_frame', params: () => ({ layoutMode: 'VERTICAL', layoutWrap: 'WRAP' }), error: /layoutWrap WRAP needs layoutMode HORIZONTAL/ },
  { name: 'FILL outside auto layout', type: 'create_frame', params: (d) => ({ parentId: d.screen.id, layoutSizingHorizontal: 'FILL' }), error: /FILL needs an auto-layout parent/ },
  { name: 'an unknown layout mode', type: 'create_frame', params: () => ({ layoutMode: 'GRIDDED' }), error: /^layoutMode must be HORIZONTAL, VERTICAL, or NONE, got: GRIDDED$/ },
  { name: 'a colour that is not hex', type: 'create_rectangle', params: () => ({ fillColor: 'red' }), error: /^Invalid color: red$/ },
  { name: 'a zero width', type: 'create_rectangle', params: () => ({ width: 0 }), error: /width must be a positive number/ },
  { name: 'empty text', type: 'create_text', params: () => ({ text: '' }), error: /^text is required$/ },
  {
    name: 'a style the family lacks: the error names the font and the styles there are',
    type: 'create_text',
    params: () => ({ text: 'Hi', fontFamily: 'Inter', fontStyle: 'SemiBold' }),
    error: /^Font "Inter SemiBold" is not available; styles of Inter available here: Regular, Medium, Semi Bold, Bold, Italic$/,
  },
  { name: 'a family not installed', type: 'create_text', params: () => ({ text: 'Hi', fontFamily: 'Helvetica Now' }), error: /Font "Helvetica Now Regular" is not available; no family named "Helvetica Now"/ },
  { name: 'HEIGHT auto-resize without a width', type: 'create_text', params: () => ({ text: 'Hi', textAutoResize: 'HEIGHT' }), error: /^width is required when textAutoResize=HEIGHT$/ },
  { name: 'maxLines without ENDING', type: 'create_text', params: () => ({ text: 'Hi', maxLines: 2 }), error: /^textTruncation=ENDING is required when maxLines is provided$/ },
  { name: 'a section in a frame', type: 'create_section', params: (d) => ({ parentId: d.screen.id }), error: /^parentId must be a SECTION or a page, got a FRAME/ },
  {
    name: 'a section x inside a sibling section names the free x',
    type: 'create_section',
    params: () => ({ x: 900, y: 1100, width: 300, height: 100 }),
    error: /^x 900 lands inside section "Lane A" \(\d+:\d+\); the next free x in this row is 1120$/,
  },
  { name: 'image data that is not base64', type: 'import_image', params: () => ({ imageData: 'not*base64' }), error: /^imageData is not valid base64$/ },
  { name: 'image data that is no image', type: 'import_image', params: () => ({ imageData: b64(Buffer.from('plain text, not pixels')) }), error: /not a PNG, JPEG or GIF image/ },
  { name: 'an image beyond 4096 px', type: 'import_image', params: () => ({ imageData: bigPng }), error: /^Figma could not import the image: Image is too large/ },
  { name: 'no image data', type: 'import_image', params: () => ({ imageData: null }), error: /^imageData \(base64\) is required$/ },
  { name: 'an unknown scale mode', type: 'import_image', params: () => ({ imageData: b64(PNG), scaleMode: 'STRETCH' }), error: /^scaleMode must be FILL, FIT, CROP, or TILE, got: STRETCH$/ },
  { name: 'SVG that never closes', type: 'import_svg', params: () => ({ svg: '<svg width="10" height="10"><path d="M0 0"></svg>' }), error: /^Invalid SVG: .*never closed|^Invalid SVG: .*unexpected/ },
  { name: 'markup without <svg>', type: 'import_svg', params: () => ({ svg: '<div></div>' }), error: /^svg must contain an <svg> element$/ },
  { name: 'an empty SVG cannot become a group, and its frame is not left behind', type: 'import_svg', params: () => ({ svg: '<svg width="4" height="4"></svg>', asGroup: true }), error: /no shapes to group/ },
  { name: 'a page cannot be cloned as a layer', type: 'clone_node', nodeIds: (d) => [d.other.id], params: () => ({}), error: /is a PAGE, not a layer/ },
  { name: 'a clone into a text layer', type: 'clone_node', nodeIds: (d) => [d.card.id], params: (d) => ({ parentId: d.title.id }), error: /cannot hold children/ },
  { name: 'a section cloned into a frame', type: 'clone_node', nodeIds: (d) => [d.lane.id], params: (d) => ({ parentId: d.screen.id }), error: /A SECTION can only go on a page or in another SECTION/ },
];

test('bad creation requests are refused with an instructive error and leave the document unchanged', async () => {
  for (const r of refusals) {
    await withPlugin(async (sb, d) => {
      const before = [...d.f.nodes.keys()].sort();
      const { answer } = await sb.request(r.type, r.nodeIds?.(d) ?? [], r.params(d));
      assert.match(answer.error ?? '(no error)', r.error, r.name);
      assert.deepEqual([...d.f.nodes.keys()].sort(), before, `${r.name}: the document changed`);
    });
  }
});

test('a read-only viewer: the creation fails with Figma\'s error and nothing is left half-made', async () => {
  const fake = createFakeFigma({ readOnly: true });
  const sb = await Sandbox.start({ fake });
  try {
    const before = fake.nodes.size;
    const { answer } = await sb.request('create_frame', [], {});
    assert.match(answer.error ?? '', /only view/);
    assert.equal(fake.nodes.size, before);
  } finally {
    sb.dispose();
  }
});
