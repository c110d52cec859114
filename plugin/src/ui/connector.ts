// Finds the leading vellumdock process and keeps one WebSocket to it.
//
// Scan: GET /ping on each port of 21994–21998 in order; the first that answers
// app "loom-ink" and status "ok" gets the connection to /ws. A server that
// does not let this frame read /ping (no CORS answer) is still tried when
// something answers on the port: its server_info proves it. On close the
// connector waits (0.5 s doubling to 5 s) and scans again, since a new leader
// may serve on another port.
//
// Two windows of one file: the leader keeps the newest connection of a file
// and closes the older with "replaced by new connection". The replaced window
// parks instead of reconnecting (which would knock the other off in turn) and
// comes back when the user asks or when the file is no longer connected.
import { FIRST_PORT, LAST_PORT } from '../shared/protocol';

export const REPLACED_REASON = 'replaced by new connection';
export const BACKOFF_FIRST_MS = 500;
export const BACKOFF_MAX_MS = 5000;
export const PING_TIMEOUT_MS = 1500;
/** How often a parked window asks the leader whether its file is still connected elsewhere. */
export const PARKED_POLL_MS = 3000;

export type ConnState = 'searching' | 'connecting' | 'connected' | 'parked';

export interface Status {
  state: ConnState;
  port?: number;
  /** True when a scan found no port answering: the status view then says what to check. */
  nothingAnswers: boolean;
  lastError?: string;
}

/** The smallest part of the browser's WebSocket that the connector uses. */
export interface SocketLike {
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onclose: ((ev: { code: number; reason: string }) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  send(data: string): void;
  close(code?: number, reason?: string): void;
  readonly readyState: number;
}

export interface ConnectorDeps {
  fetch: (url: string, init?: { signal?: AbortSignal; mode?: 'cors' | 'no-cors' }) => Promise<{
    ok: boolean;
    type?: string;
    json(): Promise<unknown>;
  }>;
  openSocket: (url: string) => SocketLike;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  host?: string;
  ports?: number[];
}

export interface ConnectorEvents {
  /** The socket is open: the main thread now says hello. */
  onOpen(port: number): void;
  /** One text message from the server. */
  onMessage(text: string): void;
  onClose(code: number, reason: string): void;
  onStatus(status: Status): void;
}

const OPEN = 1;

export class Connector {
  private socket: SocketLike | undefined;
  private timer: unknown;
  private backoff = BACKOFF_FIRST_MS;
  private status: Status = { state: 'searching', nothingAnswers: false };
  private stopped = false;
  private generation = 0;
  private fileId = '';
  private readonly host: string;
  private readonly ports: number[];

  constructor(
    private readonly deps: ConnectorDeps,
    private readonly events: ConnectorEvents,
  ) {
    this.host = deps.host ?? 'localhost';
    this.ports = deps.ports ?? range(FIRST_PORT, LAST_PORT);
  }

  start(): void {
    this.stopped = false;
    void this.scan();
  }

  stop(): void {
    this.stopped = true;
    this.generation++;
    this.cancelTimer();
    this.socket?.close(1000, 'plugin closed');
    this.socket = undefined;
  }

  /** The file this window serves, for the parked window's check. */
  setFileId(id: string): void {
    this.fileId = id;
  }

  /** Sends one text message; false when there is no open connection. */
  send(text: string): boolean {
    if (!this.socket || this.socket.readyState !== OPEN) return false;
    this.socket.send(text);
    return true;
  }

  /** The user asked to connect now (the parked window's button, or "retry"). */
  reconnectNow(): void {
    if (this.stopped) return;
    this.cancelTimer();
    this.backoff = BACKOFF_FIRST_MS;
    this.socket?.close(1000, 'reconnecting');
    this.socket = undefined;
    this.generation++;
    void this.scan();
  }

  current(): Status {
    return { ...this.status };
  }

  private setStatus(patch: Partial<Status>): void {
    this.status = { ...this.status, ...patch };
    this.events.onStatus(this.current());
  }

  private cancelTimer(): void {
    if (this.timer !== undefined) this.deps.clearTimeout(this.timer);
    this.timer = undefined;
  }

  private later(ms: number, fn: () => void): void {
    this.cancelTimer();
    const gen = this.generation;
    this.timer = this.deps.setTimeout(() => {
      this.timer = undefined;
      if (!this.stopped && gen === this.generation) fn();
    }, ms);
  }

  private retryLater(): void {
    const wait = this.backoff;
    this.backoff = Math.min(this.backoff * 2, BACKOFF_MAX_MS);
    this.later(wait, () => void this.scan());
  }

