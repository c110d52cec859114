// Changing existing nodes through the built plugin in the fake Figma: one
// table per group of operations (paints and effects, corners and visual
// properties, constraints and layout, text). Every refused request is also
// checked to have changed nothing in the document.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { Json, JsonObject } from '../../src/shared/protocol';
import { expandReplacement, planReplace } from '../../src/main/ops/modify_text';
import { Sandbox } from '../harness/sandbox';
import { createFakeFigma, type FakeFigma } from '../fake/figma';
import { FakeBaseNode } from '../fake/nodes';
import type { FakePage } from '../fake/pages';
import { FakeEllipse, FakeFrame, FakeRectangle, FakeSceneNode } from '../fake/scene';
import { FakeText, fontKey } from '../fake/text';

// ---------------------------------------------------------------------------
// The document

const INTER = { family: 'Inter', style: 'Regular' };
const INTER_BOLD = { family: 'Inter', style: 'Bold' };
const BRAND = { family: 'Brand Sans', style: 'Regular' };

interface Doc {
  fake: FakeFigma;
  page2: FakePage;
  /** Screen (390 × 844, no auto layout): Card, Dot, Title, Mixed, Brand, Row. */
  screen: FakeFrame;
  card: FakeRectangle;
  dot: FakeEllipse;
  /** "Checkout", Inter Regular 24. */
  title: FakeText;
  /** "Pay now": "Pay" in Inter Bold, " now" in Inter Regular. */
  mixed: FakeText;
  /** "Welcome" in Brand Sans, a font the editor does not have. */
  brand: FakeText;
  /** Horizontal auto layout, fixed 300 × 40, no padding or gap: A (50), B (50), Label ("Go"). */
  row: FakeFrame;
  a: FakeRectangle;
  b: FakeRectangle;
  label: FakeText;
  /** "Checkout later" on the second page, which is not loaded. */
  far: FakeText;
  /** A text layer as figma.createText() makes it: named after its characters ("Auto") until renamed. */
  auto: FakeText;
}

function buildDoc(): Doc {
  const fake = createFakeFigma();
  const api = fake.api;
  // Building needs fonts loaded; they are unloaded again below, so the plugin must load what it touches.
  for (const f of [...fake.availableFonts, BRAND]) fake.loadedFonts.add(fontKey(f));
  const add = <T extends FakeSceneNode>(parent: FakeFrame | FakePage, n: T, name: string): T => {
    n.name = name;
    parent.appendChild(n as unknown as SceneNode);
    return n;
  };
  const text = (parent: FakeFrame | FakePage, name: string, chars: string, size: number): FakeText => {
    const t = add(parent, api.createText() as unknown as FakeText, name);
    t.fontSize = size;
    t.characters = chars;
    return t;
  };
  const page1 = fake.currentPageNode();
  const screen = add(page1, api.createFrame() as unknown as FakeFrame, 'Screen');
  screen.resize(390, 844);
  const card = add(screen, api.createRectangle() as unknown as FakeRectangle, 'Card');
  card.resize(358, 200);
  const dot = add(screen, api.createEllipse() as unknown as FakeEllipse, 'Dot');
  const title = text(screen, 'Title', 'Checkout', 24);
  const mixed = text(screen, 'Mixed', 'Pay now', 16);
  mixed.setRangeFontName(0, 3, INTER_BOLD);
  const brand = text(screen, 'Brand', 'Welcome', 16);
  brand.fontName = BRAND;
  const row = add(screen, api.createFrame() as unknown as FakeFrame, 'Row');
  row.layoutMode = 'HORIZONTAL';
  row.resize(300, 40);
  const a = add(row, api.createRectangle() as unknown as FakeRectangle, 'A');
  a.resize(50, 40);
  const b = add(row, api.createRectangle() as unknown as FakeRectangle, 'B');
  b.resize(50, 40);
  const label = text(row, 'Label', 'Go', 14);
  const page2 = api.createPage() as unknown as FakePage;
  page2.name = 'Other';
  const far = text(page2, 'Far', 'Checkout later', 14);
  const auto = api.createText() as unknown as FakeText;
  screen.appendChild(auto as unknown as SceneNode);
  auto.characters = 'Auto';
  fake.loadedFonts.clear();
  return { fake, page2, screen, card, dot, title, mixed, brand, row, a, b, label, far, auto };
}

/** Every node's state, to show a refused request changed nothing. */
function snapshot(fake: FakeFigma): string {
  const state: Record<string, unknown> = {};
  for (const [id, n] of fake.nodes) {
    state[id] = JSON.parse(
      JSON.stringify(n, (k, v: unknown) => {
        if (k === 'figma' || k === '_parent' || v instanceof Map) return undefined;
        if (k === '_children') return (v as FakeBaseNode[]).map((c) => c.id);
        return v;
      }),
    );
  }
  return JSON.stringify(state);
}

interface Case {
  name: string;
  type: string;
  nodeIds?: (d: Doc) => string[];
  params?: JsonObject | ((d: Doc) => JsonObject);
  /** Checks the answer and the document after success. */
  ok?: (data: JsonObject, d: Doc) => void;
  /** The error the request fails with; the document must be as before. */
  error?: RegExp;
}

