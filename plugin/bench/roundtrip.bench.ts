// Benchmark (not a test): one tool call's round trip through the whole chain
// — MCP SDK client → vellumdock → WebSocket → the built ui.html in headless
// Chromium → the built code.js with the fake Figma → back — for a small read
// (get_node) and for get_document of a page of about 1,000 layers.
//
// Side by side, in the same run and interleaved call by call:
//   floor      the same call through a second vellumdock to the C++ plugin
//              simulator (VD_SIM_BIN) holding a page of the same size: the
//              server's and the MCP client's share of the cost;
//   in-sandbox the same call straight into code.js in the sandbox (no
//              server, no WebSocket, no browser): the plugin's own work.
// The chain's overhead over the floor is the UI relay (two postMessage hops,
// the browser's WebSocket) plus the plugin's work.
//
//   node build.mjs --tests && node build/bench/roundtrip.bench.mjs [runs]
//
// Environment: VELLUMDOCK_BIN, VD_SIM_BIN (defaults: the dev build under /work/main).
import { spawn, type ChildProcess } from 'node:child_process';
import { performance } from 'node:perf_hooks';
import { Browser } from '../test/e2e/harness/browser';
import { largeDocument } from '../test/e2e/harness/document';
import { RunningPlugin } from '../test/e2e/harness/plugin';
import { SIM_BIN, Vellumdock, waitFor } from '../test/e2e/harness/vellumdock';
import { Sandbox } from '../test/harness/sandbox';

const SCREENS = 40;
const PER_SCREEN = 25; // a frame, its title and 23 rows: 1,000 layers below the page
const RUNS = Number(process.argv[2] ?? 30);
const WARMUP = 3;
// The whole tree comes back as the answer, not the summary that replaces answers above 150,000 bytes.
const SERVER_ENV = { VELLUMDOCK_MAX_RESPONSE_CHARS: String(64 * 1024 * 1024) };

interface Case {
  name: string;
  /** The tool's arguments, given the id of a layer deep in the page. */
  args: (deepId: string) => Record<string, unknown>;
  /** The request as the server sends it, for the in-sandbox figure. */
  request: (deepId: string) => { type: string; nodeIds: string[] };
  runs: number;
}

const cases: Case[] = [
  { name: 'get_node', args: (id) => ({ nodeId: id }), request: (id) => ({ type: 'get_node', nodeIds: [id] }), runs: RUNS },
  { name: 'get_document (1,000 layers)', args: () => ({}), request: () => ({ type: 'get_document', nodeIds: [] }), runs: Math.max(5, Math.ceil(RUNS / 3)) },
];

function stats(ms: number[]): { median: number; p90: number } {
  const s = [...ms].sort((a, b) => a - b);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))]!;
  return { median: at(0.5), p90: at(0.9) };
}

async function timed(fn: () => Promise<unknown>): Promise<number> {
  const t0 = performance.now();
  await fn();
  return performance.now() - t0;
}

/** The simulator's page: the same shape built through vellumdock's own tools. */
async function fillSimulator(vd: Vellumdock): Promise<string> {
  let deep = '';
  for (let s = 0; s < SCREENS; s++) {
    const frame = await vd.ok<{ id: string }>('create_frame', { name: `Screen ${s + 1}`, x: s * 440, width: 390, height: 844 });
    const jobs: Array<Promise<{ id: string }>> = [vd.ok('create_text', { text: `Screen ${s + 1}`, name: 'Title', parentId: frame.id })];
    for (let i = 0; i < PER_SCREEN - 2; i++) {
      jobs.push(vd.ok('create_rectangle', { name: `Row ${i + 1}`, parentId: frame.id, y: 80 + i * 24, width: 358, height: 20, fillColor: i % 2 ? '#FFFFFF' : '#F2F2F7' }));
    }
    const made = await Promise.all(jobs);
    deep = made[made.length - 1]!.id;
  }
  return deep;
}

async function main(): Promise<void> {
  const cleanups: Array<() => Promise<void> | void> = [];
  try {
    // The chain under test.
    const browser = await Browser.launch();
    cleanups.push(() => browser.close());
    const vd = await Vellumdock.start({ env: SERVER_ENV });
    cleanups.push(() => vd.stop());
    const fake = await largeDocument(SCREENS, PER_SCREEN);
    const plugin = await RunningPlugin.open(browser, { fake, ports: vd.ports, home: vd.home });
    cleanups.push(() => plugin.close());
    await vd.identifiedFiles(1);
    const pluginDeep = fake.currentPageNode()._children.at(-1)!;
    const pluginDeepId = (pluginDeep as unknown as FrameNode).children.at(-1)!.id;

    // The floor: vellumdock with the simulator.
    const floor = await Vellumdock.start({ env: SERVER_ENV });
    cleanups.push(() => floor.stop());
    const port = await waitFor('the floor to lead', () => floor.leaderPort());
    const sim: ChildProcess = spawn(SIM_BIN, ['--port', String(port), '--file-id', 'bench-sim', '--file-name', 'Bench'], {
      stdio: ['ignore', 'ignore', 'ignore'],
    });
    cleanups.push(() => {
      if (sim.exitCode === null && sim.signalCode === null) sim.kill('SIGTERM');
    });
    await floor.identifiedFiles(1);
    const simDeepId = await fillSimulator(floor);

    // In the sandbox alone: a second copy of the page, code.js without a UI.
    const sb = await Sandbox.start({ fake: await largeDocument(SCREENS, PER_SCREEN) });
    cleanups.push(() => sb.dispose());
    const sbDeep = (sb.fake.currentPageNode()._children.at(-1) as unknown as FrameNode).children.at(-1)!.id;

    console.log(`round trip, ${RUNS} runs (get_document: ${cases[1]!.runs}), median / p90 in ms`);
    console.log('case                          chain            floor (sim)      in-sandbox      chain/floor  answer bytes chain/floor');
    for (const c of cases) {
      const chain: number[] = [];
      const base: number[] = [];
      const inner: number[] = [];
      const sizes = { chain: 0, floor: 0 };
      for (let i = 0; i < WARMUP + c.runs; i++) {
        let r1 = '';
        let r2 = '';
        const a = await timed(async () => {
          const r = await vd.call(c.name.split(' ')[0]!, c.args(pluginDeepId));
          if (r.isError) throw new Error(`chain: ${r.text}`);
          r1 = r.text;
        });
        const b = await timed(async () => {
          const r = await floor.call(c.name.split(' ')[0]!, c.args(simDeepId));
          if (r.isError) throw new Error(`floor: ${r.text}`);
          r2 = r.text;
        });
        const req = c.request(sbDeep);
        const d = await timed(() => sb.call(req.type, req.nodeIds));
        if (i < WARMUP) continue;
        chain.push(a);
        base.push(b);
        inner.push(d);
        sizes.chain = r1.length;
        sizes.floor = r2.length;
      }
      const sc = stats(chain);
      const sf = stats(base);
      const si = stats(inner);
      const cell = (s: { median: number; p90: number }) => `${s.median.toFixed(2)} / ${s.p90.toFixed(2)}`.padEnd(17);
      console.log(
        `${c.name.padEnd(30)}${cell(sc)}${cell(sf)}${cell(si)}${`${(sc.median / sf.median).toFixed(2)}×`.padEnd(13)}${sizes.chain} / ${sizes.floor}`,
      );
    }
  } finally {
    for (const c of cleanups.reverse()) {
      try {
        await c();
      } catch (err) {
        console.error(`cleanup: ${(err as Error).message}`);
      }
    }
  }
}

main().catch((err: unknown) => {
  console.error(err);
  process.exitCode = 1;
});
