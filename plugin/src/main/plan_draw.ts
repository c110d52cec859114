// Flow drawing in a Figma Design file, where FigJam's native connectors and
// shapes-with-text do not exist: a connector is a FRAME holding a stroked
// VECTOR shaft with rounded elbows, an open chevron head and its label set
// into a break in the shaft; a flow shape is a FRAME holding the shape
// (a diamond VECTOR, an ELLIPSE or a RECTANGLE) and its centred label.
//
// Geometry is worked out in page coordinates and placed relative to each
// frame, so a connector lands where its endpoints are whatever its parent.
import type { JsonObject } from '../shared/protocol';
import { parseHexColor, type Rgba, solidPaint } from './color';
import { OpError } from './errors';
import { optNum } from './params';
import { text } from './plan_json';
import { loadFontOrFail } from './style_util';

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const ROUTES = ['auto', 'straight', 'elbow-h', 'elbow-v'] as const;
export type Route = (typeof ROUTES)[number];
export const SHAPES = ['DIAMOND', 'ELLIPSE', 'ROUNDED_RECTANGLE', 'SQUARE'] as const;
export type Shape = (typeof SHAPES)[number];

export const DEFAULT_STROKE = '#757575';
export const DEFAULT_LABEL_BACKGROUND = '#FFFFFF';
/** Semantic branch colours, for light and dark backgrounds. */
const YES_COLORS = ['#1E7B34', '#4ADE80'];
const NO_COLORS = ['#C2410C', '#FF7A45'];
const NEUTRAL_COLORS = ['#1A1A1A', '#F5F5F5'];
/** The subLabel's size relative to the label. */
export const SUB_LABEL_SCALE = 0.58;
const SUB_LABEL_OPACITY = 0.72;
/** Largest drawing taken, in pixels along either axis (Figma's canvas is large, not endless). */
const MAX_EXTENT = 1_000_000;

// ---------------------------------------------------------------- parameters

/** A hex colour parameter, or its default; a bad value names the parameter. */
export function colorParam(params: JsonObject, key: string, fallback: string): Rgba {
  const v = text(params[key]) || fallback;
  try {
    return parseHexColor(v);
  } catch {
    throw new OpError(`${key} must be a hex colour such as ${fallback}, got: ${v}`);
  }
}

/** A positive number parameter, or its default. */
export function positiveParam(params: JsonObject, key: string, fallback: number, max = MAX_EXTENT): number {
  const v = params[key];
  if (v === undefined || v === null) return fallback;
  if (typeof v !== 'number' || !Number.isFinite(v) || v <= 0) throw new OpError(`${key} must be a positive number, got: ${JSON.stringify(v)}`);
  if (v > max) throw new OpError(`${key} must be at most ${max}, got: ${v}`);
  return v;
}

export function coordParam(params: JsonObject, key: string): number | undefined {
  const v = optNum(params, key);
  if (v !== undefined && Math.abs(v) > MAX_EXTENT) throw new OpError(`${key} must lie within ±${MAX_EXTENT}, got: ${v}`);
  return v;
}

function luminance(c: { r: number; g: number; b: number }): number {
  const ch = (v: number) => (v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4));
  return 0.2126 * ch(c.r) + 0.7152 * ch(c.g) + 0.0722 * ch(c.b);
}

function contrast(a: Rgba, b: Rgba): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** Of a light/dark pair, the colour that reads better on the background. */
function readable(pair: string[], background: Rgba): Rgba {
  const [a, b] = pair.map(parseHexColor) as [Rgba, Rgba];
  return contrast(a, background) >= contrast(b, background) ? a : b;
}

/** A label's colour: explicit, else green for YES, orange-red for NO, else a neutral that contrasts with the background. */
export function labelColor(label: string, explicit: string, background: Rgba): Rgba {
  if (explicit) {
    try {
      return parseHexColor(explicit);
    } catch {
      throw new OpError(`labelColor must be a hex colour such as #1A1A1A, got: ${explicit}`);
    }
  }
  const word = label.trim().toUpperCase();
  if (word === 'YES') return readable(YES_COLORS, background);
  if (word === 'NO') return readable(NO_COLORS, background);
  return readable(NEUTRAL_COLORS, background);
}