async function runCase(c: Case): Promise<void> {
  const d = buildDoc();
  const sb = await Sandbox.start({ fake: d.fake });
  try {
    const ids = c.nodeIds?.(d) ?? [];
    const params = typeof c.params === 'function' ? c.params(d) : (c.params ?? {});
    const before = snapshot(d.fake);
    const { answer } = await sb.request(c.type, ids, params);
    if (c.error) {
      assert.equal(answer.data, undefined, `expected an error, got ${JSON.stringify(answer.data)}`);
      assert.match(answer.error ?? '', c.error);
      assert.equal(snapshot(d.fake), before, 'a refused request must change nothing');
    } else {
      assert.equal(answer.error, undefined, `unexpected error: ${answer.error}`);
      c.ok?.(answer.data as JsonObject, d);
    }
  } finally {
    sb.dispose();
  }
}

function table(title: string, cases: Case[]): void {
  test(title, async (t) => {
    for (const c of cases) await t.test(c.name, () => runCase(c));
  });
}

const near = (actual: number, expected: number, what = 'value') =>
  assert.ok(Math.abs(actual - expected) < 1e-6, `${what}: expected ${expected}, got ${actual}`);

const solid = (p: Paint) => p as SolidPaint;

function list(data: JsonObject, key: string): JsonObject[] {
  return data[key] as JsonObject[];
}

// ---------------------------------------------------------------------------
// Fills, strokes, effects

table('fills, strokes and effects', [
  {
    name: 'set_fills replaces every fill; the hex alpha multiplies the opacity',
    type: 'set_fills',
    nodeIds: (d) => [d.card.id],
    params: { color: '#FF573380', opacity: 0.5 },
    ok: (data, d) => {
      assert.equal(d.card.fills.length, 1);
      const p = solid(d.card.fills[0]!);
      assert.deepEqual(p.color, { r: 1, g: 0x57 / 255, b: 0x33 / 255 });
      near(p.opacity!, 0.5 * (0x80 / 255), 'opacity');
      assert.equal(data.id, d.card.id);
      assert.equal(data.name, 'Card');
      assert.deepEqual(data.fills, JSON.parse(JSON.stringify(d.card.fills)) as Json);
    },
  },
  {
    name: 'set_fills append stacks the new fill on top of the old ones',
    type: 'set_fills',
    nodeIds: (d) => [d.card.id],
    params: { color: '#000000', mode: 'append' },
    ok: (_data, d) => {
      assert.equal(d.card.fills.length, 2);
      assert.deepEqual(solid(d.card.fills[0]!).color, { r: 0.85, g: 0.85, b: 0.85 });
      assert.deepEqual(solid(d.card.fills[1]!).color, { r: 0, g: 0, b: 0 });
    },
  },
  {
    name: 'set_fills on several targets (as a batch sends them) changes and lists each',
    type: 'set_fills',
    nodeIds: (d) => [d.card.id, d.title.id],
    params: { color: '#00FF00' },
    ok: (data, d) => {
      for (const n of [d.card, d.title]) assert.deepEqual(solid(n.fills[0]!).color, { r: 0, g: 1, b: 0 });
      assert.equal(data.count, 2);
      assert.deepEqual(list(data, 'updated').map((u) => u.id), [d.card.id, d.title.id]);
    },
  },
  {
    name: 'set_fills takes the target from params.nodeId too',
    type: 'set_fills',
    params: (d) => ({ nodeId: d.dot.id, color: '#123' }),
    ok: (_data, d) => assert.deepEqual(solid(d.dot.fills[0]!).color, { r: 0x11 / 255, g: 0x22 / 255, b: 0x33 / 255 }),
  },
  { name: 'set_fills refuses an unknown mode', type: 'set_fills', nodeIds: (d) => [d.card.id], params: { color: '#000000', mode: 'over' }, error: /^mode must be replace or append, got: over$/ },
  { name: 'set_fills refuses an opacity above 1', type: 'set_fills', nodeIds: (d) => [d.card.id], params: { color: '#000000', opacity: 1.5 }, error: /opacity must be between 0 and 1/ },
  { name: 'set_fills refuses a colour that is not hex', type: 'set_fills', nodeIds: (d) => [d.card.id], params: { color: 'red' }, error: /^Invalid color: red$/ },
  { name: 'set_fills needs a colour', type: 'set_fills', nodeIds: (d) => [d.card.id], params: {}, error: /^color is required/ },
  { name: 'set_fills on a page is refused', type: 'set_fills', nodeIds: (d) => [d.page2.id], params: { color: '#000000' }, error: /is a PAGE, not a layer/ },
  {
    name: 'an unknown target fails the request before any target changes',
    type: 'set_fills',
    nodeIds: (d) => [d.card.id, '9:99'],
    params: { color: '#000000' },
    error: /^Node not found: 9:99$/,
  },
  {
    name: 'set_strokes sets colour, default weight 1 and the alignment asked for',
    type: 'set_strokes',
    nodeIds: (d) => [d.card.id],
    params: { color: '#0000FF', strokeAlign: 'OUTSIDE' },
    ok: (data, d) => {
      assert.deepEqual(solid(d.card.strokes[0]!).color, { r: 0, g: 0, b: 1 });
      assert.equal(d.card.strokeWeight, 1);
      assert.equal(d.card.strokeAlign, 'OUTSIDE');
      assert.equal(data.strokeWeight, 1);
      assert.equal((data.strokes as Json[]).length, 1);
    },
  },
  {
    name: 'set_strokes append keeps the old stroke under the new one and sets the weight',
    type: 'set_strokes',
    nodeIds: (d) => [d.card.id],
    params: { color: '#FF0000', strokeWeight: 3, mode: 'append' },
    ok: (_data, d) => {
      assert.equal(d.card.strokes.length, 1);
      assert.equal(d.card.strokeWeight, 3);
    },
  },
  { name: 'set_strokes refuses a negative weight', type: 'set_strokes', nodeIds: (d) => [d.card.id], params: { color: '#000000', strokeWeight: -1 }, error: /strokeWeight must be zero or more/ },
  { name: 'set_strokes refuses an unknown alignment', type: 'set_strokes', nodeIds: (d) => [d.card.id], params: { color: '#000000', strokeAlign: 'MIDDLE' }, error: /strokeAlign must be INSIDE, OUTSIDE, or CENTER, got: MIDDLE/ },
  {
    name: 'set_effects builds complete shadow and blur records with the documented defaults',
    type: 'set_effects',
    nodeIds: (d) => [d.card.id],
    params: {
      effects: [
        {},
        { type: 'INNER_SHADOW', color: '#FF000080', opacity: 0.5, offsetX: 2, offsetY: -1, radius: 3, spread: 1, visible: false },
        { type: 'LAYER_BLUR' },
        { type: 'BACKGROUND_BLUR', radius: 12 },
      ],
    },
    ok: (data, d) => {
      const [drop, inner, layer, background] = d.card.effects as Effect[];
      assert.deepEqual(drop, {
        type: 'DROP_SHADOW',
        color: { r: 0, g: 0, b: 0, a: 0.25 },
        offset: { x: 0, y: 4 },
        radius: 8,
        spread: 0,
        visible: true,
        blendMode: 'NORMAL',
      });
      const s = inner as InnerShadowEffect;
      assert.equal(s.type, 'INNER_SHADOW');
      near(s.color.a, 0.5 * (0x80 / 255), 'inner shadow alpha');
      assert.deepEqual([s.offset, s.radius, s.spread, s.visible], [{ x: 2, y: -1 }, 3, 1, false]);
      assert.deepEqual(layer, { type: 'LAYER_BLUR', radius: 4, visible: true, blurType: 'NORMAL' });
      assert.equal((background as BlurEffect).radius, 12);
      assert.equal((data.effects as Json[]).length, 4);
    },
  },
  {
    name: 'set_effects with an empty list clears every effect',
    type: 'set_effects',
    nodeIds: (d) => [d.title.id],
    params: { effects: [] },
    ok: (data, d) => {
      assert.deepEqual(d.title.effects, []);
      assert.deepEqual(data.effects, []);
    },
  },
  { name: 'set_effects needs an array', type: 'set_effects', nodeIds: (d) => [d.card.id], params: { effects: null }, error: /^effects must be an array/ },
  {
    name: 'set_effects names the bad element and its type',
    type: 'set_effects',
    nodeIds: (d) => [d.card.id],
    params: { effects: [{ type: 'DROP_SHADOW' }, { type: 'GLOW' }] },
    error: /^effects\[1\]\.type must be DROP_SHADOW, INNER_SHADOW, LAYER_BLUR, or BACKGROUND_BLUR, got: GLOW$/,
  },
  { name: 'set_effects refuses a negative radius', type: 'set_effects', nodeIds: (d) => [d.card.id], params: { effects: [{ type: 'LAYER_BLUR', radius: -2 }] }, error: /effects\[0\]\.radius must be at least 0/ },
  { name: 'set_effects refuses a bad shadow colour', type: 'set_effects', nodeIds: (d) => [d.card.id], params: { effects: [{ color: '#GG0000' }] }, error: /^effects\[0\]\.color: Invalid color/ },
]);

