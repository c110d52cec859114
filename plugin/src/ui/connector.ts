// Finds the leading vellumdock process and keeps one WebSocket to it.
//
// Scan: GET /ping on each port of 21994–21998 in order; the first that answers
// app "loom-ink" and status "ok" gets the connection to /ws. A port that
// answers something else is skipped. A server that does not let this frame
// read /ping (no CORS answer: an older leader) is still tried when no port
// answered as a leader: its server_info proves it. After a failed scan or a
// closed connection the connector waits (0.5 s, doubling to 5 s) and scans
// again from the first port, since a new leader may serve on another one.
//
// Two windows of one file: the leader keeps the newest connection of a file
// and closes the older with "replaced by new connection". The replaced window
// parks instead of reconnecting (which would knock the other off in turn) and
// comes back when the user asks, or when the leader no longer lists the file
// (the other window closed) or is gone.
import { FIRST_PORT, LAST_PORT } from '../shared/protocol';

export const REPLACED_REASON = 'replaced by new connection';
export const BACKOFF_FIRST_MS = 500;
export const BACKOFF_MAX_MS = 5000;
export const PING_TIMEOUT_MS = 1500;
/** A WebSocket handshake that has not completed by then is given up. */
export const CONNECT_TIMEOUT_MS = 5000;
/** How often a parked window asks the leader whether its file is still connected elsewhere. */
export const PARKED_POLL_MS = 3000;
/** At most this many ports are scanned (a bound on what setPorts accepts). */
export const MAX_PORTS = 16;

export type ConnState = 'searching' | 'connecting' | 'connected' | 'parked';

export interface Status {
  state: ConnState;
  port?: number;
  /** True when the last scan found no port answering at all: the status view then says what to check. */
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

export interface FetchAnswer {
  ok: boolean;
  json(): Promise<unknown>;
}

export interface ConnectorDeps {
  fetch: (url: string, init: { signal: AbortSignal; mode: 'cors' | 'no-cors' }) => Promise<FetchAnswer>;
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
  /** An open connection ended (closed by the server, lost, or dropped by the connector). */
  onClose(code: number, reason: string): void;
  onStatus(status: Status): void;
}

const OPEN = 1;

/** What one port said to GET /ping. */
type Verdict = 'leader' | 'unreadable' | 'other' | 'silent';

export class Connector {
  private socket: SocketLike | undefined;
  private socketOpen = false;
  private timer: unknown;
  private backoff = BACKOFF_FIRST_MS;
  private status: Status = { state: 'searching', nothingAnswers: false };
  private started = false;
  private stopped = false;
  /** Bumped whenever the current attempt is abandoned: late callbacks of older attempts do nothing. */
  private generation = 0;
  private fileId = '';
  private readonly host: string;
  private portList: number[];

  constructor(
    private readonly deps: ConnectorDeps,
    private readonly events: ConnectorEvents,
  ) {
    this.host = deps.host ?? 'localhost';
    this.portList = checkedPorts(deps.ports) ?? range(FIRST_PORT, LAST_PORT);
  }

  /** The ports scanned, in order. */
  ports(): number[] {
    return this.portList.slice();
  }

  isStarted(): boolean {
    return this.started;
  }

  start(): void {
    if (this.started) return;
    this.started = true;
    this.stopped = false;
    void this.scan();
  }

  stop(): void {
    this.stopped = true;
    this.started = false;
    this.generation++;
    this.cancelTimer();
    this.dropSocket(1000, 'plugin closed');
  }

  /** The file this window serves, for the parked window's check. */
  setFileId(id: string): void {
    this.fileId = id;
  }

  /**
   * Scans these ports instead of the leader's range (tests run vellumdock on
   * free ports). Invalid lists are ignored; a running connector starts over.
   */
  setPorts(ports: unknown): boolean {
    const list = checkedPorts(ports);
    if (!list) return false;
    this.portList = list;
    if (this.started) this.reconnectNow();
    return true;
  }

