// Batches: many write operations in one request, run in order under one
// root. Each operation is an ordinary request type with that tool's own
// parameters; `as` names what an operation created and later operations
// refer to it as "@name" wherever a node ID goes. A failing operation stops
// the batch (or is skipped with continueOnError), and the answer still
// reports everything created before it, index-aligned in `created`, so the
// server can journal it and a rollback can remove it.
import type { Json, JsonObject } from '../../shared/protocol';
import type { OpContext, OpRequest } from '../dispatch';
import { OpError, errorText, notFound } from '../errors';
import { bool, list, str } from '../params';
import { opTable, type Register } from './index';

export const MAX_BATCH_OPS = 100;

function isReference(s: string): boolean {
  return s.length >= 2 && s.startsWith('@');
}

/** Keys whose values are node IDs or lists of them (parentId, componentId, destinationId, nodeIds…). */
function holdsIds(key: string): boolean {
  return key.length >= 2 && (key.endsWith('Id') || key.endsWith('Ids'));
}

/** Operations whose `id` is a node they created; a component made from a frame keeps the frame's ID. */
function creates(op: string): boolean {
  if (op === 'create_component') return false;
  return op.startsWith('create_') || op === 'import_svg' || op === 'import_image' || op === 'clone_node' || op === 'add_page';
}

class References {
  readonly names = new Map<string, string>();

  resolve(s: string): string {
    if (!isReference(s)) return s;
    const id = this.names.get(s.slice(1));
    if (id === undefined) {
      throw new OpError(`Unknown reference ${s} (no earlier op created a node with "as": "${s.slice(1)}")`);
    }
    return id;
  }

  /** Resolves references under every ID-holding key, at any depth (a reaction's destinationId included). */
  resolveIn(v: Json, idContext: boolean, depth = 0): Json {
    if (depth > 32) throw new OpError('operation parameters are nested too deeply');
    if (typeof v === 'string') return idContext ? this.resolve(v) : v;
    if (Array.isArray(v)) return v.map((e) => this.resolveIn(e, idContext, depth + 1));
    if (v && typeof v === 'object') {
      const out: JsonObject = {};
      for (const [k, e] of Object.entries(v)) out[k] = this.resolveIn(e, holdsIds(k), depth + 1);
      return out;
    }
    return v;
  }
}

/** One operation of the batch as an ordinary request. */
function requestOf(batch: OpRequest, raw: Json, index: number, refs: References): OpRequest {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) throw new OpError('must be an object');
  const op = typeof raw.op === 'string' ? raw.op : '';
  if (!op) throw new OpError('missing "op"');
  if (op === 'apply_ops') throw new OpError('apply_ops cannot contain apply_ops');
  const nodeIds: string[] = [];
  if (Array.isArray(raw.nodeIds)) {
    for (const id of raw.nodeIds) if (typeof id === 'string' && id) nodeIds.push(refs.resolve(id));
  }
  // The server's form carries targets in nodeIds; a bare nodeId (as the tools take it) is accepted too.
  if (typeof raw.nodeId === 'string' && raw.nodeId && nodeIds.length === 0) nodeIds.push(refs.resolve(raw.nodeId));
  const params: JsonObject = raw.params && typeof raw.params === 'object' && !Array.isArray(raw.params) ? { ...raw.params } : {};
  for (const [k, v] of Object.entries(raw)) {
    if (k !== 'op' && k !== 'as' && k !== 'params' && k !== 'nodeIds' && k !== 'nodeId') params[k] = v;
  }
  return {
    type: op,
    requestId: `${batch.requestId}/${index}`,
    nodeIds,
    params: refs.resolveIn(params, false) as JsonObject,
  };
}

async function applyOps(req: OpRequest, ctx: OpContext): Promise<Json> {
  const root = str(req.params, 'parentId');
  if (!root) throw new OpError('parentId is required');
  if (!(await figma.getNodeByIdAsync(root))) throw notFound(root);
  const ops = list(req.params, 'ops');
  if (!ops || ops.length === 0) throw new OpError('ops is required and must not be empty');
  if (ops.length > MAX_BATCH_OPS) {
    throw new OpError(`${ops.length} ops exceeds the ${MAX_BATCH_OPS}-op limit — split the batch`);
  }
  const keepGoing = bool(req.params, 'continueOnError', false);
  const table = opTable();
  const refs = new References();
  const created: Json[] = [];
  const results: Json[] = [];
  const errors: JsonObject[] = [];
  let applied = 0;
  // Nested operations report through the batch: their own long loops keep the request alive too.
  const nested: OpContext = { progress: (p, m) => ctx.tick(p, m), tick: (p, m) => ctx.tick(p, m) };

  for (let i = 0; i < ops.length; i++) {
    const raw = ops[i]!;
    const name = raw && typeof raw === 'object' && !Array.isArray(raw) && typeof raw.op === 'string' ? raw.op : '';
    ctx.tick(Math.max(1, Math.floor((i / ops.length) * 100)), `op ${i + 1} of ${ops.length}: ${name}`);
    let out: Json | undefined;
    try {
      const sub = requestOf(req, raw, i, refs);
      const handler = table.get(sub.type);
      if (!handler) throw new OpError(`Unknown command: ${sub.type}`);
      out = (await handler(sub, nested)) ?? null;
    } catch (err) {
      created.push(null);
      results.push(null);
      errors.push({ index: i, op: name, error: errorText(err) });
      if (!keepGoing) break;
      continue;
    }
    applied++;
    const id = out && typeof out === 'object' && !Array.isArray(out) && typeof out.id === 'string' ? out.id : '';
    const as = raw && typeof raw === 'object' && !Array.isArray(raw) && typeof raw.as === 'string' ? raw.as : '';
    created.push(creates(name) && id ? id : null);
    if (as && id) refs.names.set(as, id);
    results.push(out);
  }

  const answer: JsonObject = {
    parentId: root,
    created,
    results,
    applied,
    total: ops.length,
    names: Object.fromEntries(refs.names),
    ok: errors.length === 0,
  };
  const first = errors[0];
  if (first) {
    answer.failedIndex = first.index!;
    answer.error = `ops[${String(first.index)}] (${String(first.op)}) failed: ${String(first.error)}`;
    answer.errors = errors;
  }
  return answer;
}

export function registerBatchOps(add: Register): void {
  add('apply_ops', applyOps);
}