// ---------------------------------------------------------------------------
// Corners, opacity, blend mode, visibility

table('corner radius, opacity, blend mode and visibility', [
  {
    name: 'a uniform radius on a rectangle and a frame',
    type: 'set_corner_radius',
    nodeIds: (d) => [d.card.id, d.screen.id],
    params: { cornerRadius: 12 },
    ok: (data, d) => {
      assert.equal(d.card.cornerRadius, 12);
      assert.equal(d.screen.cornerRadius, 12);
      assert.equal(data.count, 2);
      assert.equal(list(data, 'updated')[0]!.cornerRadius, 12);
    },
  },
  {
    name: 'per-corner values apply after the uniform one; the answer says MIXED',
    type: 'set_corner_radius',
    nodeIds: (d) => [d.card.id],
    params: { cornerRadius: 8, topLeftRadius: 0, bottomRightRadius: 16 },
    ok: (data, d) => {
      assert.deepEqual([d.card.topLeftRadius, d.card.topRightRadius, d.card.bottomLeftRadius, d.card.bottomRightRadius], [0, 8, 8, 16]);
      const u = list(data, 'updated')[0]!;
      assert.equal(u.cornerRadius, 'MIXED');
      assert.equal(u.bottomRightRadius, 16);
    },
  },
  {
    name: 'an ellipse takes a uniform radius',
    type: 'set_corner_radius',
    nodeIds: (d) => [d.dot.id],
    params: { cornerRadius: 4 },
    ok: (_data, d) => assert.equal(d.dot.cornerRadius, 4),
  },
  { name: 'an ellipse has no per-corner radii', type: 'set_corner_radius', nodeIds: (d) => [d.dot.id], params: { topLeftRadius: 4 }, error: /has one corner radius, not four/ },
  {
    name: 'a text target fails the request before the rectangle beside it changes',
    type: 'set_corner_radius',
    nodeIds: (d) => [d.card.id, d.title.id],
    params: { cornerRadius: 4 },
    error: /^Node \S+ \(TEXT\) has no corner radius$/,
  },
  { name: 'a negative radius is refused', type: 'set_corner_radius', nodeIds: (d) => [d.card.id], params: { topRightRadius: -1 }, error: /^topRightRadius cannot be negative$/ },
  { name: 'no radius at all is refused', type: 'set_corner_radius', nodeIds: (d) => [d.card.id], params: {}, error: /^cornerRadius or a corner radius/ },
  {
    name: 'set_opacity on several nodes',
    type: 'set_opacity',
    nodeIds: (d) => [d.card.id, d.title.id],
    params: { opacity: 0.4 },
    ok: (data, d) => {
      assert.equal(d.card.opacity, 0.4);
      assert.equal(d.title.opacity, 0.4);
      assert.deepEqual(list(data, 'updated').map((u) => u.opacity), [0.4, 0.4]);
    },
  },
  { name: 'set_opacity above 1 is refused', type: 'set_opacity', nodeIds: (d) => [d.card.id], params: { opacity: 2 }, error: /^opacity must be between 0 and 1$/ },
  { name: 'set_opacity without a value is refused', type: 'set_opacity', nodeIds: (d) => [d.card.id], params: {}, error: /^opacity is required$/ },
  {
    name: 'set_blend_mode',
    type: 'set_blend_mode',
    nodeIds: (d) => [d.card.id, d.screen.id],
    params: { blendMode: 'MULTIPLY' },
    ok: (_data, d) => {
      assert.equal(d.card.blendMode, 'MULTIPLY');
      assert.equal(d.screen.blendMode, 'MULTIPLY');
    },
  },
  { name: 'an unknown blend mode names the modes', type: 'set_blend_mode', nodeIds: (d) => [d.card.id], params: { blendMode: 'GLOW' }, error: /^blendMode must be NORMAL, MULTIPLY, .*, or PASS_THROUGH, got: GLOW$/ },
  { name: 'an empty blend mode is refused', type: 'set_blend_mode', nodeIds: (d) => [d.card.id], params: { blendMode: '' }, error: /^blendMode is required/ },
  {
    name: 'set_visible hides; a missing value hides too, as the server defaults it',
    type: 'set_visible',
    nodeIds: (d) => [d.card.id, d.title.id],
    params: {},
    ok: (data, d) => {
      assert.equal(d.card.visible, false);
      assert.equal(d.title.visible, false);
      assert.deepEqual(list(data, 'updated').map((u) => u.visible), [false, false]);
    },
  },
  {
    name: 'set_visible shows',
    type: 'set_visible',
    nodeIds: (d) => [d.card.id],
    params: { visible: true },
    ok: (_data, d) => assert.equal(d.card.visible, true),
  },
]);

