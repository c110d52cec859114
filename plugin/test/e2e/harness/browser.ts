// Headless Chromium for the plugin's UI: the system's /usr/bin/chromium
// driven over its DevTools pipe (cdp.ts), and a plugin window in it: a host
// page that holds the built ui.html in a sandboxed iframe, as Figma shows a
// plugin's UI. Messages the iframe posts to its parent come out through
// `onMessage`; `post` delivers a main-thread message into the iframe as
// { pluginMessage: … }, as figma.ui.postMessage does.
//
// The iframe has sandbox="allow-scripts" and nothing else, so its origin is
// opaque ("null"), like Figma's plugin frame: its /ping and /files requests
// and its WebSocket handshake carry Origin: null. Chromium isolates sandboxed
// frames in a process of their own, so the frame is a target of its own
// (auto-attached below); evaluate() and the console log reach it there.
//
// Local network access: Chromium blocks requests from a page in a more public
// address space to a less public one (LNA, formerly Private Network Access).
// The host page here is served from 127.0.0.1, so the frame is in the loopback
// space like vellumdock and needs no flag. With `addressSpace: 'public'` the
// host server's port is declared public (--ip-address-space-overrides), which
// is where a plugin frame under figma.com in a browser stands; Chromium 156
// then fails both the frame's fetches (no-cors too) and its WebSocket before
// anything reaches the port. Neither Browser.grantPermissions
// ("localNetworkAccess" for the host origin) nor allow="local-network-access"
// on the iframe lifts that for an opaque-origin frame; only
// --disable-features=LocalNetworkAccessChecks (`localNetworkChecks: false`).
import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import os from 'node:os';
import path from 'node:path';
import type { Readable, Writable } from 'node:stream';
import { CdpPipe, type CdpEvent, type CdpParams } from './cdp';

export const CHROMIUM = process.env.VD_CHROMIUM ?? '/usr/bin/chromium';

export interface BrowserOptions {
  /** Where the host page stands: 'loopback' (default) or 'public' (a web page, as figma.com is). */
  addressSpace?: 'loopback' | 'public';
  /** Chromium's local-network-access checks; default on. */
  localNetworkChecks?: boolean;
}

/** Bound on starting the browser and on closing it gracefully. */
const LAUNCH_TIMEOUT_MS = 30_000;
const CLOSE_TIMEOUT_MS = 10_000;

export class Browser {
  private closed = false;
  private stderrTail = '';

  private constructor(
    private readonly proc: ChildProcess,
    readonly cdp: CdpPipe,
    private readonly userDataDir: string,
    private readonly hostServer: HostServer,
    readonly options: BrowserOptions,
  ) {
    proc.stderr?.on('data', (c: Buffer) => {
      this.stderrTail = (this.stderrTail + c.toString()).slice(-8000);
    });
  }

  static async launch(options: BrowserOptions = {}): Promise<Browser> {
    // The host server comes first: the public address-space override names its port.
    const host = await HostServer.start();
    const userDataDir = mkdtempSync(path.join(os.tmpdir(), 'vd-chromium-'));
    const args = [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      `--user-data-dir=${userDataDir}`,
      '--remote-debugging-pipe',
      '--no-first-run',
      '--no-default-browser-check',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--mute-audio',
      // The UI's timers (back-off, parked checks) must run at their pace in a page nobody looks at.
      '--disable-background-timer-throttling',
      '--disable-renderer-backgrounding',
      '--disable-backgrounding-occluded-windows',
      // The plugin frame in a process of its own, as Figma's sandboxed frame is.
      '--enable-features=IsolateSandboxedIframes',
    ];
    if (options.addressSpace === 'public') args.push(`--ip-address-space-overrides=127.0.0.1:${host.port}=public`);
    if (options.localNetworkChecks === false) args.push('--disable-features=LocalNetworkAccessChecks');
    args.push('about:blank');
    let proc: ChildProcess;
    try {
      // Its own process group, so that closing ends the renderers and helpers too.
      proc = spawn(CHROMIUM, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'], detached: true });
    } catch (err) {
      await host.close();
      rmSync(userDataDir, { recursive: true, force: true });
      throw err;
    }
    const cdp = new CdpPipe(proc.stdio[3] as Writable, proc.stdio[4] as Readable);
    const browser = new Browser(proc, cdp, userDataDir, host, options);
    proc.on('exit', (code, signal) => cdp.fail(`the browser exited (${signal ?? code})`));
    proc.on('error', (err) => cdp.fail(`the browser could not start: ${err.message}`));
    try {
      await cdp.send('Browser.getVersion', {}, undefined, LAUNCH_TIMEOUT_MS);
    } catch (err) {
      await browser.close();
      throw new Error(`${CHROMIUM} did not start: ${(err as Error).message}\n${browser.stderrTail}`);
    }
    return browser;
  }

  /** Opens a plugin window showing `html`, `width` × `height` as figma.showUI asked. */
  async openPluginWindow(html: string, onMessage: (msg: unknown) => void, size = { width: 320, height: 260 }): Promise<PluginWindow> {
    const slot = this.hostServer.add(html, size);
    return PluginWindow.open(this.cdp, this.hostServer.url(slot), onMessage, () => this.hostServer.remove(slot));
  }

  stderr(): string {
    return this.stderrTail;
  }

  /** Closes the browser (gracefully, then by force), its host server and its profile folder. */
  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    const exited = this.proc.exitCode !== null || this.proc.signalCode !== null ? Promise.resolve() : once(this.proc, 'exit');
    await this.cdp.send('Browser.close', {}, undefined, CLOSE_TIMEOUT_MS).catch(() => {});
    const timer = setTimeout(() => this.killGroup(), CLOSE_TIMEOUT_MS);
    await exited;
    clearTimeout(timer);
    // Helpers of a browser that closed normally are gone; this only reaps strays.
    this.killGroup();
    this.cdp.fail('the browser was closed');
    await this.hostServer.close();
    rmSync(this.userDataDir, { recursive: true, force: true });
  }

