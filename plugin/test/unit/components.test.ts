// Components, variants, instances, groups and prototype reactions, run by the
// built plugin against the fake Figma API.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { Json, JsonObject } from '../../src/shared/protocol';
import { FakeComponent, FakeComponentSet, FakeGroup, FakeInstance, instanceOf } from '../fake/components';
import { createFakeFigma, type FakeFigma } from '../fake/figma';
import type { FakeContainer } from '../fake/nodes';
import type { FakePage } from '../fake/pages';
import { FakeEllipse, FakeFrame, FakeRectangle, type FakeSceneNode } from '../fake/scene';
import { Sandbox } from '../harness/sandbox';

// ---- Fixture ------------------------------------------------------------------------------------

interface Doc {
  fake: FakeFigma;
  page: FakePage;
  library: FakePage;
  screen: FakeFrame;
  button: FakeComponent;
  /** The Button's TEXT and BOOLEAN property keys. */
  label: string;
  showIcon: string;
  chip: FakeComponent;
  toggle: FakeComponentSet;
  /** Toggle's variants: State × Size, no Hover/Large. */
  defaultSmall: FakeComponent;
  hoverSmall: FakeComponent;
  defaultLarge: FakeComponent;
  /** An instance of Button inside the screen. */
  placed: FakeInstance;
}

function add<T extends FakeSceneNode>(parent: FakeContainer, node: T, x: number, y: number, width: number, height: number): T {
  node._x = x;
  node._y = y;
  node._width = width;
  node._height = height;
  parent._children.push(node);
  node._parent = parent;
  return node;
}

/**
 * Screens (current page): a 390×844 screen at 100,50 with a card, a badge and
 * an instance of Button. Library (not loaded): Button with Label (TEXT) and
 * Show icon (BOOLEAN), Chip, and the Toggle set of three variants.
 */
function build(): Doc {
  const fake = createFakeFigma();
  const page = fake.currentPageNode();
  page.name = 'Screens';
  const screen = add(page, new FakeFrame(fake, '1:10', 'Screen'), 100, 50, 390, 844);
  add(screen, new FakeRectangle(fake, '1:11', 'Card'), 16, 100, 358, 200);
  add(screen, new FakeEllipse(fake, '1:12', 'Badge'), 300, 40, 24, 24);
  add(screen, new FakeRectangle(fake, '1:13', 'Footer'), 0, 780, 390, 64);

  const library = fake.createPageNode('Library', '0:9');
  const button = add(library, new FakeComponent(fake, '1:30', 'Button'), 40, 60, 120, 40);
  add(button, new FakeRectangle(fake, '1:31', 'Background'), 0, 0, 120, 40);
  add(button, new FakeEllipse(fake, '1:32', 'Icon'), 8, 12, 16, 16);
  const label = button.addComponentProperty('Label', 'TEXT', 'Buy');
  const showIcon = button.addComponentProperty('Show icon', 'BOOLEAN', true);
  const chip = add(library, new FakeComponent(fake, '1:40', 'Chip'), 40, 200, 80, 24);
  add(chip, new FakeRectangle(fake, '1:41', 'Pill'), 0, 0, 80, 24);

  const toggle = add(library, new FakeComponentSet(fake, '1:50', 'Toggle'), 300, 60, 200, 160);
  const defaultSmall = add(toggle, new FakeComponent(fake, '1:51', 'State=Default, Size=Small'), 0, 0, 40, 20);
  const hoverSmall = add(toggle, new FakeComponent(fake, '1:52', 'State=Hover, Size=Small'), 0, 40, 40, 20);
  const defaultLarge = add(toggle, new FakeComponent(fake, '1:53', 'State=Default, Size=Large'), 0, 80, 80, 40);
  add(hoverSmall, new FakeRectangle(fake, '1:54', 'Knob'), 20, 0, 20, 20);

  const placed = add(screen, instanceOf(button, '1:60'), 16, 700, 120, 40);
  return { fake, page, library, screen, button, label, showIcon, chip, toggle, defaultSmall, hoverSmall, defaultLarge, placed };
}

async function withDoc(fn: (sb: Sandbox, d: Doc) => Promise<void>, change?: (d: Doc) => void): Promise<void> {
  const d = build();
  change?.(d);
  const sb = await Sandbox.start({ fake: d.fake });
  try {
    await fn(sb, d);
  } finally {
    sb.dispose();
  }
}

function node<T = FakeSceneNode>(d: Doc, id: string): T {
  const n = d.fake.nodes.get(id);
  assert.ok(n, `node ${id} exists`);
  return n as unknown as T;
}

function ids(nodes: ReadonlyArray<{ id: string }>): string[] {
  return nodes.map((n) => n.id);
}

/** Every instance in the document, by ID: what a failed call must leave as it was. */
function instanceIds(d: Doc): string[] {
  return [...d.fake.nodes.values()].filter((n) => n instanceof FakeInstance).map((n) => n.id).sort();
}

function obj(v: Json): JsonObject {
  assert.ok(v !== null && typeof v === 'object' && !Array.isArray(v), `an object: ${JSON.stringify(v)}`);
  return v;
}

// ---- The fake's own rules ------------------------------------------------------------------------

