// The design audit: a fresh, deterministic look at every screen's frames (the
// screen's FRAME, its state frames and its breakpoint frames), one verdict
// per category:
//
// - layout: nothing spills past the screen's edges (unless a scrolling or
//   clipping container holds it); auditSpec equalWidthGroups,
//   alignmentGroups and spacingGroups hold within their tolerance;
// - typography: no missing fonts; typographyGroups share font, size, line
//   height and letter spacing; baselineGroups share a baseline;
//   underlineGroups carry their decoration;
// - colors: colorTokenGroups use the named variable, style or exact colour
//   (or, with none named, one identical paint);
// - states-interactions: a FRAME for every required state, every action's
//   CTA inside the screen, the prototype reactions the plan's actions and
//   auditSpec.requiredInteractions name;
// - responsive: a frame at every breakpoint width (the screen's own, else
//   1440/834/390), and full-width layers that stretch with the frame;
// - assets: every asset layer present, visible and, for images, loaded; no
//   image fill without its image;
// - accessibility: WCAG 2.2 AA text contrast (4.5:1, 3:1 for large text)
//   against the solid colour behind each text, and 24×24 px targets for every
//   CTA and tapTargetNodeIds entry.
//
// A category fails on any finding; passes only when the screen gave it
// something real to check; otherwise it stays pending (with what to add), so
// that missing input never reads as a pass.
import type { JsonObject } from '../shared/protocol';
import type { OpContext } from './dispatch';
import { toHex } from './color';
import { clip, isObject, objects, stringMap, strings, text } from './plan_json';
import { isInside, screenWidths } from './plan_model';
import { AUDIT_CATEGORIES, type AuditCategory, statusRank } from './plan_store';
import { Walk } from './serialize';

/** Layers looked at per screen; a larger screen is audited up to here and says so. */
export const MAX_AUDIT_NODES = 20000;
/** Findings kept per category (the plan must stay within Figma's plugin-data limit). */
const MAX_FINDINGS = 12;
/** Groups read from one auditSpec list, and nodes from one group. */
const MAX_GROUPS = 100;
const MAX_GROUP_NODES = 200;
/** WCAG 2.2 AA. */
const CONTRAST_NORMAL = 4.5;
const CONTRAST_LARGE = 3;
const MIN_TARGET = 24;

export interface Verdict {
  status: 'pass' | 'fail' | 'pending';
  notes: string;
  evidence: string[];
  findings: string[];
}

class Category {
  findings: string[] = [];
  evidence: string[] = [];
  covered = false;
  constructor(readonly missing: string) {}

  fail(message: string): void {
    this.findings.push(clip(message, 200));
  }
  checked(evidence: string): void {
    this.covered = true;
    this.evidence.push(clip(evidence, 200));
  }
  verdict(): Verdict {
    const evidence = this.evidence.slice(0, MAX_FINDINGS);
    const findings = this.findings.slice(0, MAX_FINDINGS);
    if (this.findings.length > 0) {
      const more = this.findings.length > MAX_FINDINGS ? ` (+${this.findings.length - MAX_FINDINGS} more)` : '';
      return { status: 'fail', notes: `${this.findings.length} finding(s): ${findings.slice(0, 3).join('; ')}${more}`, evidence, findings };
    }
    if (this.covered) return { status: 'pass', notes: '', evidence, findings };
    return { status: 'pending', notes: this.missing, evidence, findings };
  }
}

// ---------------------------------------------------------------- geometry and paint helpers

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

function boxOf(node: BaseNode): Box | undefined {
  if (!('absoluteBoundingBox' in node)) return undefined;
  const b = node.absoluteBoundingBox;
  if (b) return { x: b.x, y: b.y, width: b.width, height: b.height };
  if ('absoluteTransform' in node && 'width' in node) {
    const t = node.absoluteTransform;
    return { x: t[0][2], y: t[1][2], width: node.width, height: node.height };
  }
  return undefined;
}

function contains(outer: Box, inner: Box, tolerance = 1): boolean {
  return (
    inner.x >= outer.x - tolerance &&
    inner.y >= outer.y - tolerance &&
    inner.x + inner.width <= outer.x + outer.width + tolerance &&
    inner.y + inner.height <= outer.y + outer.height + tolerance
  );
}

function label(node: BaseNode): string {
  return `"${clip(node.name, 40)}" (${node.id})`;
}

function fmt(n: number): string {
  return String(Math.round(n * 100) / 100);
}

function isVisible(node: BaseNode): boolean {
  return !('visible' in node) || node.visible;
}

function paintsOf(node: BaseNode, key: 'fills' | 'strokes'): ReadonlyArray<Paint> | undefined {
  if (!(key in node)) return undefined;
  const v = (node as unknown as Record<string, unknown>)[key];
  return Array.isArray(v) ? (v as Paint[]) : undefined;
}

