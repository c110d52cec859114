// Whole screens on the canvas: arranging sibling frames and sections without
// overlaps (a grid, a row or a column), and composing a screen state — a
// dialog, sheet, menu or toast shown inside a copy of its real host screen.
import type { Json, JsonObject } from '../../shared/protocol';
import type { OpContext, OpRequest } from '../dispatch';
import { parseHexColor, solidPaint } from '../color';
import { OpError, notFound } from '../errors';
import { nodeRef } from '../nodes';
import { bool, num, optNum, requireNode, str } from '../params';
import type { Register } from './index';

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

const ARRANGEABLE = new Set(['FRAME', 'SECTION', 'COMPONENT', 'COMPONENT_SET', 'INSTANCE', 'GROUP']);
const MODES = new Set(['detect', 'grid', 'row', 'column']);
const SORTS = new Set(['position', 'name', 'none']);
export const PLACEMENTS = [
  'center',
  'top',
  'bottom',
  'top-left',
  'top-right',
  'bottom-left',
  'bottom-right',
  'fullscreen',
  'custom',
] as const;

function boxOf(n: SceneNode): Box {
  return { x: n.x, y: n.y, w: n.width, h: n.height };
}

function overlaps(a: Box, b: Box): boolean {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

/** The frames to arrange: the given siblings, or the arrangeable direct children of the scope. */
async function arrangeScope(req: OpRequest): Promise<{ parent: BaseNode & ChildrenMixin; nodes: SceneNode[] }> {
  if (req.nodeIds.length > 0) {
    const nodes: SceneNode[] = [];
    for (const id of req.nodeIds) {
      const n = await requireNode(id);
      if (n.type === 'DOCUMENT' || n.type === 'PAGE') throw new OpError(`Node ${id} is a ${n.type}; only layers can be arranged`);
      nodes.push(n as SceneNode);
    }
    const parent = nodes[0]!.parent;
    if (!parent) throw new OpError(`Node ${nodes[0]!.id} has no parent`);
    for (const n of nodes) {
      if (n.parent !== parent) throw new OpError(`Only siblings can be arranged: ${n.id} has another parent than ${nodes[0]!.id}`);
    }
    return { parent, nodes };
  }
  const parentId = str(req.params, 'parentId');
  let parent: BaseNode & ChildrenMixin;
  if (!parentId) {
    parent = figma.currentPage;
  } else {
    const p = await requireNode(parentId);
    if (!('children' in p)) throw new OpError(`Node ${parentId} (${p.type}) has no children to arrange`);
    if (p.type === 'PAGE') await p.loadAsync();
    parent = p as BaseNode & ChildrenMixin;
  }
  return { parent, nodes: parent.children.filter((c) => ARRANGEABLE.has(c.type)) };
}

async function arrangeFrames(req: OpRequest, ctx: OpContext): Promise<Json> {
  const mode = str(req.params, 'mode') || 'grid';
  if (!MODES.has(mode)) throw new OpError(`mode must be detect, grid, row, or column (got ${mode})`);
  const gutter = num(req.params, 'gutter', 120);
  if (gutter < 0) throw new OpError('gutter cannot be negative');
  const columnsParam = optNum(req.params, 'columns');
  if (columnsParam !== undefined && columnsParam < 1) throw new OpError('columns must be at least 1');
  const sortBy = str(req.params, 'sortBy') || 'position';
  if (!SORTS.has(sortBy)) throw new OpError(`sortBy must be position, name, or none (got ${sortBy})`);

  const { parent, nodes: scoped } = await arrangeScope(req);
  const nodes = scoped.slice();
  const found: JsonObject[] = [];
  for (let i = 0; i < nodes.length; i++) {
    for (let j = i + 1; j < nodes.length; j++) {
      if (overlaps(boxOf(nodes[i]!), boxOf(nodes[j]!))) found.push({ a: nodes[i]!.id, b: nodes[j]!.id });
    }
  }
  if (sortBy === 'position') nodes.sort((a, b) => (a.y !== b.y ? a.y - b.y : a.x - b.x));
  else if (sortBy === 'name') nodes.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));

  const fit = bool(req.params, 'fitParent', false);
  const minX = nodes.length ? Math.min(...nodes.map((n) => n.x)) : 0;
  const minY = nodes.length ? Math.min(...nodes.map((n) => n.y)) : 0;
  const startX = fit ? gutter : num(req.params, 'startX', minX);
  const startY = fit ? gutter : num(req.params, 'startY', minY);
  const maxWidth = num(req.params, 'maxWidth', 8000);
  const columns = Math.floor(columnsParam ?? 0);

  const moves: JsonObject[] = [];
  let x = startX;
  let y = startY;
  let rowHeight = 0;
  let right = startX;
  let bottom = startY;
  let inRow = 0;
  for (const n of nodes) {
    const b = boxOf(n);
    const wrap =
      inRow > 0 && (mode === 'column' || (mode === 'grid' && (columns > 0 ? inRow >= columns : x + b.w - startX > maxWidth)));
    if (wrap) {
      x = startX;
      y += rowHeight + gutter;
      rowHeight = 0;
      inRow = 0;
    }
    moves.push({ id: n.id, name: n.name, from: { x: b.x, y: b.y }, to: { x, y } });
    right = Math.max(right, x + b.w);
    bottom = Math.max(bottom, y + b.h);
    rowHeight = Math.max(rowHeight, b.h);
    x += b.w + gutter;
    inRow++;
  }
  const out: JsonObject = { mode, parentId: parent.id, overlaps: found, overlapCount: found.length };
  if (mode === 'detect') {
    out.fix = moves;
    out.moved = [];
    return out;
  }
  for (let i = 0; i < nodes.length; i++) {
    const to = moves[i]!.to as { x: number; y: number };
    // Sections and frames move as units: their children keep their own positions.
    nodes[i]!.x = to.x;
    nodes[i]!.y = to.y;
    ctx.tick(Math.max(1, Math.floor((i / nodes.length) * 100)), `arranged ${i + 1} of ${nodes.length}`);
  }
  out.moved = moves;
  if (fit && parent.type !== 'PAGE' && parent.type !== 'DOCUMENT' && 'resizeWithoutConstraints' in parent) {
    const width = right + gutter;
    const height = bottom + gutter;
    (parent as SceneNode & { resizeWithoutConstraints(w: number, h: number): void }).resizeWithoutConstraints(width, height);
    out.parentSize = { width, height };
  }
  return out;
}

