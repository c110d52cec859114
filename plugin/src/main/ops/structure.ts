// Structural changes to existing layers: deleting, renaming (one or many),
// moving, resizing, rotating, reparenting, restacking, locking. Every target
// is looked up (and checked where the change has rules) before the first one
// changes, so a refused request leaves the document as it was.
import type { Json, JsonObject } from '../../shared/protocol';
import type { OpContext, OpRequest } from '../dispatch';
import { OpError, errorText } from '../errors';
import { requireNode, requireTarget, str } from '../params';
import {
  boundedTargetIds,
  checkCanHold,
  enclosingInstance,
  hasGeometry,
  loadFontsOf,
  MIN_SIZE,
  moveToPagePosition,
  optNumber,
  pagePosition,
  placeIn,
  summary,
  tidy,
  applyTo,
} from '../create_util';
import type { Register } from './index';

export function registerStructureOps(add: Register): void {
  add('delete_nodes', deleteNodes);
  add('rename_node', renameNode);
  add('batch_rename_nodes', batchRename);
  add('move_nodes', moveNodes);
  add('resize_nodes', resizeNodes);
  add('rotate_nodes', rotateNodes);
  add('reparent_nodes', reparentNodes);
  add('reorder_nodes', reorderNodes);
  add('lock_nodes', (req, ctx) => setLocked(req, ctx, true));
  add('unlock_nodes', (req, ctx) => setLocked(req, ctx, false));
}

/** Every target, looked up; the first missing one fails the request. */
async function targets(req: OpRequest, ctx: OpContext): Promise<BaseNode[]> {
  const ids = boundedTargetIds(req);
  const out: BaseNode[] = [];
  for (let i = 0; i < ids.length; i++) {
    out.push(await requireNode(ids[i]!));
    ctx.tick((50 * i) / ids.length, `looking up ${i + 1} of ${ids.length} nodes`);
  }
  return out;
}

/** Layers only: pages and the document have no place on a canvas. */
function layer(node: BaseNode, what: string): SceneNode {
  if (node.type === 'PAGE' || node.type === 'DOCUMENT') {
    throw new OpError(`Node ${node.id} is a ${node.type}; only layers can be ${what}${node.type === 'PAGE' ? ' (pages have tools of their own)' : ''}`);
  }
  return node as SceneNode;
}

/** Layers inside an instance belong to its component: they cannot be removed or moved out on their own. */
function notInInstance(node: BaseNode, what: string): void {
  const inst = enclosingInstance(node);
  if (inst) {
    throw new OpError(`Node ${node.id} is inside instance ${inst.id} and cannot be ${what} on its own — change the main component, or detach the instance first`);
  }
}

function isAutoLayout(node: BaseNode | null): boolean {
  const mode = (node as { layoutMode?: string } | null)?.layoutMode;
  return mode !== undefined && mode !== 'NONE';
}

/** Inside an auto-layout frame the layout owns the layer's position (unless it is absolutely positioned). */
function positionedByLayout(node: SceneNode): boolean {
  return isAutoLayout(node.parent) && (node as { layoutPositioning?: string }).layoutPositioning !== 'ABSOLUTE';
}

function updated(list: JsonObject[]): Json {
  return { updated: list, count: list.length };
}

// ---- delete_nodes ----

async function deleteNodes(req: OpRequest, ctx: OpContext): Promise<Json> {
  const nodes = await targets(req, ctx);
  for (const n of nodes) {
    if (n.type === 'PAGE') throw new OpError(`Node ${n.id} is a PAGE; delete pages with delete_page`);
    if (n.type === 'DOCUMENT') throw new OpError('The document itself cannot be deleted');
    notInInstance(n, 'deleted');
  }
  const deleted: string[] = [];
  for (let i = 0; i < nodes.length; i++) {
    const n = nodes[i]!;
    // Already gone with an ancestor deleted earlier in this list (or named twice).
    if (n.removed) continue;
    const id = n.id;
    n.remove();
    deleted.push(id);
    ctx.tick(50 + (50 * i) / nodes.length, `deleted ${deleted.length} of ${nodes.length} nodes`);
  }
  return { deleted, count: deleted.length };
}

