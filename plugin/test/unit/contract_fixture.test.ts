// Fake Figma documents built from contract fixtures: the given IDs, pages,
// current page and selection, layer properties, text fonts and plugin data,
// and the rules of a freshly opened file (other pages unloaded, no font loaded).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fakeFromFixture } from '../fake/fixture';
import type { FakeFrame, FakeRectangle } from '../fake/scene';
import type { FakeText } from '../fake/text';
import { DEFAULT_FIXTURE, type Fixture } from '../contract/scenario';

test('the default fixture: its pages replace the fake\'s own, layers keep their IDs and properties', () => {
  const fake = fakeFromFixture(DEFAULT_FIXTURE);
  const figma = fake.api;
  assert.deepEqual(figma.root.children.map((p) => [p.id, p.name]), [
    ['0:1', 'Screens'],
    ['0:2', 'Components'],
  ]);
  assert.equal(fake.nodes.size, 1 + 2 + 7, 'the document, two pages and seven layers: no page of the fake\'s own');
  assert.equal(figma.currentPage.id, '0:1');
  assert.deepEqual(figma.currentPage.selection.map((n) => n.id), ['1:10']);
  assert.equal(figma.root.name, 'Contract file');

  const checkout = fake.nodes.get('1:10') as FakeFrame;
  assert.equal(checkout.parent?.id, '0:1');
  assert.deepEqual(checkout.children.map((c) => c.id), ['1:11', '1:12', '1:13']);

  const card = fake.nodes.get('1:11') as FakeRectangle;
  assert.deepEqual([card.type, card.x, card.y, card.width, card.height, card.cornerRadius], ['RECTANGLE', 16, 100, 358, 200, 12]);
  assert.deepEqual(card.fills, [{ type: 'SOLID', color: { r: 0xf2 / 255, g: 0xf2 / 255, b: 0xf7 / 255 }, opacity: 1 }]);

  const title = fake.nodes.get('1:12') as FakeText;
  assert.equal(title.characters, 'Checkout');
  assert.equal(title.fontSize, 24);
  assert.deepEqual(title.fontName, { family: 'Inter', style: 'Regular' });
  assert.deepEqual([title.width, title.height], [8 * 24 * 0.6, 24 * 1.2]);
  assert.deepEqual(title.fills, [{ type: 'SOLID', color: { r: 0, g: 0, b: 0 }, opacity: 1 }]);
  // As in a file just opened: no font is loaded yet.
  assert.throws(() => (title.characters = 'Pay'), /unloaded font "Inter Regular"/);

  assert.equal(fake.nodes.get('1:30')?.type, 'COMPONENT');
  // Only the current page is loaded.
  const components = figma.root.children[1]!;
  assert.throws(() => components.children, /has not been explicitly loaded/);
});

