// One table from request type to handler. Every request is answered exactly
// once with its requestId: the handler's result as `data`, or a non-empty
// `error` for anything it throws. Long handlers report progress through their
// context; each report restarts the request's time-out on the server.
import type { AnswerMessage, BridgeRequest, Json, JsonObject, PluginToServer } from '../shared/protocol';
import { errorText } from './errors';

/** What a handler gets besides the request. */
export interface OpContext {
  /** Reports progress (1–100) with a short text. Cheap to call often: reports are spaced out. */
  progress(percent: number, message: string): void;
  /** Reports progress only when `interval` ms have passed since the last report. */
  tick(percent: number, message: string): void;
}

/** A request as handlers see it: targets and parameters always present. */
export interface OpRequest {
  type: string;
  requestId: string;
  nodeIds: string[];
  params: JsonObject;
}

export type OpHandler = (req: OpRequest, ctx: OpContext) => Promise<Json | undefined> | Json | undefined;

export type OpTable = Map<string, OpHandler>;

/** Spacing of progress reports from `tick`: well inside the server's 60 s time-out. */
export const PROGRESS_INTERVAL_MS = 5000;

export function normalizeRequest(raw: BridgeRequest): OpRequest {
  const nodeIds = Array.isArray(raw.nodeIds) ? raw.nodeIds.filter((x): x is string => typeof x === 'string') : [];
  const params = raw.params && typeof raw.params === 'object' && !Array.isArray(raw.params) ? raw.params : {};
  return { type: String(raw.type), requestId: String(raw.requestId), nodeIds, params };
}

export function isRequest(msg: unknown): msg is BridgeRequest {
  if (!msg || typeof msg !== 'object') return false;
  const m = msg as Record<string, unknown>;
  return typeof m.type === 'string' && typeof m.requestId === 'string' && m.requestId !== '';
}

export class Dispatcher {
  constructor(
    private readonly table: OpTable,
    private readonly send: (msg: PluginToServer) => void,
    private readonly now: () => number = () => Date.now(),
  ) {}

  has(type: string): boolean {
    return this.table.has(type);
  }

  /** Runs one request and sends its one answer. Never throws. */
  async run(raw: BridgeRequest): Promise<void> {
    const req = normalizeRequest(raw);
    let lastReport = this.now();
    const ctx: OpContext = {
      progress: (percent, message) => {
        lastReport = this.now();
        const p = Math.min(100, Math.max(1, Math.round(percent)));
        this.send({ type: req.type, requestId: req.requestId, progress: p, message: message || 'working' });
      },
      tick: (percent, message) => {
        if (this.now() - lastReport >= PROGRESS_INTERVAL_MS) ctx.progress(percent, message);
      },
    };
    const answer: AnswerMessage = { type: req.type, requestId: req.requestId };
    try {
      const handler = this.table.get(req.type);
      if (!handler) throw new Error(`Unknown command: ${req.type}`);
      const data = await handler(req, ctx);
      answer.data = data === undefined ? null : data;
    } catch (err) {
      answer.error = errorText(err);
    }
    this.send(answer);
  }
}