/** The topmost visible paint (Figma paints the last one on top). */
function topPaint(node: BaseNode): Paint | undefined {
  const paints = paintsOf(node, 'fills');
  if (!paints) return undefined;
  for (let i = paints.length - 1; i >= 0; i--) if (paints[i]!.visible !== false) return paints[i];
  return undefined;
}

interface Rgb {
  r: number;
  g: number;
  b: number;
}

function luminance(c: Rgb): number {
  const ch = (v: number) => (v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4));
  return 0.2126 * ch(c.r) + 0.7152 * ch(c.g) + 0.0722 * ch(c.b);
}

export function contrastRatio(a: Rgb, b: Rgb): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

function over(top: Rgb, alpha: number, below: Rgb): Rgb {
  return { r: top.r * alpha + below.r * (1 - alpha), g: top.g * alpha + below.g * (1 - alpha), b: top.b * alpha + below.b * (1 - alpha) };
}

function opacityOf(node: BaseNode): number {
  return 'opacity' in node ? node.opacity : 1;
}

/**
 * The solid colour behind a layer inside `frame`: the layers below it that
 * cover it, then its containers' own fills, up to the screen frame. Undefined
 * when an image or gradient is behind it, or nothing opaque is found.
 */
function backgroundBehind(node: SceneNode, frame: FrameNode): Rgb | undefined {
  const box = boxOf(node);
  if (!box) return undefined;
  const layers: Array<{ color: Rgb; alpha: number }> = [];
  const add = (layer: BaseNode): 'opaque' | 'seen' | 'unknown' | 'none' => {
    const paint = topPaint(layer);
    if (!paint) return 'none';
    if (paint.type !== 'SOLID') return 'unknown';
    const alpha = (paint.opacity ?? 1) * opacityOf(layer);
    layers.push({ color: paint.color, alpha });
    return alpha >= 0.999 ? 'opaque' : 'seen';
  };
  const finish = (): Rgb => {
    let c = layers[layers.length - 1]!.color;
    for (let i = layers.length - 2; i >= 0; i--) c = over(layers[i]!.color, layers[i]!.alpha, c);
    return c;
  };
  let child: BaseNode = node;
  let parent = node.parent;
  while (parent && 'children' in parent) {
    const siblings = parent.children;
    const at = siblings.findIndex((s) => s.id === child.id);
    for (let j = at - 1; j >= 0; j--) {
      const s = siblings[j]!;
      if (s.type === 'TEXT' || s.type === 'GROUP' || !isVisible(s)) continue;
      const sb = boxOf(s);
      if (!sb || !contains(sb, box)) continue;
      const r = add(s);
      if (r === 'opaque') return finish();
      if (r === 'unknown') return undefined;
    }
    if (parent.type !== 'GROUP' && parent.type !== 'PAGE') {
      const r = add(parent);
      if (r === 'opaque') return finish();
      if (r === 'unknown') return undefined;
    }
    if (parent.id === frame.id) break;
    child = parent;
    parent = parent.parent;
  }
  return undefined;
}

function isBold(font: FontName): boolean {
  return /bold|black|heavy/i.test(font.style) && !/(semi|demi)\s*-?bold/i.test(font.style);
}

/** The first visible solid fill of a text, with its alpha; undefined for mixed or non-solid fills. */
function solidFill(node: BaseNode, key: 'fills' | 'strokes' = 'fills'): { paint: SolidPaint; alpha: number } | undefined {
  const paints = paintsOf(node, key);
  if (!paints) return undefined;
  for (let i = paints.length - 1; i >= 0; i--) {
    const p = paints[i]!;
    if (p.visible === false) continue;
    if (p.type !== 'SOLID') return undefined;
    return { paint: p, alpha: (p.opacity ?? 1) * opacityOf(node) };
  }
  return undefined;
}

// ---------------------------------------------------------------- auditSpec groups

interface Group {
  path: string;
  ids: string[];
  spec: JsonObject;
}

/** An auditSpec list: each entry a list of node IDs or an object with nodeIds (and its own options). */
function groups(spec: JsonObject, key: string): Group[] {
  const list = spec[key];
  if (!Array.isArray(list)) return [];
  return list.slice(0, MAX_GROUPS).map((entry, i) => {
    const path = `auditSpec.${key}[${i}]`;
    if (Array.isArray(entry)) return { path, ids: strings(entry).slice(0, MAX_GROUP_NODES), spec: {} };
    if (isObject(entry)) return { path, ids: strings(entry.nodeIds).slice(0, MAX_GROUP_NODES), spec: entry };
    return { path, ids: [], spec: {} };
  });
}

function tolerance(spec: JsonObject, fallback = 1): number {
  const t = spec.tolerance;
  return typeof t === 'number' && Number.isFinite(t) && t >= 0 ? t : fallback;
}

// ---------------------------------------------------------------- one screen

