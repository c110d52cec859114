// A small product document for the design-workflow tests: the canonical
// pages, two real screens (Home with a Next button, Receipt with a Done
// button) on "Screens, Frames and UIs", and the design plan that covers them.
import type { Json, JsonObject } from '../../src/shared/protocol';
import { createFakeFigma, type FakeFigma, type FakeOptions } from '../fake/figma';
import type { FakeFrame } from '../fake/scene';
import type { FakeText } from '../fake/text';
import { Sandbox } from './sandbox';

export interface Screen {
  frame: FakeFrame;
  title: FakeText;
  cta: FakeFrame;
  ctaLabel: FakeText;
}

function rgb(hex: string): RGB {
  const ch = (i: number) => parseInt(hex.slice(i, i + 2), 16) / 255;
  return { r: ch(1), g: ch(3), b: ch(5) };
}

export function solid(hex: string, opacity = 1): SolidPaint {
  return { type: 'SOLID', color: rgb(hex), opacity };
}

/** A text layer in `parent` (fonts loaded as a test may). */
export async function addText(fake: FakeFigma, parent: FakeFrame, chars: string, opts: { x?: number; y?: number; size?: number; color?: string; style?: string } = {}): Promise<FakeText> {
  const font = { family: 'Inter', style: opts.style ?? 'Regular' };
  // A new text starts in Inter Regular: changing its font touches that one too.
  await fake.api.loadFontAsync({ family: 'Inter', style: 'Regular' });
  await fake.api.loadFontAsync(font);
  const t = fake.api.createText() as unknown as FakeText;
  parent.appendChild(t as unknown as SceneNode);
  t.fontName = font;
  t.fontSize = opts.size ?? 16;
  t.characters = chars;
  t.fills = [solid(opts.color ?? '#1A1A1A')];
  t.x = opts.x ?? 0;
  t.y = opts.y ?? 0;
  t.name = chars;
  return t;
}

/** A frame (in `parent` when given, else on the current page). */
export function addFrame(fake: FakeFigma, name: string, box: [number, number, number, number], fill = '#FFFFFF', parent?: FakeFrame): FakeFrame {
  const f = fake.api.createFrame() as unknown as FakeFrame;
  if (parent) parent.appendChild(f as unknown as SceneNode);
  f.name = name;
  f.x = box[0];
  f.y = box[1];
  f.resize(box[2], box[3]);
  f.fills = [solid(fill)];
  return f;
}

/** A 390×844 screen with a title and a 200×48 button holding its label. */
export async function addScreen(fake: FakeFigma, name: string, x: number, title: string, cta: string): Promise<Screen> {
  const frame = addFrame(fake, name, [x, 0, 390, 844]);
  const t = await addText(fake, frame, title, { x: 24, y: 80, size: 24, style: 'Bold' });
  const button = addFrame(fake, `${cta} button`, [24, 700, 200, 48], '#0A5FD1', frame);
  const label = await addText(fake, button, cta, { x: 16, y: 14, size: 16, color: '#FFFFFF' });
  return { frame, title: t, cta: button, ctaLabel: label };
}

export function planParams(name = 'Shop'): JsonObject {
  const next = { id: 'next', label: 'Next', outcome: 'screen', destinationScreenId: 'receipt' };
  const done = { id: 'done', label: 'Done', outcome: 'terminal' };
  return {
    name,
    sources: { repository: ['src/routes.ts'], existingFigma: ['none'], requirements: ['brief.md'] },
    navigationInventory: [
      { id: 'home', label: 'Home', route: '/home' },
      { id: 'receipt', label: 'Receipt', route: '/receipt' },
    ],
    expectedCoverage: [
      { id: 'home', name: 'Home', route: '/home', breakpoints: [390], requiredActions: [next] },
      { id: 'receipt', name: 'Receipt', route: '/receipt', breakpoints: [390], requiredActions: [done] },
    ],
    screens: [
      { id: 'home', name: 'Home', status: 'planned', route: '/home', breakpoints: [390], actions: [next], stateFrames: {} },
      { id: 'receipt', name: 'Receipt', status: 'planned', route: '/receipt', breakpoints: [390], actions: [done], stateFrames: {} },
    ],
  };
}

export interface ProductDoc {
  fake: FakeFigma;
  sb: Sandbox;
  home: Screen;
  receipt: Screen;
  planId: string;
  /** update_design_plan with the plan's ID filled in. */
  update(params: JsonObject): Promise<Json>;
  /** One screen's stored row. */
  row(id: string): Promise<JsonObject>;
}

/** Canonical pages, the two screens and their plan (both planned). */
export async function productDoc(opts: FakeOptions = {}): Promise<ProductDoc> {
  const fake = createFakeFigma(opts);
  const sb = await Sandbox.start({ fake });
  await sb.call('setup_design_document');
  const home = await addScreen(fake, 'Home', 0, 'Welcome', 'Next');
  const receipt = await addScreen(fake, 'Receipt', 440, 'Thanks', 'Done');
  const created = (await sb.call('create_design_plan', [], planParams())) as JsonObject;
  const planId = created.planId as string;
  return {
    fake,
    sb,
    home,
    receipt,
    planId,
    update: (params) => sb.call('update_design_plan', [], { planId, ...params }),
    row: async (id) => ((await sb.call('get_design_plan', [], { planId, screenIds: [id] })) as { screens: JsonObject[] }).screens[0]!,
  };
}

/** Home and Receipt built: frames and CTAs recorded. */
export async function buildBoth(d: ProductDoc): Promise<void> {
  await d.update({
    screens: [
      { id: 'home', status: 'built', frameId: d.home.frame.id, actions: [{ id: 'next', sourceNodeId: d.home.cta.id }] },
      { id: 'receipt', status: 'built', frameId: d.receipt.frame.id, actions: [{ id: 'done', sourceNodeId: d.receipt.cta.id }] },
    ],
  });
}

/** The flow Home → Receipt on the Next button; answers create_wireflow's data. */
export async function flowBoth(d: ProductDoc, name = 'Checkout', extra: JsonObject = {}): Promise<JsonObject> {
  return (await d.sb.call('create_wireflow', [], {
    planId: d.planId,
    name: `Flow/${name}`,
    nodes: [
      { id: 'home', kind: 'screen', screenFrameId: d.home.frame.id },
      { id: 'receipt', kind: 'screen', screenFrameId: d.receipt.frame.id },
    ],
    connections: [{ from: 'home', to: 'receipt', label: 'Next', actionId: 'next', sourceActionNodeId: d.home.cta.id }],
    ...extra,
  })) as JsonObject;
}

/** Both screens wired through one flow. */
export async function wireBoth(d: ProductDoc): Promise<JsonObject> {
  const flow = await flowBoth(d);
  const connectionId = (flow.connections as JsonObject[])[0]!.connectionId as string;
  await d.update({
    screens: [
      { id: 'home', status: 'wired', wireflowIds: [flow.id as string], actions: [{ id: 'next', wireflowId: flow.id as string, connectionId }] },
      { id: 'receipt', status: 'wired', wireflowIds: [flow.id as string] },
    ],
  });
  return flow;
}