  /** Sends one text message; false when there is no open connection. */
  send(text: string): boolean {
    if (!this.socket || !this.socketOpen || this.socket.readyState !== OPEN) return false;
    this.socket.send(text);
    return true;
  }

  /** The user asked to connect now (the parked window's button), or the ports changed. */
  reconnectNow(): void {
    if (this.stopped || !this.started) return;
    this.cancelTimer();
    this.backoff = BACKOFF_FIRST_MS;
    this.generation++;
    this.dropSocket(1000, 'reconnecting');
    void this.scan();
  }

  current(): Status {
    return { ...this.status };
  }

  private setStatus(patch: Partial<Status>): void {
    this.status = { ...this.status, ...patch };
    this.events.onStatus(this.current());
  }

  /** Closes the current socket without its close event (already stale); tells the listener when it was open. */
  private dropSocket(code: number, reason: string): void {
    const socket = this.socket;
    const wasOpen = this.socketOpen;
    this.socket = undefined;
    this.socketOpen = false;
    if (!socket) return;
    socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null;
    try {
      socket.close(code, reason);
    } catch {
      // Already closing.
    }
    if (wasOpen) this.events.onClose(code, reason);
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
    const gen = ++this.generation;
    this.setStatus({ state: 'searching', port: undefined });
    let anyAnswer = false;
    let unverified: number | undefined;
    for (const port of this.portList) {
      const verdict = await this.ping(port);
      if (this.stopped || gen !== this.generation) return;
      if (verdict === 'leader') {
        this.connect(port);
        return;
      }
      if (verdict === 'unreadable') unverified ??= port;
      if (verdict !== 'silent') anyAnswer = true;
    }
    if (unverified !== undefined) {
      this.connect(unverified);
      return;
    }
    this.setStatus({ nothingAnswers: !anyAnswer });
    this.retryLater();
  }

  private async ping(port: number): Promise<Verdict> {
    const url = `http://${this.host}:${port}/ping`;
    let res: FetchAnswer;
    try {
      res = await this.fetchWithin(url, 'cors');
    } catch {
      // A CORS refusal and a closed port look alike here; an opaque answer tells them apart.
      try {
        await this.fetchWithin(url, 'no-cors');
        return 'unreadable';
      } catch {
        return 'silent';
      }
    }
    if (!res.ok) return 'other';
    try {
      const body = (await res.json()) as { app?: unknown; status?: unknown } | null;
      return body && body.app === 'loom-ink' && body.status === 'ok' ? 'leader' : 'other';
    } catch {
      return 'other';
    }
  }

