// How layers sit in their parents: constraints, auto layout and child
// sizing. Figma's rules are checked before anything changes, so a refused
// request leaves the document as it was: HUG only on auto-layout frames and
// text, FILL only inside an auto-layout parent, wrapping and baseline
// alignment only in horizontal layouts, the gap between wrapped rows only
// when wrapping.
import type { Json, JsonObject } from '../../shared/protocol';
import type { OpRequest } from '../dispatch';
import { OpError } from '../errors';
import { choice, hasAutoLayout, loadFonts, numberParam, plain, requireMember, sceneTargets, summary, textFonts } from '../modify_util';
import { requireScene, singleTargetId } from '../params';
import type { Register } from './index';

const CONSTRAINTS = ['MIN', 'MAX', 'CENTER', 'STRETCH', 'SCALE'] as const;
const SIZINGS = ['FIXED', 'HUG', 'FILL'] as const;
type Sizing = (typeof SIZINGS)[number];

/** Node types whose own auto layout can be set. */
const AUTO_LAYOUT_TYPES = new Set<string>(['FRAME', 'COMPONENT', 'COMPONENT_SET', 'INSTANCE']);

// ---------------------------------------------------------------------------
// Constraints

async function setConstraints(req: OpRequest): Promise<JsonObject> {
  const horizontal = choice(req.params, 'horizontal', CONSTRAINTS);
  const vertical = choice(req.params, 'vertical', CONSTRAINTS);
  if (!horizontal && !vertical) throw new OpError('horizontal or vertical is required (MIN, MAX, CENTER, STRETCH, or SCALE)');
  const nodes = await sceneTargets(req);
  for (const n of nodes) requireMember(n, 'constraints', 'constraints');
  const updated: Json[] = nodes.map((n) => {
    const node = n as SceneNode & ConstraintMixin;
    const now = node.constraints;
    node.constraints = { horizontal: horizontal ?? now.horizontal, vertical: vertical ?? now.vertical };
    return { ...summary(n), constraints: plain(node.constraints) };
  });
  return { updated, count: updated.length };
}

// ---------------------------------------------------------------------------
// Child sizing

interface SizingRequest {
  horizontal?: Sizing;
  vertical?: Sizing;
}

/**
 * Why the node cannot take the sizing, or "". `ownAutoLayout` says whether
 * the node will be an auto-layout frame when the sizing is applied.
 */
function sizingRefusal(node: SceneNode, sizing: SizingRequest, ownAutoLayout: boolean): string {
  if (!('layoutSizingHorizontal' in node)) return `Node ${node.id} (${node.type}) has no layout sizing`;
  for (const v of [sizing.horizontal, sizing.vertical]) {
    if (v === 'FILL') {
      const parent = node.parent;
      if (!hasAutoLayout(parent)) {
        const where = parent ? `its parent ${parent.id} (${parent.type}) has no auto layout` : 'it has no parent';
        return `FILL requires an auto-layout parent: node ${node.id} cannot fill, ${where}`;
      }
      if ('layoutPositioning' in node && node.layoutPositioning === 'ABSOLUTE') {
        return `FILL requires an auto-layout parent: node ${node.id} is absolutely positioned in ${parent!.id}`;
      }
    }
    if (v === 'HUG' && node.type !== 'TEXT' && !ownAutoLayout) {
      return `HUG applies to auto-layout frames and text only: node ${node.id} (${node.type}) has no auto layout`;
    }
  }
  return '';
}

function applySizing(node: SceneNode, sizing: SizingRequest): void {
  const n = node as SceneNode & LayoutMixin;
  if (sizing.horizontal) n.layoutSizingHorizontal = sizing.horizontal;
  if (sizing.vertical) n.layoutSizingVertical = sizing.vertical;
}

async function setLayoutSizing(req: OpRequest): Promise<JsonObject> {
  const sizing: SizingRequest = { horizontal: choice(req.params, 'horizontal', SIZINGS), vertical: choice(req.params, 'vertical', SIZINGS) };
  if (!sizing.horizontal && !sizing.vertical) throw new OpError('horizontal or vertical is required (FIXED, HUG, or FILL)');
  const nodes = await sceneTargets(req);
  for (const n of nodes) {
    const why = sizingRefusal(n, sizing, hasAutoLayout(n));
    if (why) throw new OpError(why);
  }
  // Text sizing changes the text's auto-resize mode, which needs its fonts.
  await loadFonts(nodes.flatMap((n) => (n.type === 'TEXT' ? textFonts(n) : [])));
  const updated: Json[] = nodes.map((n) => {
    applySizing(n, sizing);
    const node = n as SceneNode & LayoutMixin;
    return { ...summary(n), layoutSizingHorizontal: node.layoutSizingHorizontal, layoutSizingVertical: node.layoutSizingVertical };
  });
  return { updated, count: updated.length };
}