// ---------------------------------------------------------------- routes

function centre(b: Box): Point {
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

function clampTo(v: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, v));
}

/** Drops repeated points and points on a straight run, keeping the ends. */
function simplify(points: Point[]): Point[] {
  const out: Point[] = [];
  for (const p of points) {
    const last = out[out.length - 1];
    if (last && Math.abs(last.x - p.x) < 0.01 && Math.abs(last.y - p.y) < 0.01) continue;
    const prev = out[out.length - 2];
    if (prev && last) {
      const collinear = (Math.abs(prev.x - last.x) < 0.01 && Math.abs(last.x - p.x) < 0.01) || (Math.abs(prev.y - last.y) < 0.01 && Math.abs(last.y - p.y) < 0.01);
      if (collinear) out.pop();
    }
    out.push(p);
  }
  return out;
}

/**
 * An orthogonal route between two boxes, leaving and entering by facing
 * edges: straight when aligned, else one elbow pair; boxes that face no way
 * (they overlap) are joined around their right sides. `from` may pin the
 * exit's cross coordinate (a CTA's height on a screen's edge). `straight`
 * joins the facing edges with one line; `elbow-h`/`elbow-v` force the first
 * leg horizontal or vertical.
 */
export function routeBoxes(a: Box, b: Box, route: Route, gap: number, from?: Point): Point[] {
  const ca = centre(a);
  const cb = centre(b);
  const ay = from ? clampTo(from.y, a.y, a.y + a.height) : ca.y;
  const ax = from ? clampTo(from.x, a.x, a.x + a.width) : ca.x;
  if (route === 'elbow-h') {
    const right = cb.x >= ca.x;
    const start = { x: right ? a.x + a.width : a.x, y: ay };
    const below = cb.y >= start.y;
    const end = { x: cb.x, y: below ? b.y : b.y + b.height };
    return simplify([start, { x: end.x, y: start.y }, end]);
  }
  if (route === 'elbow-v') {
    const down = cb.y >= ca.y;
    const start = { x: ax, y: down ? a.y + a.height : a.y };
    const rightward = cb.x >= start.x;
    const end = { x: rightward ? b.x : b.x + b.width, y: cb.y };
    return simplify([start, { x: start.x, y: end.y }, end]);
  }
  let start: Point;
  let end: Point;
  let horizontal = true;
  if (b.x >= a.x + a.width + gap / 4) {
    start = { x: a.x + a.width, y: ay };
    end = { x: b.x, y: cb.y };
  } else if (b.x + b.width <= a.x - gap / 4) {
    start = { x: a.x, y: ay };
    end = { x: b.x + b.width, y: cb.y };
  } else if (b.y >= a.y + a.height + gap / 4) {
    start = { x: ax, y: a.y + a.height };
    end = { x: cb.x, y: b.y };
    horizontal = false;
  } else if (b.y + b.height <= a.y - gap / 4) {
    start = { x: ax, y: a.y };
    end = { x: cb.x, y: b.y + b.height };
    horizontal = false;
  } else {
    // Overlapping boxes: out of the right side of one, round, into the right side of the other.
    const x = Math.max(a.x + a.width, b.x + b.width) + gap / 2;
    return simplify([{ x: a.x + a.width, y: ay }, { x, y: ay }, { x, y: cb.y }, { x: b.x + b.width, y: cb.y }]);
  }
  if (route === 'straight') return [start, end];
  if (horizontal) {
    // Aligned within the target's height: one straight run at the exit's height.
    if (Math.abs(start.y - end.y) < 0.5) return [start, end];
    const mid = (start.x + end.x) / 2;
    return simplify([start, { x: mid, y: start.y }, { x: mid, y: end.y }, end]);
  }
  if (Math.abs(start.x - end.x) < 0.5) return [start, end];
  const mid = (start.y + end.y) / 2;
  return simplify([start, { x: start.x, y: mid }, { x: end.x, y: mid }, end]);
}