// ---- rename_node, batch_rename_nodes ----

async function renameNode(req: OpRequest): Promise<Json> {
  const node = await requireTarget(req);
  const name = req.params.name;
  if (typeof name !== 'string' || name === '') throw new OpError('name is required');
  if (node.type === 'DOCUMENT') throw new OpError('The document is named by its file; rename the file in Figma');
  const oldName = node.name;
  node.name = name;
  return { ...summary(node), oldName };
}

/** At most this many characters in a find pattern. */
const MAX_PATTERN = 1000;

function renamer(params: JsonObject): (name: string) => string {
  const find = str(params, 'find');
  const replace = params.replace;
  const prefix = str(params, 'prefix');
  const suffix = str(params, 'suffix');
  if (!find && !prefix && !suffix) throw new OpError('Provide find/replace, prefix or suffix');
  if (find && typeof replace !== 'string') throw new OpError('replace is required when find is provided (use "" to delete the match)');
  if (find.length > MAX_PATTERN) throw new OpError(`find is ${find.length} characters; at most ${MAX_PATTERN}`);
  let change = (name: string) => name;
  if (find) {
    const with_ = replace as string;
    if (params.useRegex === true) {
      const flags = typeof params.regexFlags === 'string' ? params.regexFlags : 'g';
      if (!/^[gimsuy]*$/.test(flags) || new Set(flags).size !== flags.length) {
        throw new OpError(`regexFlags must be distinct letters of g, i, m, s, u, y; got: ${flags}`);
      }
      let re: RegExp;
      try {
        re = new RegExp(find, flags);
      } catch (err) {
        throw new OpError(`Invalid regular expression: ${find} (${errorText(err)})`);
      }
      change = (name) => name.replace(re, with_);
    } else {
      change = (name) => name.split(find).join(with_);
    }
  }
  return (name) => prefix + change(name) + suffix;
}

async function batchRename(req: OpRequest, ctx: OpContext): Promise<Json> {
  const rename = renamer(req.params);
  const nodes = await targets(req, ctx);
  for (const n of nodes) if (n.type === 'DOCUMENT') throw new OpError('The document is named by its file and cannot be renamed');
  // Every new name first: one that comes out empty refuses the whole request.
  const renamed = nodes.map((n) => ({ n, oldName: n.name, newName: rename(n.name) }));
  const empty = renamed.find((r) => r.newName === '');
  if (empty) throw new OpError(`Renaming ${empty.n.id} ("${empty.oldName}") would leave it without a name; nothing was renamed`);
  for (const r of renamed) r.n.name = r.newName;
  return { renamed: renamed.map((r) => ({ id: r.n.id, oldName: r.oldName, newName: r.newName })), count: renamed.length };
}

// ---- move_nodes ----

async function moveNodes(req: OpRequest, ctx: OpContext): Promise<Json> {
  const space = req.params.space ?? 'page';
  if (space !== 'page' && space !== 'parent') throw new OpError(`space must be 'page' or 'parent', got: ${typeof space === 'string' ? space : JSON.stringify(space)}`);
  const x = optNumber(req.params, 'x');
  const y = optNumber(req.params, 'y');
  if (x === undefined && y === undefined) throw new OpError('at least one of x or y is required');
  const nodes = await targets(req, ctx);
  const results: JsonObject[] = [];
  let moved = 0;
  for (const n of nodes) {
    if (n.type === 'PAGE' || n.type === 'DOCUMENT' || !hasGeometry(n)) {
      results.push({ id: n.id, error: `Cannot move ${n.id}: a ${n.type} has no position` });
      continue;
    }
    if (positionedByLayout(n)) {
      results.push({
        id: n.id,
        error: `Cannot move ${n.id}: its parent ${n.parent!.id} is an auto-layout frame, which owns child position`,
      });
      continue;
    }
    if (space === 'parent') {
      if (x !== undefined) n.x = x;
      if (y !== undefined) n.y = y;
    } else {
      const at = pagePosition(n);
      moveToPagePosition(n, x ?? at.x, y ?? at.y);
    }
    results.push({ id: n.id, name: n.name, parent: { x: tidy(n.x), y: tidy(n.y) }, page: pagePosition(n) });
    moved++;
  }
  return { results, moved };
}

