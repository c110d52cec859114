// How nodes are written into answers. Every family uses these so a node reads
// the same everywhere:
// - `summarize(node)`: {id, name, type, parentId, bounds} — search hits, scan
//   rows, created-node answers that want a position;
// - `describeNode(node)`: the node's full description without its children;
// - `Reader`: depth-limited trees at a detail level (minimal, compact, full),
//   optionally with instances folded into their components, under a node
//   budget that keeps huge pages from flooding the answer.
//
// Bounds: x/y relative to the parent (group children included, which Figma
// positions relative to the group's containing frame), width/height the
// node's true size (not the rotated bounding box).
//
// figma.mixed is a symbol: it cannot cross postMessage and means nothing to
// the server, so every value goes through `plain()`, which writes it "mixed".
import type { Json, JsonObject } from '../shared/protocol';
import type { OpContext } from './dispatch';
import { toHex } from './color';

export type Detail = 'minimal' | 'compact' | 'full';

/** The most nodes one answer describes; deeper nodes then show only their childCount. */
export const MAX_NODES = 50000;
/** Styled text runs listed for a text node with mixed styles. */
const MAX_SEGMENTS = 50;
/** Overrides listed per instance when instances are folded. */
const MAX_OVERRIDES = 100;
/** How long a walk runs before it lets Figma (and the progress relay) have the thread. */
const SLICE_MS = 100;
/** Nesting kept by `plain()`; deeper values are cut (paints and reactions need about six). */
const MAX_PLAIN_DEPTH = 24;

/** 3 decimals: Figma's floats (16.000000238) without noise, well below a pixel. */
export function round(v: number): number {
  return Math.round(v * 1000) / 1000;
}

function isMixed(v: unknown): boolean {
  return typeof v === 'symbol';
}

/**
 * A JSON copy of an API value: figma.mixed (any symbol) becomes "mixed",
 * functions and undefined are dropped, non-finite numbers become null and
 * nodes inside values become {id, name, type}.
 */
export function plain(value: unknown, depth = 0): Json {
  if (value === null) return null;
  switch (typeof value) {
    case 'string':
    case 'boolean':
      return value;
    case 'number':
      return Number.isFinite(value) ? value : null;
    case 'symbol':
      return 'mixed';
    case 'bigint':
      return value.toString();
    case 'undefined':
    case 'function':
      return null;
  }
  if (depth >= MAX_PLAIN_DEPTH) return null;
  if (Array.isArray(value) || ArrayBuffer.isView(value)) {
    const list = value as unknown as ArrayLike<unknown>;
    const out: Json[] = [];
    for (let i = 0; i < list.length; i++) out.push(plain(list[i], depth + 1));
    return out;
  }
  const obj = value as Record<string, unknown>;
  if (looksLikeNode(obj)) return { id: String(obj.id), name: String(obj.name), type: String(obj.type) };
  const out: JsonObject = {};
  for (const key of Object.keys(obj)) {
    const v = obj[key];
    if (v === undefined || typeof v === 'function') continue;
    out[key] = plain(v, depth + 1);
  }
  return out;
}

function looksLikeNode(obj: Record<string, unknown>): boolean {
  return typeof obj.id === 'string' && typeof obj.type === 'string' && 'removed' in obj && 'parent' in obj;
}

/** A property that some nodes refuse to give (variants' property definitions, removed nodes): undefined then. */
function safely<T>(read: () => T): T | undefined {
  try {
    return read();
  } catch {
    return undefined;
  }
}

function get(node: BaseNode, key: string): unknown {
  return (node as unknown as Record<string, unknown>)[key];
}

// ---------------------------------------------------------------- geometry

export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

function hasGeometry(node: BaseNode): node is SceneNode {
  return 'x' in node && 'width' in node;
}

/** Groups and boolean operations do not position their children: Figma's x/y there are the containing frame's. */
function positionsFromFrame(parent: BaseNode | null): boolean {
  return !!parent && (parent.type === 'GROUP' || parent.type === 'BOOLEAN_OPERATION' || parent.type === 'TRANSFORM_GROUP');
}

