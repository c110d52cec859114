// Local styles through the built plugin in the fake Figma: creating each kind,
// listing, updating, deleting, linking nodes to them, exporting tokens, and
// the fake's own rules that make these tests mean something.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { Json, JsonObject } from '../../src/shared/protocol';
import { createFakeFigma, type FakeFigma } from '../fake/figma';
import type { FakeFrame, FakeRectangle } from '../fake/scene';
import { stylesOf, type FakePaintStyle, type FakeStyle, type FakeTextStyle } from '../fake/styles';
import type { FakeText } from '../fake/text';
import { variablesOf } from '../fake/variables';
import { Sandbox } from '../harness/sandbox';

async function withPlugin(fake: FakeFigma, run: (sb: Sandbox) => Promise<void>): Promise<void> {
  const sb = await Sandbox.start({ fake });
  try {
    await run(sb);
  } finally {
    sb.dispose();
  }
}

function styleById(fake: FakeFigma, id: Json): FakeStyle {
  const s = stylesOf(fake).styles.get(String(id));
  assert.ok(s, `style ${String(id)} exists in the document`);
  return s;
}

const near = (a: number, b: number) => Math.abs(a - b) < 1e-3;

test('each create request makes a style of its kind with the values asked for, and get_styles lists them by kind', async () => {
  const fake = createFakeFigma();
  const cases: Array<{ type: string; params: JsonObject; check: (s: FakeStyle) => void }> = [
    {
      type: 'create_paint_style',
      params: { name: 'Brand/Primary', color: '#2563EB', description: 'Main action colour' },
      check: (s) => {
        const p = (s as FakePaintStyle).paints[0] as SolidPaint;
        assert.equal(p.type, 'SOLID');
        assert.ok(near(p.color.r, 37 / 255) && near(p.color.g, 99 / 255) && near(p.color.b, 235 / 255));
        assert.equal(s.description, 'Main action colour');
      },
    },
    {
      type: 'create_paint_style',
      params: { name: 'Overlay', color: '#00000080' },
      check: (s) => assert.ok(near((s as FakePaintStyle).paints[0]!.opacity ?? 1, 128 / 255)),
    },
    {
      type: 'create_text_style',
      params: {
        name: 'Heading/H1',
        fontFamily: 'Roboto',
        fontStyle: 'Bold',
        fontSize: 32,
        textDecoration: 'UNDERLINE',
        lineHeightValue: 120,
        lineHeightUnit: 'PERCENT',
        letterSpacingValue: -0.5,
      },
      check: (s) => {
        const t = s as FakeTextStyle;
        assert.deepEqual(t.fontName, { family: 'Roboto', style: 'Bold' });
        assert.equal(t.fontSize, 32);
        assert.equal(t.textDecoration, 'UNDERLINE');
        assert.deepEqual(t.lineHeight, { value: 120, unit: 'PERCENT' });
        assert.deepEqual(t.letterSpacing, { value: -0.5, unit: 'PIXELS' });
      },
    },
    {
      type: 'create_text_style',
      params: { name: 'Body' },
      check: (s) => {
        const t = s as FakeTextStyle;
        assert.deepEqual(t.fontName, { family: 'Inter', style: 'Regular' });
        assert.equal(t.fontSize, 16);
        assert.deepEqual(t.lineHeight, { unit: 'AUTO' });
      },
    },
    {
      type: 'create_effect_style',
      params: { name: 'Shadow/Card', color: '#112233', opacity: 0.5, offsetY: 2, radius: 6, spread: 1 },
      check: (s) => {
        const e = (s as unknown as EffectStyle).effects[0] as DropShadowEffect;
        assert.equal(e.type, 'DROP_SHADOW');
        assert.ok(near(e.color.r, 0x11 / 255) && near(e.color.a, 0.5));
        assert.deepEqual(e.offset, { x: 0, y: 2 });
        assert.equal(e.radius, 6);
        assert.equal(e.spread, 1);
        assert.equal(e.blendMode, 'NORMAL');
      },
    },
    {
      type: 'create_effect_style',
      params: { name: 'Blur', type: 'BACKGROUND_BLUR' },
      check: (s) => {
        const e = (s as unknown as EffectStyle).effects[0]!;
        assert.equal(e.type, 'BACKGROUND_BLUR');
        assert.equal((e as BlurEffect).radius, 4);
      },
    },
    {
      type: 'create_grid_style',
      params: { name: 'Grid/8' },
      check: (s) => {
        const g = (s as unknown as GridStyle).layoutGrids[0] as GridLayoutGrid;
        assert.equal(g.pattern, 'GRID');
        assert.equal(g.sectionSize, 8);
        assert.ok(near(g.color!.r, 1) && near(g.color!.a, 0.1));
      },
    },
    {
      type: 'create_grid_style',
      params: { name: 'Grid/Columns', pattern: 'COLUMNS', count: 4, gutterSize: 24, offset: 16, alignment: 'CENTER', sectionSize: 80 },
      check: (s) => {
        const g = (s as unknown as GridStyle).layoutGrids[0] as RowsColsLayoutGrid;
        assert.deepEqual(
          { pattern: g.pattern, count: g.count, gutterSize: g.gutterSize, offset: g.offset, alignment: g.alignment, sectionSize: g.sectionSize },
          { pattern: 'COLUMNS', count: 4, gutterSize: 24, offset: 16, alignment: 'CENTER', sectionSize: 80 },
        );
      },
    },
  ];
  await withPlugin(fake, async (sb) => {
    const made: Array<{ id: string; kind: string }> = [];
    for (const c of cases) {
      const answer = (await sb.call(c.type, [], c.params)) as JsonObject;
      const style = styleById(fake, answer.id!);
      assert.equal(answer.name, c.params.name, c.type);
      assert.equal(style.name, c.params.name);
      assert.equal(answer.type, style.type);
      c.check(style);
      made.push({ id: String(answer.id), kind: style.type.toLowerCase() });
    }
    const listed = (await sb.call('get_styles')) as Record<string, JsonObject[]>;
    for (const kind of ['paint', 'text', 'effect', 'grid']) {
      assert.deepEqual(
        listed[kind]!.map((s) => s.id),
        made.filter((m) => m.kind === kind).map((m) => m.id),
        kind,
      );
    }
    const primary = listed.paint!.find((s) => s.name === 'Brand/Primary')!;
    assert.equal(primary.color, '#2563EB');
    assert.equal(primary.description, 'Main action colour');
    assert.equal(listed.paint!.find((s) => s.name === 'Overlay')!.color, '#00000080');
    const h1 = listed.text!.find((s) => s.name === 'Heading/H1')!;
    assert.deepEqual(h1.fontName, { family: 'Roboto', style: 'Bold' });
  });
});