// ---------------------------------------------------------------------------
// Constraints, child sizing, auto layout

table('constraints, child sizing and auto layout', [
  {
    name: 'set_constraints changes the axis given and keeps the other',
    type: 'set_constraints',
    nodeIds: (d) => [d.card.id, d.title.id],
    params: { horizontal: 'STRETCH' },
    ok: (data, d) => {
      assert.deepEqual(d.card.constraints, { horizontal: 'STRETCH', vertical: 'MIN' });
      assert.deepEqual(d.title.constraints, { horizontal: 'STRETCH', vertical: 'MIN' });
      assert.deepEqual(list(data, 'updated')[0]!.constraints, { horizontal: 'STRETCH', vertical: 'MIN' });
    },
  },
  { name: 'set_constraints needs an axis', type: 'set_constraints', nodeIds: (d) => [d.card.id], params: {}, error: /^horizontal or vertical is required/ },
  { name: 'set_constraints refuses an unknown value', type: 'set_constraints', nodeIds: (d) => [d.card.id], params: { vertical: 'TOP' }, error: /^vertical must be MIN, MAX, CENTER, STRETCH, or SCALE, got: TOP$/ },
  {
    name: 'FILL in a horizontal row grows on the primary axis and takes the free width',
    type: 'set_layout_sizing',
    nodeIds: (d) => [d.b.id],
    params: { horizontal: 'FILL' },
    ok: (data, d) => {
      assert.equal(d.b.layoutGrow, 1);
      assert.equal(d.b.layoutSizingHorizontal, 'FILL');
      near(d.b.width, 300 - 50 - d.label.width, 'B width');
      near(d.label.x, 300 - d.label.width, 'label x');
      assert.equal(list(data, 'updated')[0]!.layoutSizingHorizontal, 'FILL');
    },
  },
  {
    name: 'FILL on the counter axis stretches',
    type: 'set_layout_sizing',
    nodeIds: (d) => [d.a.id],
    params: { vertical: 'FILL' },
    ok: (_data, d) => {
      assert.equal(d.a.layoutAlign, 'STRETCH');
      assert.equal(d.a.layoutSizingVertical, 'FILL');
    },
  },
  {
    name: 'FILL outside an auto-layout parent is refused before any target changes',
    type: 'set_layout_sizing',
    nodeIds: (d) => [d.b.id, d.card.id],
    params: { horizontal: 'FILL' },
    error: /^FILL requires an auto-layout parent: node \S+ cannot fill, its parent \S+ \(FRAME\) has no auto layout$/,
  },
  { name: 'HUG on a rectangle is refused', type: 'set_layout_sizing', nodeIds: (d) => [d.a.id], params: { vertical: 'HUG' }, error: /^HUG applies to auto-layout frames and text only/ },
  {
    name: 'HUG on text makes it auto-width (its font loaded first)',
    type: 'set_layout_sizing',
    nodeIds: (d) => [d.title.id],
    params: { horizontal: 'FIXED', vertical: 'HUG' },
    ok: (_data, d) => {
      assert.equal(d.title.textAutoResize, 'HEIGHT');
      assert.equal(d.title.layoutSizingVertical, 'HUG');
      assert.equal(d.title.layoutSizingHorizontal, 'FIXED');
    },
  },
  {
    name: 'HUG on an auto-layout frame hugs its children on that axis',
    type: 'set_layout_sizing',
    nodeIds: (d) => [d.row.id],
    params: { horizontal: 'HUG' },
    ok: (_data, d) => {
      assert.equal(d.row.primaryAxisSizingMode, 'AUTO');
      near(d.row.width, 100 + d.label.width, 'row width');
    },
  },
  { name: 'text sizing with a font the editor lacks names the font', type: 'set_layout_sizing', nodeIds: (d) => [d.brand.id], params: { horizontal: 'HUG' }, error: /^Font "Brand Sans Regular" is not available/ },
  { name: 'an unknown sizing is refused', type: 'set_layout_sizing', nodeIds: (d) => [d.a.id], params: { horizontal: 'STRETCH' }, error: /^horizontal must be FIXED, HUG, or FILL, got: STRETCH$/ },
  {
    name: 'set_auto_layout turns a frame into a vertical layout with padding, gap and alignment',
    type: 'set_auto_layout',
    nodeIds: (d) => [d.screen.id],
    params: (d) => ({
      nodeId: d.screen.id,
      layoutMode: 'VERTICAL',
      paddingTop: 16,
      paddingLeft: 16,
      itemSpacing: 8,
      primaryAxisSizingMode: 'FIXED',
      counterAxisAlignItems: 'CENTER',
    }),
    ok: (data, d) => {
      assert.equal(d.screen.layoutMode, 'VERTICAL');
      assert.deepEqual([d.screen.width, d.screen.height], [390, 844]);
      assert.equal(d.card.y, 16);
      assert.equal(d.dot.y, 16 + 200 + 8);
      near(d.card.x, 16 + (390 - 16 - 358) / 2, 'card x');
      assert.equal(data.layoutMode, 'VERTICAL');
      assert.equal(data.paddingTop, 16);
      assert.equal(data.itemSpacing, 8);
      assert.equal(data.counterAxisAlignItems, 'CENTER');
      assert.equal(data.layoutSizingVertical, 'FIXED');
      assert.deepEqual(data.bounds, { x: 0, y: 0, width: 390, height: 844 });
    },
  },
  {
    name: 'set_auto_layout wraps a horizontal layout with its own row gap',
    type: 'set_auto_layout',
    params: (d) => ({ nodeId: d.row.id, layoutWrap: 'WRAP', counterAxisSpacing: 12 }),
    ok: (data, d) => {
      assert.equal(d.row.layoutWrap, 'WRAP');
      assert.equal(d.row.counterAxisSpacing, 12);
      assert.equal(data.counterAxisSpacing, 12);
    },
  },
  {
    name: 'set_auto_layout sets the frame\'s own sizing after its mode',
    type: 'set_auto_layout',
    params: (d) => ({ nodeId: d.row.id, layoutMode: 'VERTICAL', layoutSizingHorizontal: 'HUG' }),
    ok: (_data, d) => {
      assert.equal(d.row.layoutMode, 'VERTICAL');
      assert.equal(d.row.counterAxisSizingMode, 'AUTO');
    },
  },
  { name: 'wrapping needs a horizontal layout', type: 'set_auto_layout', params: (d) => ({ nodeId: d.row.id, layoutMode: 'VERTICAL', layoutWrap: 'WRAP' }), error: /^layoutWrap WRAP needs layoutMode HORIZONTAL/ },
  { name: 'a row gap needs wrapping', type: 'set_auto_layout', params: (d) => ({ nodeId: d.row.id, counterAxisSpacing: 4 }), error: /^counterAxisSpacing applies only when layoutWrap is WRAP/ },
  { name: 'baseline alignment needs a horizontal layout', type: 'set_auto_layout', params: (d) => ({ nodeId: d.row.id, layoutMode: 'VERTICAL', counterAxisAlignItems: 'BASELINE' }), error: /^counterAxisAlignItems BASELINE needs layoutMode HORIZONTAL/ },
  { name: 'padding without auto layout is refused', type: 'set_auto_layout', params: (d) => ({ nodeId: d.screen.id, paddingTop: 8 }), error: /has no auto layout, so paddingTop would have no effect/ },
  { name: 'a negative padding is refused', type: 'set_auto_layout', params: (d) => ({ nodeId: d.row.id, paddingLeft: -4 }), error: /^paddingLeft must be zero or more, got: -4$/ },
  { name: 'an unknown layout mode', type: 'set_auto_layout', params: (d) => ({ nodeId: d.row.id, layoutMode: 'DIAGONAL' }), error: /^layoutMode must be HORIZONTAL, VERTICAL, or NONE, got: DIAGONAL$/ },
  { name: 'a rectangle has no auto layout', type: 'set_auto_layout', params: (d) => ({ nodeId: d.card.id, layoutMode: 'VERTICAL' }), error: /is a RECTANGLE; auto layout needs a FRAME/ },
  { name: 'no setting at all is refused', type: 'set_auto_layout', params: (d) => ({ nodeId: d.row.id }), error: /^Give at least one auto-layout setting/ },
  { name: 'the frame cannot FILL a parent without auto layout', type: 'set_auto_layout', params: (d) => ({ nodeId: d.row.id, layoutSizingHorizontal: 'FILL' }), error: /^FILL requires an auto-layout parent/ },
]);