/** A route between two page points: straight when aligned or asked, else elbows (horizontal first by default). */
export function routePoints(p: Point, q: Point, route: Route): Point[] {
  if (route === 'straight' || Math.abs(p.x - q.x) < 0.5 || Math.abs(p.y - q.y) < 0.5) return [p, q];
  if (route === 'elbow-h') return [p, { x: q.x, y: p.y }, q];
  if (route === 'elbow-v') return [p, { x: p.x, y: q.y }, q];
  const mid = (p.x + q.x) / 2;
  return [p, { x: mid, y: p.y }, { x: mid, y: q.y }, q];
}

function num(v: number): string {
  return String(Math.round(v * 100) / 100);
}

/** Path data for a polyline with its corners rounded by `radius` (each corner at most half its shorter leg). */
export function roundedPath(points: Point[], radius: number, origin: Point): string {
  const rel = points.map((p) => ({ x: p.x - origin.x, y: p.y - origin.y }));
  const parts = [`M ${num(rel[0]!.x)} ${num(rel[0]!.y)}`];
  for (let i = 1; i < rel.length - 1; i++) {
    const [a, p, b] = [rel[i - 1]!, rel[i]!, rel[i + 1]!];
    const lin = Math.hypot(p.x - a.x, p.y - a.y);
    const lout = Math.hypot(b.x - p.x, b.y - p.y);
    const r = Math.min(radius, lin / 2, lout / 2);
    if (r < 0.5) {
      parts.push(`L ${num(p.x)} ${num(p.y)}`);
      continue;
    }
    const p1 = { x: p.x - ((p.x - a.x) / lin) * r, y: p.y - ((p.y - a.y) / lin) * r };
    const p2 = { x: p.x + ((b.x - p.x) / lout) * r, y: p.y + ((b.y - p.y) / lout) * r };
    parts.push(`L ${num(p1.x)} ${num(p1.y)}`, `Q ${num(p.x)} ${num(p.y)} ${num(p2.x)} ${num(p2.y)}`);
  }
  const last = rel[rel.length - 1]!;
  parts.push(`L ${num(last.x)} ${num(last.y)}`);
  return parts.join(' ');
}

function boundsOf(points: Point[]): Box {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y };
}

function union(boxes: Box[]): Box {
  const x = Math.min(...boxes.map((b) => b.x));
  const y = Math.min(...boxes.map((b) => b.y));
  const r = Math.max(...boxes.map((b) => b.x + b.width));
  const btm = Math.max(...boxes.map((b) => b.y + b.height));
  return { x, y, width: r - x, height: btm - y };
}

function checkExtent(points: Point[]): void {
  for (const p of points) {
    if (!Number.isFinite(p.x) || !Number.isFinite(p.y) || Math.abs(p.x) > MAX_EXTENT || Math.abs(p.y) > MAX_EXTENT) {
      throw new OpError(`the connector would reach (${p.x}, ${p.y}), outside ±${MAX_EXTENT} on the canvas`);
    }
  }
}

// ---------------------------------------------------------------- drawing

/** The page position of a container's origin (a page's is 0, 0). */
export function originOf(node: BaseNode): Point {
  if (node.type === 'PAGE' || node.type === 'DOCUMENT' || !('absoluteTransform' in node)) return { x: 0, y: 0 };
  const t = node.absoluteTransform;
  return { x: t[0][2], y: t[1][2] };
}

export interface ConnectorStyle {
  stroke: Rgba;
  weight: number;
  radius: number;
  fontFamily: string;
  fontStyle: string;
  subFontStyle: string;
  fontSize: number;
  /** Label colour as given ('' to choose one against the background). */
  labelColor: string;
  /** subLabel colour; the label's colour when absent. */
  subLabelColor?: Rgba;
  background: Rgba;
}

export interface DrawnConnector {
  frame: FrameNode;
  label?: TextNode;
  subLabel?: TextNode;
  points: Point[];
}

function newFrame(parent: BaseNode & ChildrenMixin, name: string): FrameNode {
  const frame = figma.createFrame();
  parent.appendChild(frame);
  frame.name = name;
  frame.fills = [];
  frame.clipsContent = false;
  return frame;
}

