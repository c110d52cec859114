// Helpers for creating layers and changing the layer tree: where a layer may
// go, coordinates between page and parent space, sizes, enumerations, fonts,
// and the short descriptions answers carry.
import type { JsonObject } from '../shared/protocol';
import type { OpRequest } from './dispatch';
import { OpError, notFound } from './errors';
import { hasChildren, nodeRef } from './nodes';
import { targetIds } from './params';

/** The most targets one structural request may name. */
export const MAX_TARGETS = 10000;

/** Figma's smallest width or height of a layer. */
export const MIN_SIZE = 0.01;

// ---- parameters ----

/** The value of an enumerated parameter, `fallback` when absent, an instructive error when not allowed. */
export function oneOf<T extends string>(params: JsonObject, key: string, allowed: readonly T[], fallback?: T): T | undefined {
  const v = params[key];
  if (v === undefined || v === null || v === '') return fallback;
  if (typeof v === 'string' && (allowed as readonly string[]).includes(v)) return v as T;
  const last = allowed[allowed.length - 1];
  const names = allowed.length > 2 ? `${allowed.slice(0, -1).join(', ')}, or ${last}` : allowed.join(' or ');
  throw new OpError(`${key} must be ${names}, got: ${typeof v === 'string' ? v : JSON.stringify(v)}`);
}

/** A finite number, or undefined when absent; an error when it is something else. */
export function optNumber(params: JsonObject, key: string): number | undefined {
  const v = params[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== 'number' || !Number.isFinite(v)) throw new OpError(`${key} must be a number, got: ${JSON.stringify(v)}`);
  return v;
}

/** A width or height: at least Figma's minimum of 0.01 px. */
export function optSize(params: JsonObject, key: string): number | undefined {
  const v = optNumber(params, key);
  if (v !== undefined && !(v >= MIN_SIZE)) throw new OpError(`${key} must be a positive number of pixels (at least ${MIN_SIZE}), got: ${v}`);
  return v;
}

/** A name parameter, or the fallback when it is absent or empty. */
export function nameOr(params: JsonObject, fallback: string): string {
  const v = params.name;
  return typeof v === 'string' && v !== '' ? v : fallback;
}

/** The targets of a request that acts on several nodes, bounded. */
export function boundedTargetIds(req: OpRequest): string[] {
  const ids = targetIds(req);
  if (ids.length === 0) throw new OpError('nodeIds is required');
  if (ids.length > MAX_TARGETS) throw new OpError(`nodeIds names ${ids.length} nodes; at most ${MAX_TARGETS} fit in one request — split the list`);
  return ids;
}

// ---- coordinates ----

/** Figma's 2×3 affine matrices: [[a, c, tx], [b, d, ty]]. */
export function multiply(m: Transform, n: Transform): Transform {
  return [
    [m[0][0] * n[0][0] + m[0][1] * n[1][0], m[0][0] * n[0][1] + m[0][1] * n[1][1], m[0][0] * n[0][2] + m[0][1] * n[1][2] + m[0][2]],
    [m[1][0] * n[0][0] + m[1][1] * n[1][0], m[1][0] * n[0][1] + m[1][1] * n[1][1], m[1][0] * n[0][2] + m[1][1] * n[1][2] + m[1][2]],
  ];
}

export function invert(m: Transform): Transform {
  const det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  if (Math.abs(det) < 1e-12) throw new OpError('The layer has a degenerate transform and cannot be positioned');
  const a = m[1][1] / det;
  const b = -m[0][1] / det;
  const c = -m[1][0] / det;
  const d = m[0][0] / det;
  return [
    [a, b, -(a * m[0][2] + b * m[1][2])],
    [c, d, -(c * m[0][2] + d * m[1][2])],
  ];
}

export function applyTo(m: Transform, x: number, y: number): { x: number; y: number } {
  return { x: m[0][0] * x + m[0][1] * y + m[0][2], y: m[1][0] * x + m[1][1] * y + m[1][2] };
}

/** Rounds away floating-point noise (1e-6 px is far below anything visible). */
export function tidy(v: number): number {
  const r = Math.round(v * 1e6) / 1e6;
  return Object.is(r, -0) ? 0 : r;
}

/**
 * The space a layer's x/y are in, as a page transform. Computed from the
 * layer itself, so it is right for children of groups too, whose x/y are in
 * the space of the group's own parent.
 */
export function parentSpace(node: SceneNode): Transform {
  return multiply(node.absoluteTransform, invert(node.relativeTransform));
}

/** The layer's origin in page coordinates. */
export function pagePosition(node: SceneNode): { x: number; y: number } {
  const t = node.absoluteTransform;
  return { x: tidy(t[0][2]), y: tidy(t[1][2]) };
}

/** Puts the layer's origin at a page position, whatever its parent. */
export function moveToPagePosition(node: SceneNode, x: number, y: number): void {
  const rel = applyTo(invert(parentSpace(node)), x, y);
  node.x = tidy(rel.x);
  node.y = tidy(rel.y);
}