// ---- resize_nodes ----

type Resizable = SceneNode & { resize(w: number, h: number): void; width: number; height: number };

function resizable(node: BaseNode): Resizable {
  const n = layer(node, 'resized');
  if (!('resize' in n) || typeof (n as { resize?: unknown }).resize !== 'function') {
    throw new OpError(`Node ${n.id} is a ${n.type}, which cannot be resized`);
  }
  return n as Resizable;
}

async function resizeNodes(req: OpRequest, ctx: OpContext): Promise<Json> {
  const width = optNumber(req.params, 'width');
  const height = optNumber(req.params, 'height');
  if (width === undefined && height === undefined) throw new OpError('at least one of width or height is required');
  for (const [key, v] of [['width', width], ['height', height]] as const) {
    if (v !== undefined && !(v >= MIN_SIZE)) throw new OpError(`${key} must be a positive number of pixels (at least ${MIN_SIZE}), got: ${v}`);
  }
  const nodes = (await targets(req, ctx)).map(resizable);
  for (const n of nodes) {
    if (n.type === 'LINE' && height !== undefined) throw new OpError(`Node ${n.id} is a LINE, which has no height; give width only`);
  }
  // Fonts before any change, so a missing one refuses the whole request.
  for (const n of nodes) if (n.type === 'TEXT') await loadFontsOf(n);
  const out: JsonObject[] = [];
  for (const n of nodes) {
    // A size given for an axis that hugs or fills would be undone by auto
    // layout: that axis becomes fixed, so the size asked for holds.
    const sized = n as SceneNode & { layoutSizingHorizontal?: string; layoutSizingVertical?: string };
    if (width !== undefined && sized.layoutSizingHorizontal !== undefined && sized.layoutSizingHorizontal !== 'FIXED') sized.layoutSizingHorizontal = 'FIXED';
    if (height !== undefined && sized.layoutSizingVertical !== undefined && sized.layoutSizingVertical !== 'FIXED') sized.layoutSizingVertical = 'FIXED';
    if (n.type === 'TEXT') {
      n.resize(width ?? n.width, height ?? n.height);
      // A new width alone keeps the text growing downwards; a height fixes the box.
      n.textAutoResize = height === undefined ? 'HEIGHT' : 'NONE';
    } else if (n.type === 'LINE') {
      n.resize(width!, 0);
    } else {
      n.resize(width ?? n.width, height ?? n.height);
    }
    out.push(summary(n));
    ctx.tick(50 + (50 * out.length) / nodes.length, `resized ${out.length} of ${nodes.length} nodes`);
  }
  return updated(out);
}

// ---- rotate_nodes ----

/** An angle in (-180, 180], as Figma keeps it. */
function normalAngle(deg: number): number {
  let a = deg % 360;
  if (a > 180) a -= 360;
  if (a <= -180) a += 360;
  return tidy(a);
}

async function rotateNodes(req: OpRequest, ctx: OpContext): Promise<Json> {
  const rotation = req.params.rotation;
  if (typeof rotation !== 'number' || !Number.isFinite(rotation)) throw new OpError('rotation (degrees) is required');
  const angle = normalAngle(rotation);
  const nodes = (await targets(req, ctx)).map((n) => {
    const l = layer(n, 'rotated');
    if (l.type === 'SECTION' || !('rotation' in l)) throw new OpError(`Node ${l.id} is a ${l.type}, which cannot be rotated`);
    return l as SceneNode & LayoutMixin;
  });
  const out: JsonObject[] = [];
  for (const n of nodes) {
    // Figma turns a layer about its top-left corner; keep its centre where it
    // was instead, as rotating in the editor does (auto layout places its own children).
    const keepCentre = !positionedByLayout(n);
    const before = n.relativeTransform;
    const centre = applyTo(before, n.width / 2, n.height / 2);
    n.rotation = angle;
    if (keepCentre) {
      const after = n.relativeTransform;
      const drift = applyTo(after, n.width / 2, n.height / 2);
      n.x = tidy(n.x + centre.x - drift.x);
      n.y = tidy(n.y + centre.y - drift.y);
    }
    out.push({ ...summary(n), rotation: tidy(n.rotation) });
  }
  return updated(out);
}

