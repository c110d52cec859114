// create_screen_state: the host is copied beside itself, clear of what is
// there; the state is placed by placement, inset and offsets, clamped inside
// the screen; a scrim only when asked; components placed as instances.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { JsonObject } from '../../src/shared/protocol';
import { createFakeFigma, type FakeFigma } from '../fake/figma';
import type { FakeFrame, FakeSceneNode } from '../fake/scene';
import { Sandbox } from '../harness/sandbox';

interface StateAnswer {
  id: string;
  stateNodeId: string;
  scrimId?: string;
  statePosition: { x: number; y: number };
  name: string;
}

function frame(fake: FakeFigma, name: string, x: number, w: number, h: number): FakeFrame {
  const f = fake.api.createFrame() as unknown as FakeFrame;
  f.name = name;
  f.x = x;
  f.resize(w, h);
  return f;
}

test('screen states: placement, insets, offsets, clamping and the scrim', async (t) => {
  const cases: Array<{ name: string; params: JsonObject; pos: [number, number]; scrim: boolean }> = [
    { name: 'center by default', params: { scrim: true }, pos: [150, 350], scrim: true },
    { name: 'bottom with an inset', params: { scrim: false, placement: 'bottom', inset: 16 }, pos: [150, 684], scrim: false },
    { name: 'top-right with an inset', params: { scrim: false, placement: 'top-right', inset: 8 }, pos: [292, 8], scrim: false },
    { name: 'custom position, offset, clamped inside', params: { scrim: false, placement: 'custom', x: 380, y: 10, offsetY: -50 }, pos: [300, 0], scrim: false },
    { name: 'fullscreen takes the whole screen', params: { scrim: false, placement: 'fullscreen' }, pos: [0, 0], scrim: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const fake = createFakeFigma();
      const host = frame(fake, 'Checkout', 0, 400, 800);
      frame(fake, 'Blocker', 520, 100, 100); // where the copy would first go
      const dialog = frame(fake, 'Dialog', 2000, 100, 100);
      const sb = await Sandbox.start({ fake });
      try {
        const out = (await sb.call('create_screen_state', [], { hostFrameId: host.id, stateNodeId: dialog.id, ...c.params })) as unknown as StateAnswer;
        const screen = fake.nodes.get(out.id) as unknown as FakeFrame;
        assert.equal(screen.name, 'Checkout · Dialog');
        // Beside the host, one gutter away, past the frame that was in the way.
        assert.deepEqual([screen.x, screen.y, screen.width, screen.height], [740, 0, 400, 800]);
        assert.equal(screen._parent, host._parent);
        const placed = fake.nodes.get(out.stateNodeId) as unknown as FakeSceneNode;
        assert.notEqual(placed.id, dialog.id, 'the source stays where it is');
        assert.equal(placed._parent, screen);
        assert.deepEqual([placed.x, placed.y], c.pos);
        assert.deepEqual(out.statePosition, { x: c.pos[0], y: c.pos[1] });
        assert.equal(out.scrimId !== undefined, c.scrim);
        if (c.scrim) {
          const scrim = fake.nodes.get(out.scrimId!) as unknown as FakeSceneNode;
          assert.deepEqual([scrim.width, scrim.height], [400, 800]);
          assert.deepEqual(scrim._fills, [{ type: 'SOLID', color: { r: 0, g: 0, b: 0 }, opacity: 0.4 }]);
          assert.ok(screen._children.indexOf(scrim) < screen._children.indexOf(placed), 'the state is above the scrim');
        }
        // The host is untouched.
        assert.equal(host._children.length, 0);
      } finally {
        sb.dispose();
      }
    });
  }
});

test('a component state is placed as an instance; bad arguments are refused', async () => {
  const fake = createFakeFigma();
  const host = frame(fake, 'Home', 0, 390, 844);
  const comp = fake.api.createComponent();
  comp.name = 'Toast';
  comp.resize(200, 40);
  const rect = fake.api.createRectangle();
  const sb = await Sandbox.start({ fake });
  try {
    const out = (await sb.call('create_screen_state', [], {
      hostFrameId: host.id,
      stateNodeId: comp.id,
      scrim: false,
      placement: 'bottom',
    })) as unknown as StateAnswer;
    const placed = fake.nodes.get(out.stateNodeId)!;
    assert.equal(placed.type, 'INSTANCE');
    const cases: Array<[JsonObject, RegExp]> = [
      [{ hostFrameId: rect.id, stateNodeId: comp.id, scrim: false }, /is a RECTANGLE, not a FRAME/],
      [{ hostFrameId: host.id, stateNodeId: comp.id }, /scrim is required/],
      [{ hostFrameId: host.id, stateNodeId: comp.id, scrim: true, placement: 'middle' }, /placement must be one of/],
      [{ hostFrameId: host.id, stateNodeId: comp.id, scrim: false, placement: 'custom', x: 1 }, /x and y are required/],
      [{ hostFrameId: host.id, stateNodeId: '9:9', scrim: false }, /Node not found: 9:9/],
      [{ hostFrameId: host.id, stateNodeId: comp.id, scrim: true, scrimColor: 'blue' }, /Invalid color: blue/],
    ];
    const before = fake.nodes.size;
    for (const [params, message] of cases) {
      const { answer } = await sb.request('create_screen_state', [], params);
      assert.match(answer.error ?? '', message);
    }
    assert.equal(fake.nodes.size, before, 'a refused call adds nothing');
  } finally {
    sb.dispose();
  }
});