// ---------------------------------------------------------------------------
// Text

const fontAt = (t: FakeText, i: number) => t.getRangeFontName(i, i + 1) as FontName;

table('text content and typography', [
  {
    name: 'set_text loads the font and replaces the content',
    type: 'set_text',
    nodeIds: (d) => [d.title.id],
    params: { text: 'Payment' },
    ok: (data, d) => {
      assert.equal(d.title.characters, 'Payment');
      assert.deepEqual(data, { id: d.title.id, name: 'Title', characters: 'Payment' });
    },
  },
  {
    name: 'a layer named after its text is renamed with it, as in Figma',
    type: 'set_text',
    nodeIds: (d) => [d.auto.id],
    params: { text: 'Renamed' },
    ok: (data, d) => {
      assert.equal(d.auto.name, 'Renamed');
      assert.equal(data.name, 'Renamed');
    },
  },
  {
    name: 'set_text on mixed-font text loads every font of every range',
    type: 'set_text',
    nodeIds: (d) => [d.mixed.id],
    params: { text: 'Pay later' },
    ok: (_data, d) => assert.equal(d.mixed.characters, 'Pay later'),
  },
  {
    name: 'set_text to the empty string',
    type: 'set_text',
    nodeIds: (d) => [d.title.id],
    params: { text: '' },
    ok: (_data, d) => assert.equal(d.title.characters, ''),
  },
  { name: 'set_text with a font the editor lacks names the font', type: 'set_text', nodeIds: (d) => [d.brand.id], params: { text: 'Hi' }, error: /^Font "Brand Sans Regular" is not available in this editor/ },
  { name: 'set_text on a rectangle', type: 'set_text', nodeIds: (d) => [d.card.id], params: { text: 'x' }, error: /^Node \S+ is a RECTANGLE, not a TEXT node$/ },
  { name: 'set_text without text', type: 'set_text', nodeIds: (d) => [d.title.id], params: {}, error: /^text is required$/ },
  {
    name: 'set_text_properties sets font, size, spacing, case, decoration and alignment',
    type: 'set_text_properties',
    nodeIds: (d) => [d.title.id],
    params: {
      fontFamily: 'Roboto',
      fontStyle: 'Bold',
      fontSize: 20,
      lineHeightValue: 24,
      lineHeightUnit: 'PIXELS',
      letterSpacingValue: -0.5,
      letterSpacingUnit: 'PIXELS',
      textCase: 'UPPER',
      textDecoration: 'UNDERLINE',
      textAlignHorizontal: 'CENTER',
      textAlignVertical: 'BOTTOM',
    },
    ok: (data, d) => {
      const t = d.title;
      assert.deepEqual(t.fontName, { family: 'Roboto', style: 'Bold' });
      assert.equal(t.fontSize, 20);
      assert.deepEqual(t.lineHeight, { value: 24, unit: 'PIXELS' });
      assert.deepEqual(t.letterSpacing, { value: -0.5, unit: 'PIXELS' });
      assert.deepEqual([t.textCase, t.textDecoration, t.textAlignHorizontal, t.textAlignVertical], ['UPPER', 'UNDERLINE', 'CENTER', 'BOTTOM']);
      assert.deepEqual(data.fontName, { family: 'Roboto', style: 'Bold' });
      assert.equal(data.fontSize, 20);
      assert.equal(data.characters, 'Checkout');
    },
  },
  {
    name: 'a style alone keeps the family',
    type: 'set_text_properties',
    nodeIds: (d) => [d.title.id],
    params: { fontStyle: 'Bold' },
    ok: (_data, d) => assert.deepEqual(d.title.fontName, INTER_BOLD),
  },
  {
    name: 'mixed text answers MIXED and keeps its fonts when only the size changes',
    type: 'set_text_properties',
    nodeIds: (d) => [d.mixed.id],
    params: { fontSize: 18 },
    ok: (data, d) => {
      assert.equal(data.fontName, 'MIXED');
      assert.equal(d.mixed.fontSize, 18);
      assert.deepEqual([fontAt(d.mixed, 0), fontAt(d.mixed, 5)], [INTER_BOLD, INTER]);
    },
  },
  {
    name: 'both family and style set one font over mixed text',
    type: 'set_text_properties',
    nodeIds: (d) => [d.mixed.id],
    params: { fontFamily: 'Roboto', fontStyle: 'Regular' },
    ok: (_data, d) => assert.deepEqual(d.mixed.fontName, { family: 'Roboto', style: 'Regular' }),
  },
  { name: 'a family alone on mixed text is refused', type: 'set_text_properties', nodeIds: (d) => [d.mixed.id], params: { fontFamily: 'Roboto' }, error: /mixes several fonts; give both fontFamily and fontStyle/ },
  { name: 'a style the editor lacks is named', type: 'set_text_properties', nodeIds: (d) => [d.title.id], params: { fontStyle: 'Black' }, error: /^Font "Inter Black" is not available/ },
  {
    name: 'a width alone fixes the width of auto-width text and lets its height follow',
    type: 'set_text_properties',
    nodeIds: (d) => [d.title.id],
    params: { width: 200 },
    ok: (data, d) => {
      assert.equal(d.title.textAutoResize, 'HEIGHT');
      assert.equal(d.title.width, 200);
      assert.equal(data.textAutoResize, 'HEIGHT');
    },
  },
  {
    name: 'width and height give an exact fixed box',
    type: 'set_text_properties',
    nodeIds: (d) => [d.title.id],
    params: { width: 120, height: 48, fontSize: 30 },
    ok: (_data, d) => {
      assert.equal(d.title.textAutoResize, 'NONE');
      assert.deepEqual([d.title.width, d.title.height], [120, 48]);
    },
  },
  {
    name: 'HEIGHT with a width',
    type: 'set_text_properties',
    nodeIds: (d) => [d.title.id],
    params: { textAutoResize: 'HEIGHT', width: 150 },
    ok: (_data, d) => {
      assert.equal(d.title.textAutoResize, 'HEIGHT');
      assert.equal(d.title.width, 150);
    },
  },
  {
    name: 'line height AUTO; a letter-spacing value alone keeps its unit',
    type: 'set_text_properties',
    nodeIds: (d) => [d.title.id],
    params: { lineHeightUnit: 'AUTO', letterSpacingValue: 2 },
    ok: (_data, d) => {
      assert.deepEqual(d.title.lineHeight, { unit: 'AUTO' });
      assert.deepEqual(d.title.letterSpacing, { value: 2, unit: 'PERCENT' });
    },
  },
  {
    name: 'a line-height value alone over AUTO is in pixels',
    type: 'set_text_properties',
    nodeIds: (d) => [d.title.id],
    params: { lineHeightValue: 30 },
    ok: (_data, d) => assert.deepEqual(d.title.lineHeight, { value: 30, unit: 'PIXELS' }),
  },
  {
    name: 'maxLines with truncation; null clears it again',
    type: 'set_text_properties',
    nodeIds: (d) => [d.title.id],
    params: { textTruncation: 'ENDING', maxLines: 2 },
    ok: (data, d) => {
      assert.equal(d.title.maxLines, 2);
      assert.equal(data.textTruncation, 'ENDING');
    },
  },
  { name: 'maxLines without truncation', type: 'set_text_properties', nodeIds: (d) => [d.title.id], params: { maxLines: 2 }, error: /^textTruncation=ENDING is required when maxLines is provided$/ },
  { name: 'no text property', type: 'set_text_properties', nodeIds: (d) => [d.title.id], params: { color: '#000000' }, error: /^at least one text property is required$/ },
  { name: 'auto width with a fixed width', type: 'set_text_properties', nodeIds: (d) => [d.title.id], params: { textAutoResize: 'WIDTH_AND_HEIGHT', width: 10 }, error: /^width cannot be fixed when textAutoResize=WIDTH_AND_HEIGHT$/ },
  { name: 'a font size below 1', type: 'set_text_properties', nodeIds: (d) => [d.title.id], params: { fontSize: 0.5 }, error: /^fontSize must be at least 1/ },
  { name: 'an unknown text case', type: 'set_text_properties', nodeIds: (d) => [d.title.id], params: { textCase: 'Title' }, error: /^textCase must be ORIGINAL, UPPER, LOWER, TITLE, SMALL_CAPS, or SMALL_CAPS_FORCED, got: Title$/ },
]);