  private killGroup(): void {
    if (this.proc.pid === undefined) return;
    try {
      process.kill(-this.proc.pid, 'SIGKILL');
    } catch {
      // The group is gone already.
    }
  }
}

/** Serves host pages and the UI they frame, on 127.0.0.1 and a free port. */
class HostServer {
  private seq = 0;
  private readonly slots = new Map<number, { html: string; width: number; height: number }>();

  private constructor(
    private readonly server: http.Server,
    readonly port: number,
  ) {}

  static async start(): Promise<HostServer> {
    const server = http.createServer();
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const host = new HostServer(server, (server.address() as AddressInfo).port);
    server.on('request', (req, res) => host.handle(req, res));
    return host;
  }

  add(html: string, size: { width: number; height: number }): number {
    const slot = ++this.seq;
    this.slots.set(slot, { html, ...size });
    return slot;
  }
  remove(slot: number): void {
    this.slots.delete(slot);
  }
  url(slot: number): string {
    return `http://127.0.0.1:${this.port}/window/${slot}/`;
  }

  private handle(req: http.IncomingMessage, res: http.ServerResponse): void {
    const m = /^\/window\/(\d+)\/(ui\.html)?$/.exec(req.url ?? '');
    const slot = m ? this.slots.get(Number(m[1])) : undefined;
    if (!m || !slot) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    res.end(m[2] ? slot.html : hostPage(slot.width, slot.height));
  }

  async close(): Promise<void> {
    this.server.closeAllConnections();
    await new Promise<void>((r) => this.server.close(() => r()));
  }
}

/** Binding the host page calls with each message of the plugin frame (JSON text). */
const FROM_UI = '__vdFromUi';