test('bad create requests are refused with an instructive error and leave no style behind', async () => {
  const fake = createFakeFigma();
  const cases: Array<{ type: string; params: JsonObject; error: RegExp }> = [
    { type: 'create_paint_style', params: { color: '#FFFFFF' }, error: /name is required$/ },
    { type: 'create_paint_style', params: { name: '   ', color: '#FFFFFF' }, error: /name is required$/ },
    { type: 'create_paint_style', params: { name: 'x'.repeat(600), color: '#FFFFFF' }, error: /name is too long/ },
    { type: 'create_paint_style', params: { name: 'A' }, error: /color is required$/ },
    { type: 'create_paint_style', params: { name: 'A', color: 'blue' }, error: /Invalid color: blue/ },
    { type: 'create_text_style', params: { name: 'A', fontFamily: 'Comic Neue' }, error: /Font "Comic Neue Regular" is not available/ },
    { type: 'create_text_style', params: { name: 'A', textDecoration: 'OVERLINE' }, error: /textDecoration must be NONE, UNDERLINE, or STRIKETHROUGH, got: OVERLINE/ },
    { type: 'create_text_style', params: { name: 'A', fontSize: 0 }, error: /fontSize must be between 1 and 10000, got: 0/ },
    { type: 'create_text_style', params: { name: 'A', lineHeightValue: 10, lineHeightUnit: 'AUTO' }, error: /lineHeightUnit must be PIXELS or PERCENT/ },
    { type: 'create_effect_style', params: { name: 'A', type: 'GLOW' }, error: /type must be DROP_SHADOW, INNER_SHADOW, LAYER_BLUR, or BACKGROUND_BLUR, got: GLOW/ },
    { type: 'create_effect_style', params: { name: 'A', opacity: 2 }, error: /opacity must be between 0 and 1, got: 2/ },
    { type: 'create_effect_style', params: { name: 'A', radius: -1 }, error: /radius must be between 0 and 1000/ },
    { type: 'create_grid_style', params: { name: 'A', pattern: 'HEX' }, error: /pattern must be GRID, COLUMNS, or ROWS, got: HEX/ },
    { type: 'create_grid_style', params: { name: 'A', pattern: 'ROWS', alignment: 'TOP' }, error: /alignment must be STRETCH, CENTER, MIN, or MAX, got: TOP/ },
    { type: 'create_grid_style', params: { name: 'A', pattern: 'COLUMNS', count: 2.5 }, error: /count must be a whole number/ },
  ];
  await withPlugin(fake, async (sb) => {
    for (const c of cases) {
      await assert.rejects(sb.call(c.type, [], c.params), c.error, `${c.type} ${JSON.stringify(c.params)}`);
    }
    assert.equal(stylesOf(fake).styles.size, 0);
  });
});

