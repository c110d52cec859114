// Benchmark (not a test): get_document on a page of about 10,000 layers, run
// through the built plugin in the sandbox with the fake Figma API, against a
// floor — JSON.stringify of the same tree as plain objects, which is the least
// any serialiser must do. Reports time (median of the runs), the heap the
// read grows by before collection, the heap its answer keeps, and the ratio.
//
//   node build.mjs --tests && node --expose-gc build/bench/get_document.bench.mjs [runs]
//
// The fake's getters copy paints on every read (structuredClone, as Figma's
// immutable arrays cost a copy too) and the sandbox clones each message as
// postMessage does; both count in the plugin's figure, as they would in Figma.
import type { JsonObject } from '../src/shared/protocol';
import { createFakeFigma, type FakeFigma } from '../test/fake/figma';
import type { FakeContainer } from '../test/fake/nodes';
import { FakeEllipse, FakeFrame, FakeRectangle, type FakeSceneNode } from '../test/fake/scene';
import { FakeText, textRun } from '../test/fake/text';
import { Sandbox } from '../test/harness/sandbox';

const SCREENS = 50;
const CARDS = 10;
const LAYERS = 19; // per card: 50 + 500 + 9,500 = 10,050 nodes

function attach(parent: FakeContainer, node: FakeSceneNode, x: number, y: number, w: number, h: number): void {
  node._x = x;
  node._y = y;
  node._width = w;
  node._height = h;
  parent._children.push(node);
  node._parent = parent;
}

function buildPage(fake: FakeFigma): number {
  const page = fake.currentPageNode();
  let seq = 100;
  let count = 0;
  const id = () => `2:${++seq}`;
  for (let s = 0; s < SCREENS; s++) {
    const screen = new FakeFrame(fake, id(), `Screen ${s}`);
    screen._fills = [{ type: 'SOLID', color: { r: 1, g: 1, b: 1 } }];
    attach(page, screen, s * 440, 0, 390, 844);
    count++;
    for (let c = 0; c < CARDS; c++) {
      const card = new FakeFrame(fake, id(), `Card ${c}`);
      card.layoutMode = 'VERTICAL';
      card.itemSpacing = 8;
      card.paddingTop = card.paddingBottom = 12;
      card.cornerRadius = 12;
      card._fills = [{ type: 'SOLID', color: { r: 0.95, g: 0.95, b: 0.97 } }];
      card._effects = [{ type: 'DROP_SHADOW', color: { r: 0, g: 0, b: 0, a: 0.2 }, offset: { x: 0, y: 2 }, radius: 6, visible: true, blendMode: 'NORMAL' }];
      attach(screen, card, 16, 16 + c * 80, 358, 72);
      count++;
      for (let l = 0; l < LAYERS; l++) {
        let n: FakeSceneNode;
        if (l % 3 === 0) {
          const t = new FakeText(fake, id(), `Label ${l}`);
          t._chars = `Line ${l} of card ${c}`;
          t._runs = Array.from({ length: t._chars.length }, () => textRun({ family: 'Inter', style: 'Regular' }, 14));
          t._fills = [{ type: 'SOLID', color: { r: 0, g: 0, b: 0 } }];
          n = t;
        } else if (l % 3 === 1) {
          const r = new FakeRectangle(fake, id(), `Bar ${l}`);
          r._fills = [{ type: 'SOLID', color: { r: 0.04, g: 0.52, b: 1 }, opacity: 0.8 }];
          r._strokes = [{ type: 'SOLID', color: { r: 0, g: 0, b: 0 } }];
          n = r;
        } else {
          const e = new FakeEllipse(fake, id(), `Dot ${l}`);
          e._fills = [{ type: 'SOLID', color: { r: 1, g: 0.2, b: 0.2 } }];
          n = e;
        }
        attach(card, n, 12, 12 + l * 3, 100, 16);
        count++;
      }
    }
  }
  return count;
}