// ---- descriptions ----

export function hasGeometry(node: BaseNode): node is SceneNode & { x: number; y: number; width: number; height: number } {
  return 'x' in node && 'y' in node && 'width' in node && 'height' in node;
}

/** id, name, type, parentId and, for layers, the box in parent coordinates. */
export function summary(node: BaseNode): JsonObject {
  const out = nodeRef(node);
  if (hasGeometry(node)) out.bounds = { x: tidy(node.x), y: tidy(node.y), width: tidy(node.width), height: tidy(node.height) };
  return out;
}

// ---- where layers may go ----

/** The nearest INSTANCE above the node (not the node itself), if any. */
export function enclosingInstance(node: BaseNode): BaseNode | null {
  for (let p = node.parent; p; p = p.parent) if (p.type === 'INSTANCE') return p;
  return null;
}

/** Refuses a layer the tree does not let go under `parent`, with the reason. */
export function checkCanHold(parent: BaseNode, childType: string): asserts parent is BaseNode & ChildrenMixin {
  if (parent.type === 'DOCUMENT') throw new OpError('Cannot add a layer to the document root; give a page or frame ID');
  if (parent.type === 'INSTANCE' || enclosingInstance(parent)) {
    throw new OpError(`Node ${parent.id} is ${parent.type === 'INSTANCE' ? 'an instance' : 'inside an instance'}; instances take no new layers — edit the main component or detach the instance`);
  }
  if (!hasChildren(parent)) throw new OpError(`Node ${parent.id} (${parent.type}) cannot hold children`);
  if (childType === 'SECTION' && parent.type !== 'PAGE' && parent.type !== 'SECTION') {
    throw new OpError(`A SECTION can only go on a page or in another SECTION; ${parent.id} is a ${parent.type}`);
  }
  if (parent.type === 'COMPONENT_SET' && childType !== 'COMPONENT') {
    throw new OpError(`A component set holds only COMPONENT variants; cannot put a ${childType} in ${parent.id}`);
  }
}

/** The parent a new layer goes under: the node with `parentId`, else the current page. */
export async function resolveParent(parentId: string, childType: string): Promise<BaseNode & ChildrenMixin> {
  if (!parentId) return figma.currentPage;
  const node = await figma.getNodeByIdAsync(parentId);
  if (!node) throw notFound(parentId);
  checkCanHold(node, childType);
  return node;
}

/** Appends (or inserts at `index`) under `parent`; a page other than the current one is loaded first. */
export async function placeIn(parent: BaseNode & ChildrenMixin, node: SceneNode, index?: number): Promise<void> {
  if (parent.type === 'PAGE') await parent.loadAsync();
  if (index === undefined) parent.appendChild(node);
  else parent.insertChild(index, node);
}

/**
 * Runs the rest of a creation; when it fails, the half-made layer is removed
 * so that a failed call leaves nothing behind (failed calls are never
 * journalled, so nothing could roll it back).
 */
export async function finishOrRemove<T>(node: BaseNode, finish: () => Promise<T> | T): Promise<T> {
  try {
    return await finish();
  } catch (err) {
    if (!node.removed) {
      try {
        node.remove();
      } catch {
        // the original failure is the one worth reporting
      }
    }
    throw err;
  }
}

// ---- fonts ----

function fontLabel(f: FontName): string {
  return `"${f.family} ${f.style}"`;
}

/** Loads a font; a font the editor does not have is an error that names it and the styles it does have. */
export async function loadFontOrExplain(font: FontName): Promise<void> {
  try {
    await figma.loadFontAsync(font);
    return;
  } catch {
    // explained below
  }
  let styles: string[] = [];
  try {
    const fonts = await figma.listAvailableFontsAsync();
    const family = font.family.toLowerCase();
    styles = fonts.filter((f) => f.fontName.family.toLowerCase() === family).map((f) => f.fontName.style);
  } catch {
    // the list is a courtesy; the error stands without it
  }
  const shown = styles.slice(0, 24);
  const more = styles.length > shown.length ? ', …' : '';
  const hint = styles.length
    ? `; styles of ${font.family} available here: ${shown.join(', ')}${more}`
    : `; no family named "${font.family}" is installed in Figma here — use an installed family such as Inter`;
  throw new OpError(`Font ${fontLabel(font)} is not available${hint}`);
}

/** Every font a text node uses (its empty-text style when it has no characters). */
export function fontsOf(text: TextNode): FontName[] {
  if (text.characters.length > 0) return text.getRangeAllFontNames(0, text.characters.length);
  return text.fontName === figma.mixed ? [] : [text.fontName as FontName];
}

export async function loadFontsOf(text: TextNode): Promise<void> {
  for (const f of fontsOf(text)) await loadFontOrExplain(f);
}