function stroked(vector: VectorNode, color: Rgba, weight: number): void {
  vector.fills = [];
  vector.strokes = [solidPaint(color)];
  vector.strokeWeight = weight;
  vector.strokeCap = 'ROUND';
  vector.strokeJoin = 'ROUND';
}

function addVector(frame: FrameNode, name: string, data: string, at: Point): VectorNode {
  const v = figma.createVector();
  frame.appendChild(v);
  v.name = name;
  v.vectorPaths = [{ windingRule: 'NONE', data }];
  v.x = at.x;
  v.y = at.y;
  return v;
}

/**
 * A new text layer in `parent`, set in `font` (loaded here, or a refusal
 * naming it). A fresh text starts in the editor's default font, which the
 * change of font touches too, so that one is loaded first as well.
 */
export async function newText(parent: BaseNode & ChildrenMixin, name: string, font: FontName): Promise<TextNode> {
  await loadFontOrFail(font);
  const t = figma.createText();
  parent.appendChild(t);
  t.name = name;
  const start = t.fontName;
  if (typeof start !== 'symbol' && (start.family !== font.family || start.style !== font.style)) {
    try {
      await figma.loadFontAsync(start);
    } catch {
      // Nothing written yet in the default font; setting the new one may still work.
    }
  }
  t.fontName = font;
  return t;
}

async function addText(frame: FrameNode, name: string, chars: string, font: FontName, size: number, color: Rgba, opacity = 1): Promise<TextNode> {
  const t = await newText(frame, name, font);
  t.fontSize = size;
  t.characters = chars;
  t.fills = [solidPaint(color, opacity)];
  return t;
}

/** Splits a polyline at the middle of segment `k`, leaving a gap of `gap` there. */
function splitAt(points: Point[], k: number, gap: number): [Point[], Point[], Point] {
  const a = points[k]!;
  const b = points[k + 1]!;
  const len = Math.hypot(b.x - a.x, b.y - a.y);
  const ux = (b.x - a.x) / len;
  const uy = (b.y - a.y) / len;
  const mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
  const half = Math.min(gap, len) / 2;
  const cut1 = { x: mid.x - ux * half, y: mid.y - uy * half };
  const cut2 = { x: mid.x + ux * half, y: mid.y + uy * half };
  return [[...points.slice(0, k + 1), cut1], [cut2, ...points.slice(k + 1)], mid];
}

function length(points: Point[]): number {
  let n = 0;
  for (let i = 1; i < points.length; i++) n += Math.hypot(points[i]!.x - points[i - 1]!.x, points[i]!.y - points[i - 1]!.y);
  return n;
}

/**
 * Draws a connector along `route` (page coordinates) into `parent`: the
 * shaft (split around the label when there is one), the chevron head at the
 * last point, the label and subLabel centred in the break.
 */