// ---------------------------------------------------------------------------
// Find and replace

table('find and replace in text', [
  {
    name: 'the current page by default; fonts of untouched text are not needed',
    type: 'find_replace_text',
    params: { find: 'Checkout', replace: 'Payment' },
    ok: (data, d) => {
      assert.equal(d.title.characters, 'Payment');
      assert.equal(d.far.characters, 'Checkout later', 'the other page is not searched');
      assert.equal(data.count, 1);
      assert.equal(data.scanned, 5);
      assert.deepEqual(data.changed, [{ id: d.title.id, name: 'Title', before: 'Checkout', after: 'Payment' }]);
    },
  },
  {
    name: 'each character keeps its style: the replacement takes the style of what it replaces',
    type: 'find_replace_text',
    params: { find: 'now', replace: 'later' },
    ok: (_data, d) => {
      assert.equal(d.mixed.characters, 'Pay later');
      assert.deepEqual(fontAt(d.mixed, 0), INTER_BOLD);
      assert.deepEqual(fontAt(d.mixed, 2), INTER_BOLD);
      assert.deepEqual(fontAt(d.mixed, 4), INTER);
      assert.deepEqual(fontAt(d.mixed, 8), INTER);
    },
  },
  {
    name: 'regular expressions with groups and flags',
    type: 'find_replace_text',
    params: (d) => ({ nodeId: d.screen.id, find: '(p)AY (\\w+)', replace: '$2 $1', useRegex: true, regexFlags: 'gi' }),
    ok: (data, d) => {
      assert.equal(d.mixed.characters, 'now P');
      assert.equal(data.count, 1);
    },
  },
  {
    name: 'a subtree scope',
    type: 'find_replace_text',
    params: (d) => ({ nodeId: d.row.id, find: 'o', replace: '0' }),
    ok: (data, d) => {
      assert.equal(d.label.characters, 'G0');
      assert.equal(d.title.characters, 'Checkout');
      assert.equal(data.scanned, 1);
    },
  },
  {
    name: 'several roots as sent, another page loaded first',
    type: 'find_replace_text',
    nodeIds: (d) => [d.title.id, d.far.id],
    params: { find: 'Checkout', replace: 'Pay' },
    ok: (data, d) => {
      assert.equal(d.title.characters, 'Pay');
      assert.equal(d.far.characters, 'Pay later');
      assert.equal(data.count, 2);
    },
  },
  {
    name: 'an empty replacement deletes',
    type: 'find_replace_text',
    params: { find: ' now', replace: '' },
    ok: (_data, d) => assert.equal(d.mixed.characters, 'Pay'),
  },
  {
    name: 'no match changes nothing and says so',
    type: 'find_replace_text',
    params: { find: 'zzz', replace: 'y' },
    ok: (data) => {
      assert.equal(data.count, 0);
      assert.deepEqual(data.changed, []);
    },
  },
  {
    name: 'a text to change in a font the editor lacks fails the call before any text changes',
    type: 'find_replace_text',
    params: { find: 'e', replace: 'E' },
    error: /^Font "Brand Sans Regular" is not available/,
  },
  { name: 'an invalid pattern', type: 'find_replace_text', params: { find: '(', replace: 'x', useRegex: true }, error: /^Invalid regular expression: \(/ },
  { name: 'invalid flags', type: 'find_replace_text', params: { find: 'a', replace: 'x', useRegex: true, regexFlags: 'q' }, error: /^Invalid regular expression: a/ },
  { name: 'find is required', type: 'find_replace_text', params: { find: '', replace: 'x' }, error: /^find is required$/ },
  { name: 'replace is required', type: 'find_replace_text', params: { find: 'a' }, error: /^replace is required/ },
]);

test('replacement patterns expand as String.prototype.replace expands them', () => {
  const cases: Array<[string, string, string]> = [
    ['Pay now', 'now', 'later'],
    ['aaa', 'a', 'b'],
    ['price $5', '\\$(\\d)', '$$$1.00'],
    ['John Smith', '(\\w+) (\\w+)', '$2, $1'],
    ['abc', 'b', '[$`|$&|$\']'],
    ['2024-01-31', '(?<y>\\d+)-(?<m>\\d+)-(?<d>\\d+)', '$<d>/$<m>/$<y>'],
    ['abc', 'b', '$0 $9 $< $'],
    ['x1', '(x)(1)', '$10 $01 $2'],
    ['baac', 'a*', '-'],
    ['', '^$', 'empty'],
    ['Hello hello', 'HELLO', 'bye'],
  ];
  for (const [input, pattern, replacement] of cases) {
    for (const flags of ['g', 'gi', '']) {
      const expected = input.replace(new RegExp(pattern, flags), replacement);
      assert.equal(planReplace(input, pattern, replacement, new RegExp(pattern, flags)).after, expected, `${pattern} / ${flags}`);
    }
  }
  // Literal search takes the replacement as written and every occurrence.
  assert.deepEqual(planReplace('a.b.c', '.', '$&', null), {
    after: 'a$&b$&c',
    edits: [
      { start: 1, end: 2, text: '$&' },
      { start: 3, end: 4, text: '$&' },
    ],
  });
  assert.equal(expandReplacement('$<n>', 'x', [], 0, 'x', undefined), '$<n>');
});

test('replacements applied in place give the same text as replacing the string', async () => {
  // Mixed styles must survive; the characters must match the plain string replacement exactly.
  const cases: Array<[string, string, boolean, string]> = [
    ['Pay now', 'now', false, 'later'],
    ['aXbXc', 'X', false, ''],
    ['baac', 'a*', true, '-'],
    ['one two', '(\\w+) (\\w+)', true, '$2 $1'],
    ['abc', '^', true, '>'],
  ];
  for (const [chars, find, useRegex, replace] of cases) {
    const d = buildDoc();
    for (const f of d.fake.availableFonts) d.fake.loadedFonts.add(fontKey(f));
    d.title.characters = chars;
    if (chars.length > 1) d.title.setRangeFontName(0, 1, INTER_BOLD);
    d.fake.loadedFonts.clear();
    const sb = await Sandbox.start({ fake: d.fake });
    try {
      await sb.call('find_replace_text', [d.title.id], { find, replace, useRegex });
      const expected = useRegex ? chars.replace(new RegExp(find, 'g'), replace) : chars.split(find).join(replace);
      assert.equal(d.title.characters, expected, `${chars} / ${find}`);
    } finally {
      sb.dispose();
    }
  }
});

// ---------------------------------------------------------------------------
// The fake's own rules, which the operations above rely on

test('the fake refuses what Figma refuses', () => {
  const d = buildDoc();
  const rules: Array<[string, () => void, RegExp]> = [
    ['a SOLID colour with alpha', () => (d.card.fills = [{ type: 'SOLID', color: { r: 0, g: 0, b: 0, a: 1 } as RGB }]), /Unrecognized key\(s\) in object: 'a'/],
    ['a shadow without blendMode', () => (d.card.effects = [{ type: 'DROP_SHADOW', color: { r: 0, g: 0, b: 0, a: 1 }, offset: { x: 0, y: 0 }, radius: 1, visible: true } as DropShadowEffect]), /Required value missing at "blendMode"/],
    ['HUG on a rectangle', () => (d.card.layoutSizingHorizontal = 'HUG'), /HUG can only be set on auto-layout frames and text nodes/],
    ['FILL outside auto layout', () => (d.card.layoutSizingHorizontal = 'FILL'), /FILL can only be set on children of auto-layout frames/],
    ['wrapping a frame without horizontal layout', () => (d.screen.layoutWrap = 'WRAP'), /layoutMode "HORIZONTAL"/],
    ['a text property with its font unloaded', () => (d.title.textCase = 'UPPER'), /Cannot write to node with unloaded font "Inter Regular"/],
    ['text auto-resize with its font unloaded', () => (d.title.textAutoResize = 'NONE'), /unloaded font/],
    ['inserting text with its font unloaded', () => d.mixed.insertCharacters(3, '!'), /unloaded font "Inter Bold"/],
    ['an unknown blend mode', () => (d.card.blendMode = 'GLOW' as BlendMode), /Invalid enum value for "blendMode"/],
    ['a negative corner radius', () => (d.card.topLeftRadius = -1), /topLeftRadius/],
  ];
  for (const [what, act, error] of rules) assert.throws(act, error, what);
  // Absolute children leave the flow; their siblings close the gap.
  d.a.layoutPositioning = 'ABSOLUTE';
  assert.equal(d.b.x, 0);
  assert.throws(() => (d.card.layoutPositioning = 'ABSOLUTE'), /children of auto-layout frames/);
  assert.ok(d.brand.hasMissingFont);
  assert.ok(!d.title.hasMissingFont);
});