test('update_paint_style changes name, colour and description of a paint style only', async () => {
  const fake = createFakeFigma();
  await withPlugin(fake, async (sb) => {
    const paint = (await sb.call('create_paint_style', [], { name: 'Old', color: '#000000' })) as JsonObject;
    const grid = (await sb.call('create_grid_style', [], { name: 'Grid' })) as JsonObject;
    const updated = (await sb.call('update_paint_style', [], { styleId: paint.id!, name: 'New', color: '#FF0000', description: 'why' })) as JsonObject;
    assert.deepEqual([updated.name, updated.color, updated.description], ['New', '#FF0000', 'why']);
    const style = styleById(fake, paint.id!) as FakePaintStyle;
    assert.equal(style.name, 'New');
    assert.ok(near((style.paints[0] as SolidPaint).color.r, 1));
    // Only the description: name and colour stay.
    await sb.call('update_paint_style', [], { styleId: paint.id!, description: '' });
    assert.deepEqual([style.name, style.description], ['New', '']);

    const refusals: Array<[JsonObject, RegExp]> = [
      [{ styleId: grid.id!, color: '#FFFFFF' }, /is a GRID style; only paint styles can be updated/],
      [{ styleId: paint.id! }, /at least one of name, color, or description is required/],
      [{ styleId: paint.id!, color: '#GG0000' }, /Invalid color/],
      [{ styleId: 'S:missing', name: 'X' }, /Style not found: S:missing/],
      [{ name: 'X' }, /styleId is required$/],
    ];
    for (const [params, error] of refusals) await assert.rejects(sb.call('update_paint_style', [], params), error);
  });
});

test('delete_style removes the style: it is gone for look-ups, listing and linking', async () => {
  const fake = createFakeFigma();
  const rect = fake.api.createRectangle() as unknown as FakeRectangle;
  await withPlugin(fake, async (sb) => {
    const s = (await sb.call('create_effect_style', [], { name: 'Shadow' })) as JsonObject;
    assert.deepEqual(await sb.call('delete_style', [], { styleId: s.id! }), { deleted: s.id!, name: 'Shadow', type: 'EFFECT' });
    assert.equal(await fake.api.getStyleByIdAsync(String(s.id)), null);
    assert.deepEqual(((await sb.call('get_styles')) as Record<string, Json[]>).effect, []);
    await assert.rejects(sb.call('delete_style', [], { styleId: s.id! }), /Style not found/);
    await assert.rejects(sb.call('apply_style_to_node', [rect.id], { styleId: s.id! }), /Style not found/);
  });
});

