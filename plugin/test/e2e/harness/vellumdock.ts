// vellumdock under test, driven by the official MCP SDK client as an AI
// client drives it: its own home and working folders, the release look-up
// off, and free test ports (VELLUMDOCK_TEST_PORTS) instead of 21994–21998, so
// a real copy on this machine is never touched.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport, getDefaultEnvironment } from '@modelcontextprotocol/sdk/client/stdio.js';

export const VELLUMDOCK_BIN = process.env.VELLUMDOCK_BIN ?? '/work/main/build/dev/vellumdock';
export const SIM_BIN = process.env.VD_SIM_BIN ?? '/work/main/build/dev/sim/vellumdock-plugin-sim';

const PRODUCTION_PORTS = new Set([21994, 21995, 21996, 21997, 21998]);

/** `n` distinct ports that were free a moment ago (never one of the production ports). */
export async function freePorts(n: number): Promise<number[]> {
  const servers: net.Server[] = [];
  const ports: number[] = [];
  try {
    while (ports.length < n) {
      const server = net.createServer();
      await new Promise<void>((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => resolve());
      });
      servers.push(server);
      const { port } = server.address() as net.AddressInfo;
      if (!PRODUCTION_PORTS.has(port)) ports.push(port);
    }
  } finally {
    await Promise.all(servers.map((s) => new Promise((r) => s.close(r))));
  }
  return ports;
}

/** Polls `probe` until it returns a truthy value; a hang detector with a generous bound, not a timing. */
export async function waitFor<T>(what: string, probe: () => T | Promise<T>, timeoutMs = 30_000, everyMs = 50): Promise<NonNullable<T>> {
  const end = Date.now() + timeoutMs;
  let lastError: unknown;
  for (;;) {
    try {
      const v = await probe();
      if (v) return v as NonNullable<T>;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${(lastError as Error).message}` : ''}`);
    }
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

export interface ToolOutcome {
  isError: boolean;
  /** The first text item. */
  text: string;
  /** The first text item as JSON, when it is JSON. */
  json: unknown;
  content: Array<{ type: string; text?: string; data?: string; mimeType?: string }>;
}

export interface FileInfo {
  fileId: string;
  fileName: string;
  pluginVersion?: string;
  connectedAt: string;
  selected: boolean;
}

export class Vellumdock {
  private stderrText = '';

  private constructor(
    readonly client: Client,
    private readonly transport: StdioClientTransport,
    readonly root: string,
    readonly workDir: string,
    readonly ports: number[],
    /** The home folder: where the pairing secret lives (see pairedUi). */
    readonly home: string,
  ) {
    transport.stderr?.on('data', (c: Buffer) => {
      this.stderrText += c.toString();
    });
  }

  /** Starts vellumdock on `ports` (fresh free ones when not given) in a temporary home and working folder. */
  static async start(
    opts: { ports?: number[]; bin?: string; env?: Record<string, string>; home?: string } = {},
  ): Promise<Vellumdock> {
    const ports = opts.ports ?? (await freePorts(3));
    const root = mkdtempSync(path.join(os.tmpdir(), 'vd-e2e-ui-'));
    // Copies of one user share the home, and so the pairing secret the plugin was installed with.
    const home = opts.home ?? path.join(root, 'home');
    const workDir = path.join(root, 'work');
    for (const d of [home, workDir]) mkdirSync(d, { recursive: true });
    const transport = new StdioClientTransport({
      command: opts.bin ?? VELLUMDOCK_BIN,
      args: [],
      cwd: workDir,
      env: {
        ...getDefaultEnvironment(),
        HOME: home,
        XDG_CONFIG_HOME: path.join(home, '.config'),
        TMPDIR: root,
        VELLUMDOCK_NO_UPDATE_CHECK: '1',
        VELLUMDOCK_TEST_PORTS: ports.join(','),
        ...opts.env,
      },
      stderr: 'pipe',
    });
    const client = new Client({ name: 'vd-plugin-e2e', version: '1.0.0' }, { capabilities: {} });
    const vd = new Vellumdock(client, transport, root, workDir, ports, home);
    try {
      await client.connect(transport);
    } catch (err) {
      rmSync(root, { recursive: true, force: true });
      throw new Error(`vellumdock did not start: ${(err as Error).message}\n${vd.stderr()}`);
    }
    return vd;
  }

  stderr(): string {
    return this.stderrText;
  }

  /** The port this process leads on, from its start-up line; undefined while it does not lead. */
  leaderPort(): number | undefined {
    const m = /Starting Vellumdock \S+ \(role: LEADER, port: (\d+)\)/.exec(this.stderrText);
    const listening = /\[leader\] listening on [^\s:]+:(\d+)/g;
    let last: string | undefined;
    for (let x = listening.exec(this.stderrText); x; x = listening.exec(this.stderrText)) last = x[1];
    const port = last ?? m?.[1];
    return port ? Number(port) : undefined;
  }

  /** How many lines of the log match `re`. */
  count(re: RegExp): number {
    return this.stderrText.split('\n').filter((l) => re.test(l)).length;
  }

  async call(name: string, args: Record<string, unknown> = {}, timeoutMs = 150_000): Promise<ToolOutcome> {
    const r = (await this.client.callTool({ name, arguments: args }, undefined, { timeout: timeoutMs })) as {
      isError?: boolean;
      content?: ToolOutcome['content'];
    };
    const content = r.content ?? [];
    const text = content.find((c) => c.type === 'text')?.text ?? '';
    let json: unknown;
    try {
      json = JSON.parse(text);
    } catch {
      json = undefined;
    }
    return { isError: r.isError === true, text, json, content };
  }

  /** The parsed result of a call that must succeed. */
  async ok<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
    const r = await this.call(name, args);
    if (r.isError) throw new Error(`${name} failed: ${r.text}`);
    return r.json as T;
  }

  async files(): Promise<FileInfo[]> {
    return (await this.ok<{ files: FileInfo[] }>('list_files')).files;
  }

  /**
   * Waits until exactly `n` files are connected and every one has said hello
   * (a connection is listed as conn-N from its acceptance until its hello).
   */
  async identifiedFiles(n = 1, timeoutMs = 30_000): Promise<FileInfo[]> {
    return waitFor(
      `${n} identified file(s)`,
      async () => {
        const files = await this.files();
        return files.length === n && files.every((f) => !/^conn-\d+$/.test(f.fileId)) ? files : undefined;
      },
      timeoutMs,
    );
  }

  /** Ends the process (end of input, as a client does) and removes its folders. */
  async stop(): Promise<void> {
    try {
      await this.client.close();
    } finally {
      rmSync(this.root, { recursive: true, force: true });
    }
  }

  /** Ends the process at once, as a crash would; the folders stay until stop(). */
  kill(): void {
    const pid = this.transport.pid;
    if (pid) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // Gone already.
      }
    }
  }
}
