// Runs one scenario on each side: the C++ simulator's request handlers (the
// vd_sim_ops program, one JSON line per question) and this plugin's built
// code.js in the sandbox with a fake Figma built from the same fixture.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createInterface } from 'node:readline';
import type { Json, JsonObject } from '../../src/shared/protocol';
import { fakeFromFixture } from '../fake/fixture';
import { Sandbox } from '../harness/sandbox';
import { DEFAULT_FIXTURE, type Fixture, type Scenario, type ScenarioRequest } from './scenario';

/** What one side answered: `data` on success, else a non-empty `error`. */
export type SideAnswer = { data: Json; error?: undefined } | { error: string; data?: undefined };

/** The simulator's reply line: the answer, or why the question never reached the request. */
export interface SimLine {
  data?: Json;
  error?: string;
  stage?: 'input' | 'fixture' | 'setup';
  index?: number;
}

interface Pending {
  resolve: (line: SimLine) => void;
  reject: (err: Error) => void;
  timer: ReturnType<typeof setTimeout>;
}

const STDERR_KEEP = 4000;

/** One running vd_sim_ops; questions are answered in order, one line each. */
export class SimulatorOps {
  private readonly pending: Pending[] = [];
  private stderr = '';
  private gone: string | undefined;

  private constructor(
    private readonly bin: string,
    private readonly child: ChildProcessWithoutNullStreams,
  ) {
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk: string) => {
      this.stderr = (this.stderr + chunk).slice(-STDERR_KEEP);
    });
    createInterface({ input: child.stdout }).on('line', (line) => this.onLine(line));
    child.on('error', (err) => this.fail(`${bin} could not run: ${err.message}`));
    child.on('exit', (code, signal) => this.fail(`${bin} exited (${signal ?? `code ${code}`})`));
  }

  static start(bin: string): SimulatorOps {
    if (!existsSync(bin)) {
      throw new Error(
        `The simulator's request program is not at ${bin}: build it (cmake --build build/dev --target vd_sim_ops) ` +
          'or point VD_SIM_OPS_BIN at it.',
      );
    }
    return new SimulatorOps(bin, spawn(bin, [], { stdio: ['pipe', 'pipe', 'pipe'] }));
  }

  /** Asks about a fresh document: the fixture, the setup requests run first, then the request. */
  ask(fixture: Fixture, setup: ScenarioRequest[], request: ScenarioRequest, timeoutMs = 30000): Promise<SimLine> {
    if (this.gone) return Promise.reject(new Error(this.gone));
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        // Later answers would no longer match their questions: stop the program.
        this.fail(`${this.bin} gave no answer within ${timeoutMs} ms`);
        this.child.kill();
      }, timeoutMs);
      this.pending.push({ resolve, reject, timer });
      this.child.stdin.write(JSON.stringify({ fixture, setup, request }) + '\n');
    });
  }

  async close(): Promise<void> {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const exited = new Promise<void>((resolve) => this.child.once('exit', () => resolve()));
    this.child.stdin.end();
    await exited;
  }

  private onLine(line: string): void {
    const p = this.pending.shift();
    if (!p) return;
    clearTimeout(p.timer);
    try {
      p.resolve(JSON.parse(line) as SimLine);
    } catch {
      p.reject(new Error(`${this.bin} wrote a line that is not JSON: ${line.slice(0, 300)}`));
    }
  }

  private fail(why: string): void {
    if (this.gone) return;
    this.gone = this.stderr ? `${why}; its last output on stderr:\n${this.stderr}` : why;
    for (const p of this.pending.splice(0)) {
      clearTimeout(p.timer);
      p.reject(new Error(this.gone));
    }
  }
}

function describeRequest(r: ScenarioRequest): string {
  return r.nodeIds?.length ? `${r.type} [${r.nodeIds.join(', ')}]` : r.type;
}

/** The simulator's answer to the scenario's request; throws when the fixture or a setup request fails. */
export async function runOnSimulator(sim: SimulatorOps, s: Scenario): Promise<SideAnswer> {
  const setup = s.setup ?? [];
  const line = await sim.ask(s.fixture ?? DEFAULT_FIXTURE, setup, s.request);
  switch (line.stage) {
    case 'input':
      throw new Error(`the simulator refused the scenario: ${line.error}`);
    case 'fixture':
      throw new Error(`the simulator could not load the fixture: ${line.error}`);
    case 'setup': {
      const i = line.index ?? 0;
      const r = setup[i];
      throw new Error(
        `setup request ${i + 1} of ${setup.length} (${r ? describeRequest(r) : '?'}) failed on the simulator: ${line.error}`,
      );
    }
  }
  if (line.error !== undefined) return { error: line.error };
  return { data: line.data ?? null };
}

/** The string a "$<i>.<path>" reference names in setup answer i (see Scenario.setup). */
function lookUp(answers: Json[], ref: string): Json {
  const [index, ...path] = ref.slice(1).split('.');
  const i = Number(index);
  if (!/^\d{1,4}$/.test(index ?? '') || i >= answers.length) throw new Error(`reference ${ref} names a setup answer not made yet`);
  let at: Json | undefined = answers[i];
  for (const key of path) {
    if (Array.isArray(at) && /^\d+$/.test(key)) at = at[Number(key)];
    else if (at && typeof at === 'object' && !Array.isArray(at) && key in at) at = at[key];
    else at = undefined;
    if (at === undefined) throw new Error(`reference ${ref}: setup answer ${index} has nothing at ${key}`);
  }
  return at ?? null;
}

/** A request with its references to earlier setup answers filled in. */
export function substitute<T extends Json>(v: T, answers: Json[], depth = 0): T {
  if (depth > 64) throw new Error('request nested too deeply');
  if (typeof v === 'string' && /^\$\d/.test(v)) return lookUp(answers, v) as T;
  if (Array.isArray(v)) return v.map((e) => substitute(e, answers, depth + 1)) as T;
  if (v && typeof v === 'object') {
    return Object.fromEntries(Object.entries(v).map(([k, e]) => [k, substitute(e, answers, depth + 1)])) as T;
  }
  return v;
}

/** The plugin's answer to the scenario's request, in the sandbox with a fake Figma built from the fixture. */
export async function runOnPlugin(s: Scenario): Promise<SideAnswer> {
  const fake = fakeFromFixture(s.fixture ?? DEFAULT_FIXTURE);
  const sb = await Sandbox.start({ fake });
  try {
    const setup = s.setup ?? [];
    const answers: Json[] = [];
    for (const [i, r] of setup.entries()) {
      const { answer } = await sb.request(
        r.type,
        substitute(r.nodeIds ?? [], answers),
        substitute((r.params ?? {}) as JsonObject, answers),
      );
      if (answer.error !== undefined) {
        throw new Error(
          `setup request ${i + 1} of ${setup.length} (${describeRequest(r)}) failed on the plugin: ${answer.error}`,
        );
      }
      answers.push(answer.data ?? null);
    }
    const { answer } = await sb.request(
      s.request.type,
      substitute(s.request.nodeIds ?? [], answers),
      substitute((s.request.params ?? {}) as JsonObject, answers),
    );
    if (answer.error !== undefined) return { error: answer.error };
    return { data: answer.data ?? null };
  } finally {
    sb.dispose();
  }
}
