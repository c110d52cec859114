// Variables through the built plugin in the fake Figma: collections, modes,
// variables and their values per type, deletion as rollback sends it,
// bindings to node properties, and the fake's own rules.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { Json, JsonObject } from '../../src/shared/protocol';
import { createFakeFigma, type FakeFigma } from '../fake/figma';
import type { FakeFrame, FakeRectangle } from '../fake/scene';
import { variablesOf, type FakeVariable } from '../fake/variables';
import { Sandbox } from '../harness/sandbox';

async function withPlugin(fake: FakeFigma, run: (sb: Sandbox) => Promise<void>): Promise<void> {
  const sb = await Sandbox.start({ fake });
  try {
    await run(sb);
  } finally {
    sb.dispose();
  }
}

test('a theme built request by request: collection, modes, variables, values by mode ID or name, read back whole', async () => {
  const fake = createFakeFigma();
  await withPlugin(fake, async (sb) => {
    const c = (await sb.call('create_variable_collection', [], { name: 'Theme', initialModeName: 'Light' })) as JsonObject;
    assert.equal(c.name, 'Theme');
    const light = (c.modes as JsonObject[])[0]!;
    assert.equal(light.name, 'Light');
    assert.equal(c.defaultModeId, light.modeId);

    const added = (await sb.call('add_variable_mode', [], { collectionId: c.id!, modeName: 'Dark' })) as JsonObject;
    assert.equal(added.collectionId, c.id);
    assert.deepEqual(
      (added.modes as JsonObject[]).map((m) => m.name),
      ['Light', 'Dark'],
    );
    const darkId = String(added.modeId);

    const bg = (await sb.call('create_variable', [], { name: 'Color/Bg', collectionId: c.id!, type: 'COLOR', value: '#FFFFFF' })) as JsonObject;
    assert.equal(bg.resolvedType, 'COLOR');
    // The initial value holds for every mode.
    assert.deepEqual(bg.valuesByMode, { [String(light.modeId)]: { r: 1, g: 1, b: 1, a: 1 }, [darkId]: { r: 1, g: 1, b: 1, a: 1 } });
    const set = (await sb.call('set_variable_value', [], { variableId: bg.id!, modeId: darkId, value: '#000000' })) as JsonObject;
    assert.equal(set.modeId, darkId);
    // By mode name, in any case, as agents often pass it.
    const byName = (await sb.call('set_variable_value', [], { variableId: bg.id!, modeId: 'light', value: '#F5F5F5' })) as JsonObject;
    assert.deepEqual([byName.modeId, byName.modeName], [light.modeId, 'Light']);

    const gap = (await sb.call('create_variable', [], { name: 'Space/Gap', collectionId: c.id!, type: 'FLOAT' })) as JsonObject;
    assert.deepEqual(Object.values(gap.valuesByMode as JsonObject), [0, 0]);

    const defs = (await sb.call('get_variable_defs')) as { collections: JsonObject[]; variables: JsonObject[] };
    assert.deepEqual(
      defs.collections.map((x) => [x.id, x.name, x.variableIds]),
      [[c.id, 'Theme', [bg.id, gap.id]]],
    );
    const readBg = defs.variables.find((v) => v.id === bg.id)!;
    const grey = Math.round((0xf5 / 255) * 10000) / 10000;
    assert.deepEqual(readBg.valuesByMode, {
      [String(light.modeId)]: { r: grey, g: grey, b: grey, a: 1 },
      [darkId]: { r: 0, g: 0, b: 0, a: 1 },
    });
    assert.equal(readBg.variableCollectionId, c.id);
  });
});