/** x/y relative to the parent, width/height the true size; null for the document and pages. */
export function boundsOf(node: BaseNode): Bounds | null {
  if (!hasGeometry(node)) return null;
  let x = node.x;
  let y = node.y;
  const parent = node.parent;
  if (positionsFromFrame(parent) && 'absoluteTransform' in node && parent && 'absoluteTransform' in parent) {
    // Re-base on the group: the offset between the two page positions, turned back by the group's rotation.
    const p = (parent as SceneNode).absoluteTransform;
    const c = node.absoluteTransform;
    const dx = c[0][2] - p[0][2];
    const dy = c[1][2] - p[1][2];
    x = p[0][0] * dx + p[1][0] * dy;
    y = p[0][1] * dx + p[1][1] * dy;
  }
  return { x: round(x), y: round(y), width: round(node.width), height: round(node.height) };
}

function boundsJson(b: Bounds): JsonObject {
  return { x: b.x, y: b.y, width: b.width, height: b.height };
}

/** {id, name, type, parentId, bounds}: how search and scan answers list nodes. */
export function summarize(node: BaseNode): JsonObject {
  const out: JsonObject = { id: node.id, name: node.name, type: node.type, parentId: node.parent ? node.parent.id : '' };
  const b = boundsOf(node);
  if (b) out.bounds = boundsJson(b);
  return out;
}

// ---------------------------------------------------------------- paints

/** A paint in full: the API's object, with the colour also as "#RRGGBB". */
export function paintJson(p: Paint): JsonObject {
  const out = plain(p) as JsonObject;
  if (p.type === 'SOLID') out.hex = toHex(p.color);
  return out;
}

/** A paint in few tokens: type, "#RRGGBB" colours, opacity and visibility only when they matter. */
export function paintShort(p: Paint): JsonObject {
  const out: JsonObject = { type: p.type };
  if (p.type === 'SOLID') {
    out.color = toHex(p.color);
  } else if (p.type.startsWith('GRADIENT_')) {
    const g = p as GradientPaint;
    out.stops = g.gradientStops.map((s) => {
      const stop: JsonObject = { color: toHex(s.color), position: round(s.position) };
      if (s.color.a < 1) stop.opacity = round(s.color.a);
      return stop;
    });
  } else if (p.type === 'IMAGE') {
    out.scaleMode = p.scaleMode;
    if (p.imageHash) out.imageHash = p.imageHash;
  }
  if (p.opacity !== undefined && p.opacity < 1) out.opacity = round(p.opacity);
  if (p.visible === false) out.visible = false;
  const bound = (p as SolidPaint).boundVariables?.color;
  if (bound) out.variableId = bound.id;
  return out;
}

/** fills/strokes: "mixed" for mixed text fills, nothing for an empty list. */
function paints(v: unknown, detail: Detail): Json | undefined {
  if (isMixed(v)) return 'mixed';
  if (!Array.isArray(v) || v.length === 0) return undefined;
  return (v as Paint[]).map((p) => (detail === 'full' ? paintJson(p) : paintShort(p)));
}

// ---------------------------------------------------------------- reactions

/** Reactions as {trigger, actions:[{type, destinationId, navigation, url}]}: what a prototype does, nothing else. */
export function reactionSummary(reactions: ReadonlyArray<Reaction>): Json[] {
  return reactions.map((r) => {
    const list = r.actions ?? (r.action ? [r.action] : []);
    const actions = list.map((a) => {
      const one: JsonObject = { type: a.type };
      const rec = a as Record<string, unknown>;
      for (const k of ['destinationId', 'navigation', 'url']) {
        if (rec[k] !== undefined && rec[k] !== null) one[k] = plain(rec[k]);
      }
      return one;
    });
    return { trigger: r.trigger ? plain(r.trigger) : null, actions };
  });
}

function reactionsOf(node: BaseNode): ReadonlyArray<Reaction> {
  if (!('reactions' in node)) return [];
  return safely(() => node.reactions) ?? [];
}

// ---------------------------------------------------------------- properties

function setIf(out: JsonObject, key: string, v: Json | undefined): void {
  if (v !== undefined) out[key] = v;
}

function numOrMixed(v: unknown): Json | undefined {
  if (isMixed(v)) return 'mixed';
  return typeof v === 'number' && Number.isFinite(v) ? round(v) : undefined;
}