test('the fake refuses what Figma refuses around components, instances and reactions', async () => {
  const cases: Array<[string, (d: Doc) => unknown, RegExp]> = [
    ['append into an instance', (d) => d.placed.appendChild(new FakeRectangle(d.fake, '1:900', 'R') as unknown as SceneNode), /into an instance/],
    ['move an instance sublayer out', (d) => d.screen.appendChild(node<SceneNode>(d, 'I1:60;1:31')), /sublayer of an instance/],
    ['remove an instance sublayer', (d) => node<FakeRectangle>(d, 'I1:60;1:31').remove(), /sublayer of an instance/],
    ['an instance inside its own component', (d) => d.button.appendChild(d.placed as unknown as SceneNode), /instance of itself/],
    ['combine a frame as a variant', (d) => d.fake.api.combineAsVariants([d.screen as unknown as ComponentNode], d.fake.api.currentPage), /Only component/],
    ['combine a variant again', (d) => d.fake.api.combineAsVariants([d.hoverSmall as unknown as ComponentNode], d.fake.api.currentPage), /already a variant/],
    ['combine components of two parents', (d) => {
      const loose = add(d.page, new FakeComponent(d.fake, '1:901', 'Loose'), 0, 0, 10, 10);
      return d.fake.api.combineAsVariants([d.button, loose] as unknown as ComponentNode[], d.fake.api.currentPage);
    }, /share one parent/],
    ['a component from a layer inside an instance', (d) => d.fake.api.createComponentFromNode(node<SceneNode>(d, 'I1:60;1:31')), /Cannot create component/],
    ['a component from a component', (d) => d.fake.api.createComponentFromNode(d.button as unknown as SceneNode), /Cannot create component/],
    ['an unknown property', (d) => d.placed.setProperties({ Label: 'Pay' }), /Could not find a component property/],
    ['a BOOLEAN property given a string', (d) => d.placed.setProperties({ [d.showIcon]: 'yes' }), /expected a boolean/],
    ['an INSTANCE_SWAP default that is no component', (d) => d.button.addComponentProperty('Icon', 'INSTANCE_SWAP', '1:10'), /the ID of a component/],
    ['a variant value the set does not have', (d) => {
      const inst = d.defaultSmall.createInstance();
      inst.setProperties({ State: 'Pressed' });
    }, /Invalid value for variant property/],
    ['a variant combination the set does not have', (d) => {
      const inst = d.hoverSmall.createInstance();
      inst.setProperties({ Size: 'Large' });
    }, /no variant with State=Hover, Size=Large/],
    ['definitions of a variant', (d) => d.hoverSmall.componentPropertyDefinitions, /component set or non-variant component/],
    ['definitions of a set with two equal variants', (d) => {
      d.defaultLarge.name = 'State=Default, Size=Small';
      return d.toggle.componentPropertyDefinitions;
    }, /existing errors/],
    ['the sync main component getter', (d) => d.placed.mainComponent, /getMainComponentAsync/],
    ['the reactions setter', (d) => {
      (d.screen as unknown as { reactions: Reaction[] }).reactions = [];
    }, /setReactionsAsync/],
  ];
  for (const [name, run, error] of cases) {
    const d = build();
    assert.throws(() => run(d), error, name);
  }
  const d = build();
  const loose = [
    [{ trigger: { type: 'ON_CLICK' }, actions: [{ type: 'NODE', destinationId: '1:10', navigation: 'NAVIGATE' }] }, /missing required member "transition"/],
    [{ trigger: { type: 'MOUSE_ENTER' }, actions: [{ type: 'BACK' }] }, /missing required member "delay"/],
    [{ trigger: { type: 'ON_CLICK' }, actions: [{ type: 'URL', url: 'https://x.test', extra: 1 }] }, /unrecognized member "extra"/],
    [{ trigger: { type: 'ON_CLICK' }, actions: [{ type: 'NODE', destinationId: '9:9', navigation: 'NAVIGATE', transition: null }] }, /names no node/],
    [{ trigger: { type: 'ON_CLICK' }, action: { type: 'BACK' } }, /"action" without "actions"/],
  ] as const;
  for (const [reaction, error] of loose) {
    await assert.rejects(d.screen.setReactionsAsync([reaction as unknown as Reaction]), error);
  }
});

// ---- Listing ------------------------------------------------------------------------------------

test('get_local_components lists the components of every page, sets with their variants, and survives a broken set', async () => {
  await withDoc(
    async (sb, d) => {
      const data = obj(await sb.call('get_local_components'));
      const list = data.components as JsonObject[];
      assert.equal(data.count, list.length);
      // Variants are listed inside their set, never on their own; the broken set is still listed.
      assert.deepEqual(list.map((c) => c.id).sort(), ['1:30', '1:40', '1:50', '1:70']);
      const button = list.find((c) => c.id === '1:30')!;
      assert.equal(button.pageId, '0:9');
      assert.equal(button.pageName, 'Library');
      assert.equal(button.description, 'Primary action');
      assert.deepEqual(button.bounds, { x: 40, y: 60, width: 120, height: 40 });
      assert.deepEqual(button.componentPropertyDefinitions, {
        [d.label]: { type: 'TEXT', defaultValue: 'Buy' },
        [d.showIcon]: { type: 'BOOLEAN', defaultValue: true },
      });
      const toggle = list.find((c) => c.id === '1:50')!;
      assert.equal(toggle.type, 'COMPONENT_SET');
      assert.deepEqual(toggle.variantGroupProperties, { State: { values: ['Default', 'Hover'] }, Size: { values: ['Small', 'Large'] } });
      assert.deepEqual(toggle.variants, [
        { id: '1:51', name: 'State=Default, Size=Small', variantProperties: { State: 'Default', Size: 'Small' } },
        { id: '1:52', name: 'State=Hover, Size=Small', variantProperties: { State: 'Hover', Size: 'Small' } },
        { id: '1:53', name: 'State=Default, Size=Large', variantProperties: { State: 'Default', Size: 'Large' } },
      ]);
      assert.equal(obj(obj(toggle.componentPropertyDefinitions).State!).type, 'VARIANT');
      const broken = list.find((c) => c.id === '1:70')!;
      assert.match(String(broken.propertyError), /existing errors/);
      assert.deepEqual(broken.variantGroupProperties, { Tone: { values: ['Warm'] } });
    },
    (d) => {
      d.button.description = 'Primary action';
      const broken = add(d.library, new FakeComponentSet(d.fake, '1:70', 'Broken'), 0, 400, 100, 100);
      add(broken, new FakeComponent(d.fake, '1:71', 'Tone=Warm'), 0, 0, 10, 10);
      add(broken, new FakeComponent(d.fake, '1:72', 'Tone=Warm'), 0, 20, 10, 10);
    },
  );
});

