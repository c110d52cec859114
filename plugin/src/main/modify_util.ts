// Helpers of the operations that change existing nodes: parameter readers
// that refuse a wrong value with an instructive message (the shared readers
// fall back to defaults instead), target lists, answer shapes and fonts.
import type { Json, JsonObject } from '../shared/protocol';
import type { OpRequest } from './dispatch';
import { OpError } from './errors';
import { requireScene, targetIds } from './params';

/** How many nodes one request may change. */
export const MAX_TARGETS = 1000;

/** What a mixed property (figma.mixed) reads as in answers. */
export const MIXED = 'MIXED';

/** "A or B", "A, B, or C". */
export function alternatives(values: readonly string[]): string {
  if (values.length <= 2) return values.join(' or ');
  return `${values.slice(0, -1).join(', ')}, or ${values[values.length - 1]}`;
}

function shown(v: Json | undefined): string {
  return typeof v === 'string' ? v : JSON.stringify(v);
}

/**
 * An enumerated parameter: undefined when absent, null or the empty string;
 * else it must be one of `allowed` ("key must be A, B, or C, got: x").
 */
export function choice<T extends string>(params: JsonObject, key: string, allowed: readonly T[]): T | undefined {
  const v = params[key];
  if (v === undefined || v === null || v === '') return undefined;
  if (typeof v === 'string' && (allowed as readonly string[]).includes(v)) return v as T;
  throw new OpError(`${key} must be ${alternatives(allowed)}, got: ${shown(v)}`);
}

export interface NumberRule {
  /** Smallest value allowed. */
  min?: number;
  /** Whether `min` itself is refused (a positive number: min 0, exclusive). */
  exclusive?: boolean;
  max?: number;
}

/** A number parameter: undefined when absent or null; else a finite number within the rule. */
export function numberParam(params: JsonObject, key: string, rule: NumberRule = {}): number | undefined {
  const v = params[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== 'number' || !Number.isFinite(v)) throw new OpError(`${key} must be a number, got: ${shown(v)}`);
  const { min, max, exclusive } = rule;
  if (min !== undefined && max !== undefined && (v < min || v > max)) throw new OpError(`${key} must be between ${min} and ${max}, got: ${v}`);
  if (min !== undefined && (exclusive ? v <= min : v < min)) {
    throw new OpError(min === 0 ? `${key} must be ${exclusive ? 'positive' : 'zero or more'}, got: ${v}` : `${key} must be at least ${min}, got: ${v}`);
  }
  if (max !== undefined && v > max) throw new OpError(`${key} must be at most ${max}, got: ${v}`);
  return v;
}

/** A node property as JSON: figma.mixed reads "MIXED"; frozen Figma records become plain copies. */
export function plain(v: unknown): Json {
  if (typeof v === 'symbol') return MIXED;
  if (v === undefined) return null;
  return JSON.parse(JSON.stringify(v)) as Json;
}

/** id, name, type, the parent's ID and the box in the parent's coordinates. */
export function summary(node: SceneNode): JsonObject {
  return {
    id: node.id,
    name: node.name,
    type: node.type,
    parentId: node.parent ? node.parent.id : '',
    bounds: { x: node.x, y: node.y, width: node.width, height: node.height },
  };
}

/** The request's layers (nodeIds, else params.nodeId), each once, in order; the first unknown ID fails. */
export async function sceneTargets(req: OpRequest): Promise<SceneNode[]> {
  const ids = [...new Set(targetIds(req))];
  if (ids.length === 0) throw new OpError('nodeIds is required');
  if (ids.length > MAX_TARGETS) throw new OpError(`nodeIds holds ${ids.length} IDs; at most ${MAX_TARGETS} per request`);
  const out: SceneNode[] = [];
  for (const id of ids) out.push(await requireScene(id));
  return out;
}

/** "Node 1:2 (TEXT) has no corner radius" unless the node has `member`. */
export function requireMember(node: SceneNode, member: string, what: string): void {
  if (!(member in node)) throw new OpError(`Node ${node.id} (${node.type}) has no ${what}`);
}

/** Whether the node lays out its children: a frame with auto layout. */
export function hasAutoLayout(node: BaseNode | null): boolean {
  return !!node && 'layoutMode' in node && node.layoutMode !== 'NONE';
}

// ---------------------------------------------------------------------------
// Fonts

export function fontLabel(f: FontName): string {
  return `"${f.family} ${f.style}"`;
}

/** Every font of the text, mixed text included. */
export function textFonts(node: TextNode): FontName[] {
  if (node.characters.length === 0) {
    const f = node.fontName;
    return typeof f === 'symbol' ? [] : [f];
  }
  return node.getRangeAllFontNames(0, node.characters.length);
}

/**
 * Loads the fonts (each once). A font the editor does not have fails the
 * whole call, naming every such font, before anything is changed.
 */
export async function loadFonts(fonts: FontName[]): Promise<void> {
  const unique = new Map<string, FontName>();
  for (const f of fonts) unique.set(`${f.family}\u0000${f.style}`, f);
  const missing: FontName[] = [];
  for (const f of unique.values()) {
    try {
      await figma.loadFontAsync({ family: f.family, style: f.style });
    } catch {
      missing.push(f);
    }
  }
  if (missing.length === 1) {
    throw new OpError(
      `Font ${fontLabel(missing[0]!)} is not available in this editor. Install or activate it, or choose an available family and style.`,
    );
  }
  if (missing.length > 1) {
    throw new OpError(
      `Fonts ${missing.map(fontLabel).join(', ')} are not available in this editor. Install or activate them, or choose available families and styles.`,
    );
  }
}

/** The node as a TEXT node, or "Node 1:2 is a RECTANGLE, not a TEXT node". */
export function requireText(node: SceneNode): TextNode {
  if (node.type !== 'TEXT') throw new OpError(`Node ${node.id} is a ${node.type}, not a TEXT node`);
  return node;
}