// ---- reparent_nodes ----

async function reparentNodes(req: OpRequest, ctx: OpContext): Promise<Json> {
  const parentId = str(req.params, 'parentId');
  if (!parentId) throw new OpError('parentId is required');
  const parent = await requireNode(parentId);
  // Ignored when auto layout places the children itself.
  const keep = req.params.preservePosition !== false && !isAutoLayout(parent);
  const nodes = (await targets(req, ctx)).map((n) => layer(n, 'reparented'));
  for (const n of nodes) {
    checkCanHold(parent, n.type);
    notInInstance(n, 'moved');
    for (let p: BaseNode | null = parent; p; p = p.parent) {
      if (p === n) throw new OpError(`Cannot move ${n.id} into ${parentId}: a layer cannot go inside itself or its own descendants`);
    }
  }
  const holder = parent as BaseNode & ChildrenMixin;
  const out: JsonObject[] = [];
  for (const n of nodes) {
    const at = pagePosition(n);
    await placeIn(holder, n);
    if (keep) moveToPagePosition(n, at.x, at.y);
    out.push(summary(n));
    ctx.tick(50 + (50 * out.length) / nodes.length, `moved ${out.length} of ${nodes.length} nodes`);
  }
  return updated(out);
}

// ---- reorder_nodes ----

const ORDERS = ['bringToFront', 'sendToBack', 'bringForward', 'sendBackward'] as const;

async function reorderNodes(req: OpRequest, ctx: OpContext): Promise<Json> {
  const order = req.params.order;
  if (typeof order !== 'string' || !(ORDERS as readonly string[]).includes(order)) {
    throw new OpError(`order must be bringToFront, sendToBack, bringForward, or sendBackward, got: ${typeof order === 'string' ? order : ''}`);
  }
  const nodes = (await targets(req, ctx)).map((n) => {
    const l = layer(n, 'restacked');
    notInInstance(l, 'restacked');
    if (!l.parent) throw new OpError(`Node ${l.id} has no parent to restack in`);
    return l;
  });
  // Several layers keep their order among themselves: the one that would
  // otherwise overtake another moves first.
  const index = (n: SceneNode) => n.parent!.children.indexOf(n);
  const frontFirst = order === 'bringForward' || order === 'sendToBack';
  const sorted = [...new Set(nodes)].sort((a, b) => (frontFirst ? index(b) - index(a) : index(a) - index(b)));
  for (const n of sorted) {
    const parent = n.parent!;
    const i = index(n);
    const last = parent.children.length - 1;
    // Only moves towards the back are made with insertChild; moving forward is
    // done by moving the neighbour back, so no index depends on whether the
    // layer counts as removed first.
    if (order === 'bringToFront') {
      if (i < last) parent.appendChild(n);
    } else if (order === 'sendToBack') {
      if (i > 0) parent.insertChild(0, n);
    } else if (order === 'bringForward') {
      if (i < last) parent.insertChild(i, parent.children[i + 1]!);
    } else if (i > 0) {
      parent.insertChild(i - 1, n);
    }
  }
  return updated(nodes.map((n) => ({ ...summary(n), index: index(n) })));
}

// ---- lock_nodes, unlock_nodes ----

async function setLocked(req: OpRequest, ctx: OpContext, locked: boolean): Promise<Json> {
  const nodes = (await targets(req, ctx)).map((n) => layer(n, locked ? 'locked' : 'unlocked'));
  // Locking only stops editing on the canvas; plugins may still change locked layers.
  for (const n of nodes) n.locked = locked;
  return updated(nodes.map((n) => ({ ...summary(n), locked: n.locked })));
}