/** What the audit looks at for one screen, resolved once. */
class ScreenScope {
  frames: FrameNode[] = [];
  texts: TextNode[] = [];
  imageLayers: SceneNode[] = [];
  vectorCount = 0;
  walked = 0;
  truncated = false;
  private nodes = new Map<string, BaseNode | null>();

  constructor(readonly main: FrameNode) {}

  async node(id: string): Promise<BaseNode | null> {
    if (!this.nodes.has(id)) this.nodes.set(id, await figma.getNodeByIdAsync(id));
    return this.nodes.get(id) ?? null;
  }

  inScreen(node: BaseNode): boolean {
    return this.frames.some((f) => isInside(node, f));
  }

  /** A group's nodes, each present and inside the screen's frames; refusals go to `cat`. */
  async members(g: Group, cat: Category): Promise<SceneNode[]> {
    if (g.ids.length === 0) {
      cat.fail(`${g.path} names no nodeIds`);
      return [];
    }
    const out: SceneNode[] = [];
    for (const id of g.ids) {
      const n = await this.node(id);
      if (!n) cat.fail(`${g.path}: node ${id} does not exist`);
      else if (!this.inScreen(n) || n.type === 'PAGE' || n.type === 'DOCUMENT') cat.fail(`${g.path}: ${label(n)} is not inside this screen's frames`);
      else out.push(n as SceneNode);
    }
    return out;
  }
}

interface ScreenInput {
  screen: JsonObject;
  spec: JsonObject;
}

function newCategories(): Record<AuditCategory, Category> {
  return {
    layout: new Category('add auditSpec equalWidthGroups, alignmentGroups or spacingGroups to compare real layers'),
    typography: new Category('add auditSpec typographyGroups, baselineGroups or underlineGroups to compare real text layers'),
    colors: new Category('add auditSpec colorTokenGroups naming the variable, style or exact colour each group must use'),
    'states-interactions': new Category('record requiredStates with stateFrames, actions with sourceNodeId, or auditSpec.requiredInteractions'),
    responsive: new Category('no frame to check at the screen widths'),
    assets: new Category('list the screen’s image and icon layers in assetNodeIds (screen row or auditSpec)'),
    accessibility: new Category('no text over a solid background and no CTA or tapTargetNodeIds to check'),
  };
}

function verdicts(cats: Record<AuditCategory, Category>): Record<AuditCategory, Verdict> {
  const out = {} as Record<AuditCategory, Verdict>;
  for (const c of AUDIT_CATEGORIES) out[c] = cats[c].verdict();
  return out;
}

/** Every category pending or failed with one reason: the screen has nothing to audit yet. */
function allWith(status: 'pending' | 'fail', notes: string): Record<AuditCategory, Verdict> {
  const out = {} as Record<AuditCategory, Verdict>;
  for (const c of AUDIT_CATEGORIES) out[c] = { status, notes, evidence: [], findings: status === 'fail' ? [notes] : [] };
  return out;
}

export async function auditScreen(input: ScreenInput, walk: Walk): Promise<Record<AuditCategory, Verdict>> {
  const { screen, spec } = input;
  const frameId = text(screen.frameId);
  if (!frameId) {
    const status = text(screen.status) || 'planned';
    return allWith(statusRank(status) >= statusRank('built') ? 'fail' : 'pending', 'no high-fidelity FRAME yet (frameId)');
  }
  const main = await figma.getNodeByIdAsync(frameId);
  if (!main || main.type !== 'FRAME') {
    return allWith('fail', main ? `frameId ${frameId} is a ${main.type}, not a FRAME` : `frameId ${frameId} does not exist`);
  }
  const scope = new ScreenScope(main);
  const cats = newCategories();
  scope.frames.push(main);
  for (const [state, id] of stringMap(screen.stateFrames)) {
    const f = await scope.node(id);
    if (f?.type === 'FRAME') scope.frames.push(f);
    else cats['states-interactions'].fail(`state ${state}: frame ${id} ${f ? `is a ${f.type}, not a FRAME` : 'does not exist'}`);
  }
  for (const [width, id] of stringMap(screen.responsiveFrames)) {
    const f = await scope.node(id);
    if (f?.type === 'FRAME') scope.frames.push(f);
    else cats.responsive.fail(`breakpoint ${width}: frame ${id} ${f ? `is a ${f.type}, not a FRAME` : 'does not exist'}`);
  }
  const unique = new Map(scope.frames.map((f) => [f.id, f]));
  scope.frames = [...unique.values()];

  for (const frame of scope.frames) await walkFrame(frame, scope, cats.layout, walk);
  if (scope.truncated) cats.layout.evidence.push(`only the first ${MAX_AUDIT_NODES} layers were walked`);
  else cats.layout.evidence.push(`${scope.walked} layers in ${scope.frames.length} frame(s) kept inside the screen edges`);

  await layoutGroups(scope, spec, cats.layout);
  await typography(scope, spec, cats.typography);
  await colors(scope, spec, cats.colors);
  await statesAndInteractions(scope, screen, spec, cats['states-interactions']);
  responsive(scope, screen, cats.responsive);
  await assets(scope, screen, spec, cats.assets);
  await accessibility(scope, screen, spec, cats.accessibility);
  return verdicts(cats);
}