/** cornerRadius, or the four corners when they differ. */
function corners(node: BaseNode, out: JsonObject): void {
  if (!('cornerRadius' in node)) return;
  const r = get(node, 'cornerRadius');
  if (isMixed(r)) {
    for (const k of ['topLeftRadius', 'topRightRadius', 'bottomRightRadius', 'bottomLeftRadius']) {
      setIf(out, k, numOrMixed(get(node, k)));
    }
  } else if (typeof r === 'number' && r !== 0) {
    out.cornerRadius = round(r);
  }
}

function hasAutoLayout(node: BaseNode | null): boolean {
  if (!node || !('layoutMode' in node)) return false;
  const mode = get(node, 'layoutMode');
  return typeof mode === 'string' && mode !== 'NONE';
}

function autoLayout(node: BaseNode, out: JsonObject, detail: Detail): void {
  if (!hasAutoLayout(node)) return;
  out.layoutMode = get(node, 'layoutMode') as string;
  const keys =
    detail === 'full'
      ? ['layoutWrap', 'primaryAxisSizingMode', 'counterAxisSizingMode', 'primaryAxisAlignItems', 'counterAxisAlignItems', 'itemSpacing', 'counterAxisSpacing']
      : ['itemSpacing'];
  for (const k of keys) {
    const v = get(node, k);
    if (k === 'counterAxisSpacing' && get(node, 'layoutWrap') !== 'WRAP') continue;
    if (v !== undefined && v !== null) out[k] = typeof v === 'number' ? round(v) : plain(v);
  }
  for (const k of ['paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft']) setIf(out, k, numOrMixed(get(node, k)));
}

/** How the node sits in its auto-layout parent. */
function layoutChild(node: BaseNode, out: JsonObject): void {
  if (!hasAutoLayout(node.parent)) return;
  for (const k of ['layoutSizingHorizontal', 'layoutSizingVertical', 'layoutAlign', 'layoutGrow']) {
    const v = safely(() => get(node, k));
    if (v !== undefined && v !== null) out[k] = plain(v);
  }
  if (get(node, 'layoutPositioning') === 'ABSOLUTE') out.layoutPositioning = 'ABSOLUTE';
}

function textProps(node: TextNode, out: JsonObject, detail: Detail): void {
  out.characters = node.characters;
  out.fontName = plain(node.fontName);
  setIf(out, 'fontSize', numOrMixed(node.fontSize));
  if (detail !== 'full') return;
  for (const k of [
    'fontWeight',
    'textAlignHorizontal',
    'textAlignVertical',
    'textAutoResize',
    'lineHeight',
    'letterSpacing',
    'textCase',
    'textDecoration',
  ]) {
    const v = get(node, k);
    if (v !== undefined) out[k] = plain(v);
  }
  const style = get(node, 'textStyleId');
  if (isMixed(style) || (typeof style === 'string' && style !== '')) out.textStyleId = plain(style);
  // Mixed styles: list the runs, so the answer says which characters have which font.
  const mixed = isMixed(node.fontName) || isMixed(node.fontSize) || isMixed(get(node, 'fills'));
  if (mixed && typeof node.getStyledTextSegments === 'function' && node.characters.length > 0) {
    const segments = safely(() => node.getStyledTextSegments(['fontName', 'fontSize', 'fills']));
    if (segments) {
      out.styledSegments = segments.slice(0, MAX_SEGMENTS).map((s) => ({
        start: s.start,
        end: s.end,
        characters: s.characters,
        fontName: plain(s.fontName),
        fontSize: round(s.fontSize),
        fills: s.fills.map((p) => paintShort(p)),
      }));
      if (segments.length > MAX_SEGMENTS) out.styledSegmentCount = segments.length;
    }
  }
}

function styleId(node: BaseNode, key: string, out: JsonObject): void {
  const v = safely(() => get(node, key));
  if (isMixed(v) || (typeof v === 'string' && v !== '')) out[key] = plain(v);
}

function nonEmptyList(node: BaseNode, key: string): unknown[] | undefined {
  const v = safely(() => get(node, key));
  return Array.isArray(v) && v.length > 0 ? v : undefined;
}

function nonEmptyObject(node: BaseNode, key: string): Record<string, unknown> | undefined {
  const v = safely(() => get(node, key));
  return v && typeof v === 'object' && Object.keys(v).length > 0 ? (v as Record<string, unknown>) : undefined;
}

/** Component properties as {name: value}: what dedupe and compact reads need. */
function propertyValues(props: ComponentProperties): JsonObject {
  const out: JsonObject = {};
  for (const [name, p] of Object.entries(props)) out[name] = plain(p.value);
  return out;
}

