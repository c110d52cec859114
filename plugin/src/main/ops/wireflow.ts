// Flow maps in a Figma Design file: create_wireflow draws a whole flow of a
// design plan (plan_flow.ts); create_connector and create_shape_with_text
// draw one arrow or one flow shape, the primitives for repairing a flow.
// FigJam's CONNECTOR and SHAPE_WITH_TEXT do not exist here, so both are
// FRAMEs of vectors, shapes and text (plan_draw.ts).
import type { JsonObject } from '../../shared/protocol';
import type { OpContext, OpRequest } from '../dispatch';
import { OpError } from '../errors';
import { parentFor } from '../nodes';
import { requireScene } from '../params';
import {
  type Box,
  colorParam,
  coordParam,
  DEFAULT_LABEL_BACKGROUND,
  DEFAULT_STROKE,
  drawConnector,
  drawShape,
  originOf,
  positiveParam,
  routeBoxes,
  routeParam,
  routePoints,
  shapeParam,
} from '../plan_draw';
import { createWireflow } from '../plan_flow';
import { text } from '../plan_json';
import { summarize } from '../serialize';
import type { Register } from './index';

/** Longest label, sub label or shape text drawn. */
const MAX_TEXT = 2000;
/** How far apart two boxes must be for an arrow to join their facing edges. */
const FACING_GAP = 48;

function boundedText(params: JsonObject, key: string): string {
  const v = typeof params[key] === 'string' ? (params[key] as string).trim() : '';
  if (v.length > MAX_TEXT) throw new OpError(`${key} is too long (${v.length} characters; at most ${MAX_TEXT})`);
  return v;
}

function nonNegativeParam(params: JsonObject, key: string, fallback: number, max: number): number {
  const v = params[key];
  if (v === undefined || v === null) return fallback;
  if (typeof v !== 'number' || !Number.isFinite(v) || v < 0 || v > max) throw new OpError(`${key} must be a number from 0 to ${max}, got: ${JSON.stringify(v)}`);
  return v;
}

async function boxOfNode(id: string): Promise<Box> {
  const node = await requireScene(id);
  const o = originOf(node);
  return { x: o.x, y: o.y, width: node.width, height: node.height };
}

async function createConnector(req: OpRequest): Promise<JsonObject> {
  const p = req.params;
  const from = text(p.fromNodeId);
  const to = text(p.toNodeId);
  if (!!from !== !!to) throw new OpError('fromNodeId and toNodeId must be given together — pass both, or pass x, y, x2, y2 instead');
  const route = routeParam(p.route);
  let points;
  if (from) {
    if (from === to) throw new OpError('fromNodeId and toNodeId are the same node; a connector joins two nodes');
    points = routeBoxes(await boxOfNode(from), await boxOfNode(to), route, FACING_GAP);
  } else {
    const coords = (['x', 'y', 'x2', 'y2'] as const).map((k) => {
      const v = coordParam(p, k);
      if (v === undefined) throw new OpError(`give either fromNodeId + toNodeId, or all four of x, y, x2, y2 (page coordinates) — missing ${k}`);
      return v;
    });
    points = routePoints({ x: coords[0]!, y: coords[1]! }, { x: coords[2]!, y: coords[3]! }, route);
  }
  const label = boundedText(p, 'label');
  const subLabel = boundedText(p, 'subLabel');
  const show = p.showLabel !== false && label !== '';
  const parent = await parentFor(text(p.parentId));
  const fontSize = positiveParam(p, 'fontSize', 18, 1000);
  const drawn = await drawConnector(parent, label || 'Connector', points, show ? label : '', show ? subLabel : '', {
    stroke: colorParam(p, 'strokeColor', DEFAULT_STROKE),
    weight: positiveParam(p, 'strokeWeight', 4, 200),
    radius: 24,
    fontFamily: text(p.fontFamily) || 'Inter',
    fontStyle: text(p.fontStyle) || 'Semi Bold',
    subFontStyle: text(p.subLabelFontStyle) || 'Regular',
    fontSize,
    labelColor: text(p.labelColor),
    subLabelColor: text(p.subLabelColor) ? colorParam(p, 'subLabelColor', '#757575') : undefined,
    background: colorParam(p, 'labelBackgroundColor', DEFAULT_LABEL_BACKGROUND),
  });
  const out = summarize(drawn.frame);
  out.route = route;
  out.points = drawn.points.map((q) => ({ x: Math.round(q.x * 100) / 100, y: Math.round(q.y * 100) / 100 }));
  if (drawn.label) out.labelId = drawn.label.id;
  if (drawn.subLabel) out.subLabelId = drawn.subLabel.id;
  return out;
}

async function createShapeWithText(req: OpRequest): Promise<JsonObject> {
  const p = req.params;
  const shape = shapeParam(p, 'DIAMOND');
  const label = boundedText(p, 'text');
  const parent = await parentFor(text(p.parentId));
  const cornerRadius = p.cornerRadius === undefined || p.cornerRadius === null ? undefined : nonNegativeParam(p, 'cornerRadius', 0, 10_000);
  const drawn = await drawShape(parent, {
    shape,
    text: label,
    x: coordParam(p, 'x') ?? 0,
    y: coordParam(p, 'y') ?? 0,
    width: positiveParam(p, 'width', 240),
    height: positiveParam(p, 'height', 160),
    fill: colorParam(p, 'fillColor', '#FFFFFF'),
    stroke: colorParam(p, 'strokeColor', DEFAULT_STROKE),
    strokeWeight: nonNegativeParam(p, 'strokeWeight', 4, 1000),
    cornerRadius,
    textColor: colorParam(p, 'textColor', '#1A1A1A'),
    font: { family: text(p.fontFamily) || 'Inter', style: text(p.fontStyle) || 'Semi Bold' },
    fontSize: positiveParam(p, 'fontSize', 16, 1000),
    name: text(p.name) || (label ? `Decision · ${label}` : 'Decision'),
  });
  const out = summarize(drawn.frame);
  out.shape = shape;
  out.shapeId = drawn.shape.id;
  if (drawn.label) out.labelId = drawn.label.id;
  return out;
}

export function registerWireflowOps(add: Register): void {
  add('create_wireflow', (req: OpRequest, ctx: OpContext) => createWireflow(req.params, ctx));
  add('create_connector', createConnector);
  add('create_shape_with_text', createShapeWithText);
}