test('values are converted by the variable type; what does not fit the type is refused and nothing changes', async () => {
  const fake = createFakeFigma();
  const vars = variablesOf(fake);
  const c = vars.createCollection('Tokens');
  const mode = c.defaultModeId;
  const of: Record<string, FakeVariable> = {
    COLOR: vars.createVariable('color', c, 'COLOR'),
    FLOAT: vars.createVariable('float', c, 'FLOAT'),
    STRING: vars.createVariable('string', c, 'STRING'),
    BOOLEAN: vars.createVariable('boolean', c, 'BOOLEAN'),
  };
  const otherColor = vars.createVariable('other color', c, 'COLOR');
  const half = 0x80 / 255;
  const cases: Array<{ type: string; value: Json; stored?: VariableValue; error?: RegExp }> = [
    { type: 'COLOR', value: '#FF5733', stored: { r: 1, g: 0x57 / 255, b: 0x33 / 255, a: 1 } },
    { type: 'COLOR', value: '#0f0', stored: { r: 0, g: 1, b: 0, a: 1 } },
    { type: 'COLOR', value: '#00000080', stored: { r: 0, g: 0, b: 0, a: half } },
    { type: 'COLOR', value: { r: 0.2, g: 0.4, b: 0.6 }, stored: { r: 0.2, g: 0.4, b: 0.6, a: 1 } },
    { type: 'COLOR', value: 'red', error: /Invalid color: red/ },
    { type: 'COLOR', value: { r: 2, g: 0, b: 0 }, error: /COLOR value r must be a number from 0 to 1/ },
    { type: 'COLOR', value: 12, error: /COLOR value must be a hex colour/ },
    { type: 'FLOAT', value: '16', stored: 16 },
    { type: 'FLOAT', value: ' -0.5 ', stored: -0.5 },
    { type: 'FLOAT', value: 24, stored: 24 },
    { type: 'FLOAT', value: '16px', error: /FLOAT value must be a number e\.g\. 16, got: 16px/ },
    { type: 'FLOAT', value: '', error: /FLOAT value must be a number/ },
    { type: 'STRING', value: 'Inter', stored: 'Inter' },
    { type: 'STRING', value: 42, stored: '42' },
    // A STRING variable may hold text that looks like an ID.
    { type: 'STRING', value: otherColor.id, stored: otherColor.id },
    { type: 'STRING', value: 'x'.repeat(10001), error: /STRING value is too long/ },
    { type: 'BOOLEAN', value: 'TRUE', stored: true },
    { type: 'BOOLEAN', value: false, stored: false },
    { type: 'BOOLEAN', value: 'yes', error: /BOOLEAN value must be true or false, got: yes/ },
    // Aliases: the object form or the bare ID, to a variable of the same type.
    { type: 'COLOR', value: { type: 'VARIABLE_ALIAS', id: otherColor.id }, stored: { type: 'VARIABLE_ALIAS', id: otherColor.id } },
    { type: 'COLOR', value: otherColor.id, stored: { type: 'VARIABLE_ALIAS', id: otherColor.id } },
    { type: 'FLOAT', value: otherColor.id, error: /Cannot alias other color \(COLOR\) from a FLOAT variable/ },
    { type: 'COLOR', value: 'VariableID:9:9', error: /Variable not found: VariableID:9:9/ },
    { type: 'COLOR', value: { type: 'VARIABLE_ALIAS' }, error: /needs the id of the variable/ },
  ];
  await withPlugin(fake, async (sb) => {
    for (const c of cases) {
      const v = of[c.type]!;
      const before = v.valuesByMode[mode];
      const call = sb.call('set_variable_value', [], { variableId: v.id, modeId: mode, value: c.value });
      const what = `${c.type} ${JSON.stringify(c.value).slice(0, 40)}`;
      if (c.error) {
        await assert.rejects(call, c.error, what);
        assert.deepEqual(v.valuesByMode[mode], before, `${what} leaves the value`);
      } else {
        await call;
        const got = v.valuesByMode[mode]!;
        if (typeof c.stored === 'object' && c.stored && 'r' in c.stored) {
          const want = c.stored as RGBA;
          const g = got as RGBA;
          for (const k of ['r', 'g', 'b', 'a'] as const) assert.ok(Math.abs(g[k] - want[k]) < 1e-6, `${what}: ${k}`);
        } else {
          assert.deepEqual(got, c.stored, what);
        }
      }
    }
    // An alias to itself, or one that closes a cycle, is refused.
    await assert.rejects(
      sb.call('set_variable_value', [], { variableId: otherColor.id, modeId: mode, value: otherColor.id }),
      /cannot alias itself/,
    );
    await assert.rejects(
      sb.call('set_variable_value', [], { variableId: otherColor.id, modeId: mode, value: of.COLOR!.id }),
      /cycle/,
    );
  });
});