/** The properties of one node at a detail level: no id, name, type, bounds or children. */
function ownProps(node: BaseNode, detail: Detail): JsonObject {
  const out: JsonObject = {};
  if (detail === 'minimal' || node.type === 'DOCUMENT') return out;
  if (node.type === 'PAGE') {
    if (detail === 'full') setIf(out, 'backgrounds', paints(get(node, 'backgrounds'), detail));
    return out;
  }
  const full = detail === 'full';
  if ('visible' in node) {
    const opacity = get(node, 'opacity');
    if (full) {
      out.visible = node.visible;
      out.locked = node.locked;
      if (typeof opacity === 'number') out.opacity = round(opacity);
    } else {
      if (!node.visible) out.visible = false;
      if (typeof opacity === 'number' && opacity < 1) out.opacity = round(opacity);
    }
  }
  if (full) {
    const rotation = get(node, 'rotation');
    if (typeof rotation === 'number' && Math.abs(rotation) > 1e-6) out.rotation = round(rotation);
    const blend = get(node, 'blendMode');
    if (typeof blend === 'string' && blend !== 'PASS_THROUGH' && blend !== 'NORMAL') out.blendMode = blend;
    if (get(node, 'isMask') === true) out.isMask = true;
  }
  if ('fills' in node) setIf(out, 'fills', paints(get(node, 'fills'), detail));
  if ('strokes' in node) {
    const strokes = paints(get(node, 'strokes'), detail);
    if (strokes !== undefined) {
      out.strokes = strokes;
      const w = get(node, 'strokeWeight');
      if (isMixed(w)) {
        for (const k of ['strokeTopWeight', 'strokeRightWeight', 'strokeBottomWeight', 'strokeLeftWeight']) {
          setIf(out, k, numOrMixed(get(node, k)));
        }
      } else {
        setIf(out, 'strokeWeight', numOrMixed(w));
      }
      if (full) {
        setIf(out, 'strokeAlign', plain(get(node, 'strokeAlign')) ?? undefined);
        const dash = nonEmptyList(node, 'dashPattern');
        if (dash) out.dashPattern = plain(dash);
      }
    }
  }
  corners(node, out);
  if (full) {
    const effects = nonEmptyList(node, 'effects');
    if (effects) out.effects = plain(effects);
    for (const k of ['fillStyleId', 'strokeStyleId', 'effectStyleId']) styleId(node, k, out);
    const smoothing = get(node, 'cornerSmoothing');
    if (typeof smoothing === 'number' && smoothing > 0) out.cornerSmoothing = round(smoothing);
    if ('clipsContent' in node) out.clipsContent = Boolean(get(node, 'clipsContent'));
    const constraints = safely(() => get(node, 'constraints'));
    if (constraints) out.constraints = plain(constraints);
    for (const k of ['minWidth', 'maxWidth', 'minHeight', 'maxHeight']) {
      const v = safely(() => get(node, k));
      if (typeof v === 'number') out[k] = round(v);
    }
  }
  autoLayout(node, out, detail);
  if (full) layoutChild(node, out);
  if (node.type === 'TEXT') textProps(node, out, detail);
  if (full) {
    if (node.type === 'COMPONENT' || node.type === 'COMPONENT_SET') {
      const description = get(node, 'description');
      if (typeof description === 'string' && description !== '') out.description = description;
      // Variants inside a set refuse this (the set holds the definitions).
      const defs = nonEmptyObject(node, 'componentPropertyDefinitions');
      if (defs) out.componentPropertyDefinitions = plain(defs);
    }
    if (node.type === 'COMPONENT' || node.type === 'INSTANCE') {
      const variant = nonEmptyObject(node, 'variantProperties');
      if (variant) out.variantProperties = plain(variant);
    }
    if (node.type === 'INSTANCE') {
      const props = nonEmptyObject(node, 'componentProperties');
      if (props) out.componentProperties = plain(props);
    }
    const refs = nonEmptyObject(node, 'componentPropertyReferences');
    if (refs) out.componentPropertyReferences = plain(refs);
    const bound = nonEmptyObject(node, 'boundVariables');
    if (bound) out.boundVariables = plain(bound);
    const exports = nonEmptyList(node, 'exportSettings');
    if (exports) out.exportSettings = plain(exports);
    const reactions = reactionsOf(node);
    if (reactions.length > 0) out.reactions = plain(reactions);
    const annotations = nonEmptyList(node, 'annotations');
    if (annotations) out.annotations = plain(annotations);
  }
  return out;
}

