// Runs the built main-thread bundle (dist/code.js) in a Node `vm` context that
// looks like Figma's sandbox: the fake `figma` global, __html__, a console and
// timers, and nothing of the browser or of Node (no fetch, no TextEncoder, no
// require). Messages the plugin posts to its UI are collected here; tests
// play the UI's part: they deliver server messages as { bridge: … } and UI
// events as { ui: … }.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import type { AnswerMessage, Json, JsonObject, MainToUi, PluginToServer, UiEvent } from '../../src/shared/protocol';
import { createFakeFigma, type FakeFigma, type FakeOptions } from '../fake/figma';

export const PLUGIN_ROOT = __VD_PLUGIN_ROOT__;

let cachedCode: string | undefined;
export function builtCode(): string {
  cachedCode ??= readFileSync(join(PLUGIN_ROOT, 'dist', 'code.js'), 'utf8');
  return cachedCode;
}

export interface Exchange {
  answer: AnswerMessage;
  progress: PluginToServer[];
}

export interface SandboxOptions extends FakeOptions {
  fake?: FakeFigma;
  /** Say "open" at once (as the UI does once the WebSocket is up). Default true. */
  open?: boolean;
}

export class Sandbox {
  readonly fake: FakeFigma;
  /** Everything the plugin posted to its UI, in order. */
  readonly posted: MainToUi[] = [];
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  private readonly intervals = new Set<ReturnType<typeof setInterval>>();
  private waiters: Array<() => void> = [];
  private seq = 0;
  /** Runs in the sandbox's own realm: handy for checking what the plugin code can see. */
  readonly context: vm.Context;

  constructor(opts: SandboxOptions = {}) {
    this.fake = opts.fake ?? createFakeFigma(opts);
    this.fake.ui.sink = (msg) => {
      this.posted.push(msg as MainToUi);
      const ws = this.waiters;
      this.waiters = [];
      for (const w of ws) w();
    };
    const timers = this.timers;
    const intervals = this.intervals;
    this.context = vm.createContext({
      figma: this.fake.api,
      __html__: '<html><body>vellumdock test ui</body></html>',
      console,
      setTimeout: (fn: () => void, ms?: number) => {
        const t = setTimeout(() => {
          timers.delete(t);
          fn();
        }, ms);
        timers.add(t);
        return t;
      },
      clearTimeout: (t: ReturnType<typeof setTimeout>) => {
        clearTimeout(t);
        timers.delete(t);
      },
      setInterval: (fn: () => void, ms?: number) => {
        const t = setInterval(fn, ms);
        intervals.add(t);
        return t;
      },
      clearInterval: (t: ReturnType<typeof setInterval>) => {
        clearInterval(t);
        intervals.delete(t);
      },
    });
  }

  /** Loads code.js, as Figma does when the plugin starts, and says the UI is ready and connected. */
  static async start(opts: SandboxOptions = {}): Promise<Sandbox> {
    const sb = new Sandbox(opts);
    vm.runInContext(builtCode(), sb.context, { filename: 'code.js' });
    sb.ui({ event: 'ready' });
    if (opts.open !== false) {
      sb.ui({ event: 'open', port: 21994 });
      await sb.waitFor((m) => 'bridge' in m && (m.bridge as { type?: string }).type === 'hello');
    }
    return sb;
  }

  /** A UI event, as the iframe posts it. */
  ui(ev: UiEvent): void {
    this.fake.ui.deliver({ ui: ev });
  }

  /** A message from the server, as the iframe relays it. */
  fromServer(msg: Json): void {
    this.fake.ui.deliver({ bridge: msg });
  }

  /** Messages meant for the server, in order. */
  toServer(): PluginToServer[] {
    return this.posted.flatMap((m) => ('bridge' in m ? [m.bridge] : []));
  }

  /** Resolves with the first posted message (from now or earlier) that matches. */
  waitFor(match: (m: MainToUi) => boolean, timeoutMs = 10000): Promise<MainToUi> {
    return new Promise((resolve, reject) => {
      const deadline = setTimeout(() => reject(new Error('timed out waiting for a plugin message')), timeoutMs);
      const check = () => {
        const hit = this.posted.find(match);
        if (hit) {
          clearTimeout(deadline);
          resolve(hit);
          return;
        }
        this.waiters.push(check);
      };
      check();
    });
  }

  /** Sends one request and waits for its answer (progress reports collected on the way). */
  async request(type: string, nodeIds: string[] = [], params: JsonObject = {}, timeoutMs = 30000): Promise<Exchange> {
    const requestId = `req-test-${++this.seq}`;
    const req: JsonObject = { type, requestId };
    if (nodeIds.length) req.nodeIds = nodeIds;
    if (Object.keys(params).length) req.params = params;
    this.fromServer(req);
    const isMine = (m: MainToUi): m is { bridge: PluginToServer } =>
      'bridge' in m && (m.bridge as { requestId?: string }).requestId === requestId;
    const isAnswer = (m: MainToUi) => isMine(m) && !(((m.bridge as { progress?: number }).progress ?? 0) > 0);
    const done = await this.waitFor(isAnswer, timeoutMs);
    const all = this.posted.filter(isMine).map((m) => m.bridge);
    return {
      answer: (done as { bridge: AnswerMessage }).bridge,
      progress: all.filter((m) => ((m as { progress?: number }).progress ?? 0) > 0),
    };
  }

  /** The answer's data; throws with the plugin's error text when it failed. */
  async call(type: string, nodeIds: string[] = [], params: JsonObject = {}): Promise<Json> {
    const { answer } = await this.request(type, nodeIds, params);
    if (answer.error !== undefined) throw new Error(answer.error);
    return answer.data ?? null;
  }

  dispose(): void {
    for (const t of this.timers) clearTimeout(t);
    for (const t of this.intervals) clearInterval(t);
    this.timers.clear();
    this.intervals.clear();
  }
}