test('a fixture of its own: current page, selection, sizes, fonts, plugin data and instances', async () => {
  const fixture: Fixture = {
    fileName: 'Own',
    currentPage: '3:2',
    selection: ['3:5', '3:6'],
    pages: [
      {
        id: '3:1',
        name: 'Library',
        children: [
          {
            id: '3:3',
            type: 'COMPONENT',
            name: 'Chip',
            width: 80,
            height: 24,
            fill: '#00FF00',
            children: [{ id: '3:8', type: 'TEXT', name: 'Label', characters: 'Chip', x: 4, pluginData: { role: 'label' } }],
          },
        ],
      },
      {
        id: '3:2',
        name: 'Screens',
        children: [
          {
            id: '3:4',
            type: 'FRAME',
            name: 'Stack',
            layoutMode: 'HORIZONTAL',
            itemSpacing: 12,
            visible: false,
            pluginData: { designPlan: '{"version":2}' },
            children: [
              { id: '3:5', type: 'TEXT', name: 'Wrapped', characters: 'ab\nabcd', fontSize: 10, width: 30, fontFamily: 'Roboto', fontStyle: 'Bold' },
              { id: '3:6', type: 'INSTANCE', name: 'Chip 1', mainComponentId: '3:3', x: 40 },
              { id: '3:7', type: 'ELLIPSE', name: 'Dot' },
            ],
          },
        ],
      },
    ],
  };
  const fake = fakeFromFixture(fixture);
  assert.equal(fake.api.currentPage.id, '3:2');
  assert.deepEqual(fake.api.currentPage.selection.map((n) => n.id), ['3:5', '3:6']);

  const stack = fake.nodes.get('3:4') as FakeFrame;
  assert.deepEqual([stack.layoutMode, stack.itemSpacing, stack.visible, stack.fills], ['HORIZONTAL', 12, false, []]);
  assert.equal(stack.getSharedPluginData('vellumdock', 'designPlan'), '{"version":2}');
  assert.equal(stack.getPluginData('designPlan'), '', 'shared data, not the private kind');

  const text = fake.nodes.get('3:5') as FakeText;
  assert.deepEqual([text.width, text.height, text.textAutoResize], [30, 2 * 10 * 1.2, 'HEIGHT']);
  assert.deepEqual(text.getRangeAllFontNames(0, text.characters.length), [{ family: 'Roboto', style: 'Bold' }]);
  await fake.api.loadFontAsync({ family: 'Roboto', style: 'Bold' });
  text.characters = 'changed';
  assert.equal(text.characters, 'changed');

  // The instance looks like its component. Its position is the auto-layout
  // flow's (after the 30-wide text and the 12 spacing), not the fixture's x.
  const chip = fake.nodes.get('3:6') as FakeFrame;
  assert.equal(chip.type, 'INSTANCE');
  assert.deepEqual([chip.x, chip.y, chip.width, chip.height], [42, 0, 80, 24]);
  assert.deepEqual(chip.fills, [{ type: 'SOLID', color: { r: 0, g: 1, b: 0 }, opacity: 1 }]);
  assert.equal((await chip.getMainComponentAsync())?.id, '3:3');
  // …and holds a copy of its layers under sublayer IDs.
  assert.deepEqual(chip.children.map((c) => c.id), ['I3:6;3:8']);
  const label = fake.nodes.get('I3:6;3:8') as FakeText;
  assert.deepEqual([label.characters, label.x, label.getSharedPluginData('vellumdock', 'role')], ['Chip', 4, 'label']);
  assert.deepEqual([(fake.nodes.get('3:7') as FakeFrame).width, fake.nodes.get('3:7')?.type], [100, 'ELLIPSE']);

  // Layers and pages made later get IDs the fixture does not use.
  const frame = fake.api.createFrame();
  const page = fake.api.createPage();
  assert.equal(fake.nodes.get(frame.id), frame as unknown, 'a fresh ID, not one of the fixture\'s');
  assert.ok(!['3:1', '3:2', '3:3', '3:4', '3:5', '3:6', '3:7', '3:8'].includes(frame.id));
  assert.notEqual(page.id, '3:1');
  assert.notEqual(page.id, '3:2');
});

test('a read-only fake holds the whole fixture and refuses writes', () => {
  const fake = fakeFromFixture(DEFAULT_FIXTURE, { readOnly: true });
  assert.equal(fake.nodes.get('1:13')?.name, 'Total');
  assert.throws(() => fake.api.createFrame(), /only view/);
});

test('instances inside components are filled first, so copies of the component hold their layers', () => {
  // Listed before the components it depends on.
  const fake = fakeFromFixture({
    fileName: 'Nested',
    pages: [
      {
        id: '0:1',
        name: 'P',
        children: [
          { id: '2:1', type: 'INSTANCE', name: 'Card 1', mainComponentId: '2:2' },
          { id: '2:2', type: 'COMPONENT', name: 'Card', children: [{ id: '2:3', type: 'INSTANCE', name: 'Icon 1', mainComponentId: '2:4' }] },
          { id: '2:4', type: 'COMPONENT', name: 'Icon', children: [{ id: '2:5', type: 'ELLIPSE', name: 'Dot', fill: '#FF0000' }] },
        ],
      },
    ],
  });
  const ids = (id: string) => (fake.nodes.get(id) as FakeFrame).children.map((c) => c.id);
  assert.deepEqual(ids('2:3'), ['I2:3;2:5']);
  assert.deepEqual(ids('2:1'), ['I2:1;2:3']);
  assert.deepEqual(ids('I2:1;2:3'), ['I2:1;2:3;2:5']);
  assert.equal((fake.nodes.get('I2:1;2:3') as FakeFrame)._mainComponent?.id, '2:4');
});

test('text without a set size is as wide as its longest line in UTF-16 units, as the simulator sizes it', () => {
  const cases: Array<[string, number, [number, number]]> = [
    ['Pay', 14, [3 * 14 * 0.6, 14 * 1.2]],
    ['héllo\n😀', 12, [5 * 12 * 0.6, 2 * 12 * 1.2]],
  ];
  for (const [characters, fontSize, want] of cases) {
    const fake = fakeFromFixture({
      fileName: 'T',
      pages: [{ id: '0:1', name: 'P', children: [{ id: '1:2', type: 'TEXT', name: 'T', characters, fontSize }] }],
    });
    const t = fake.nodes.get('1:2') as FakeText;
    assert.deepEqual([t.width, t.height], want, JSON.stringify(characters));
  }
});