// ---------------------------------------------------------------------------
// Auto layout

const PADDINGS = ['paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft'] as const;

/** What set_auto_layout (and frame creation) may set, read and checked. */
export interface AutoLayoutRequest {
  layoutMode?: 'HORIZONTAL' | 'VERTICAL' | 'NONE';
  paddings: Array<[(typeof PADDINGS)[number], number]>;
  itemSpacing?: number;
  counterAxisSpacing?: number;
  primaryAxisAlignItems?: 'MIN' | 'CENTER' | 'MAX' | 'SPACE_BETWEEN';
  counterAxisAlignItems?: 'MIN' | 'CENTER' | 'MAX' | 'BASELINE';
  primaryAxisSizingMode?: 'FIXED' | 'AUTO';
  counterAxisSizingMode?: 'FIXED' | 'AUTO';
  layoutWrap?: 'NO_WRAP' | 'WRAP';
  sizing: SizingRequest;
}

/** Reads the auto-layout parameters; a wrong value is refused naming its key. */
export function readAutoLayout(p: JsonObject): AutoLayoutRequest {
  return {
    layoutMode: choice(p, 'layoutMode', ['HORIZONTAL', 'VERTICAL', 'NONE'] as const),
    paddings: PADDINGS.map((k) => [k, numberParam(p, k, { min: 0 })] as const).filter(
      (e): e is readonly [(typeof PADDINGS)[number], number] => e[1] !== undefined,
    ) as AutoLayoutRequest['paddings'],
    itemSpacing: numberParam(p, 'itemSpacing'),
    counterAxisSpacing: numberParam(p, 'counterAxisSpacing', { min: 0 }),
    primaryAxisAlignItems: choice(p, 'primaryAxisAlignItems', ['MIN', 'CENTER', 'MAX', 'SPACE_BETWEEN'] as const),
    counterAxisAlignItems: choice(p, 'counterAxisAlignItems', ['MIN', 'CENTER', 'MAX', 'BASELINE'] as const),
    primaryAxisSizingMode: choice(p, 'primaryAxisSizingMode', ['FIXED', 'AUTO'] as const),
    counterAxisSizingMode: choice(p, 'counterAxisSizingMode', ['FIXED', 'AUTO'] as const),
    layoutWrap: choice(p, 'layoutWrap', ['NO_WRAP', 'WRAP'] as const),
    sizing: { horizontal: choice(p, 'layoutSizingHorizontal', SIZINGS), vertical: choice(p, 'layoutSizingVertical', SIZINGS) },
  };
}

/** The properties a request sets on the frame itself, which need auto layout to mean anything. */
function containerKeys(a: AutoLayoutRequest): string[] {
  const keys: string[] = a.paddings.map(([k]) => k);
  for (const k of [
    'itemSpacing',
    'counterAxisSpacing',
    'primaryAxisAlignItems',
    'counterAxisAlignItems',
    'primaryAxisSizingMode',
    'counterAxisSizingMode',
    'layoutWrap',
  ] as const) {
    if (a[k] !== undefined) keys.push(k);
  }
  return keys;
}

export function isEmptyAutoLayout(a: AutoLayoutRequest): boolean {
  return a.layoutMode === undefined && containerKeys(a).length === 0 && !a.sizing.horizontal && !a.sizing.vertical;
}

/** Why the frame cannot take the settings, or "". */
export function autoLayoutRefusal(frame: FrameNode | ComponentNode | ComponentSetNode | InstanceNode, a: AutoLayoutRequest): string {
  const mode = a.layoutMode ?? frame.layoutMode;
  const flowing = mode !== 'NONE';
  const keys = containerKeys(a);
  if (!flowing && keys.length) {
    return `Node ${frame.id} has no auto layout, so ${keys[0]} would have no effect; set layoutMode HORIZONTAL or VERTICAL (in this call or before)`;
  }
  if (a.layoutWrap === 'WRAP' && mode !== 'HORIZONTAL') return `layoutWrap WRAP needs layoutMode HORIZONTAL (node ${frame.id} is ${mode})`;
  if (a.counterAxisAlignItems === 'BASELINE' && mode !== 'HORIZONTAL') {
    return `counterAxisAlignItems BASELINE needs layoutMode HORIZONTAL (node ${frame.id} is ${mode})`;
  }
  const wrap = a.layoutWrap ?? (mode === 'HORIZONTAL' ? frame.layoutWrap : 'NO_WRAP');
  if (a.counterAxisSpacing !== undefined && wrap !== 'WRAP') {
    return `counterAxisSpacing applies only when layoutWrap is WRAP (node ${frame.id} does not wrap); give layoutWrap WRAP too`;
  }
  return sizingRefusal(frame, a.sizing, flowing);
}