// ---- Creating components and instances ----------------------------------------------------------------

test('create_component turns a frame or group into a component in its place and refuses the rest', async () => {
  const good: Array<[string, (d: Doc) => string, JsonObject, (d: Doc, made: FakeComponent) => void]> = [
    ['a frame keeps its layers, place and look', () => '1:10', { name: 'Screen master' }, (d, made) => {
      assert.equal(made.name, 'Screen master');
      assert.deepEqual(ids(made._children), ['1:11', '1:12', '1:13', '1:60']);
      assert.deepEqual([made.x, made.y, made.width, made.height], [100, 50, 390, 844]);
      assert.equal(d.page._children.indexOf(made), 0);
      assert.equal(d.fake.nodes.has('1:10'), false);
    }],
    ['a group is wrapped at its bounds', (d) => {
      const group = d.fake.api.group([node(d, '1:11'), node(d, '1:12')] as unknown as SceneNode[], d.screen as unknown as FrameNode);
      group.name = 'Pair';
      return group.id;
    }, {}, (_d, made) => {
      assert.equal(made.name, 'Pair');
      assert.deepEqual([made.x, made.y, made.width, made.height], [16, 40, 358, 260]);
      // Its layers keep their places on the canvas.
      assert.deepEqual(made._children.map((c) => [c.id, c.x, c.y]), [['1:11', 0, 60], ['1:12', 284, 0]]);
    }],
  ];
  for (const [name, target, params, check] of good) {
    await withDoc(async (sb, d) => {
      const id = target(d);
      const data = obj(await sb.call('create_component', [id], params));
      assert.equal(data.type, 'COMPONENT', name);
      assert.equal(data.sourceId, id);
      const made = node<FakeComponent>(d, String(data.id));
      assert.ok(made instanceof FakeComponent, name);
      assert.equal(data.key, made.key);
      check(d, made);
    });
  }
  const bad: Array<[string, string, RegExp]> = [
    ['a rectangle', '1:11', /is a RECTANGLE; create_component converts a FRAME/],
    ['a component', '1:30', /already a COMPONENT/],
    ['a layer of an instance', 'I1:60;1:31', /is a RECTANGLE/],
    ['a frame inside an instance', 'nested', /inside INSTANCE 1:60/],
    ['a frame inside a component', '1:35', /inside COMPONENT 1:30/],
    ['a missing node', '7:7', /Node not found: 7:7/],
  ];
  for (const [name, id, error] of bad) {
    await withDoc(
      async (sb, d) => {
        const target = id === 'nested' ? d.placed._children.find((c) => c.type === 'FRAME')!.id : id;
        await assert.rejects(sb.call('create_component', [target]), error, name);
      },
      (d) => {
        // A frame in Button, which its instance copies.
        add(d.button, new FakeFrame(d.fake, '1:35', 'Slot'), 0, 0, 10, 10);
        d.placed.adopt(d.button);
      },
    );
  }
});