test('variable requests that cannot be carried out are refused with errors that say what to do', async () => {
  const fake = createFakeFigma();
  const vars = variablesOf(fake);
  const c = vars.createCollection('Theme');
  c.renameMode(c.defaultModeId, 'Light');
  const dark = c.addMode('Dark');
  const other = vars.createCollection('Other');
  const bg = vars.createVariable('bg', c, 'COLOR');
  const cases: Array<[string, JsonObject, RegExp]> = [
    ['create_variable_collection', {}, /name is required/],
    ['add_variable_mode', { collectionId: 'VariableCollectionId:0:0', modeName: 'X' }, /Variable collection not found: VariableCollectionId:0:0\. Use get_variable_defs/],
    ['add_variable_mode', { collectionId: c.id }, /modeName is required/],
    ['add_variable_mode', { collectionId: c.id, modeName: 'dark' }, new RegExp(`already has a mode named Dark \\(${dark}\\)`)],
    ['create_variable', { name: 'bg', collectionId: c.id, type: 'COLOR' }, /A variable named "bg" already exists in collection "Theme"/],
    ['create_variable', { name: 'x', collectionId: c.id }, /type is required: COLOR, FLOAT, STRING, or BOOLEAN/],
    ['create_variable', { name: 'x', collectionId: c.id, type: 'NUMBER' }, /type must be COLOR, FLOAT, STRING, or BOOLEAN, got: NUMBER/],
    ['create_variable', { name: 'x', collectionId: c.id, type: 'FLOAT', value: 'wide' }, /FLOAT value must be a number/],
    ['create_variable', { name: 'x', type: 'FLOAT' }, /collectionId is required/],
    ['set_variable_value', { variableId: 'VariableID:0:0', modeId: 'x', value: '1' }, /Variable not found: VariableID:0:0/],
    ['set_variable_value', { variableId: bg.id, modeId: other.defaultModeId, value: '#FFFFFF' }, /is not a mode of collection "Theme"; its modes are: Light \(.*\), Dark \(.*\)/],
    ['set_variable_value', { variableId: bg.id, modeId: 'Sepia', value: '#FFFFFF' }, /Mode Sepia is not a mode of collection "Theme"/],
    ['set_variable_value', { variableId: bg.id, modeId: dark }, /value is required/],
    ['delete_variable', {}, /variableId or collectionId is required/],
    ['delete_variable', { variableId: bg.id, collectionId: c.id }, /Provide exactly one of variableId or collectionId, not both/],
    ['delete_variable', { variableId: 'VariableID:0:0' }, /Variable not found/],
  ];
  await withPlugin(fake, async (sb) => {
    for (const [type, params, error] of cases) await assert.rejects(sb.call(type, [], params), error, `${type} ${JSON.stringify(params)}`);
    // A failed create leaves no variable behind.
    assert.deepEqual(c.variableIds, [bg.id]);
  });
});

test("modes beyond the plan's limit are refused with Figma's own words", async () => {
  const fake = createFakeFigma();
  variablesOf(fake).modeLimit = 1;
  await withPlugin(fake, async (sb) => {
    const c = (await sb.call('create_variable_collection', [], { name: 'Free plan' })) as JsonObject;
    assert.deepEqual(
      (c.modes as JsonObject[]).map((m) => m.name),
      ['Mode 1'],
    );
    await assert.rejects(sb.call('add_variable_mode', [], { collectionId: c.id!, modeName: 'Dark' }), /Limited to 1 modes only/);
  });
});