/** Where a w × h state goes inside a W × H screen. */
export function place(placement: string, W: number, H: number, w: number, h: number, inset: number): [number, number] {
  switch (placement) {
    case 'top':
      return [(W - w) / 2, inset];
    case 'bottom':
      return [(W - w) / 2, H - h - inset];
    case 'top-left':
      return [inset, inset];
    case 'top-right':
      return [W - w - inset, inset];
    case 'bottom-left':
      return [inset, H - h - inset];
    case 'bottom-right':
      return [W - w - inset, H - h - inset];
    case 'fullscreen':
      return [0, 0];
    default:
      return [(W - w) / 2, (H - h) / 2];
  }
}

/** The first x right of the host, one gutter away, where a copy of it overlaps no sibling. */
function clearX(host: FrameNode, gutter: number): number {
  const want: Box = { x: host.x + host.width + gutter, y: host.y, w: host.width, h: host.height };
  const siblings = host.parent ? host.parent.children : [];
  // Each pass moves past at least one sibling, so this ends within siblings.length passes.
  for (let pass = 0; pass <= siblings.length; pass++) {
    let moved = false;
    for (const s of siblings) {
      const o = boxOf(s);
      if (overlaps(want, o)) {
        want.x = o.x + o.w + gutter;
        moved = true;
      }
    }
    if (!moved) break;
  }
  return want.x;
}

function clamp(v: number, lo: number, hi: number): number {
  return Math.min(Math.max(v, lo), Math.max(lo, hi));
}