test('apply_style_to_node links each kind of style where it applies and takes over its values', async () => {
  const fake = createFakeFigma();
  const rect = fake.api.createRectangle() as unknown as FakeRectangle;
  const frame = fake.api.createFrame() as unknown as FakeFrame;
  const text = fake.api.createText() as unknown as FakeText;
  // A text in two fonts: applying a style rewrites both runs, so both must be loaded.
  await fake.api.loadFontAsync({ family: 'Inter', style: 'Regular' });
  await fake.api.loadFontAsync({ family: 'Inter', style: 'Bold' });
  text.characters = 'Hello world';
  text.setRangeFontName(0, 5, { family: 'Inter', style: 'Bold' });
  fake.loadedFonts.clear();

  await withPlugin(fake, async (sb) => {
    const red = (await sb.call('create_paint_style', [], { name: 'Red', color: '#FF0000' })) as JsonObject;
    const heading = (await sb.call('create_text_style', [], { name: 'H', fontFamily: 'Roboto', fontStyle: 'Medium', fontSize: 28 })) as JsonObject;
    const shadow = (await sb.call('create_effect_style', [], { name: 'Shadow' })) as JsonObject;
    const grid = (await sb.call('create_grid_style', [], { name: 'Grid' })) as JsonObject;
    fake.loadedFonts.clear();

    const cases: Array<{ node: { id: string }; params: JsonObject; check: () => void }> = [
      {
        node: rect,
        params: { styleId: red.id! },
        check: () => {
          assert.equal(rect.fillStyleId, red.id);
          assert.ok(near((rect.fills[0] as SolidPaint).color.r, 1));
        },
      },
      { node: rect, params: { styleId: red.id!, target: 'stroke' }, check: () => assert.equal(rect.strokeStyleId, red.id) },
      // target null, as the server sends it when the agent passed null: the default, fill.
      { node: frame, params: { styleId: red.id!, target: null }, check: () => assert.equal(frame.fillStyleId, red.id) },
      {
        node: text,
        params: { styleId: heading.id! },
        check: () => {
          assert.equal(text.textStyleId, heading.id);
          assert.deepEqual(text.fontName, { family: 'Roboto', style: 'Medium' });
          assert.equal(text.fontSize, 28);
        },
      },
      {
        node: rect,
        params: { styleId: shadow.id! },
        check: () => {
          assert.equal(rect.effectStyleId, shadow.id);
          assert.equal(rect.effects[0]!.type, 'DROP_SHADOW');
        },
      },
      {
        node: frame,
        params: { styleId: grid.id! },
        check: () => {
          assert.equal(frame.gridStyleId, grid.id);
          assert.equal(frame.layoutGrids[0]!.pattern, 'GRID');
        },
      },
    ];
    for (const c of cases) {
      const answer = (await sb.call('apply_style_to_node', [c.node.id], c.params)) as JsonObject;
      assert.equal(answer.id, c.node.id);
      assert.equal(answer.styleId, c.params.styleId);
      c.check();
    }

    const refusals: Array<[string[], JsonObject, RegExp]> = [
      [[rect.id], { styleId: heading.id! }, /Node .* \(RECTANGLE\) cannot take a TEXT style; text styles apply to text layers/],
      [[rect.id], { styleId: grid.id! }, /cannot take a GRID style; grid styles apply to frames/],
      [[rect.id], { styleId: red.id!, target: 'background' }, /target must be fill or stroke, got: background/],
      [['9:999'], { styleId: red.id! }, /Node not found: 9:999/],
      [[], { styleId: red.id! }, /nodeId is required/],
      [[fake.currentPageNode().id], { styleId: red.id! }, /is a PAGE, not a layer/],
    ];
    for (const [ids, params, error] of refusals) await assert.rejects(sb.call('apply_style_to_node', ids, params), error);
  });
});