test('delete_variable removes a variable, or a collection with all its variables, as rollback sends them', async () => {
  const fake = createFakeFigma();
  await withPlugin(fake, async (sb) => {
    const c = (await sb.call('create_variable_collection', [], { name: 'Session' })) as JsonObject;
    const a = (await sb.call('create_variable', [], { name: 'a', collectionId: c.id!, type: 'BOOLEAN', value: 'true' })) as JsonObject;
    const b = (await sb.call('create_variable', [], { name: 'b', collectionId: c.id!, type: 'STRING', value: 'hi' })) as JsonObject;

    assert.deepEqual(await sb.call('delete_variable', [], { variableId: a.id! }), { deleted: a.id!, type: 'variable', name: 'a' });
    assert.equal(await fake.api.variables.getVariableByIdAsync(String(a.id)), null);
    await assert.rejects(sb.call('set_variable_value', [], { variableId: a.id!, modeId: 'Mode 1', value: 'false' }), /Variable not found/);

    assert.deepEqual(await sb.call('delete_variable', [], { collectionId: c.id! }), {
      deleted: c.id!,
      type: 'collection',
      name: 'Session',
      variables: [b.id!],
    });
    assert.equal(await fake.api.variables.getVariableCollectionByIdAsync(String(c.id)), null);
    assert.equal(await fake.api.variables.getVariableByIdAsync(String(b.id)), null);
    assert.deepEqual(await sb.call('get_variable_defs'), { collections: [], variables: [] });
    // Rolling back twice finds nothing the second time.
    await assert.rejects(sb.call('delete_variable', [], { collectionId: c.id! }), /Variable collection not found/);
  });
});

test('bind_variable_to_node drives each kind of field with a variable of its type', async () => {
  const fake = createFakeFigma();
  const vars = variablesOf(fake);
  const c = vars.createCollection('Tokens');
  const m = c.defaultModeId;
  const brand = vars.createVariable('brand', c, 'COLOR');
  brand.setValueForMode(m, { r: 0, g: 0.5, b: 1, a: 1 });
  const size = vars.createVariable('size', c, 'FLOAT');
  size.setValueForMode(m, 48);
  const half = vars.createVariable('half', c, 'FLOAT');
  half.setValueForMode(m, 0.5);
  const shown = vars.createVariable('shown', c, 'BOOLEAN');
  shown.setValueForMode(m, false);
  const label = vars.createVariable('label', c, 'STRING');

  const rect = fake.api.createRectangle() as unknown as FakeRectangle;
  const bare = fake.api.createEllipse() as unknown as FakeRectangle;
  bare.fills = [];
  const frame = fake.api.createFrame() as unknown as FakeFrame;
  const photo = fake.api.createRectangle() as unknown as FakeRectangle;
  photo.fills = [{ type: 'IMAGE', scaleMode: 'FILL', imageHash: 'abc' }];

  const alias = (v: FakeVariable) => ({ type: 'VARIABLE_ALIAS', id: v.id });
  const cases: Array<{ node: { id: string }; v: FakeVariable; field: string; check: () => void }> = [
    {
      node: rect,
      v: brand,
      field: 'fillColor',
      check: () => {
        const p = rect.fills[0] as SolidPaint;
        assert.deepEqual(p.boundVariables?.color, alias(brand));
        assert.deepEqual(p.color, { r: 0, g: 0.5, b: 1 });
        assert.deepEqual(rect.boundVariables?.fills, [alias(brand)]);
      },
    },
    {
      // No stroke yet: a solid one is made and bound.
      node: rect,
      v: brand,
      field: 'strokeColor',
      check: () => assert.deepEqual((rect.strokes[0] as SolidPaint).boundVariables?.color, alias(brand)),
    },
    { node: bare, v: brand, field: 'fillColor', check: () => assert.equal(bare.fills.length, 1) },
    {
      node: rect,
      v: size,
      field: 'width',
      check: () => {
        assert.equal(rect.width, 48);
        assert.deepEqual(rect.boundVariables?.width, alias(size));
      },
    },
    { node: rect, v: half, field: 'opacity', check: () => assert.equal(rect.opacity, 0.5) },
    { node: rect, v: shown, field: 'visible', check: () => assert.equal(rect.visible, false) },
    { node: rect, v: size, field: 'cornerRadius', check: () => assert.equal(rect.cornerRadius, 48) },
    { node: frame, v: size, field: 'itemSpacing', check: () => assert.equal(frame.itemSpacing, 48) },
    { node: frame, v: size, field: 'paddingLeft', check: () => assert.deepEqual(frame.boundVariables?.paddingLeft, alias(size)) },
    { node: frame, v: size, field: 'strokeWeight', check: () => assert.equal(frame.strokeWeight, 48) },
  ];
  await withPlugin(fake, async (sb) => {
    for (const c of cases) {
      const answer = await sb.call('bind_variable_to_node', [c.node.id], { variableId: c.v.id, field: c.field });
      assert.deepEqual(answer, { id: c.node.id, name: (fake.nodes.get(c.node.id) as { name: string }).name, field: c.field, variableId: c.v.id });
      c.check();
    }
    const refusals: Array<[string, FakeVariable | string, string, RegExp]> = [
      [rect.id, label, 'width', /Variable label is STRING; field width takes a FLOAT variable/],
      [rect.id, size, 'fillColor', /Variable size is FLOAT; field fillColor takes a COLOR variable/],
      [rect.id, shown, 'opacity', /field opacity takes a FLOAT variable/],
      [rect.id, size, 'fontSize', /field must be one of fillColor, strokeColor, visible, opacity/],
      [rect.id, size, 'rotation', /cannot drive rotation with a variable; set the angle with rotate_nodes/],
      [rect.id, size, 'itemSpacing', /Node .* \(RECTANGLE\) has no itemSpacing to bind/],
      [photo.id, brand, 'fillColor', /has no solid fill to bind \(it has IMAGE\); set a solid colour first with set_fills/],
      [rect.id, 'VariableID:0:0', 'width', /Variable not found: VariableID:0:0/],
      ['9:999', size, 'width', /Node not found: 9:999/],
    ];
    for (const [node, v, field, error] of refusals) {
      const variableId = typeof v === 'string' ? v : v.id;
      await assert.rejects(sb.call('bind_variable_to_node', [node], { variableId, field }), error, `${field} ${variableId}`);
    }
    // A deleted variable cannot be bound any more.
    await sb.call('delete_variable', [], { variableId: size.id });
    await assert.rejects(sb.call('bind_variable_to_node', [rect.id], { variableId: size.id, field: 'height' }), /Variable not found/);
  });
});

