// One running plugin: the built code.js in the sandbox (test/harness) with a
// fake Figma document, and the built ui.html that code.js shows, in a window
// of the headless browser. The two talk as in Figma: what the main thread
// posts (figma.ui.postMessage) reaches the frame as { pluginMessage }, what
// the frame posts to its parent reaches figma.ui.onmessage.
//
// The only thing added is the test ports: vellumdock under test listens on
// free ports, so when the UI says it is ready the harness tells it which
// ports to scan ({ ui: { event: 'ports' } }), before the main thread answers.
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import type { MainToUi, UiToMain } from '../../../src/shared/protocol';
import type { FakeFigma } from '../../fake/figma';
import { Sandbox, builtCode } from '../../harness/sandbox';
import type { Browser, PluginWindow } from './browser';

export interface PluginOptions {
  fake: FakeFigma;
  /** The ports vellumdock under test may lead on. */
  ports: number[];
  /**
   * The home of the vellumdock under test: the UI is paired with the secret
   * kept there, as the plugin installer pairs an installed plugin. Without it
   * the UI keeps the build's placeholder and the leader refuses its hello.
   */
  home?: string;
}

const PAIRING_PLACEHOLDER = '__VELLUMDOCK_PAIRING_SECRET__';

/** The user's pairing secret in `home`, made as vellumdock makes it when there is none yet. */
export function pairingSecret(home: string): string {
  const dir = join(home, '.vellumdock');
  const file = join(dir, 'pairing-secret');
  if (!existsSync(file)) {
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    try {
      writeFileSync(file, randomBytes(32).toString('hex') + '\n', { mode: 0o600, flag: 'wx' });
    } catch (err) {
      // Another process made it first: theirs is the secret.
      if ((err as NodeJS.ErrnoException).code !== 'EEXIST') throw err;
    }
  }
  const secret = readFileSync(file, 'utf8').trim();
  if (!/^[0-9a-f]{64}$/.test(secret)) throw new Error(`${file} does not hold a pairing secret`);
  return secret;
}

/** The built ui.html as the installer leaves it: the placeholder, found exactly once, replaced by the secret. */
export function pairedUi(html: string, home: string): string {
  const parts = html.split(PAIRING_PLACEHOLDER);
  if (parts.length !== 2) throw new Error(`ui.html holds the pairing placeholder ${parts.length - 1} times, not once`);
  return parts.join(pairingSecret(home));
}

/** What the UI's status view shows, read from its DOM. */
export interface UiView {
  dot: string;
  state: string;
  file: string;
  server: string;
  hint: string | null;
  error: string | null;
  parked: boolean;
}

/** VD_E2E_DEBUG=1 logs every message between the UI and the main thread. */
const DEBUG = !!process.env.VD_E2E_DEBUG;

const READ_VIEW = `(() => {
  const text = (id) => document.getElementById(id).textContent;
  const shown = (id) => (document.getElementById(id).hidden ? null : text(id));
  return {
    dot: document.getElementById('dot').className,
    state: text('state'),
    file: text('file'),
    server: text('server'),
    hint: shown('hint'),
    error: shown('error'),
    parked: !document.getElementById('parked').hidden,
  };
})()`;

export class RunningPlugin {
  /** Every message the UI posted to the main thread, in order. */
  readonly fromUi: UiToMain[] = [];
  /** Failures of the relay itself (a message that could not be delivered). */
  readonly relayErrors: string[] = [];
  private window: PluginWindow | undefined;
  private queue: Array<MainToUi> | undefined = [];

  private constructor(
    readonly sandbox: Sandbox,
    private readonly ports: number[],
  ) {}

  static async open(browser: Browser, opts: PluginOptions): Promise<RunningPlugin> {
    const sb = new Sandbox({ fake: opts.fake });
    const plugin = new RunningPlugin(sb, opts.ports);
    // The sandbox keeps its record of what the plugin posted; each message also goes to the frame.
    const record = opts.fake.ui.sink;
    opts.fake.ui.sink = (msg) => {
      record(msg);
      plugin.toUi(msg as MainToUi);
    };
    let size = { width: 320, height: 260 };
    const api = opts.fake.api as { showUI: PluginAPI['showUI'] };
    const showUI = api.showUI.bind(api);
    api.showUI = (html, options) => {
      if (options?.width && options?.height) size = { width: options.width, height: options.height };
      showUI(html, options);
    };
    // __html__ is the real UI, as Figma hands the manifest's ui file to the main thread.
    const built = readFileSync(join(__VD_PLUGIN_ROOT__, 'dist', 'ui.html'), 'utf8');
    sb.context.__html__ = opts.home ? pairedUi(built, opts.home) : built;
    vm.runInContext(builtCode(), sb.context, { filename: 'code.js' });
    if (!opts.fake.ui.shown) throw new Error('code.js did not show its UI');
    try {
      plugin.window = await browser.openPluginWindow(opts.fake.ui.html, (msg) => plugin.fromFrame(msg), size);
    } catch (err) {
      sb.dispose();
      throw err;
    }
    for (const m of plugin.queue ?? []) plugin.send(m);
    plugin.queue = undefined;
    return plugin;
  }

  get fake(): FakeFigma {
    return this.sandbox.fake;
  }

  /** Messages wait until the window is open (the frame may speak before openPluginWindow returns). */
  private toUi(msg: MainToUi): void {
    if (this.queue) this.queue.push(msg);
    else this.send(msg);
  }

  private send(msg: MainToUi): void {
    if (DEBUG) console.error('main → ui', JSON.stringify(msg).slice(0, 300));
    // Sent in order: each post is written to the DevTools pipe at once.
    this.window?.post(msg).catch((err: Error) => this.relayErrors.push(err.message));
  }

  private fromFrame(raw: unknown): void {
    const msg = raw as UiToMain;
    if (DEBUG) console.error('ui → main', JSON.stringify(msg).slice(0, 300));
    this.fromUi.push(msg);
    if ('ui' in msg && msg.ui.event === 'ready') this.toUi({ ui: { event: 'ports', ports: this.ports } });
    this.fake.ui.deliver(msg);
  }

  /** The UI's status view as drawn now. */
  view(): Promise<UiView> {
    return this.ui().evaluate<UiView>(READ_VIEW);
  }

  ui(): PluginWindow {
    if (!this.window) throw new Error('the plugin window is not open');
    return this.window;
  }

  /** The UI's events of one kind ('open', 'closed', …), in order. */
  uiEvents<E extends string>(event: E): Array<Extract<UiToMain, { ui: unknown }>['ui'] & { event: E }> {
    return this.fromUi.flatMap((m) => ('ui' in m && m.ui.event === event ? [m.ui as never] : []));
  }

  /** The frame's console and the relay's errors, for a failure message. */
  diagnostics(): string {
    return [...(this.window?.console ?? []), ...this.relayErrors.map((e) => `relay: ${e}`)].join('\n');
  }

  async close(): Promise<void> {
    try {
      await this.window?.close();
    } finally {
      this.sandbox.dispose();
    }
  }
}