/** Walks a frame's visible layers: gathers texts and assets and finds layers spilling past the frame. */
async function walkFrame(frame: FrameNode, scope: ScreenScope, layout: Category, walk: Walk): Promise<void> {
  const fb = boxOf(frame);
  if (!fb) return;
  const visit = async (node: BaseNode & ChildrenMixin, held: boolean): Promise<void> => {
    for (const child of node.children) {
      if (!isVisible(child)) continue;
      if (!walk.take()) {
        scope.truncated = true;
        return;
      }
      if (walk.due()) await walk.pause();
      scope.walked++;
      if (child.type === 'TEXT') scope.texts.push(child);
      if (child.type === 'VECTOR' || child.type === 'BOOLEAN_OPERATION' || child.type === 'STAR' || child.type === 'POLYGON') scope.vectorCount++;
      const paints = paintsOf(child, 'fills');
      if (paints?.some((p) => p.type === 'IMAGE' && p.visible !== false)) scope.imageLayers.push(child);
      if (!held) {
        const b = boxOf(child);
        if (b) {
          const spill = [
            ['left', fb.x - b.x],
            ['top', fb.y - b.y],
            ['right', b.x + b.width - (fb.x + fb.width)],
            ['bottom', b.y + b.height - (fb.y + fb.height)],
          ] as const;
          const worst = spill.reduce((a, s) => (s[1] > a[1] ? s : a));
          if (worst[1] > 0.5) layout.fail(`${label(child)} extends ${fmt(worst[1])}px past the ${worst[0]} edge of ${label(frame)}`);
        }
      }
      if ('children' in child && child.type !== 'INSTANCE') {
        const clips = 'clipsContent' in child && child.clipsContent;
        const scrolls = 'overflowDirection' in child && child.overflowDirection !== 'NONE';
        await visit(child, held || clips || scrolls);
      } else if (child.type === 'INSTANCE') {
        // An instance's insides belong to its component; only its texts are read.
        for (const t of child.findAllWithCriteria({ types: ['TEXT'] })) if (isVisible(t)) scope.texts.push(t);
      }
    }
  };
  await visit(frame, false);
}

async function layoutGroups(scope: ScreenScope, spec: JsonObject, cat: Category): Promise<void> {
  for (const g of groups(spec, 'equalWidthGroups')) {
    const nodes = await scope.members(g, cat);
    if (nodes.length < 2) continue;
    const widths = nodes.map((n) => n.width);
    const spread = Math.max(...widths) - Math.min(...widths);
    if (spread > tolerance(g.spec)) cat.fail(`${g.path}: widths differ by ${fmt(spread)}px (${nodes.map((n) => `${label(n)} ${fmt(n.width)}`).join(', ')})`);
    else cat.checked(`${g.path}: ${nodes.length} layers ${fmt(widths[0]!)}px wide`);
  }
  for (const g of groups(spec, 'alignmentGroups')) {
    const nodes = await scope.members(g, cat);
    if (nodes.length < 2) continue;
    const axis = text(g.spec.axis) || text(g.spec.edge) || 'left';
    const edge = (b: Box): number | undefined =>
      ({ left: b.x, x: b.x, right: b.x + b.width, centerX: b.x + b.width / 2, center: b.x + b.width / 2, top: b.y, y: b.y, bottom: b.y + b.height, centerY: b.y + b.height / 2, middle: b.y + b.height / 2 })[axis];
    const values = nodes.map((n) => edge(boxOf(n)!));
    if (values.some((v) => v === undefined)) {
      cat.fail(`${g.path}: axis must be left, right, centerX, top, bottom, centerY, x or y, got: ${axis}`);
      continue;
    }
    const spread = Math.max(...(values as number[])) - Math.min(...(values as number[]));
    if (spread > tolerance(g.spec)) cat.fail(`${g.path}: ${axis} edges differ by ${fmt(spread)}px`);
    else cat.checked(`${g.path}: ${nodes.length} layers aligned on ${axis}`);
  }
  for (const g of groups(spec, 'spacingGroups')) {
    const nodes = await scope.members(g, cat);
    if (nodes.length < 2) continue;
    const axis = text(g.spec.axis) === 'x' ? 'x' : 'y';
    const boxes = nodes.map((n) => boxOf(n)!).sort((a, b) => a[axis] - b[axis]);
    const size = axis === 'x' ? 'width' : 'height';
    const gaps = boxes.slice(1).map((b, i) => b[axis] - (boxes[i]![axis] + boxes[i]![size]));
    const expected = typeof g.spec.expected === 'number' ? g.spec.expected : undefined;
    const tol = tolerance(g.spec);
    const off = expected === undefined ? Math.max(...gaps) - Math.min(...gaps) : Math.max(...gaps.map((x) => Math.abs(x - expected)));
    if (off > tol) {
      cat.fail(`${g.path}: gaps along ${axis} are ${gaps.map(fmt).join(', ')}px${expected === undefined ? '' : `, expected ${fmt(expected)}`}`);
    } else cat.checked(`${g.path}: ${gaps.length} gap(s) of ${fmt(gaps[0]!)}px along ${axis}`);
  }
}