  private async scan(): Promise<void> {
    const gen = this.generation;
    this.setStatus({ state: 'searching', port: undefined });
    let anyAnswer = false;
    const unverified: number[] = [];
    for (const port of this.ports) {
      const verdict = await this.ping(port);
      if (this.stopped || gen !== this.generation) return;
      if (verdict === 'leader') {
        this.connect(port);
        return;
      }
      if (verdict === 'unreadable') unverified.push(port);
      if (verdict !== 'silent') anyAnswer = true;
    }
    const first = unverified[0];
    if (first !== undefined) {
      this.connect(first);
      return;
    }
    this.setStatus({ nothingAnswers: !anyAnswer });
    this.retryLater();
  }

  /** leader: a vellumdock leader; unreadable: something answered but the frame may not read it; other: not ours. */
  private async ping(port: number): Promise<'leader' | 'unreadable' | 'other' | 'silent'> {
    const url = `http://${this.host}:${port}/ping`;
    try {
      const res = await this.fetchWithin(url, 'cors');
      if (!res.ok) return 'other';
      const body = (await res.json()) as { app?: unknown; status?: unknown } | null;
      return body && body.app === 'loom-ink' && body.status === 'ok' ? 'leader' : 'other';
    } catch {
      // A CORS refusal and a closed port look alike here; an opaque answer tells them apart.
      try {
        await this.fetchWithin(url, 'no-cors');
        return 'unreadable';
      } catch {
        return 'silent';
      }
    }
  }

  private async fetchWithin(url: string, mode: 'cors' | 'no-cors') {
    const abort = new AbortController();
    const timer = this.deps.setTimeout(() => abort.abort(), PING_TIMEOUT_MS);
    try {
      return await this.deps.fetch(url, { signal: abort.signal, mode });
    } finally {
      this.deps.clearTimeout(timer);
    }
  }

  private connect(port: number): void {
    const gen = ++this.generation;
    this.setStatus({ state: 'connecting', port, nothingAnswers: false });
    let socket: SocketLike;
    try {
      socket = this.deps.openSocket(`ws://${this.host}:${port}/ws`);
    } catch (err) {
      this.setStatus({ lastError: String(err) });
      this.retryLater();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      if (gen !== this.generation) return;
      this.backoff = BACKOFF_FIRST_MS;
      this.setStatus({ state: 'connected', port });
      this.events.onOpen(port);
    };
    socket.onmessage = (ev) => {
      if (gen !== this.generation) return;
      if (typeof ev.data === 'string') this.events.onMessage(ev.data);
    };
    socket.onerror = () => {
      // The close event that follows says what happened.
    };
    socket.onclose = (ev) => {
      if (gen !== this.generation) return;
      this.socket = undefined;
      this.events.onClose(ev.code, ev.reason);
      if (this.stopped) return;
      if (ev.reason === REPLACED_REASON) {
        this.setStatus({ state: 'parked', lastError: undefined });
        this.later(PARKED_POLL_MS, () => void this.checkParked(port));
        return;
      }
      if (ev.code !== 1000 && ev.code !== 1005 && ev.code !== 1006) {
        this.setStatus({ lastError: `connection closed (${ev.code}${ev.reason ? `: ${ev.reason}` : ''})` });
      } else if (ev.reason) {
        this.setStatus({ lastError: `connection closed: ${ev.reason}` });
      }
      this.setStatus({ state: 'searching', port: undefined });
      this.retryLater();
    };
  }

  /** A parked window comes back once its file is no longer connected to the leader. */
  private async checkParked(port: number): Promise<void> {
    const gen = this.generation;
    let stillHeld = true;
    try {
      const res = await this.fetchWithin(`http://${this.host}:${port}/files`, 'cors');
      const files = res.ok ? await res.json() : undefined;
      stillHeld = Array.isArray(files) && files.some((f) => isFile(f, this.fileId));
    } catch {
      // Unreadable (a server that sends no CORS answer) is not the same as gone: stay parked
      // then. A leader that is gone frees the file; whoever leads next gets both windows'
      // attempts, and the newest wins again.
      try {
        await this.fetchWithin(`http://${this.host}:${port}/ping`, 'no-cors');
        stillHeld = true;
      } catch {
        stillHeld = false;
      }
    }
    if (this.stopped || gen !== this.generation || this.status.state !== 'parked') return;
    if (stillHeld) {
      this.later(PARKED_POLL_MS, () => void this.checkParked(port));
      return;
    }
    this.reconnectNow();
  }
}

function isFile(entry: unknown, fileId: string): boolean {
  return !!entry && typeof entry === 'object' && (entry as { fileId?: unknown }).fileId === fileId && fileId !== '';
}

function range(first: number, last: number): number[] {
  const out: number[] = [];
  for (let p = first; p <= last; p++) out.push(p);
  return out;
}