test('a text style needs its own font; a missing font on the text it replaces does not block it', async () => {
  const fake = createFakeFigma();
  const text = fake.api.createText() as unknown as FakeText;
  const style = fake.api.createTextStyle();
  // Arrange a style in a font that is no longer available (e.g. uninstalled since).
  await fake.api.loadFontAsync({ family: 'Inter', style: 'Regular' });
  await fake.api.loadFontAsync({ family: 'Roboto', style: 'Bold' });
  style.fontName = { family: 'Roboto', style: 'Bold' };
  fake.availableFonts.splice(0, fake.availableFonts.length, { family: 'Inter', style: 'Regular' });
  fake.loadedFonts.clear();
  // A text layer set in a font this editor does not have (a file from another machine).
  const orphan = fake.api.createText() as unknown as FakeText;
  orphan._emptyStyle.font = { family: 'Comic Neue', style: 'Regular' };
  const body = fake.api.createTextStyle();
  await withPlugin(fake, async (sb) => {
    await assert.rejects(sb.call('apply_style_to_node', [text.id], { styleId: style.id }), /Font "Roboto Bold" is not available/);
    assert.equal(text.textStyleId, '');
    await sb.call('apply_style_to_node', [orphan.id], { styleId: body.id });
    assert.equal(orphan.textStyleId, body.id);
    assert.deepEqual(orphan.fontName, { family: 'Inter', style: 'Regular' });
  });
});

