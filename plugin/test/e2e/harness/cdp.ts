// A small Chrome DevTools Protocol client over --remote-debugging-pipe:
// Chromium reads commands from its fd 3 and writes answers and events to its
// fd 4, each message one JSON object followed by a NUL byte. Sessions are
// "flat": a command for an attached target carries its sessionId.
import type { Readable, Writable } from 'node:stream';

export type CdpParams = Record<string, unknown>;

export interface CdpEvent {
  method: string;
  params: CdpParams;
  sessionId?: string;
}

interface Pending {
  method: string;
  resolve: (result: CdpParams) => void;
  reject: (err: Error) => void;
  timer: ReturnType<typeof setTimeout>;
}

/** Every command gets an answer within this, or fails: a hang detector, generous on a loaded machine. */
export const COMMAND_TIMEOUT_MS = 30_000;
/** A single message beyond this is refused (the largest expected is a screenshot of a small page). */
const MAX_MESSAGE_BYTES = 256 * 1024 * 1024;

export class CdpError extends Error {}

export class CdpPipe {
  private seq = 0;
  private readonly pending = new Map<number, Pending>();
  private readonly listeners = new Set<(ev: CdpEvent) => void>();
  private chunks: Buffer[] = [];
  private buffered = 0;
  private closedReason: string | undefined;

  constructor(
    private readonly toBrowser: Writable,
    fromBrowser: Readable,
  ) {
    fromBrowser.on('data', (chunk: Buffer) => this.receive(chunk));
    fromBrowser.on('close', () => this.fail('the browser closed its DevTools pipe'));
    fromBrowser.on('error', (err) => this.fail(`DevTools pipe error: ${err.message}`));
    toBrowser.on('error', (err) => this.fail(`DevTools pipe error: ${err.message}`));
  }

  /** Sends one command; resolves with its result, rejects with the browser's error or on time-out. */
  send(method: string, params: CdpParams = {}, sessionId?: string, timeoutMs = COMMAND_TIMEOUT_MS): Promise<CdpParams> {
    if (this.closedReason) return Promise.reject(new CdpError(`${method}: ${this.closedReason}`));
    const id = ++this.seq;
    const msg = JSON.stringify(sessionId ? { id, method, params, sessionId } : { id, method, params });
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new CdpError(`${method}: no answer within ${timeoutMs} ms`));
      }, timeoutMs);
      this.pending.set(id, { method, resolve, reject, timer });
      this.toBrowser.write(msg + '\0');
    });
  }

  /** Listens to every event; returns the function that stops listening. */
  on(listener: (ev: CdpEvent) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Resolves with the first event that matches, or rejects after `timeoutMs`. */
  waitFor(match: (ev: CdpEvent) => boolean, what: string, timeoutMs = COMMAND_TIMEOUT_MS): Promise<CdpEvent> {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        off();
        reject(new CdpError(`timed out waiting for ${what}`));
      }, timeoutMs);
      const off = this.on((ev) => {
        if (!match(ev)) return;
        clearTimeout(timer);
        off();
        resolve(ev);
      });
    });
  }

  /** Ends every pending command with an error; later sends fail at once. */
  fail(reason: string): void {
    if (this.closedReason) return;
    this.closedReason = reason;
    for (const [id, p] of this.pending) {
      clearTimeout(p.timer);
      p.reject(new CdpError(`${p.method}: ${reason}`));
      this.pending.delete(id);
    }
  }

  private receive(chunk: Buffer): void {
    let start = 0;
    for (let nul = chunk.indexOf(0); nul >= 0; nul = chunk.indexOf(0, start)) {
      this.chunks.push(chunk.subarray(start, nul));
      const text = Buffer.concat(this.chunks).toString('utf8');
      this.chunks = [];
      this.buffered = 0;
      start = nul + 1;
      this.dispatch(text);
    }
    if (start < chunk.length) {
      this.chunks.push(chunk.subarray(start));
      this.buffered += chunk.length - start;
      if (this.buffered > MAX_MESSAGE_BYTES) this.fail('a DevTools message exceeded the size limit');
    }
  }

  private dispatch(text: string): void {
    let msg: { id?: number; result?: CdpParams; error?: { message?: string }; method?: string; params?: CdpParams; sessionId?: string };
    try {
      msg = JSON.parse(text);
    } catch {
      this.fail('the browser sent a message that is not JSON');
      return;
    }
    if (typeof msg.id === 'number') {
      const p = this.pending.get(msg.id);
      if (!p) return;
      this.pending.delete(msg.id);
      clearTimeout(p.timer);
      if (msg.error) p.reject(new CdpError(`${p.method}: ${msg.error.message ?? JSON.stringify(msg.error)}`));
      else p.resolve(msg.result ?? {});
      return;
    }
    if (typeof msg.method === 'string') {
      const ev: CdpEvent = { method: msg.method, params: msg.params ?? {}, sessionId: msg.sessionId };
      for (const l of [...this.listeners]) l(ev);
    }
  }
}