export async function drawConnector(
  parent: BaseNode & ChildrenMixin,
  name: string,
  route: Point[],
  label: string,
  subLabel: string,
  style: ConnectorStyle,
): Promise<DrawnConnector> {
  checkExtent(route);
  if (route.length < 2 || length(route) < 1) throw new OpError('the connector has no length: its endpoints coincide');
  const frame = newFrame(parent, name);
  try {
    const out: DrawnConnector = { frame, points: route };
    const pad = style.fontSize * 0.5;
    let block = { width: 0, height: 0 };
    if (label) {
      const color = labelColor(label, style.labelColor, style.background);
      out.label = await addText(frame, 'Label', label, { family: style.fontFamily, style: style.fontStyle }, style.fontSize, color);
      block = { width: out.label.width, height: out.label.height };
      if (subLabel) {
        const subColor = style.subLabelColor ?? color;
        out.subLabel = await addText(
          frame,
          'Sub label',
          subLabel,
          { family: style.fontFamily, style: style.subFontStyle },
          Math.max(1, Math.round(style.fontSize * SUB_LABEL_SCALE * 100) / 100),
          subColor,
          SUB_LABEL_OPACITY,
        );
        block = { width: Math.max(block.width, out.subLabel.width), height: block.height + out.subLabel.height };
      }
    }
    // The head: an open chevron at the end, along the last leg.
    const tip = route[route.length - 1]!;
    const before = route[route.length - 2]!;
    const legLen = Math.hypot(tip.x - before.x, tip.y - before.y);
    const ux = (tip.x - before.x) / legLen;
    const uy = (tip.y - before.y) / legLen;
    const arm = Math.max(8, style.weight * 3.5);
    const spread = (40 * Math.PI) / 180;
    const wing = (s: number): Point => ({
      x: tip.x - arm * (ux * Math.cos(s) - uy * Math.sin(s)),
      y: tip.y - arm * (ux * Math.sin(s) + uy * Math.cos(s)),
    });
    const head = [wing(spread), tip, wing(-spread)];
    // The shaft stops short of the tip by half its weight, so a round cap does not poke through the chevron.
    const shaft = route.slice();
    const pull = Math.min(style.weight / 2, legLen / 2);
    shaft[shaft.length - 1] = { x: tip.x - ux * pull, y: tip.y - uy * pull };

    let pieces: Point[][] = [shaft];
    let labelAt: Point | undefined;
    if (out.label) {
      let k = 0;
      for (let i = 1; i < shaft.length - 1; i++) {
        const li = Math.hypot(shaft[i + 1]!.x - shaft[i]!.x, shaft[i + 1]!.y - shaft[i]!.y);
        const lk = Math.hypot(shaft[k + 1]!.x - shaft[k]!.x, shaft[k + 1]!.y - shaft[k]!.y);
        if (li > lk + 0.5) k = i;
      }
      const horizontal = Math.abs(shaft[k + 1]!.y - shaft[k]!.y) < Math.abs(shaft[k + 1]!.x - shaft[k]!.x);
      const gap = (horizontal ? block.width : block.height) + 2 * pad;
      const [first, second, mid] = splitAt(shaft, k, gap);
      pieces = [first, second].filter((p) => length(p) >= 0.5);
      labelAt = mid;
    }
    const parts: Box[] = [];
    const grow = (b: Box, by: number): Box => ({ x: b.x - by, y: b.y - by, width: b.width + 2 * by, height: b.height + 2 * by });
    const shafts = pieces.map((p) => ({ points: p, box: boundsOf(p) }));
    for (const s of shafts) parts.push(grow(s.box, style.weight));
    const headBox = boundsOf(head);
    parts.push(grow(headBox, style.weight));
    let labelBox: Box | undefined;
    if (labelAt) {
      labelBox = { x: labelAt.x - block.width / 2, y: labelAt.y - block.height / 2, width: block.width, height: block.height };
      parts.push(labelBox);
    }
    const frameBox = union(parts);
    const origin = { x: frameBox.x, y: frameBox.y };
    shafts.forEach((s, i) => {
      const v = addVector(frame, shafts.length > 1 ? `Shaft ${i + 1}` : 'Shaft', roundedPath(s.points, style.radius, s.box), { x: s.box.x - origin.x, y: s.box.y - origin.y });
      stroked(v, style.stroke, style.weight);
    });
    const hv = addVector(frame, 'Head', roundedPath(head, 0, headBox), { x: headBox.x - origin.x, y: headBox.y - origin.y });
    stroked(hv, style.stroke, style.weight);
    if (labelBox && out.label) {
      out.label.x = labelAt!.x - out.label.width / 2 - origin.x;
      out.label.y = labelBox.y - origin.y;
      if (out.subLabel) {
        out.subLabel.x = labelAt!.x - out.subLabel.width / 2 - origin.x;
        out.subLabel.y = labelBox.y + out.label.height - origin.y;
      }
    }
    frame.resize(Math.max(0.01, frameBox.width), Math.max(0.01, frameBox.height));
    const po = originOf(parent);
    frame.x = origin.x - po.x;
    frame.y = origin.y - po.y;
    return out;
  } catch (err) {
    if (!frame.removed) frame.remove();
    throw err;
  }
}