function hostPage(width: number, height: number): string {
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>plugin host</title>
<style>body{margin:0;background:#e5e5e5}iframe{border:0;display:block;background:#fff}</style></head>
<body><iframe id="plugin" sandbox="allow-scripts" src="ui.html" width="${width}" height="${height}"></iframe>
<script>
const frame = document.getElementById('plugin');
// What the frame posts as { pluginMessage } is the main thread's; anything else is dropped, as in Figma.
window.addEventListener('message', (e) => {
  if (e.source !== frame.contentWindow || !e.data || typeof e.data !== 'object' || !('pluginMessage' in e.data)) return;
  ${FROM_UI}(JSON.stringify(e.data.pluginMessage));
});
window.__vdToUi = (text) => frame.contentWindow.postMessage({ pluginMessage: JSON.parse(text) }, '*');
</script></body></html>`;
}

/** One plugin UI in a tab of its own. */
export class PluginWindow {
  /** The frame's console lines and uncaught exceptions, for failure reports. */
  readonly console: string[] = [];
  private frameSession: string | undefined;
  private closed = false;
  private readonly offs: Array<() => void> = [];

  private constructor(
    private readonly cdp: CdpPipe,
    private readonly targetId: string,
    private readonly session: string,
    private readonly release: () => void,
  ) {}

  static async open(cdp: CdpPipe, url: string, onMessage: (msg: unknown) => void, release: () => void): Promise<PluginWindow> {
    const { targetId } = (await cdp.send('Target.createTarget', { url: 'about:blank' })) as { targetId: string };
    const { sessionId } = (await cdp.send('Target.attachToTarget', { targetId, flatten: true })) as { sessionId: string };
    const w = new PluginWindow(cdp, targetId, sessionId, release);
    w.offs.push(cdp.on((ev) => w.event(ev, onMessage)));
    const frameAttached = cdp.waitFor(
      (ev) => ev.method === 'Target.attachedToTarget' && ev.sessionId === sessionId && (ev.params.targetInfo as { type?: string }).type === 'iframe',
      'the plugin frame',
    );
    // The frame waits for us on start, so its console is captured from its first line.
    await cdp.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: true, flatten: true }, sessionId);
    await cdp.send('Runtime.enable', {}, sessionId);
    await cdp.send('Runtime.addBinding', { name: FROM_UI }, sessionId);
    await cdp.send('Page.enable', {}, sessionId);
    const loaded = cdp.waitFor((ev) => ev.method === 'Page.loadEventFired' && ev.sessionId === sessionId, 'the host page to load');
    await cdp.send('Page.navigate', { url }, sessionId);
    await frameAttached;
    await loaded;
    return w;
  }

  private event(ev: CdpEvent, onMessage: (msg: unknown) => void): void {
    if (ev.method === 'Runtime.bindingCalled' && ev.sessionId === this.session && ev.params.name === FROM_UI) {
      let msg: unknown;
      try {
        msg = JSON.parse(String(ev.params.payload));
      } catch {
        this.console.push(`host: unreadable message ${String(ev.params.payload).slice(0, 200)}`);
        return;
      }
      onMessage(msg);
      return;
    }
    if (ev.method === 'Target.attachedToTarget' && ev.sessionId === this.session) {
      const child = ev.params.sessionId as string;
      this.frameSession = child;
      void this.cdp
        .send('Runtime.enable', {}, child)
        .then(() => this.cdp.send('Runtime.runIfWaitingForDebugger', {}, child))
        .catch((err: Error) => this.console.push(`harness: ${err.message}`));
      return;
    }
    const inFrame = ev.sessionId !== undefined && ev.sessionId === this.frameSession;
    if (ev.method === 'Runtime.consoleAPICalled' && (inFrame || ev.sessionId === this.session)) {
      const args = (ev.params.args as Array<{ value?: unknown; description?: string }>) ?? [];
      this.console.push(`${inFrame ? 'ui' : 'host'} ${String(ev.params.type)}: ${args.map((a) => a.description ?? String(a.value)).join(' ')}`);
    } else if (ev.method === 'Runtime.exceptionThrown' && (inFrame || ev.sessionId === this.session)) {
      const d = ev.params.exceptionDetails as { text?: string; exception?: { description?: string } };
      this.console.push(`${inFrame ? 'ui' : 'host'} exception: ${d.exception?.description ?? d.text}`);
    }
  }

  /** Delivers one main-thread message to the UI (as { pluginMessage: msg }). */
  async post(msg: unknown): Promise<void> {
    const expression = `window.__vdToUi(${JSON.stringify(JSON.stringify(msg))})`;
    const r = await this.cdp.send('Runtime.evaluate', { expression }, this.session);
    if (r.exceptionDetails) throw new Error(`posting to the UI failed: ${JSON.stringify(r.exceptionDetails).slice(0, 500)}`);
  }

  /** Evaluates `expression` inside the plugin frame and returns its (JSON) value. */
  async evaluate<T>(expression: string): Promise<T> {
    if (!this.frameSession) throw new Error('the plugin frame is not attached');
    const r = (await this.cdp.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true }, this.frameSession)) as {
      result?: { value?: T };
      exceptionDetails?: CdpParams;
    };
    if (r.exceptionDetails) throw new Error(`evaluation in the UI failed: ${JSON.stringify(r.exceptionDetails).slice(0, 500)}`);
    return r.result?.value as T;
  }

  /** A PNG of the plugin frame as it is drawn, written to `file`. */
  async screenshot(file: string): Promise<Buffer> {
    const box = (await this.cdp.send('Runtime.evaluate', {
      expression: 'JSON.stringify(document.getElementById("plugin").getBoundingClientRect())',
      returnByValue: true,
    }, this.session)) as { result: { value: string } };
    const r = JSON.parse(box.result.value) as { x: number; y: number; width: number; height: number };
    // Headless Chromium draws only the tab in front: a screenshot of a window
    // behind another one waits for a frame that never comes.
    await this.cdp.send('Page.bringToFront', {}, this.session);
    const shot = (await this.cdp.send('Page.captureScreenshot', {
      format: 'png',
      clip: { x: r.x, y: r.y, width: r.width, height: r.height, scale: 1 },
    }, this.session)) as { data: string };
    const png = Buffer.from(shot.data, 'base64');
    writeFileSync(file, png);
    return png;
  }

  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    for (const off of this.offs) off();
    this.release();
    await this.cdp.send('Target.closeTarget', { targetId: this.targetId }).catch(() => {});
  }
}