/** The component an instance shows, through the async look-up (the sync one is refused under dynamic-page). */
export async function mainComponentOf(node: BaseNode): Promise<ComponentNode | null> {
  if (node.type !== 'INSTANCE') return null;
  try {
    return await node.getMainComponentAsync();
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------- children

/** The node's children, loading another page first; [] for leaves. */
export async function childrenOf(node: BaseNode): Promise<ReadonlyArray<BaseNode>> {
  if (!('children' in node)) return [];
  if (node.type === 'PAGE') await node.loadAsync();
  return node.children;
}

/** A page in a list of pages: its child count only when it is loaded (counting must not load a whole page). */
export function pageEntry(page: PageNode): JsonObject {
  const out: JsonObject = { id: page.id, name: page.name, type: page.type };
  const count = childCountOf(page);
  if (count !== undefined) out.childCount = count;
  return out;
}

/** How many children, without loading anything: undefined for leaves and unloaded pages. */
export function childCountOf(node: BaseNode): number | undefined {
  if (!('children' in node)) return undefined;
  return safely(() => node.children.length);
}

// ---------------------------------------------------------------- walking

/**
 * A walk over many nodes: counts them against a budget and, when a slice has
 * run long, reports progress (spaced out by the context) and yields the
 * thread so Figma stays responsive and the UI can relay the report.
 */
export class Walk {
  nodes = 0;
  truncated = false;
  /** 0–1, how far the walk has come; the caller sets it as it goes. */
  share = 0;
  private sliceStart = Date.now();

  constructor(
    private readonly ctx: OpContext | undefined,
    private readonly what = 'Reading nodes',
    readonly limit = MAX_NODES,
  ) {}

  /** Counts one node; false (and the walk marked truncated) once the budget is spent. */
  take(): boolean {
    if (this.nodes >= this.limit) {
      this.truncated = true;
      return false;
    }
    this.nodes++;
    return true;
  }

  /** Whether to call `pause` now: cheap enough to ask for every node. */
  due(): boolean {
    return (this.nodes & 127) === 0 && Date.now() - this.sliceStart >= SLICE_MS;
  }

  async pause(): Promise<void> {
    const pct = Math.max(1, Math.min(99, Math.round(this.share * 100)));
    this.ctx?.tick(pct, `${this.what}: ${this.nodes}`);
    await new Promise<void>((resolve) => setTimeout(resolve, 0));
    this.sliceStart = Date.now();
  }
}

export interface ReadOptions {
  detail: Detail;
  /** Levels of children to include: 0 none (childCount instead), negative all. */
  depth: number;
  /** Attach each node's reactions as {trigger, actions}. */
  reactions?: boolean;
  /** Fold instances into {mainComponentId, componentProperties, overrides}; their components go to `defs`. */
  dedupe?: boolean;
}

/** Reads trees of nodes for one answer: one budget, one set of component definitions. */
export class Reader {
  /** Component definitions met while folding instances, by ID (null while one is being read). */
  readonly defs = new Map<string, JsonObject | null>();
  private nesting = 0;

  constructor(
    readonly opts: ReadOptions,
    readonly walk: Walk,
  ) {}

  /** id, name, type, bounds and the properties of the detail level (no children). */
  async head(node: BaseNode): Promise<JsonObject> {
    const out: JsonObject = { id: node.id, name: node.name, type: node.type };
    const b = boundsOf(node);
    if (b) out.bounds = boundsJson(b);
    Object.assign(out, ownProps(node, this.opts.detail));
    if (node.type === 'INSTANCE' && this.opts.detail !== 'minimal') {
      const main = await mainComponentOf(node);
      if (main) out.mainComponentId = main.id;
      if (main && this.opts.detail === 'full') {
        out.mainComponentName = main.name;
        if (main.parent?.type === 'COMPONENT_SET') out.componentSetId = main.parent.id;
      }
    }
    if (this.opts.reactions) {
      const reactions = reactionsOf(node);
      if (reactions.length > 0) out.reactions = reactionSummary(reactions);
    }
    return out;
  }

  /** The node and, down to `depth` levels, its children. */
  async read(node: BaseNode, depth = this.opts.depth): Promise<JsonObject> {
    this.walk.take();
    if (this.walk.due()) await this.walk.pause();
    const out = await this.head(node);
    if (this.opts.dedupe && node.type === 'INSTANCE') {
      const folded = await this.fold(node, out);
      if (folded) return folded;
    }
    if (!('children' in node)) return out;
    if (node.type === 'DOCUMENT') {
      // The document's children are pages: list them, never walk the whole file.
      if (depth === 0) out.childCount = node.children.length;
      else out.children = node.children.map((page) => pageEntry(page));
      return out;
    }
    if (depth === 0 || this.walk.truncated) {
      const count = childCountOf(node);
      if (count) out.childCount = count;
      return out;
    }
    const kids = await childrenOf(node);
    if (kids.length === 0) return out;
    const top = this.nesting === 0;
    this.nesting++;
    try {
      const children: Json[] = [];
      for (let i = 0; i < kids.length && !this.walk.truncated; i++) {
        if (top) this.walk.share = i / kids.length;
        children.push(await this.read(kids[i]!, depth - 1));
      }
      out.children = children;
      if (children.length < kids.length) out.childCount = kids.length;
    } finally {
      this.nesting--;
    }
    return out;
  }

  /** An instance as its component plus what differs; null when its component is gone (then read as a frame). */
  private async fold(node: InstanceNode, out: JsonObject): Promise<JsonObject | null> {
    const main = await mainComponentOf(node);
    if (!main) return null;
    out.mainComponentId = main.id;
    out.componentProperties = propertyValues(safely(() => node.componentProperties) ?? {});
    out.overrides = await this.overrides(node);
    if (!this.defs.has(main.id)) {
      this.defs.set(main.id, null); // a component that holds an instance of itself stops here
      this.defs.set(main.id, await this.read(main));
    }
    return out;
  }

  /** The layers of an instance that differ from its component, with their new text, visibility or fills. */
  private async overrides(node: InstanceNode): Promise<Json[]> {
    const list = safely(() => node.overrides) ?? [];
    const out: Json[] = [];
    for (const o of list.slice(0, MAX_OVERRIDES)) {
      const layer = o.id === node.id ? node : await figma.getNodeByIdAsync(o.id);
      const entry: JsonObject = { id: o.id, fields: plain(o.overriddenFields) };
      if (layer) {
        entry.name = layer.name;
        entry.type = layer.type;
        const fields = new Set<string>(o.overriddenFields);
        if (layer.type === 'TEXT' && (fields.has('characters') || fields.has('styledTextSegments'))) {
          entry.characters = layer.characters;
        }
        if (fields.has('visible') && 'visible' in layer) entry.visible = layer.visible;
        if (fields.has('fills') && 'fills' in layer) setIf(entry, 'fills', paints(get(layer, 'fills'), 'compact'));
        if (fields.has('opacity') && 'opacity' in layer) entry.opacity = round(layer.opacity);
        if (layer.type === 'INSTANCE' && layer !== node) {
          const swapped = await mainComponentOf(layer);
          if (swapped) entry.mainComponentId = swapped.id;
        }
      }
      out.push(entry);
    }
    if (list.length > MAX_OVERRIDES) out.push({ more: list.length - MAX_OVERRIDES });
    return out;
  }

  /** The collected component definitions as a JSON map. */
  componentDefs(): JsonObject {
    const out: JsonObject = {};
    for (const [id, def] of this.defs) if (def) out[id] = def;
    return out;
  }
}

/** A node's full description without its children (childCount instead), with its parent's ID. */
export async function describeNode(node: BaseNode): Promise<JsonObject> {
  const reader = new Reader({ detail: 'full', depth: 0 }, new Walk(undefined));
  return withParent(await reader.read(node), node);
}

/** The description with parentId right after the type. */
export function withParent(out: JsonObject, node: BaseNode): JsonObject {
  const { id, name, type, ...rest } = out;
  return { id, name, type, parentId: node.parent ? node.parent.id : '', ...rest } as JsonObject;
}

/** Own properties at a detail level, exported for comparisons (diffs between screen states). */
export function propsAt(node: BaseNode, detail: Detail): JsonObject {
  return ownProps(node, detail);
}