test('create_instance places instances of components and variants, and leaves nothing behind when refused', async () => {
  const good: Array<[string, JsonObject, (d: Doc, inst: FakeInstance, data: JsonObject) => void]> = [
    ['a component in a frame, at x/y, named', { componentId: '1:30', parentId: '1:10', x: 20, y: 30, name: 'Pay button' }, (d, inst, data) => {
      assert.equal(inst._parent, d.screen);
      assert.deepEqual([inst.x, inst.y, inst.name], [20, 30, 'Pay button']);
      assert.equal(data.mainComponentId, '1:30');
      assert.deepEqual(data.componentProperties, { [d.label]: 'Buy', [d.showIcon]: true });
      assert.deepEqual(data.bounds, { x: 20, y: 30, width: 120, height: 40 });
      // The sublayers are copies with instance IDs.
      assert.deepEqual(ids(inst._children), [`I${inst.id};1:31`, `I${inst.id};1:32`]);
    }],
    ["the component's own position by default, on the current page", { componentId: '1:30' }, (d, inst) => {
      assert.equal(inst._parent, d.page);
      assert.deepEqual([inst.x, inst.y, inst.name], [40, 60, 'Button']);
    }],
    ['a set picks the variant; unnamed axes keep the default variant', { componentId: '1:50', variantProperties: { Size: 'Large' } }, (_d, inst, data) => {
      assert.equal(inst._mainComponent?.id, '1:53');
      assert.deepEqual(data.variantProperties, { State: 'Default', Size: 'Large' });
    }],
    ['a variant with variantProperties moves to its sibling', { componentId: '1:52', variantProperties: { State: 'Default' } }, (_d, inst) => {
      assert.equal(inst._mainComponent?.id, '1:51');
    }],
    ['a missing combination falls back to a variant with the asked values', { componentId: '1:52', variantProperties: { Size: 'Large' } }, (_d, inst) => {
      assert.equal(inst._mainComponent?.id, '1:53');
    }],
    ['properties by bare name and by full key, "false" for a boolean', { componentId: '1:30', componentProperties: { Label: 'Pay now', 'Show icon': 'false' } }, (d, inst) => {
      assert.equal(inst.componentProperties[d.label]!.value, 'Pay now');
      assert.equal(inst.componentProperties[d.showIcon]!.value, false);
    }],
    ['a variant axis given among componentProperties', { componentId: '1:50', componentProperties: { State: 'Hover' } }, (_d, inst) => {
      assert.equal(inst._mainComponent?.id, '1:52');
    }],
    ['a hyphenated component ID', { componentId: '1-40', parentId: '1-10' }, (d, inst) => {
      assert.equal(inst._mainComponent, d.chip);
      assert.equal(inst._parent, d.screen);
    }],
  ];
  for (const [name, params, check] of good) {
    await withDoc(async (sb, d) => {
      const data = obj(await sb.call('create_instance', [], params));
      assert.equal(data.type, 'INSTANCE', name);
      check(d, node<FakeInstance>(d, String(data.id)), data);
    });
  }

  const bad: Array<[string, JsonObject, RegExp]> = [
    ['no componentId', {}, /componentId is required/],
    ['a frame', { componentId: '1:10' }, /1:10 is a FRAME, not a COMPONENT or COMPONENT_SET/],
    ['an axis the set lacks', { componentId: '1:50', variantProperties: { Color: 'Red' } }, /"Color" is not a variant property of Toggle.*State \(Default, Hover\); Size \(Small, Large\)/],
    ['a value the axis lacks', { componentId: '1:50', variantProperties: { State: 'Pressed' } }, /"Pressed" is not a value of State in Toggle; use one of: Default, Hover/],
    ['variants of a plain component', { componentId: '1:30', variantProperties: { State: 'Hover' } }, /has no variants/],
    ['an unknown property', { componentId: '1:30', componentProperties: { Title: 'x' } }, /Unknown component property "Title" on Button.*Label#\S+ \(TEXT\)/],
    ['a BOOLEAN given text', { componentId: '1:30', componentProperties: { 'Show icon': 'yes' } }, /must be true or false/],
    ['a TEXT given a boolean', { componentId: '1:30', componentProperties: { Label: true } }, /must be a string/],
    ['inside its own component', { componentId: '1:30', parentId: '1:30' }, /cannot be placed inside Button itself/],
    ['inside a variant of its own set', { componentId: '1:51', parentId: '1:52' }, /cannot be placed inside Toggle itself/],
    ['inside an instance', { componentId: '1:40', parentId: '1:60' }, /cannot hold children|inside instance/],
    ['into a component set', { componentId: '1:40', parentId: '1:50' }, /holds only its variants/],
    ['a missing parent', { componentId: '1:40', parentId: '8:8' }, /Node not found: 8:8/],
  ];
  for (const [name, params, error] of bad) {
    await withDoc(async (sb, d) => {
      const before = instanceIds(d);
      await assert.rejects(sb.call('create_instance', [], params), error, name);
      assert.deepEqual(instanceIds(d), before, `${name}: no instance left behind`);
    });
  }
});

test('set_instance_properties switches variants and sets typed properties by key', async () => {
  const good: Array<[string, string, JsonObject, (d: Doc, inst: FakeInstance, data: JsonObject) => void]> = [
    ['a variant axis; the other axis keeps its value', 'small', { variantProperties: { State: 'Hover' } }, (_d, inst, data) => {
      assert.equal(inst._mainComponent?.id, '1:52');
      assert.equal(data.mainComponentId, '1:52');
      assert.deepEqual(data.variantProperties, { State: 'Hover', Size: 'Small' });
      // The new variant's layers replace the old ones.
      assert.deepEqual(ids(inst._children), [`I${inst.id};1:54`]);
    }],
    ['text, boolean and instance swap values', '1:60', { componentProperties: { Label: 'Checkout', 'Show icon': false, Icon: '1:40' } }, (d, inst, data) => {
      const icon = Object.keys(inst.componentProperties).find((k) => k.startsWith('Icon#'))!;
      assert.deepEqual(data.componentProperties, { [d.label]: 'Checkout', [d.showIcon]: false, [icon]: '1:40' });
    }],
    ['an INSTANCE_SWAP given a set takes its default variant', '1:60', { componentProperties: { Icon: '1:50' } }, (_d, inst) => {
      const icon = Object.keys(inst.componentProperties).find((k) => k.startsWith('Icon#'))!;
      assert.equal(inst.componentProperties[icon]!.value, '1:51');
    }],
  ];
  const setup = (d: Doc) => {
    d.button.addComponentProperty('Icon', 'INSTANCE_SWAP', '1:40');
    add(d.screen, instanceOf(d.defaultSmall, '1:61'), 200, 700, 40, 20);
  };
  for (const [name, target, params, check] of good) {
    await withDoc(async (sb, d) => {
      const id = target === 'small' ? '1:61' : target;
      const data = obj(await sb.call('set_instance_properties', [id], params));
      check(d, node<FakeInstance>(d, id), data);
      assert.equal(data.id, id, name);
    }, setup);
  }
  const bad: Array<[string, string, JsonObject, RegExp]> = [
    ['not an instance', '1:10', { variantProperties: { State: 'Hover' } }, /1:10 is a FRAME, not an INSTANCE/],
    ['nothing to set', '1:60', {}, /variantProperties or componentProperties is required/],
    ['variants on a plain instance', '1:60', { variantProperties: { State: 'Hover' } }, /has no variants/],
    ['a swap to a frame', '1:60', { componentProperties: { Icon: '1:10' } }, /1:10 is a FRAME; Icon#\S+ takes the ID of a COMPONENT/],
    ['a swap to nothing', '1:60', { componentProperties: { Icon: '4:4' } }, /Node not found: 4:4/],
    ['an ambiguous bare name', '1:60', { componentProperties: { Label: 'x' } }, /"Label" of Button \(1:30\) is ambiguous: use the full key/],
    ['a value of a variant axis twice', '1:61', { variantProperties: { State: 'Hover' }, componentProperties: { State: 'Default' } }, /two different values/],
    ['an instance whose main component is gone', 'orphan', { componentProperties: { Label: 'x' } }, /main component of instance 1:62 is missing/],
  ];
  for (const [name, target, params, error] of bad) {
    await withDoc(
      async (sb, d) => {
        const id = target === 'orphan' ? '1:62' : target;
        const before = JSON.stringify(d.placed.componentProperties);
        await assert.rejects(sb.call('set_instance_properties', [id], params), error, name);
        assert.equal(JSON.stringify(d.placed.componentProperties), before, `${name}: nothing changed`);
      },
      (d) => {
        setup(d);
        if (name === 'an ambiguous bare name') d.button.addComponentProperty('Label', 'TEXT', 'Second');
        if (target === 'orphan') {
          const gone = add(d.library, new FakeComponent(d.fake, '1:80', 'Gone'), 0, 0, 10, 10);
          add(d.screen, instanceOf(gone, '1:62'), 0, 0, 10, 10);
          gone.remove();
        }
      },
    );
  }
});

test('combine_as_variants builds a set of named variants stacked in the given order, and checks everything first', async () => {
  const layout = (d: Doc) => {
    const a = add(d.page, new FakeComponent(d.fake, '1:81', 'Size=Small'), 600, 0, 40, 20);
    const b = add(d.page, new FakeComponent(d.fake, '1:82', 'Size=Large'), 700, 0, 80, 40);
    const c = add(d.page, new FakeComponent(d.fake, '1:83', 'Primary'), 800, 0, 60, 30);
    const e = add(d.page, new FakeComponent(d.fake, '1:84', 'Secondary'), 900, 0, 60, 30);
    add(d.screen, new FakeComponent(d.fake, '1:85', 'Size=Medium'), 0, 0, 60, 30);
    void [a, b, c, e];
  };
  const good: Array<[string, string[], JsonObject, (d: Doc, set: FakeComponentSet, data: JsonObject) => void]> = [
    ['named variants keep their names; the set sits where the first was', ['1:82', '1:81'], { name: 'Size' }, (d, set, data) => {
      assert.equal(set._parent, d.page);
      assert.deepEqual([set.name, set.x, set.y, set.width, set.height], ['Size', 700, 0, 80, 80]);
      assert.deepEqual(set._children.map((c) => [c.id, c.name, c.x, c.y]).sort(), [['1:81', 'Size=Small', 0, 60], ['1:82', 'Size=Large', 0, 0]]);
      assert.deepEqual(data.variantGroupProperties, { Size: { values: ['Small', 'Large'] } });
      assert.deepEqual(data.variantIds, ['1:82', '1:81']);
    }],
    ['plain names become "Property 1" values; the default set name is the first name', ['1:83', '1:84'], {}, (_d, set) => {
      assert.equal(set.name, 'Primary');
      assert.deepEqual(set._children.map((c) => c.name), ['Property 1=Primary', 'Property 1=Secondary']);
    }],
    ['components of another parent move to parentId', ['1:81', '1:85'], { parentId: '1:10' }, (d, set) => {
      assert.equal(set._parent, d.screen);
      assert.deepEqual(set.variants().map((c) => c.id).sort(), ['1:81', '1:85']);
    }],
  ];
  for (const [name, targets, params, check] of good) {
    await withDoc(async (sb, d) => {
      const data = obj(await sb.call('combine_as_variants', targets, params));
      assert.equal(data.type, 'COMPONENT_SET', name);
      check(d, node<FakeComponentSet>(d, String(data.id)), data);
    }, layout);
  }
  const bad: Array<[string, string[], JsonObject, RegExp]> = [
    ['one component', ['1:81'], {}, /at least 2/],
    ['twice the same', ['1:81', '1:81'], {}, /must not contain duplicates: 1:81/],
    ['a frame', ['1:81', '1:10'], {}, /1:10 is a FRAME, not a COMPONENT/],
    ['a variant of another set', ['1:81', '1:52'], {}, /1:52 is already a variant of Toggle \(1:50\)/],
    ['two equal variants', ['1:81', 'dup'], {}, /would be the same variant \(Size=Small\)/],
    ['different axes', ['1:81', '1:83'], {}, /must share the same properties/],
    ['a set inside a set', ['1:81', '1:82'], { parentId: '1:50' }, /component sets cannot be nested/],
    ['a parent inside one of the components', ['1:81', '1:82'], { parentId: '1:86' }, /inside component 1:81/],
  ];
  for (const [name, targets, params, error] of bad) {
    await withDoc(
      async (sb, d) => {
        const list = targets.map((t) => (t === 'dup' ? '1:87' : t));
        const names = list.map((id) => d.fake.nodes.get(id)?.name);
        await assert.rejects(sb.call('combine_as_variants', list, params), error, name);
        assert.deepEqual(list.map((id) => d.fake.nodes.get(id)?.name), names, `${name}: names unchanged`);
        assert.equal(node<FakeComponent>(d, '1:81')._parent, d.page, `${name}: nothing moved`);
      },
      (d) => {
        layout(d);
        add(node<FakeComponent>(d, '1:81'), new FakeFrame(d.fake, '1:86', 'Inner'), 0, 0, 5, 5);
        add(d.page, new FakeComponent(d.fake, '1:87', 'Size = Small'), 0, 300, 10, 10);
      },
    );
  }
});

test('swap_component keeps place and size; detach_instance turns instances into frames', async () => {
  await withDoc(async (sb, d) => {
    const swapped = obj(await sb.call('swap_component', ['1:60'], { componentId: '1:40' }));
    assert.equal(swapped.mainComponentId, '1:40');
    assert.deepEqual(swapped.bounds, { x: 16, y: 700, width: 120, height: 40 });
    assert.deepEqual(ids(d.placed._children), ['I1:60;1:41']);
    // A set stands for its default variant.
    assert.equal(obj(await sb.call('swap_component', ['1:60'], { componentId: '1:50' })).mainComponentId, '1:51');
  });
  const badSwaps: Array<[string, string, JsonObject, RegExp]> = [
    ['not an instance', '1:11', { componentId: '1:40' }, /1:11 is a RECTANGLE, not an INSTANCE/],
    ['no componentId', '1:60', { componentId: '' }, /componentId is required/],
    ['a frame as component', '1:60', { componentId: '1:10' }, /1:10 is a FRAME, not a COMPONENT/],
    ['its own enclosing component', 'inner', { componentId: '1:30' }, /inside Button \(1:30\); a component cannot contain an instance of itself/],
  ];
  for (const [name, target, params, error] of badSwaps) {
    await withDoc(
      async (sb, d) => {
        await assert.rejects(sb.call('swap_component', [target === 'inner' ? '1:63' : target], params), error, name);
        assert.equal(d.placed._mainComponent, d.button);
      },
      (d) => add(d.button, instanceOf(d.chip, '1:63'), 0, 0, 80, 24),
    );
  }

  await withDoc(
    async (sb, d) => {
      // The nested chip instance sits inside Button's copy in 1:60.
      const nested = d.placed._children.find((c) => c instanceof FakeInstance)!;
      const data = obj(await sb.call('detach_instance', [nested.id, '1:64']));
      const detached = data.detached as JsonObject[];
      assert.equal(detached.length, 2);
      for (const item of detached) assert.equal(item.type, 'FRAME');
      assert.deepEqual(detached.map((x) => x.sourceId), [nested.id, '1:64']);
      // Detaching the nested instance detached the one around it too.
      const outer = d.screen._children.find((c) => c.name === 'Button')!;
      assert.equal(outer.type, 'FRAME');
      assert.equal(d.fake.nodes.has('1:60'), false);
      assert.deepEqual([outer.x, outer.y], [16, 700]);
      assert.equal((outer as FakeFrame)._children.length, 3);
      // A refused call changes nothing: every target is checked first.
      const before = instanceIds(d);
      await assert.rejects(sb.call('detach_instance', ['1:65', '1:11']), /1:11 is a RECTANGLE, not an INSTANCE/);
      assert.deepEqual(instanceIds(d), before);
    },
    (d) => {
      add(d.button, instanceOf(d.chip, '1:63'), 0, 0, 80, 24);
      d.placed.adopt(d.button);
      for (const id of ['1:64', '1:65']) add(d.page, instanceOf(d.chip, id), 0, 1000, 80, 24);
    },
  );
});

// ---- Groups ---------------------------------------------------------------------------------------------

test('group_nodes and ungroup_nodes keep layers where they are on the canvas', async () => {
  await withDoc(async (sb, d) => {
    const data = obj(await sb.call('group_nodes', ['1:12', '1:11'], { name: 'Header' }));
    const group = node<FakeGroup>(d, String(data.id));
    assert.equal(data.type, 'GROUP');
    assert.equal(group.name, 'Header');
    assert.equal(data.parentId, '1:10');
    // Layer order is kept, and the group takes the place of the topmost grouped layer.
    assert.deepEqual(data.children, ['1:11', '1:12']);
    assert.deepEqual(ids(d.screen._children), [group.id, '1:13', '1:60']);
    assert.deepEqual(data.bounds, { x: 16, y: 40, width: 358, height: 260 });
    assert.deepEqual([node(d, '1:11').x, node(d, '1:11').y], [16, 100]);
    assert.deepEqual(node(d, '1:12').absoluteBoundingBox, { x: 400, y: 90, width: 24, height: 24 });

    const out = obj(await sb.call('ungroup_nodes', [group.id]));
    assert.deepEqual(out.ungrouped, [{ groupId: group.id, parentId: '1:10', children: ['1:11', '1:12'] }]);
    assert.equal(d.fake.nodes.has(group.id), false);
    assert.deepEqual(ids(d.screen._children), ['1:11', '1:12', '1:13', '1:60']);
    assert.deepEqual(node(d, '1:12').absoluteBoundingBox, { x: 400, y: 90, width: 24, height: 24 });
  });

  // Layers on a page that is not loaded yet group as well.
  await withDoc(async (sb, d) => {
    const data = obj(await sb.call('group_nodes', ['1:30', '1:40']));
    assert.equal(data.parentId, '0:9');
    assert.deepEqual(data.children, ['1:30', '1:40']);
    assert.equal(d.library._children.indexOf(node<FakeGroup>(d, String(data.id))), 0);
  });

  const bad: Array<[string, 'group_nodes' | 'ungroup_nodes', string[], RegExp]> = [
    ['one node', 'group_nodes', ['1:11'], /at least 2 nodes/],
    ['one node twice', 'group_nodes', ['1:11', '1:11'], /at least 2 nodes/],
    ['two parents', 'group_nodes', ['1:11', '1:10'], /must share the same parent: 1:11 is in 1:10 \("Screen"\), 1:10 is in 0:1/],
    ['instance layers', 'group_nodes', ['I1:60;1:31', 'I1:60;1:32'], /1:60 is an instance/],
    ['variants', 'group_nodes', ['1:51', '1:52'], /variants of component set 1:50 cannot be grouped/],
    ['a page', 'group_nodes', ['0:1', '0:9'], /is a PAGE, not a layer/],
    ['ungroup a frame', 'ungroup_nodes', ['1:10'], /1:10 is a FRAME, not a GROUP/],
    ['ungroup nothing', 'ungroup_nodes', [], /nodeIds is required/],
  ];
  for (const [name, type, targets, error] of bad) {
    await withDoc(async (sb, d) => {
      await assert.rejects(sb.call(type, targets), error, name);
      assert.deepEqual(ids(d.screen._children), ['1:11', '1:12', '1:13', '1:60'], `${name}: nothing moved`);
    });
  }
});

// ---- Prototype reactions -----------------------------------------------------------------------------------

test('set_reactions builds complete Figma reactions from loose ones and checks every destination', async () => {
  const click = { type: 'ON_CLICK' };
  const good: Array<[string, JsonObject[], Json[]]> = [
    [
      'navigate with a push: timing defaults filled, extras dropped',
      [{ trigger: click, actions: [{ type: 'NODE', destinationId: '1:20', navigation: 'NAVIGATE', note: 'x', transition: { type: 'PUSH', direction: 'LEFT', duration: 0.4 } }] }],
      [{ trigger: click, actions: [{ type: 'NODE', destinationId: '1:20', navigation: 'NAVIGATE', transition: { type: 'PUSH', direction: 'LEFT', matchLayers: false, easing: { type: 'EASE_OUT' }, duration: 0.4 } }] }],
    ],
    [
      'no transition is an instant one; a hyphenated destination is normalised',
      [{ trigger: click, actions: [{ type: 'NODE', destinationId: '1-20', navigation: 'OVERLAY', transition: { type: 'INSTANT' } }] }],
      [{ trigger: click, actions: [{ type: 'NODE', destinationId: '1:20', navigation: 'OVERLAY', transition: null }] }],
    ],
    [
      'hover and timeout triggers; the deprecated single action; URL, BACK and CLOSE',
      [
        { trigger: { type: 'MOUSE_ENTER' }, action: { type: 'BACK' } },
        { trigger: { type: 'AFTER_TIMEOUT', timeout: 800 }, actions: [{ type: 'URL', url: 'https://example.test', openInNewTab: true }, { type: 'CLOSE' }] },
      ],
      [
        { trigger: { type: 'MOUSE_ENTER', delay: 0, deprecatedVersion: false }, actions: [{ type: 'BACK' }] },
        { trigger: { type: 'AFTER_TIMEOUT', timeout: 800 }, actions: [{ type: 'URL', url: 'https://example.test', openInNewTab: true }, { type: 'CLOSE' }] },
      ],
    ],
    [
      'a smart animate with a named easing; a conditional with a variable change',
      [{
        trigger: { type: 'ON_PRESS' },
        actions: [
          { type: 'NODE', destinationId: '1:20', navigation: 'SWAP', transition: { type: 'SMART_ANIMATE', easing: 'LINEAR', duration: 0.2 } },
          { type: 'CONDITIONAL', conditionalBlocks: [{ condition: { type: 'BOOLEAN', resolvedType: 'BOOLEAN', value: true }, actions: [{ type: 'SET_VARIABLE', variableId: 'VariableID:1:2', variableValue: { type: 'BOOLEAN', resolvedType: 'BOOLEAN', value: false } }] }] },
        ],
      }],
      [{
        trigger: { type: 'ON_PRESS' },
        actions: [
          { type: 'NODE', destinationId: '1:20', navigation: 'SWAP', transition: { type: 'SMART_ANIMATE', easing: { type: 'LINEAR' }, duration: 0.2 } },
          { type: 'CONDITIONAL', conditionalBlocks: [{ actions: [{ type: 'SET_VARIABLE', variableId: 'VariableID:1:2', variableValue: { type: 'BOOLEAN', resolvedType: 'BOOLEAN', value: false } }], condition: { type: 'BOOLEAN', resolvedType: 'BOOLEAN', value: true } }] },
        ],
      }],
    ],
  ];
  for (const [name, reactions, expected] of good) {
    await withDoc(async (sb, d) => {
      const data = obj(await sb.call('set_reactions', ['1:11'], { reactions }));
      assert.deepEqual(data.reactions, expected, name);
      assert.equal(data.count, expected.length);
      assert.equal(data.nodeId, '1:11');
      assert.equal(node(d, '1:11').reactions.length, expected.length);
    }, (d) => add(d.page, new FakeFrame(d.fake, '1:20', 'Receipt'), 600, 0, 390, 844));
  }

  const bad: Array<[string, JsonObject, RegExp]> = [
    ['a missing destination', { reactions: [{ trigger: click, actions: [{ type: 'NODE', destinationId: '9:99', navigation: 'NAVIGATE' }] }] }, /reactions\[0\]\.actions\[0\]\.destinationId: Node not found: 9:99/],
    ['a page as destination', { reactions: [{ trigger: click, actions: [{ type: 'NODE', destinationId: '0:9', navigation: 'NAVIGATE' }] }] }, /0:9 is a PAGE/],
    ['no destination', { reactions: [{ trigger: click, actions: [{ type: 'NODE', navigation: 'NAVIGATE' }] }] }, /destinationId is required/],
    ['no navigation', { reactions: [{ trigger: click, actions: [{ type: 'NODE', destinationId: '1:20' }] }] }, /actions\[0\]\.navigation is required for NODE/],
    ['a push without direction', { reactions: [{ trigger: click, actions: [{ type: 'NODE', destinationId: '1:20', navigation: 'NAVIGATE', transition: { type: 'PUSH' } }] }] }, /transition\.direction is required for PUSH/],
    ['an unknown transition', { reactions: [{ trigger: click, actions: [{ type: 'NODE', destinationId: '1:20', navigation: 'NAVIGATE', transition: { type: 'FADE' } }] }] }, /transition\.type must be one of DISSOLVE/],
    ['a timeout trigger without timeout', { reactions: [{ trigger: { type: 'AFTER_TIMEOUT' }, actions: [{ type: 'BACK' }] }] }, /trigger\.timeout is required/],
    ['an unknown trigger', { reactions: [{ trigger: { type: 'ON_WINK' }, actions: [{ type: 'BACK' }] }] }, /trigger\.type must be one of ON_CLICK/],
    ['no actions', { reactions: [{ trigger: click, actions: [] }] }, /reactions\[0\]\.actions must be a non-empty array/],
    ['a URL without url', { reactions: [{ trigger: click, actions: [{ type: 'URL' }] }] }, /url is required for URL/],
    ['reactions not a list', { reactions: 'click' }, /reactions must be an array/],
    ['an unknown mode', { reactions: [], mode: 'merge' }, /mode must be 'replace' or 'append', got: merge/],
  ];
  for (const [name, params, error] of bad) {
    await withDoc(async (sb, d) => {
      await assert.rejects(sb.call('set_reactions', ['1:11'], params), error, name);
      assert.equal(node(d, '1:11').reactions.length, 1, `${name}: the existing reaction stays`);
    }, (d) => {
      add(d.page, new FakeFrame(d.fake, '1:20', 'Receipt'), 600, 0, 390, 844);
      node(d, '1:11')._reactions = [{ trigger: { type: 'ON_CLICK' }, actions: [{ type: 'BACK' }], action: { type: 'BACK' } }];
    });
  }
});

test('reactions append, replace and are removed by index or all at once', async () => {
  await withDoc(async (sb, d) => {
    const back = { trigger: { type: 'ON_CLICK' }, actions: [{ type: 'BACK' }] };
    const close = { trigger: { type: 'ON_HOVER' }, actions: [{ type: 'CLOSE' }] };
    const url = { trigger: { type: 'ON_DRAG' }, actions: [{ type: 'URL', url: 'https://example.test' }] };
    await sb.call('set_reactions', ['1:10'], { reactions: [back] });
    const appended = obj(await sb.call('set_reactions', ['1:10'], { reactions: [close, url], mode: 'append' }));
    assert.deepEqual(appended.reactions, [back, close, url]);
    const removed = obj(await sb.call('remove_reactions', ['1:10'], { indices: [2, 0, 2] }));
    assert.deepEqual(removed, { nodeId: '1:10', removed: 2, reactions: [close] });
    await assert.rejects(sb.call('remove_reactions', ['1:10'], { indices: [1] }), /indices\[0\] is out of range: 1 \(use 0 to 0\)/);
    await assert.rejects(sb.call('remove_reactions', ['1:10'], { indices: [0.5] }), /indices\[0\] is out of range/);
    assert.equal(node(d, '1:10').reactions.length, 1);
    for (const params of [{}, { indices: [] }, { indices: null }] as JsonObject[]) {
      await sb.call('set_reactions', ['1:10'], { reactions: [back, close] });
      const all = obj(await sb.call('remove_reactions', ['1:10'], params));
      assert.deepEqual([all.removed, all.reactions], [2, []], JSON.stringify(params));
    }
    // Replace is the default; an empty list clears.
    await sb.call('set_reactions', ['1:10'], { reactions: [back, close] });
    assert.deepEqual(obj(await sb.call('set_reactions', ['1:10'], { reactions: [url] })).reactions, [url]);
    assert.equal(obj(await sb.call('set_reactions', ['1:10'], { reactions: [] })).count, 0);
    await assert.rejects(sb.call('remove_reactions', ['0:1']), /0:1 is a PAGE, not a layer/);
  });
});