export interface ShapeSpec {
  shape: Shape;
  text: string;
  /** Position in the parent. */
  x: number;
  y: number;
  width: number;
  height: number;
  fill: Rgba;
  stroke: Rgba;
  strokeWeight: number;
  cornerRadius?: number;
  textColor: Rgba;
  font: FontName;
  fontSize: number;
  name: string;
}

export interface DrawnShape {
  frame: FrameNode;
  shape: SceneNode;
  label?: TextNode;
}

/** The width a label may take inside the shape: the diamond's waist, the ellipse's inner box, the block less its padding. */
function labelWidth(shape: Shape, width: number, pad: number): number {
  if (shape === 'DIAMOND') return width / 2;
  if (shape === 'ELLIPSE') return width * 0.7;
  return Math.max(1, width - 2 * pad);
}

export async function drawShape(parent: BaseNode & ChildrenMixin, spec: ShapeSpec): Promise<DrawnShape> {
  if (spec.text) await loadFontOrFail(spec.font);
  const frame = newFrame(parent, spec.name);
  try {
    frame.resize(spec.width, spec.height);
    frame.x = spec.x;
    frame.y = spec.y;
    let shape: SceneNode & GeometryMixin & MinimalStrokesMixin;
    const { width: w, height: h } = spec;
    if (spec.shape === 'DIAMOND') {
      const v = figma.createVector();
      frame.appendChild(v);
      v.vectorPaths = [{ windingRule: 'NONZERO', data: `M ${num(w / 2)} 0 L ${num(w)} ${num(h / 2)} L ${num(w / 2)} ${num(h)} L 0 ${num(h / 2)} Z` }];
      if (spec.cornerRadius !== undefined) v.cornerRadius = spec.cornerRadius;
      shape = v;
    } else if (spec.shape === 'ELLIPSE') {
      const e = figma.createEllipse();
      frame.appendChild(e);
      e.resize(w, h);
      shape = e;
    } else {
      const r = figma.createRectangle();
      frame.appendChild(r);
      r.resize(w, h);
      r.cornerRadius = spec.cornerRadius ?? (spec.shape === 'ROUNDED_RECTANGLE' ? Math.min(16, h / 4, w / 4) : 0);
      shape = r;
    }
    shape.name = 'Shape';
    shape.x = 0;
    shape.y = 0;
    shape.fills = [solidPaint(spec.fill)];
    shape.strokes = [solidPaint(spec.stroke)];
    shape.strokeWeight = spec.strokeWeight;
    shape.strokeAlign = 'INSIDE';
    const out: DrawnShape = { frame, shape };
    if (spec.text) {
      const t = await newText(frame, 'Label', spec.font);
      t.fontSize = spec.fontSize;
      t.textAlignHorizontal = 'CENTER';
      t.characters = spec.text;
      t.fills = [solidPaint(spec.textColor)];
      const tw = labelWidth(spec.shape, w, Math.max(12, spec.strokeWeight * 3));
      t.textAutoResize = 'HEIGHT';
      t.resize(tw, Math.max(1, t.height));
      t.textAutoResize = 'HEIGHT';
      t.x = (w - tw) / 2;
      t.y = (h - t.height) / 2;
      out.label = t;
    }
    return out;
  } catch (err) {
    if (!frame.removed) frame.remove();
    throw err;
  }
}

export function shapeParam(params: JsonObject, fallback: Shape): Shape {
  const given = text(params.shape);
  if (!given) return fallback;
  const up = given.replace(/[a-z]/g, (c) => c.toUpperCase());
  if (!(SHAPES as readonly string[]).includes(up)) {
    throw new OpError(`shape must be DIAMOND, ELLIPSE, ROUNDED_RECTANGLE, or SQUARE (got ${given})`);
  }
  return up as Shape;
}

export function routeParam(v: unknown, path = 'route'): Route {
  if (v === undefined || v === null || v === '') return 'auto';
  if (typeof v !== 'string' || !(ROUTES as readonly string[]).includes(v)) {
    throw new OpError(`${path} must be auto, straight, elbow-h, or elbow-v (got ${String(v)})`);
  }
  return v as Route;
}