test('export_tokens writes variables per mode and paint styles in each format', async () => {
  const fake = createFakeFigma();
  const vars = variablesOf(fake);
  const theme = vars.createCollection('Theme');
  const light = theme.defaultModeId;
  theme.renameMode(light, 'Light');
  const dark = theme.addMode('Dark');
  const primary = vars.createVariable('Color/Primary', theme, 'COLOR');
  primary.setValueForMode(light, { r: 37 / 255, g: 99 / 255, b: 235 / 255, a: 1 });
  primary.setValueForMode(dark, { r: 1, g: 1, b: 1, a: 1 });
  const ring = vars.createVariable('Color/Ring', theme, 'COLOR');
  ring.setValueForMode(light, { type: 'VARIABLE_ALIAS', id: primary.id });
  ring.setValueForMode(dark, { type: 'VARIABLE_ALIAS', id: primary.id });
  const space = vars.createCollection('Space');
  const radius = vars.createVariable('Radius/MD', space, 'FLOAT');
  radius.setValueForMode(space.defaultModeId, 8);
  const font = vars.createVariable('Font/Body', space, 'STRING');
  font.setValueForMode(space.defaultModeId, 'Inter');
  const muted = fake.api.createPaintStyle();
  muted.name = 'Muted';
  muted.paints = [{ type: 'SOLID', color: { r: 0.5, g: 0.5, b: 0.5 }, opacity: 0.5 }];

  await withPlugin(fake, async (sb) => {
    const json = (await sb.call('export_tokens')) as JsonObject;
    assert.equal(json.format, 'json');
    assert.deepEqual(json.tokens, {
      variables: {
        Theme: {
          'Color/Primary': { Light: '#2563EB', Dark: '#FFFFFF' },
          'Color/Ring': { Light: '{Color/Primary}', Dark: '{Color/Primary}' },
        },
        Space: { 'Radius/MD': { 'Mode 1': 8 }, 'Font/Body': { 'Mode 1': 'Inter' } },
      },
      paintStyles: { Muted: '#80808080' },
    });
    assert.equal(json.count, 7);

    const content = async (format: string) => {
      const a = (await sb.call('export_tokens', [], { format })) as JsonObject;
      assert.equal(a.format, format);
      assert.equal(typeof a.count, 'number');
      return String(a.content);
    };
    assert.equal(
      await content('css'),
      ':root {\n  --color-primary: #2563EB;\n  --color-ring: var(--color-primary);\n  --radius-md: 8px;\n  --font-body: "Inter";\n  --muted: #80808080;\n}\n' +
        '.dark {\n  --color-primary: #FFFFFF;\n  --color-ring: var(--color-primary);\n}\n',
    );
    const shadcn = await content('shadcn');
    assert.match(shadcn, /^@layer base \{\n {2}:root \{\n/);
    assert.match(shadcn, /:root \{\n {4}--primary: 221\.2 83\.2% 53\.3%;\n {4}--ring: var\(--primary\);/);
    assert.match(shadcn, /\.dark \{\n {4}--primary: 0 0% 100%;/);
    assert.match(shadcn, /--muted: 0 0% 50% \/ 0\.5;/);
    const tailwind = await content('tailwind');
    assert.match(tailwind, /^@theme \{\n {2}--color-primary: #2563EB;\n {2}--color-ring: var\(--color-primary\);\n {2}--radius-md: 8px;/);
    assert.match(tailwind, /--color-muted: #80808080;/);
    assert.match(tailwind, /\.dark \{\n {2}--color-primary: #FFFFFF;/);

    await assert.rejects(sb.call('export_tokens', [], { format: 'scss' }), /format must be json, css, shadcn, or tailwind, got: scss/);
  });
});

test('export_tokens keeps light/ and dark/ name prefixes apart on a one-mode collection, and other modes get their own CSS scope', async () => {
  const fake = createFakeFigma();
  const vars = variablesOf(fake);
  const c = vars.createCollection('Colors');
  const bgLight = vars.createVariable('light/bg', c, 'COLOR');
  bgLight.setValueForMode(c.defaultModeId, { r: 1, g: 1, b: 1, a: 1 });
  const bgDark = vars.createVariable('dark/bg', c, 'COLOR');
  bgDark.setValueForMode(c.defaultModeId, { r: 0, g: 0, b: 0, a: 1 });
  const sizes = vars.createCollection('Sizes');
  sizes.renameMode(sizes.defaultModeId, 'Desktop');
  const mobile = sizes.addMode('Mobile');
  const gutter = vars.createVariable('gutter', sizes, 'FLOAT');
  gutter.setValueForMode(sizes.defaultModeId, 24);
  gutter.setValueForMode(mobile, 12);
  await withPlugin(fake, async (sb) => {
    const shadcn = String(((await sb.call('export_tokens', [], { format: 'shadcn' })) as JsonObject).content);
    assert.equal(
      shadcn,
      '@layer base {\n  :root {\n    --bg: 0 0% 100%;\n    --gutter: 24px;\n  }\n  .dark {\n    --bg: 0 0% 0%;\n  }\n}\n',
    );
    const css = String(((await sb.call('export_tokens', [], { format: 'css' })) as JsonObject).content);
    assert.match(css, /\[data-mode="mobile"\] \{\n {2}--gutter: 12px;\n\}/);
  });
});

test('the fake refuses what Figma refuses for styles', async () => {
  const fake = createFakeFigma();
  const rect = fake.api.createRectangle();
  const textStyle = fake.api.createTextStyle();
  const paint = fake.api.createPaintStyle();
  const cases: Array<[string, () => unknown, RegExp]> = [
    ['sync style look-up', () => fake.api.getLocalPaintStyles(), /dynamic-page/],
    ['sync style by id', () => fake.api.getStyleById(paint.id), /dynamic-page/],
    ['text style size with its font not loaded', () => (textStyle.fontSize = 20), /unloaded font "Inter Regular"/],
    ['text style font not loaded', () => (textStyle.fontName = { family: 'Roboto', style: 'Bold' }), /unloaded font "Roboto Bold"/],
    ['paint style as effect style', () => rect.setEffectStyleIdAsync(paint.id), /in setEffectStyleIdAsync: Style .* is a PAINT style, not an EFFECT style/],
    ['text style on a text node with its font not loaded', () => fake.api.createText().setTextStyleIdAsync(textStyle.id), /unloaded font/],
  ];
  for (const [what, run, error] of cases) {
    await assert.rejects(async () => run(), error, what);
  }
  paint.remove();
  assert.equal(await fake.api.getStyleByIdAsync(paint.id), null);
  assert.throws(() => paint.name, /has been removed/);
  await assert.rejects(rect.setFillStyleIdAsync(paint.id), /not found/);
  // Setting fills directly unlinks the style.
  const kept = fake.api.createPaintStyle();
  await rect.setFillStyleIdAsync(kept.id);
  rect.fills = [];
  assert.equal(rect.fillStyleId, '');
});