function textSignature(t: TextNode): Record<string, string> | string {
  const mixed = ['fontName', 'fontSize', 'lineHeight', 'letterSpacing'].filter((k) => typeof (t as unknown as Record<string, unknown>)[k] === 'symbol');
  if (mixed.length > 0) return `${label(t)} has mixed ${mixed.join(', ')}`;
  const font = t.fontName as FontName;
  return {
    font: `${font.family} ${font.style}`,
    fontSize: fmt(t.fontSize as number),
    lineHeight: JSON.stringify(t.lineHeight),
    letterSpacing: JSON.stringify(t.letterSpacing),
  };
}

/** Where the first line's baseline sits on the page: the line box is centred on the glyphs (about 0.97 em ascent, 0.24 em descent). */
function baselineOf(t: TextNode): number | undefined {
  if (typeof t.fontSize !== 'number' || typeof t.lineHeight === 'symbol') return undefined;
  const size = t.fontSize;
  const lh = t.lineHeight.unit === 'PIXELS' ? t.lineHeight.value : t.lineHeight.unit === 'PERCENT' ? (t.lineHeight.value / 100) * size : 1.21 * size;
  const b = boxOf(t);
  if (!b) return undefined;
  const align = 'textAlignVertical' in t ? t.textAlignVertical : 'TOP';
  const top = align === 'CENTER' ? b.y + (b.height - lh) / 2 : align === 'BOTTOM' ? b.y + b.height - lh : b.y;
  return top + lh / 2 + 0.365 * size;
}

async function typography(scope: ScreenScope, spec: JsonObject, cat: Category): Promise<void> {
  for (const t of scope.texts) if (t.hasMissingFont) cat.fail(`${label(t)} uses a font missing in this editor`);
  const textsOf = async (g: Group) => {
    const nodes = await scope.members(g, cat);
    const texts = nodes.filter((n): n is TextNode => n.type === 'TEXT');
    for (const n of nodes) if (n.type !== 'TEXT') cat.fail(`${g.path}: ${label(n)} is a ${n.type}, not a TEXT layer`);
    return texts;
  };
  for (const g of groups(spec, 'typographyGroups')) {
    const texts = await textsOf(g);
    if (texts.length === 0) continue;
    const sigs = texts.map(textSignature);
    const bad = sigs.find((s): s is string => typeof s === 'string');
    if (bad) {
      cat.fail(`${g.path}: ${bad}`);
      continue;
    }
    const first = sigs[0] as Record<string, string>;
    const differs = Object.keys(first).filter((k) => sigs.some((s) => (s as Record<string, string>)[k] !== first[k]));
    if (differs.length > 0) {
      cat.fail(`${g.path}: ${differs.join(', ')} differ (${texts.map((t, i) => `${label(t)} ${differs.map((k) => (sigs[i] as Record<string, string>)[k]).join(' ')}`).join('; ')})`);
    } else cat.checked(`${g.path}: ${texts.length} text layers in ${first.font} ${first.fontSize}px`);
  }
  for (const g of groups(spec, 'baselineGroups')) {
    const texts = await textsOf(g);
    if (texts.length < 2) continue;
    const lines = texts.map(baselineOf);
    if (lines.some((l) => l === undefined)) {
      cat.fail(`${g.path}: a text with mixed size or line height has no single baseline`);
      continue;
    }
    const spread = Math.max(...(lines as number[])) - Math.min(...(lines as number[]));
    if (spread > tolerance(g.spec)) cat.fail(`${g.path}: baselines differ by ${fmt(spread)}px`);
    else cat.checked(`${g.path}: ${texts.length} text layers share a baseline`);
  }
  for (const g of groups(spec, 'underlineGroups')) {
    const texts = await textsOf(g);
    const want = text(g.spec.decoration) || 'UNDERLINE';
    const wrong = texts.filter((t) => t.textDecoration !== want);
    for (const t of wrong) cat.fail(`${g.path}: ${label(t)} decoration is ${typeof t.textDecoration === 'symbol' ? 'mixed' : t.textDecoration}, not ${want}`);
    if (texts.length > 0 && wrong.length === 0) cat.checked(`${g.path}: ${texts.length} text layers ${want.toLowerCase()}`);
  }
}

