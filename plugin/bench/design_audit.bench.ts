// Benchmark (not a test): run_design_audit of a plan whose 20 screens hold
// about 2,000 layers each — cards of texts over filled rows, so the contrast
// check looks for what lies behind every text — through the built plugin in
// the sandbox with the fake Figma API. Reports the median time of the runs,
// layers audited per second and the progress reports sent.
//
//   node build.mjs --tests && node build/bench/design_audit.bench.mjs [runs]
import type { JsonObject } from '../src/shared/protocol';
import { createFakeFigma, type FakeFigma } from '../test/fake/figma';
import type { FakeContainer } from '../test/fake/nodes';
import { FakeFrame, FakeRectangle, type FakeSceneNode } from '../test/fake/scene';
import { FakeText, textRun } from '../test/fake/text';
import { Sandbox } from '../test/harness/sandbox';

const SCREENS = 20;
const CARDS = 40;
const ROWS = 25; // per card: a row and a text on it → 20 × (1 + 40 × (1 + 50)) ≈ 40,820 layers

function attach(parent: FakeContainer, node: FakeSceneNode, x: number, y: number, w: number, h: number): void {
  node._x = x;
  node._y = y;
  node._width = w;
  node._height = h;
  parent._children.push(node);
  node._parent = parent;
}

function buildScreens(fake: FakeFigma): { frames: string[]; count: number } {
  const page = fake.currentPageNode();
  let seq = 100;
  let count = 0;
  const id = () => `2:${++seq}`;
  const frames: string[] = [];
  for (let s = 0; s < SCREENS; s++) {
    const screen = new FakeFrame(fake, id(), `Screen ${s}`);
    screen._fills = [{ type: 'SOLID', color: { r: 1, g: 1, b: 1 } }];
    attach(page, screen, s * 440, 0, 390, 4000);
    frames.push(screen.id);
    count++;
    for (let c = 0; c < CARDS; c++) {
      const card = new FakeFrame(fake, id(), `Card ${c}`);
      card._fills = [{ type: 'SOLID', color: { r: 0.95, g: 0.95, b: 0.97 } }];
      card.clipsContent = false;
      attach(screen, card, 16, 16 + c * 98, 358, 96);
      count++;
      for (let r = 0; r < ROWS; r++) {
        const row = new FakeRectangle(fake, id(), `Row ${r}`);
        row._fills = [{ type: 'SOLID', color: { r: 1, g: 1, b: 1 } }];
        attach(card, row, 8, r * 3, 300, 3);
        const t = new FakeText(fake, id(), `Label ${r}`);
        t._chars = `Row ${r}`;
        t._runs = Array.from({ length: t._chars.length }, () => textRun({ family: 'Inter', style: 'Regular' }, 2));
        t._fills = [{ type: 'SOLID', color: { r: 0.1, g: 0.1, b: 0.1 } }];
        attach(card, t, 10, r * 3, 40, 3);
        count += 2;
      }
    }
  }
  return { frames, count };
}

function median(xs: number[]): number {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

async function main(): Promise<void> {
  const runs = Math.max(1, Number(process.argv[2] ?? 3) || 3);
  const fake = createFakeFigma();
  const sb = await Sandbox.start({ fake });
  try {
    await sb.call('setup_design_document');
    const { frames, count } = buildScreens(fake);
    const screens = frames.map((frameId, i) => ({
      id: `s${i}`,
      name: `Screen ${i}`,
      status: 'built',
      frameId,
      breakpoints: [390],
      actions: [{ id: 'done', label: 'Done', outcome: 'terminal' }],
      stateFrames: {},
    }));
    const section = fake.api.createSection();
    section.name = 'Design plan & validation/Bench';
    const plan: JsonObject = { format: 1, version: 1, name: 'Bench', sources: {}, navigationInventory: [], expectedCoverage: [], screens, finalized: false };
    section.setSharedPluginData('vellumdock', 'designPlan', JSON.stringify(plan));
    const times: number[] = [];
    let reports = 0;
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      const { answer, progress } = await sb.request('run_design_audit', [], { planId: section.id }, 600000);
      times.push(performance.now() - t0);
      reports += progress.length;
      if (answer.error) throw new Error(answer.error);
    }
    const ms = median(times);
    console.log(`run_design_audit: ${SCREENS} screens, ${count} layers`);
    console.log(`  median ${ms.toFixed(0)} ms over ${runs} run(s), ${Math.round(count / (ms / 1000))} layers/s, ${reports} progress report(s)`);
  } finally {
    sb.dispose();
  }
}

await main();
