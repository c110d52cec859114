// The design context: depth-limited trees of the requested roots (else the
// selection, else the current page) at a detail level, optionally with
// instances folded into their components and each root compared with a base
// frame (the states of one screen read as differences from the first).
import type { Json, JsonObject } from '../shared/protocol';
import type { OpContext, OpRequest } from './dispatch';
import { OpError } from './errors';
import { bool, optNum, requireNode, str } from './params';
import { type Detail, Reader, Walk, childrenOf } from './serialize';

const DEFAULT_DEPTH = 2;
/** Deeper than any real design; the node budget bounds the answer anyway. */
const MAX_DEPTH = 100;
/** How deep a diff follows matching layers. */
const MAX_DIFF_LEVELS = 64;
const DETAILS: Detail[] = ['minimal', 'compact', 'full'];

export interface ContextOptions {
  depth: number;
  detail: Detail;
  dedupe: boolean;
  reactions: boolean;
}

export function contextOptions(params: JsonObject): ContextOptions {
  const d = optNum(params, 'depth');
  const depth = d === undefined || d < 0 ? DEFAULT_DEPTH : Math.min(Math.floor(d), MAX_DEPTH);
  const detailText = str(params, 'detail');
  if (detailText !== '' && !DETAILS.includes(detailText as Detail)) {
    throw new OpError(`detail must be minimal, compact, or full, got: ${detailText}`);
  }
  return {
    depth,
    detail: (detailText || 'compact') as Detail,
    dedupe: bool(params, 'dedupeComponents', false),
    reactions: bool(params, 'includeReactions', false),
  };
}

/** The roots to read and where they came from: "nodeIds", "selection" or "page". */
async function contextRoots(req: OpRequest): Promise<{ roots: BaseNode[]; source: string }> {
  if (req.nodeIds.length > 0) {
    const roots: BaseNode[] = [];
    for (const id of new Set(req.nodeIds)) roots.push(await requireNode(id));
    return { roots, source: 'nodeIds' };
  }
  const selection = figma.currentPage.selection;
  if (selection.length > 0) return { roots: selection.slice(), source: 'selection' };
  return { roots: [figma.currentPage], source: 'page' };
}

export async function designContext(req: OpRequest, ctx: OpContext): Promise<JsonObject> {
  const o = contextOptions(req.params);
  const { roots, source } = await contextRoots(req);
  const baseId = str(req.params, 'diffAgainst');
  const base = baseId ? await requireNode(baseId) : null;
  const walk = new Walk(ctx, 'Reading the design context');
  const reader = new Reader({ detail: o.detail, depth: o.depth, reactions: o.reactions, dedupe: o.dedupe }, walk);
  const context: Json[] = [];
  for (const root of roots) context.push(base ? await diffRoot(reader, root, base) : await reader.read(root));
  const out: JsonObject = { context, source, depth: o.depth, detail: o.detail };
  if (o.dedupe) out.componentDefs = reader.componentDefs();
  if (walk.truncated) {
    out.truncated = true;
    out.nodeLimit = walk.limit;
  }
  return out;
}

// ---------------------------------------------------------------- diffs

/**
 * Layers are matched by name, the n-th layer of a name with the n-th of the
 * same name in the base (states of a screen keep their layer names; their
 * IDs all differ).
 */
function keyed(nodes: ReadonlyArray<BaseNode>): Array<[string, BaseNode]> {
  const seen = new Map<string, number>();
  return nodes.map((n) => {
    const k = seen.get(n.name) ?? 0;
    seen.set(n.name, k + 1);
    return [`${n.name}\u0000${k}`, n];
  });
}

function sameJson(a: Json | undefined, b: Json | undefined): boolean {
  if (a === b) return true;
  if (a === null || b === null || a === undefined || b === undefined || typeof a !== 'object' || typeof b !== 'object') {
    return false;
  }
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const bb = b as Json[];
    return a.length === bb.length && a.every((v, i) => sameJson(v, bb[i]));
  }
  const ao = a as JsonObject;
  const bo = b as JsonObject;
  const keys = Object.keys(ao);
  return keys.length === Object.keys(bo).length && keys.every((k) => k in bo && sameJson(ao[k], bo[k]));
}

/** What differs between a layer and its base layer, with the layer's values (null for what it lacks). */
async function changedFields(reader: Reader, mine: BaseNode, theirs: BaseNode, position: boolean): Promise<JsonObject | undefined> {
  const a = await reader.head(mine);
  const b = await reader.head(theirs);
  for (const h of [a, b]) {
    delete h.id;
    delete h.name;
    const bounds = h.bounds as JsonObject | undefined;
    if (bounds && !position) h.bounds = { width: bounds.width ?? null, height: bounds.height ?? null };
  }
  const fields: JsonObject = {};
  for (const k of Object.keys(a)) if (!sameJson(a[k], b[k])) fields[k] = a[k]!;
  for (const k of Object.keys(b)) if (!(k in a)) fields[k] = null;
  return Object.keys(fields).length > 0 ? fields : undefined;
}

async function diffChildren(reader: Reader, mine: ReadonlyArray<BaseNode>, theirs: ReadonlyArray<BaseNode>, level: number): Promise<Json[]> {
  const walk = reader.walk;
  const base = new Map(keyed(theirs));
  const matched = new Set<BaseNode>();
  const changes: Json[] = [];
  for (const [key, layer] of keyed(mine)) {
    if (walk.truncated) break;
    walk.take();
    if (walk.due()) await walk.pause();
    const other = base.get(key);
    if (!other) {
      changes.push({ type: 'added', node: await reader.read(layer) });
      continue;
    }
    matched.add(other);
    const fields = await changedFields(reader, layer, other, true);
    const nested = level < MAX_DIFF_LEVELS ? await diffChildren(reader, await childrenOf(layer), await childrenOf(other), level + 1) : [];
    if (!fields && nested.length === 0) continue;
    const entry: JsonObject = { type: 'changed', id: layer.id, name: layer.name, baseId: other.id };
    if (fields) entry.fields = fields;
    if (nested.length > 0) entry.changes = nested;
    changes.push(entry);
  }
  for (const other of theirs) {
    if (!matched.has(other) && !walk.truncated) changes.push({ type: 'removed', id: other.id, name: other.name });
  }
  return changes;
}

/**
 * One root against the base: {id, name, type, bounds, diffBase, changes}, or
 * a normal read marked diff "unrelated" when the root shares under half of
 * the base's top-level layers (another screen, not a state of this one).
 */
async function diffRoot(reader: Reader, root: BaseNode, base: BaseNode): Promise<JsonObject> {
  const mine = await childrenOf(root);
  const theirs = await childrenOf(base);
  const baseKeys = new Set(keyed(theirs).map(([k]) => k));
  const shared = keyed(mine).filter(([k]) => baseKeys.has(k)).length;
  if (theirs.length > 0 && shared * 2 < theirs.length) {
    const out = await reader.read(root);
    out.diffBase = base.id;
    out.diff = 'unrelated';
    return out;
  }
  reader.walk.take();
  const head = await reader.head(root);
  const out: JsonObject = { id: root.id, name: root.name, type: root.type };
  if (head.bounds) out.bounds = head.bounds;
  out.diffBase = base.id;
  // The root's own differences; its position is where the state sits on the canvas, not a change.
  const fields = root === base ? undefined : await changedFields(reader, root, base, false);
  if (fields) out.fields = fields;
  out.changes = root === base ? [] : await diffChildren(reader, mine, theirs, 1);
  return out;
}