function normalizeHex(v: string): string {
  const h = v.trim().replace(/^#/, '').toUpperCase();
  return `#${h.length === 3 ? h.replace(/./g, (c) => c + c) : h.slice(0, 6)}`;
}

async function colors(scope: ScreenScope, spec: JsonObject, cat: Category): Promise<void> {
  for (const g of groups(spec, 'colorTokenGroups')) {
    const nodes = await scope.members(g, cat);
    if (nodes.length === 0) continue;
    const key = text(g.spec.property) === 'strokes' ? 'strokes' : 'fills';
    const variableId = text(g.spec.variableId);
    const styleId = text(g.spec.styleId);
    const color = text(g.spec.color);
    const seen: string[] = [];
    let ok = true;
    for (const n of nodes) {
      const solid = solidFill(n, key);
      if (!solid) {
        cat.fail(`${g.path}: ${label(n)} has no single solid ${key === 'fills' ? 'fill' : 'stroke'}`);
        ok = false;
        continue;
      }
      const hex = toHex(solid.paint.color);
      const bound = solid.paint.boundVariables?.color?.id ?? '';
      const linked = key === 'fills' ? ('fillStyleId' in n ? n.fillStyleId : '') : 'strokeStyleId' in n ? n.strokeStyleId : '';
      if (variableId && bound !== variableId) {
        cat.fail(`${g.path}: ${label(n)} ${hex} is ${bound ? `bound to ${bound}` : 'not bound to a variable'}, not to ${variableId}`);
        ok = false;
      } else if (styleId && linked !== styleId) {
        cat.fail(`${g.path}: ${label(n)} uses ${typeof linked === 'string' && linked ? `style ${linked}` : 'no style'}, not ${styleId}`);
        ok = false;
      } else if (color && (hex !== normalizeHex(color) || Math.abs(solid.paint.opacity ?? 1) < 0.999)) {
        cat.fail(`${g.path}: ${label(n)} is ${hex}${(solid.paint.opacity ?? 1) < 0.999 ? ` at ${fmt(solid.paint.opacity ?? 1)} opacity` : ''}, not ${normalizeHex(color)}`);
        ok = false;
      }
      seen.push(`${hex}/${fmt(solid.paint.opacity ?? 1)}/${bound}/${String(linked)}`);
    }
    if (!variableId && !styleId && !color && new Set(seen).size > 1) {
      cat.fail(`${g.path}: paints differ (${seen.map((s) => s.split('/')[0]).join(', ')})`);
      ok = false;
    }
    if (ok) cat.checked(`${g.path}: ${nodes.length} layers use ${variableId || styleId || (color && normalizeHex(color)) || seen[0]!.split('/')[0]}`);
  }
}

interface ReactionLike {
  trigger: { type?: string } | null;
  actions?: ReadonlyArray<{ type: string; destinationId?: string | null; navigation?: string }>;
  action?: { type: string; destinationId?: string | null; navigation?: string } | null;
}

function reactionsOf(node: BaseNode): ReactionLike[] {
  if (!('reactions' in node)) return [];
  return (node.reactions as ReadonlyArray<ReactionLike>).slice();
}

function hasReaction(node: BaseNode, trigger: string, action: string, destination: string): boolean {
  return reactionsOf(node).some((r) => {
    if (trigger && r.trigger?.type !== trigger) return false;
    const acts = r.actions ?? (r.action ? [r.action] : []);
    return acts.some(
      (a) =>
        (!action || a.type.toUpperCase() === action.toUpperCase() || (a.navigation ?? '').toUpperCase() === action.toUpperCase()) &&
        (!destination || a.destinationId === destination),
    );
  });
}

async function statesAndInteractions(scope: ScreenScope, screen: JsonObject, spec: JsonObject, cat: Category): Promise<void> {
  const states = stringMap(screen.stateFrames);
  for (const state of strings(screen.requiredStates)) {
    const id = states.get(state);
    if (!id) cat.fail(`required state ${state} has no stateFrames entry`);
    else if (scope.frames.some((f) => f.id === id)) cat.checked(`state ${state}: frame ${id}`);
  }
  for (const action of objects(screen.actions)) {
    const aid = text(action.id);
    const source = text(action.sourceNodeId);
    if (!source) continue;
    const node = await scope.node(source);
    if (!node || !isInside(node, scope.main)) {
      cat.fail(`action ${aid}: CTA ${source} ${node ? `is not inside frame ${scope.main.id}` : 'does not exist'}`);
      continue;
    }
    cat.checked(`action ${aid}: CTA ${label(node)}`);
    const trigger = text(action.trigger);
    const destination = text(action.destinationFrameId);
    // Figma's own trigger names (ON_CLICK, ON_HOVER, …) are checked against the prototype.
    if (trigger && /^[A-Z_]+$/.test(trigger) && destination) {
      if (hasReaction(node, trigger, '', destination)) cat.checked(`action ${aid}: ${trigger} reaction to ${destination}`);
      else cat.fail(`action ${aid}: ${label(node)} has no ${trigger} reaction to ${destination}`);
    }
  }
  const required = Array.isArray(spec.requiredInteractions) ? spec.requiredInteractions.slice(0, MAX_GROUPS) : [];
  for (let i = 0; i < required.length; i++) {
    const r = required[i];
    const path = `auditSpec.requiredInteractions[${i}]`;
    if (!isObject(r) || !text(r.nodeId)) {
      cat.fail(`${path} needs a nodeId`);
      continue;
    }
    const node = await scope.node(text(r.nodeId));
    if (!node) {
      cat.fail(`${path}: node ${text(r.nodeId)} does not exist`);
      continue;
    }
    const [trigger, action, destination] = [text(r.trigger), text(r.action), text(r.destinationId)];
    if (hasReaction(node, trigger, action, destination)) cat.checked(`${path}: ${label(node)} ${trigger} ${action} ${destination}`.trim());
    else cat.fail(`${path}: ${label(node)} has no reaction${trigger ? ` on ${trigger}` : ''}${action ? ` doing ${action}` : ''}${destination ? ` to ${destination}` : ''}`);
  }
}

function responsive(scope: ScreenScope, screen: JsonObject, cat: Category): void {
  const named = stringMap(screen.responsiveFrames);
  for (const width of screenWidths(screen)) {
    const id = named.get(String(width));
    const frame = id ? scope.frames.find((f) => f.id === id) : Math.abs(scope.main.width - width) <= 1 ? scope.main : undefined;
    if (!frame) {
      if (!id) cat.fail(`no frame for width ${width}: add responsiveFrames["${width}"] (frame ${scope.main.id} is ${fmt(scope.main.width)}px wide)`);
      continue;
    }
    if (Math.abs(frame.width - width) > 1) {
      cat.fail(`breakpoint ${width}: ${label(frame)} is ${fmt(frame.width)}px wide`);
      continue;
    }
    const before = cat.findings.length;
    stretchRules(frame, cat);
    if (cat.findings.length === before) cat.checked(`${width}px: ${label(frame)}`);
  }
}

/** Layers spanning most of a frame must grow with it: STRETCH/SCALE constraints, or FILL in auto layout. */
function stretchRules(frame: FrameNode, cat: Category): void {
  const auto = frame.layoutMode !== 'NONE';
  for (const child of frame.children) {
    if (!isVisible(child) || child.width < frame.width * 0.8) continue;
    const absolute = 'layoutPositioning' in child && child.layoutPositioning === 'ABSOLUTE';
    if (auto && !absolute) {
      if ('layoutSizingHorizontal' in child && child.layoutSizingHorizontal !== 'FILL') {
        cat.fail(`${label(child)} spans ${label(frame)} but its width is ${child.layoutSizingHorizontal}, not FILL`);
      }
    } else if ('constraints' in child) {
      const h = child.constraints.horizontal;
      if (h !== 'STRETCH' && h !== 'SCALE') cat.fail(`${label(child)} spans ${label(frame)} but its horizontal constraint is ${h}, not STRETCH`);
    }
  }
}

async function assets(scope: ScreenScope, screen: JsonObject, spec: JsonObject, cat: Category): Promise<void> {
  for (const layer of scope.imageLayers) {
    for (const p of paintsOf(layer, 'fills') ?? []) {
      if (p.type !== 'IMAGE' || p.visible === false) continue;
      if (!p.imageHash || !figma.getImageByHash(p.imageHash)) cat.fail(`${label(layer)} has an image fill without its image`);
    }
  }
  const ids = [...new Set([...strings(screen.assetNodeIds), ...strings(spec.assetNodeIds)])].slice(0, MAX_GROUP_NODES);
  for (const id of ids) {
    const n = await scope.node(id);
    if (!n) {
      cat.fail(`asset ${id} does not exist`);
      continue;
    }
    if (!scope.inScreen(n)) {
      cat.fail(`asset ${label(n)} is not inside this screen's frames`);
      continue;
    }
    let hidden = false;
    for (let p: BaseNode | null = n; p && p.type !== 'PAGE'; p = p.parent) if (!isVisible(p)) hidden = true;
    const b = boxOf(n);
    if (hidden) cat.fail(`asset ${label(n)} is hidden`);
    else if (b && (b.width < 1 || b.height < 1)) cat.fail(`asset ${label(n)} has no visible size (${fmt(b.width)}×${fmt(b.height)})`);
    else cat.checked(`asset ${label(n)}`);
  }
  if (ids.length === 0 && scope.imageLayers.length === 0 && scope.vectorCount === 0 && !scope.truncated) {
    cat.checked('the screen has no image or vector layers');
  }
}

async function accessibility(scope: ScreenScope, screen: JsonObject, spec: JsonObject, cat: Category): Promise<void> {
  let checked = 0;
  let unknown = 0;
  for (const t of scope.texts) {
    if (t.characters.trim() === '') continue;
    const fg = solidFill(t);
    const frame = scope.frames.find((f) => isInside(t, f));
    const bg = frame ? backgroundBehind(t, frame) : undefined;
    if (!fg || !bg) {
      unknown++;
      continue;
    }
    checked++;
    const color = over(fg.paint.color, fg.alpha, bg);
    const ratio = contrastRatio(color, bg);
    const size = typeof t.fontSize === 'number' ? t.fontSize : 0;
    const bold = typeof t.fontName !== 'symbol' && isBold(t.fontName);
    const large = size >= 24 || (size >= 18.66 && bold);
    const need = large ? CONTRAST_LARGE : CONTRAST_NORMAL;
    if (ratio + 1e-9 < need) cat.fail(`${label(t)} contrast ${ratio.toFixed(2)}:1 (${toHex(color)} on ${toHex(bg)}) is below ${need}:1`);
  }
  if (checked > 0) cat.checked(`${checked} text layer(s) checked for contrast${unknown ? `; ${unknown} over images, gradients or no fill not checked` : ''}`);
  const targets = new Set(strings(spec.tapTargetNodeIds).slice(0, MAX_GROUP_NODES));
  for (const a of objects(screen.actions)) if (text(a.outcome) !== 'terminal' && text(a.sourceNodeId)) targets.add(text(a.sourceNodeId));
  for (const id of targets) {
    const n = await scope.node(id);
    const b = n ? boxOf(n) : undefined;
    if (!n || !b) {
      cat.fail(`target ${id} does not exist`);
      continue;
    }
    if (b.width + 1e-9 < MIN_TARGET || b.height + 1e-9 < MIN_TARGET) {
      cat.fail(`target ${label(n)} is ${fmt(b.width)}×${fmt(b.height)}px, below the ${MIN_TARGET}×${MIN_TARGET}px minimum`);
    } else cat.checked(`target ${label(n)} ${fmt(b.width)}×${fmt(b.height)}px`);
  }
}

// ---------------------------------------------------------------- the plan

/**
 * Audits every screen of the plan and records each category's verdict in
 * the screen's checks (waivers stand; the agent's review record is kept and
 * combined). Answers the report by screen.
 */
export async function auditPlan(
  screens: JsonObject[],
  ctx: OpContext,
  combine: (check: JsonObject) => string,
): Promise<{ report: JsonObject; audited: number; counts: JsonObject }> {
  const walk = new Walk(ctx, 'Auditing', MAX_AUDIT_NODES * Math.max(1, screens.length));
  const report: JsonObject = {};
  const counts: Record<string, number> = { pass: 0, fail: 0, pending: 0, waived: 0 };
  const at = new Date().toISOString();
  let audited = 0;
  for (let i = 0; i < screens.length; i++) {
    const screen = screens[i]!;
    walk.share = i / screens.length;
    ctx.tick((i / screens.length) * 100, `Auditing screen ${i + 1} of ${screens.length}`);
    const spec = isObject(screen.auditSpec) ? screen.auditSpec : {};
    const result = await auditScreen({ screen, spec }, walk);
    if (text(screen.frameId)) audited++;
    const checks: JsonObject = isObject(screen.checks) ? screen.checks : {};
    const row: JsonObject = {};
    for (const c of AUDIT_CATEGORIES) {
      const v = result[c];
      const prev = isObject(checks[c]) ? (checks[c] as JsonObject) : {};
      const review = isObject(prev.review) ? prev.review : undefined;
      const check: JsonObject = { ...prev, auditStatus: v.status, evidence: v.evidence, findings: v.findings, audited: at };
      check.notes = v.notes;
      if (review && v.status !== 'fail') {
        check.evidence = [...v.evidence, ...strings(review.evidence).map((e) => `review: ${e}`)].slice(0, MAX_FINDINGS * 2);
        if (text(review.notes)) check.notes = [v.status === 'pending' ? '' : v.notes, `review: ${text(review.notes)}`].filter(Boolean).join(' · ');
      }
      check.status = combine(check);
      if (check.status === 'fail' && v.status !== 'fail' && review) check.notes = `review failed: ${text(review.notes) || 'marked fail'}`;
      checks[c] = check;
      counts[check.status as string] = (counts[check.status as string] ?? 0) + 1;
      const out: JsonObject = { status: check.status };
      if (text(check.notes)) out.notes = check.notes as string;
      if (v.findings.length > 0) out.findings = v.findings;
      row[c] = out;
    }
    screen.checks = checks;
    report[text(screen.id)] = row;
  }
  return { report, audited, counts };
}