async function createScreenState(req: OpRequest): Promise<Json> {
  const p = req.params;
  const hostId = str(p, 'hostFrameId');
  const stateId = str(p, 'stateNodeId');
  if (!hostId) throw new OpError('hostFrameId is required');
  if (!stateId) throw new OpError('stateNodeId is required');
  const host = await figma.getNodeByIdAsync(hostId);
  if (!host) throw notFound(hostId);
  if (host.type !== 'FRAME') throw new OpError(`hostFrameId ${hostId} is a ${host.type}, not a FRAME`);
  const state = await figma.getNodeByIdAsync(stateId);
  if (!state) throw notFound(stateId);
  if (state.type === 'DOCUMENT' || state.type === 'PAGE') throw new OpError(`stateNodeId ${stateId} is a ${state.type}, not a layer`);
  if (typeof p.scrim !== 'boolean') throw new OpError('scrim is required (true or false)');
  const placement = str(p, 'placement') || 'center';
  if (!(PLACEMENTS as readonly string[]).includes(placement)) {
    throw new OpError(`placement must be one of ${PLACEMENTS.join(', ')}, got: ${placement}`);
  }
  if (placement === 'custom' && (optNum(p, 'x') === undefined || optNum(p, 'y') === undefined)) {
    throw new OpError('x and y are required when placement=custom');
  }
  const scrimColor = p.scrim ? parseHexColor(str(p, 'scrimColor') || '#000000') : undefined;
  const scrimOpacity = num(p, 'scrimOpacity', 0.4);
  if (scrimOpacity < 0 || scrimOpacity > 1) throw new OpError('scrimOpacity must be between 0 and 1');
  const gutter = num(p, 'gutter', 120);
  if (gutter < 0) throw new OpError('gutter cannot be negative');
  const inset = num(p, 'inset', 0);
  if (inset < 0) throw new OpError('inset cannot be negative');

  // The copy goes beside the host in the host's container, clear of what is there.
  const container = host.parent;
  if (!container) throw new OpError(`hostFrameId ${hostId} has no parent`);
  const screenX = clearX(host, gutter);
  const screen = host.clone();
  container.insertChild(container.children.indexOf(host) + 1, screen);
  screen.x = screenX;
  screen.y = host.y;
  screen.name = str(p, 'name') || `${host.name} · ${state.name}`;
  const W = screen.width;
  const H = screen.height;
  // Inside an auto-layout screen, overlays are positioned absolutely so the flow stays as it was.
  const absolute = (n: SceneNode) => {
    if (screen.layoutMode !== 'NONE' && 'layoutPositioning' in n) n.layoutPositioning = 'ABSOLUTE';
  };

  const out: JsonObject = { id: screen.id, hostFrameId: hostId, placement };
  if (scrimColor) {
    const scrim = figma.createRectangle();
    screen.appendChild(scrim);
    absolute(scrim);
    scrim.name = 'Scrim';
    scrim.x = 0;
    scrim.y = 0;
    scrim.resize(W, H);
    scrim.fills = [solidPaint(scrimColor, scrimOpacity)];
    out.scrimId = scrim.id;
  }
  // Components are placed as instances (the master stays where it is), anything else as a copy.
  let placed: SceneNode;
  if (state.type === 'COMPONENT') placed = state.createInstance();
  else if (state.type === 'COMPONENT_SET') placed = (state.defaultVariant ?? (state.children[0] as ComponentNode)).createInstance();
  else placed = (state as SceneNode).clone();
  screen.appendChild(placed);
  absolute(placed);
  if (placement === 'fullscreen' && 'resize' in placed) placed.resize(W, H);
  const [px, py] =
    placement === 'custom' ? [num(p, 'x', 0), num(p, 'y', 0)] : place(placement, W, H, placed.width, placed.height, inset);
  const x = clamp(px + num(p, 'offsetX', 0), 0, W - placed.width);
  const y = clamp(py + num(p, 'offsetY', 0), 0, H - placed.height);
  placed.x = x;
  placed.y = y;
  out.name = screen.name;
  out.stateNodeId = placed.id;
  out.statePosition = { x, y };
  out.screen = { ...nodeRef(screen), bounds: { x: screen.x, y: screen.y, width: W, height: H } };
  return out;
}

export function registerArrangeOps(add: Register): void {
  add('arrange_frames', arrangeFrames);
  add('create_screen_state', createScreenState);
}