  /** Fetches within PING_TIMEOUT_MS; a request given up for time rejects with TimedOut. */
  private async fetchWithin(url: string, mode: 'cors' | 'no-cors'): Promise<FetchAnswer> {
    const abort = new AbortController();
    const timer = this.deps.setTimeout(() => abort.abort(), PING_TIMEOUT_MS);
    try {
      return await this.deps.fetch(url, { signal: abort.signal, mode });
    } catch (err) {
      throw abort.signal.aborted ? new TimedOut(url) : err;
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
      this.setStatus({ state: 'searching', port: undefined, lastError: String(err) });
      this.retryLater();
      return;
    }
    this.socket = socket;
    this.socketOpen = false;
    let heard = false;
    // A handshake that neither completes nor fails (something that accepts and stays silent) is given up.
    this.later(CONNECT_TIMEOUT_MS, () => {
      this.dropSocket(1000, 'handshake timed out');
      this.setStatus({ state: 'searching', port: undefined, lastError: `no WebSocket answer on port ${port}` });
      this.retryLater();
    });
    socket.onopen = () => {
      if (gen !== this.generation) return;
      this.cancelTimer();
      this.socketOpen = true;
      this.setStatus({ state: 'connected', port, lastError: undefined });
      this.events.onOpen(port);
    };
    socket.onmessage = (ev) => {
      if (gen !== this.generation) return;
      if (!heard) {
        // The server answered: a working leader. A connection that closes before
        // saying anything keeps backing off (a server that refuses us at once).
        heard = true;
        this.backoff = BACKOFF_FIRST_MS;
      }
      if (typeof ev.data === 'string') this.events.onMessage(ev.data);
    };
    socket.onerror = () => {
      // The close event that follows says what happened.
    };
    socket.onclose = (ev) => {
      if (gen !== this.generation) return;
      this.cancelTimer();
      const wasOpen = this.socketOpen;
      this.socket = undefined;
      this.socketOpen = false;
      if (wasOpen) this.events.onClose(ev.code, ev.reason);
      if (this.stopped) return;
      if (ev.code === 1000 && ev.reason === REPLACED_REASON) {
        this.setStatus({ state: 'parked', lastError: undefined });
        this.later(PARKED_POLL_MS, () => void this.checkParked(port));
        return;
      }
      let lastError: string | undefined;
      if (ev.code !== 1000 && ev.code !== 1001 && ev.code !== 1005 && ev.code !== 1006) {
        lastError = `connection closed (${ev.code}${ev.reason ? `: ${ev.reason}` : ''})`;
      } else if (ev.reason) {
        lastError = `connection closed: ${ev.reason}`;
      }
      this.setStatus({ state: 'searching', port: undefined, lastError });
      this.retryLater();
    };
  }

  /** A parked window comes back once its file is no longer connected, or the leader is gone. */
  private async checkParked(port: number): Promise<void> {
    const gen = this.generation;
    const held = await this.fileHeld(port);
    if (this.stopped || gen !== this.generation || this.status.state !== 'parked') return;
    if (held) {
      this.later(PARKED_POLL_MS, () => void this.checkParked(port));
      return;
    }
    this.reconnectNow();
  }

  /**
   * Whether the leader on `port` still lists this window's file. Anything
   * unclear (an unreadable or unexpected answer, an unknown file) counts as
   * held: a parked window that came back too early would knock the other
   * window off, which then parks, and so on.
   */
  private async fileHeld(port: number): Promise<boolean> {
    if (this.fileId === '') return true;
    let res: FetchAnswer;
    try {
      res = await this.fetchWithin(`http://${this.host}:${port}/files`, 'cors');
    } catch {
      // Unreadable is not the same as gone: only a port that refuses the request frees the
      // file. A slow answer (a busy machine) is not a refusal either.
      try {
        await this.fetchWithin(`http://${this.host}:${port}/ping`, 'no-cors');
        return true;
      } catch (err) {
        return err instanceof TimedOut;
      }
    }
    if (!res.ok) return true;
    try {
      const files = await res.json();
      return !Array.isArray(files) || files.some((f) => isFile(f, this.fileId));
    } catch {
      return true;
    }
  }
}

class TimedOut extends Error {
  constructor(url: string) {
    super(`no answer from ${url} within ${PING_TIMEOUT_MS} ms`);
  }
}

function isFile(entry: unknown, fileId: string): boolean {
  return !!entry && typeof entry === 'object' && (entry as { fileId?: unknown }).fileId === fileId;
}

/** A usable port list, or undefined: 1 to MAX_PORTS distinct TCP ports. */
export function checkedPorts(ports: unknown): number[] | undefined {
  if (!Array.isArray(ports) || ports.length === 0 || ports.length > MAX_PORTS) return undefined;
  const out: number[] = [];
  for (const p of ports) {
    if (typeof p !== 'number' || !Number.isInteger(p) || p < 1 || p > 65535) return undefined;
    if (!out.includes(p)) out.push(p);
  }
  return out;
}

function range(first: number, last: number): number[] {
  const out: number[] = [];
  for (let p = first; p <= last; p++) out.push(p);
  return out;
}