/** Applies checked settings: the mode first, then wrapping, spacing, alignment, sizing modes and the frame's own sizing. */
export function applyAutoLayout(frame: FrameNode | ComponentNode | ComponentSetNode | InstanceNode, a: AutoLayoutRequest): void {
  const before = { width: frame.width, height: frame.height, flowing: frame.layoutMode !== 'NONE' };
  if (a.layoutMode !== undefined) frame.layoutMode = a.layoutMode;
  // Wrapping exists only in horizontal layouts; elsewhere NO_WRAP is already so.
  if (a.layoutWrap !== undefined && frame.layoutMode === 'HORIZONTAL') frame.layoutWrap = a.layoutWrap;
  for (const [k, v] of a.paddings) frame[k] = v;
  if (a.itemSpacing !== undefined) frame.itemSpacing = a.itemSpacing;
  if (a.counterAxisSpacing !== undefined) frame.counterAxisSpacing = a.counterAxisSpacing;
  if (a.primaryAxisAlignItems !== undefined) frame.primaryAxisAlignItems = a.primaryAxisAlignItems;
  if (a.counterAxisAlignItems !== undefined) frame.counterAxisAlignItems = a.counterAxisAlignItems;
  if (a.primaryAxisSizingMode !== undefined) frame.primaryAxisSizingMode = a.primaryAxisSizingMode;
  if (a.counterAxisSizingMode !== undefined) frame.counterAxisSizingMode = a.counterAxisSizingMode;
  // Turning auto layout on hugs the primary axis first (Figma's default); an
  // axis that ends FIXED keeps the size the frame had, not the hugged one.
  if (!before.flowing && frame.layoutMode !== 'NONE') {
    const width = frame.layoutSizingHorizontal === 'FIXED' ? before.width : frame.width;
    const height = frame.layoutSizingVertical === 'FIXED' ? before.height : frame.height;
    if (width !== frame.width || height !== frame.height) {
      const modes = [frame.primaryAxisSizingMode, frame.counterAxisSizingMode] as const;
      frame.resize(width, height);
      // A resize fixes both axes; an axis that hugs goes back to hugging.
      frame.primaryAxisSizingMode = modes[0];
      frame.counterAxisSizingMode = modes[1];
    }
  }
  applySizing(frame, a.sizing);
}

/** The frame's auto-layout settings as answered. */
export function describeAutoLayout(frame: FrameNode | ComponentNode | ComponentSetNode | InstanceNode): JsonObject {
  const out: JsonObject = {
    ...summary(frame),
    layoutMode: frame.layoutMode,
    paddingTop: frame.paddingTop,
    paddingRight: frame.paddingRight,
    paddingBottom: frame.paddingBottom,
    paddingLeft: frame.paddingLeft,
    itemSpacing: frame.itemSpacing,
    primaryAxisAlignItems: frame.primaryAxisAlignItems,
    counterAxisAlignItems: frame.counterAxisAlignItems,
    primaryAxisSizingMode: frame.primaryAxisSizingMode,
    counterAxisSizingMode: frame.counterAxisSizingMode,
    layoutWrap: frame.layoutWrap,
    layoutSizingHorizontal: frame.layoutSizingHorizontal,
    layoutSizingVertical: frame.layoutSizingVertical,
  };
  if (frame.layoutWrap === 'WRAP') out.counterAxisSpacing = plain(frame.counterAxisSpacing);
  return out;
}

async function setAutoLayout(req: OpRequest): Promise<JsonObject> {
  const a = readAutoLayout(req.params);
  if (isEmptyAutoLayout(a)) {
    throw new OpError(
      'Give at least one auto-layout setting: layoutMode, paddingTop/Right/Bottom/Left, itemSpacing, primaryAxisAlignItems, ' +
        'counterAxisAlignItems, primaryAxisSizingMode, counterAxisSizingMode, layoutWrap, counterAxisSpacing, layoutSizingHorizontal or layoutSizingVertical',
    );
  }
  const node = await requireScene(singleTargetId(req));
  if (!AUTO_LAYOUT_TYPES.has(node.type) || !('layoutMode' in node)) {
    throw new OpError(`Node ${node.id} is a ${node.type}; auto layout needs a FRAME, COMPONENT, COMPONENT_SET or INSTANCE`);
  }
  const frame = node as FrameNode | ComponentNode | ComponentSetNode | InstanceNode;
  const why = autoLayoutRefusal(frame, a);
  if (why) throw new OpError(why);
  applyAutoLayout(frame, a);
  return describeAutoLayout(frame);
}

export function registerLayoutOps(add: Register): void {
  add('set_constraints', setConstraints);
  add('set_auto_layout', setAutoLayout);
  add('set_layout_sizing', setLayoutSizing);
}