/** The floor's input: the answer's tree as plain objects, built apart from it so nothing is shared. */
function plainTree(fake: FakeFigma): JsonObject {
  const walk = (n: FakeSceneNode): JsonObject => {
    const out: JsonObject = {
      id: n.id,
      name: n.name,
      type: n.type,
      bounds: { x: n._x, y: n._y, width: n._width, height: n._height },
      visible: true,
      locked: false,
      opacity: 1,
      fills: n._fills.map((p) => {
        const { r, g, b } = (p as SolidPaint).color;
        const paint: JsonObject = { type: p.type, color: { r, g, b }, hex: '#000000' };
        if (p.opacity !== undefined) paint.opacity = p.opacity;
        return paint;
      }),
    };
    if (n instanceof FakeText) {
      out.characters = n._chars;
      out.fontName = { family: 'Inter', style: 'Regular' };
      out.fontSize = 14;
    }
    if (n instanceof FakeFrame) out.children = n._children.map(walk);
    return out;
  };
  const page = fake.currentPageNode();
  return { id: page.id, name: page.name, type: 'PAGE', children: page._children.map(walk) };
}

const gc = (globalThis as { gc?: () => void }).gc;
const MB = 1024 * 1024;

function heap(): number {
  return process.memoryUsage().heapUsed;
}

function median(xs: number[]): number {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

async function main(): Promise<void> {
  const runs = Math.max(1, Number(process.argv[2] ?? 5) || 5);
  if (!gc) console.log('(run node with --expose-gc for heap figures)');
  const fake = createFakeFigma();
  const nodes = buildPage(fake);
  const sb = await Sandbox.start({ fake });
  try {
    const pluginMs: number[] = [];
    const pluginGrowth: number[] = [];
    let retained = 0;
    let answerBytes = 0;
    let progressReports = 0;
    for (let i = 0; i < runs; i++) {
      gc?.();
      const before = heap();
      const t0 = performance.now();
      const { answer, progress } = await sb.request('get_document', [], {}, 600000);
      pluginMs.push(performance.now() - t0);
      pluginGrowth.push(heap() - before);
      progressReports += progress.length;
      if (answer.error) throw new Error(answer.error);
      if (i === 0) {
        answerBytes = JSON.stringify(answer.data).length;
        gc?.();
        retained = heap() - before;
      }
      sb.posted.length = 0; // the harness keeps every message; drop them between runs
    }

    const tree = plainTree(fake);
    const floorMs: number[] = [];
    const floorGrowth: number[] = [];
    let floorBytes = 0;
    for (let i = 0; i < runs; i++) {
      gc?.();
      const before = heap();
      const t0 = performance.now();
      floorBytes = JSON.stringify(tree).length;
      floorMs.push(performance.now() - t0);
      floorGrowth.push(heap() - before);
    }

    const p = median(pluginMs);
    const f = median(floorMs);
    console.log(`get_document on ${nodes} layers, ${runs} runs (median)`);
    console.log(`  plugin (sandbox, fake API):  ${p.toFixed(1)} ms   answer ${(answerBytes / MB).toFixed(2)} MB of JSON`);
    console.log(`  floor (JSON.stringify):      ${f.toFixed(1)} ms   ${(floorBytes / MB).toFixed(2)} MB of JSON`);
    console.log(`  ratio plugin / floor:        ${(p / f).toFixed(1)}x`);
    if (gc) {
      console.log(`  heap grown by one read:      ${(median(pluginGrowth) / MB).toFixed(1)} MB (floor ${(median(floorGrowth) / MB).toFixed(1)} MB)`);
      console.log(`  heap kept by the answer:     ${(retained / MB).toFixed(1)} MB`);
    }
    console.log(`  peak resident set:           ${(process.resourceUsage().maxRSS / 1024).toFixed(0)} MB`);
    console.log(`  progress reports:            ${progressReports} (one per 5 s of walking)`);
  } finally {
    sb.dispose();
  }
}

await main();