test('the fake refuses what Figma refuses for variables', async () => {
  const fake = createFakeFigma();
  const api = fake.api.variables;
  const c = api.createVariableCollection('C');
  const other = api.createVariableCollection('Other');
  const width = api.createVariable('w', c, 'FLOAT');
  const text = api.createVariable('t', c, 'STRING');
  const rect = fake.api.createRectangle();
  const frame = fake.api.createFrame();
  const cases: Array<[string, () => unknown, RegExp]> = [
    ['sync variable look-up', () => api.getLocalVariables(), /dynamic-page/],
    ['collection by ID in createVariable', () => api.createVariable('x', c.id, 'FLOAT'), /Pass the collection object/],
    ['value of the wrong type', () => width.setValueForMode(c.defaultModeId, 'wide'), /Expected a value of type FLOAT/],
    ['mode of another collection', () => width.setValueForMode(other.defaultModeId, 1), /Invalid mode id/],
    ['alias across types', () => width.setValueForMode(c.defaultModeId, api.createVariableAlias(text)), /Cannot alias a FLOAT variable to a STRING variable/],
    ['STRING to width', () => rect.setBoundVariable('width', text), /Cannot bind a STRING variable to the field "width"/],
    ['variable ID instead of the variable', () => rect.setBoundVariable('width', width.id), /Pass the Variable object/],
    ['field the node lacks', () => rect.setBoundVariable('itemSpacing', width), /has no field "itemSpacing"/],
    ['FLOAT into a paint', () => api.setBoundVariableForPaint({ type: 'SOLID', color: { r: 0, g: 0, b: 0 } }, 'color', width), /Cannot bind a FLOAT variable to a paint color/],
  ];
  for (const [what, run, error] of cases) assert.throws(run, error, what);

  // A cornerRadius binding on a node with independent corners is kept per corner.
  frame.setBoundVariable('cornerRadius', width);
  assert.deepEqual(Object.keys(frame.boundVariables ?? {}).sort(), ['bottomLeftRadius', 'bottomRightRadius', 'topLeftRadius', 'topRightRadius']);

  c.remove();
  assert.equal(await api.getVariableByIdAsync(width.id), null);
  assert.throws(() => width.name, /has been removed/);
  assert.throws(() => rect.setBoundVariable('height', width), /has been removed/);
});
