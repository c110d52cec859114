// create_wireflow: one flow map of a design plan, drawn on the screens page.
//
// What it makes, in the flow's parent (the screens page unless parentId):
// - "Backdrop/<name>", a filled rectangle under the flow, layered just below
//   the lowest of its screens;
// - "Flow/<name>", a FRAME without fill on top of the screens, holding the
//   connectors, decision diamonds, process blocks, terminators and the screen
//   captions. Its shared plugin data records what it shows (the screens, the
//   connections and their actions), which the plan's evidence checks read.
// The screens themselves are the plan's real high-fidelity FRAMEs: never
// copied or scaled, they keep their name, size and parent. A screen inside a
// Section, or one that an earlier flow placed, stays where it is; any other
// screen is moved into the layout, stepping down past whatever already sits
// on the page. If anything fails half-way, what was drawn is removed and the
// moved screens go back.
import type { Json, JsonObject } from '../shared/protocol';
import { type Rgba, solidPaint } from './color';
import type { OpContext } from './dispatch';
import { OpError } from './errors';
import { DATA_NAMESPACE } from './identity';
import { hasChildren, pageOf } from './nodes';
import { requireScreensPage } from './plan_document';
import {
  type Box,
  colorParam,
  type ConnectorStyle,
  coordParam,
  DEFAULT_STROKE,
  drawConnector,
  drawShape,
  labelColor,
  newText,
  originOf,
  type Point,
  positiveParam,
  type Route,
  routeBoxes,
  routeParam,
  type Shape,
} from './plan_draw';
import { type Edge, layeredOffsets } from './plan_flow_layout';
import { clip, isObject, objects, stringMap, text, utf8Length } from './plan_json';
import { FLOW_KEY, flowRecord, isInside } from './plan_model';
import { loadPlan, PLUGIN_DATA_LIMIT, statusRank } from './plan_store';
import { loadFontOrFail } from './style_util';

export const MAX_FLOW_NODES = 200;
/** Longest label or caption drawn. */
const MAX_LABEL = 2000;
export const MAX_FLOW_CONNECTIONS = 400;
const KINDS = ['screen', 'process', 'decision', 'start', 'end'] as const;
type Kind = (typeof KINDS)[number];
const SHAPE_OF: Record<Exclude<Kind, 'screen'>, Shape> = { decision: 'DIAMOND', process: 'ROUNDED_RECTANGLE', start: 'ELLIPSE', end: 'ELLIPSE' };
const SIZE_OF: Record<Exclude<Kind, 'screen'>, [number, number]> = { decision: [240, 160], process: [240, 120], start: [200, 96], end: [200, 96] };

interface FlowNode {
  index: number;
  id: string;
  kind: Kind;
  label: string;
  caption: string;
  explicit?: Point;
  width?: number;
  height?: number;
  screen?: FrameNode;
  /** The plan's screen row for a screen node. */
  row?: JsonObject;
  fixed?: string;
  /** Where the node's box (caption block included) ends up, page coordinates. */
  box?: Box;
  /** Height of the caption block above a screen. */
  head: number;
  captionNodes: TextNode[];
  shape?: FrameNode;
}

interface FlowConnection {
  index: number;
  from: string;
  to: string;
  label: string;
  caption: string;
  route: Route;
  actionId: string;
  sourceActionNodeId: string;
  anchor?: Point;
}

function canonicalName(v: Json | undefined): { full: string; short: string } {
  let name = text(v);
  if (name.startsWith('Flow/')) name = name.slice(5).trim();
  if (!name) throw new OpError('name is required');
  if (name.length > 200) throw new OpError(`name is too long (${name.length} characters; at most 200)`);
  return { full: `Flow/${name}`, short: name };
}

function absBox(node: SceneNode): Box {
  const o = originOf(node);
  return { x: o.x, y: o.y, width: node.width, height: node.height };
}

function overlaps(a: Box, b: Box): boolean {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

function bounded(o: JsonObject, key: string, at: string): string {
  const v = text(o[key]);
  if (v.length > MAX_LABEL) throw new OpError(`${at}.${key} is too long (${v.length} characters; at most ${MAX_LABEL})`);
  return v;
}

function parseNodes(params: JsonObject): FlowNode[] {
  const raw = params.nodes;
  if (!Array.isArray(raw) || raw.length === 0) throw new OpError('nodes must be a non-empty array');
  if (raw.length > MAX_FLOW_NODES) throw new OpError(`nodes has ${raw.length} entries; a flow holds at most ${MAX_FLOW_NODES}`);
  const seen = new Set<string>();
  return raw.map((n, i) => {
    if (!isObject(n)) throw new OpError(`nodes[${i}] must be an object`);
    const id = text(n.id);
    if (!id) throw new OpError(`nodes[${i}].id is required`);
    if (id.length > 200) throw new OpError(`nodes[${i}].id is too long (${id.length} characters; at most 200)`);
    if (seen.has(id)) throw new OpError(`nodes[${i}].id is duplicated: ${id}`);
    seen.add(id);
    const kind = text(n.kind) as Kind;
    if (!KINDS.includes(kind)) throw new OpError(`nodes[${i}].kind must be screen, process, decision, start, or end, got: ${text(n.kind)}`);
    if (n.scale !== undefined) throw new OpError(`nodes[${i}].scale is not supported: a wireflow uses the real screen at its own size`);
    const node: FlowNode = { index: i, id, kind, label: bounded(n, 'label', `nodes[${i}]`) || (kind === 'screen' ? '' : id), caption: bounded(n, 'caption', `nodes[${i}]`), head: 0, captionNodes: [] };
    const x = coordParam(n, 'x');
    const y = coordParam(n, 'y');
    if ((n.x !== undefined && x === undefined) || (n.y !== undefined && y === undefined)) throw new OpError(`nodes[${i}].x and y must be numbers`);
    if (x !== undefined || y !== undefined) node.explicit = { x: x ?? 0, y: y ?? 0 };
    if (kind === 'screen') {
      if (n.width !== undefined || n.height !== undefined) throw new OpError(`nodes[${i}].width/height cannot override a completed screen; edit the source FRAME instead`);
      if (!text(n.screenFrameId)) throw new OpError(`nodes[${i}].screenFrameId is required when kind=screen`);
    } else {
      if (n.screenFrameId !== undefined) throw new OpError(`nodes[${i}].screenFrameId is only valid when kind=screen`);
      node.width = positiveParam(n, 'width', 0) || undefined;
      node.height = positiveParam(n, 'height', 0) || undefined;
    }
    return node;
  });
}

function parseConnections(params: JsonObject, nodes: Map<string, FlowNode>): FlowConnection[] {
  const raw = params.connections;
  if (!Array.isArray(raw) || raw.length === 0) throw new OpError('connections must be a non-empty array');
  if (raw.length > MAX_FLOW_CONNECTIONS) throw new OpError(`connections has ${raw.length} entries; a flow holds at most ${MAX_FLOW_CONNECTIONS}`);
  return raw.map((c, i) => {
    if (!isObject(c)) throw new OpError(`connections[${i}] must be an object`);
    const from = text(c.from);
    const to = text(c.to);
    if (!nodes.has(from)) throw new OpError(`connections[${i}].from references unknown node: ${from}`);
    if (!nodes.has(to)) throw new OpError(`connections[${i}].to references unknown node: ${to}`);
    if (from === to) throw new OpError(`connections[${i}] connects ${from} to itself`);
    const label = bounded(c, 'label', `connections[${i}]`);
    if (!label) throw new OpError(`connections[${i}].label is required and must be visible`);
    if (c.showLabel === false) throw new OpError(`connections[${i}].showLabel cannot be false; every wireflow connection label is visible`);
    return {
      index: i,
      from,
      to,
      label,
      caption: bounded(c, 'caption', `connections[${i}]`),
      route: routeParam(c.route, `connections[${i}].route`),
      actionId: text(c.actionId),
      sourceActionNodeId: text(c.sourceActionNodeId),
    };
  });
}

/** Every Flow/<name> frame drawn by this plugin on the page (top level or inside sections). */
function flowsOn(page: PageNode): FrameNode[] {
  const out: FrameNode[] = [];
  const walk = (nodes: ReadonlyArray<SceneNode>) => {
    for (const n of nodes) {
      if (n.type === 'FRAME' && flowRecord(n)) out.push(n);
      else if (n.type === 'SECTION') walk(n.children);
    }
  };
  walk(page.children);
  return out;
}

/** The plan's screen row that registers this frame (as its screen, a state or a breakpoint frame). */
function rowFor(screens: JsonObject[], frameId: string): JsonObject | undefined {
  return (
    screens.find((s) => text(s.frameId) === frameId) ??
    screens.find((s) => [...stringMap(s.stateFrames).values(), ...stringMap(s.responsiveFrames).values()].includes(frameId))
  );
}

export interface WireflowAnswer extends JsonObject {
  id: string;
  backdropId: string;
  name: string;
}

export async function createWireflow(params: JsonObject, ctx: OpContext): Promise<WireflowAnswer> {
  const { full, short } = canonicalName(params.name);
  if (params.screenScale !== undefined) throw new OpError('screenScale is not supported: a wireflow connects the real screens at their own size');
  const planId = text(params.planId);
  if (!planId) throw new OpError('planId is required');
  const { plan } = await loadPlan(planId);
  const page = await requireScreensPage();
  const parentId = text(params.parentId);
  let parent: BaseNode & ChildrenMixin = page;
  if (parentId) {
    const node = await figma.getNodeByIdAsync(parentId);
    if (!node) throw new OpError(`Node not found: ${parentId}`);
    if (!hasChildren(node) || node.type === 'DOCUMENT') throw new OpError(`parentId ${parentId} (${node.type}) cannot hold the flow`);
    if (node.type !== 'PAGE' && pageOf(node)?.id !== page.id) throw new OpError(`parentId ${parentId} is not on the page "${page.name}"`);
    if (node.type === 'PAGE' && node.id !== page.id) throw new OpError(`parentId ${parentId} is the page "${node.name}"; a flow belongs on "${page.name}"`);
    parent = node;
  }
  const existingFlows = flowsOn(page);
  const clash = existingFlows.find((f) => f.name === full);
  if (clash) throw new OpError(`${full} exists already (${clash.id}); delete it (or roll it back) before drawing it again, or choose another name`);

  const nodes = parseNodes(params);
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const connections = parseConnections(params, byId);
  const rawNodes = params.nodes as JsonObject[];

  // Screens: the plan's own built frames, each once, and where they may go.
  const placedBy = new Map<string, string>();
  for (const f of existingFlows) for (const s of (flowRecord(f)?.screens as Json[] | undefined) ?? []) if (typeof s === 'string') placedBy.set(s, f.name);
  const used = new Map<string, string>();
  for (const n of nodes) {
    if (n.kind !== 'screen') continue;
    const at = `nodes[${n.index}] (${n.id})`;
    const fid = text(rawNodes[n.index]!.screenFrameId);
    const frame = await figma.getNodeByIdAsync(fid);
    if (!frame) throw new OpError(`${at}: screenFrameId ${fid} does not exist`);
    if (frame.type !== 'FRAME') throw new OpError(`${at}: screenFrameId ${fid} is a ${frame.type}, not a FRAME; connect a completed screen FRAME`);
    if (pageOf(frame)?.id !== page.id) throw new OpError(`${at}: screen ${fid} is not on the page "${page.name}"`);
    for (let p = frame.parent; p && p.type !== 'PAGE'; p = p.parent) {
      if (flowRecord(p)) throw new OpError(`${at}: ${fid} lies inside the flow map ${p.id}; connect the real screen FRAME`);
    }
    const twice = used.get(fid);
    if (twice) throw new OpError(`${at}: screen ${fid} is already node ${twice} of this flow; a screen appears once per flow`);
    used.set(fid, n.id);
    const row = rowFor(plan.screens, fid);
    if (!row) throw new OpError(`${at}: frame ${fid} ("${clip(frame.name, 60)}") is not registered in design plan ${planId}; record it as a screen's frameId first`);
    if (statusRank(text(row.status)) < statusRank('built')) {
      throw new OpError(`${at}: screen ${text(row.id)} of plan ${planId} is ${text(row.status) || 'planned'}; only built high-fidelity screens are connected`);
    }
    n.screen = frame;
    n.row = row;
    if (frame.parent?.type === 'SECTION') n.fixed = `it lies in the Section "${clip(frame.parent.name, 60)}"`;
    else if (frame.parent?.type !== 'PAGE') n.fixed = `it lies inside ${frame.parent?.type} ${frame.parent?.id}`;
    else if (placedBy.has(fid)) n.fixed = `${placedBy.get(fid)} placed it`;
    if (n.fixed && n.explicit) throw new OpError(`${at}: x/y cannot move screen ${fid}: ${n.fixed}; remove x and y for this node`);
  }
  for (const c of connections) {
    const source = byId.get(c.from)!;
    if (source.kind !== 'screen') continue;
    const at = `connections[${c.index}]`;
    if (!c.actionId) throw new OpError(`${at}.actionId is required when the source node kind=screen`);
    if (!c.sourceActionNodeId) throw new OpError(`${at}.sourceActionNodeId is required when the source node kind=screen`);
    const action = objects(source.row!.actions).find((a) => text(a.id) === c.actionId);
    if (!action) throw new OpError(`${at}: action ${c.actionId} is not declared on plan screen ${text(source.row!.id)}`);
    const recorded = text(action.sourceNodeId);
    if (recorded && recorded !== c.sourceActionNodeId) {
      throw new OpError(`${at}: sourceActionNodeId ${c.sourceActionNodeId} is not action ${c.actionId}'s CTA ${recorded}`);
    }
    const cta = await figma.getNodeByIdAsync(c.sourceActionNodeId);
    if (!cta || !isInside(cta, source.screen!) || cta.id === source.screen!.id) {
      throw new OpError(`${at}: sourceActionNodeId ${c.sourceActionNodeId} is not a node inside screen ${source.screen!.id}`);
    }
    const b = absBox(cta as SceneNode);
    c.anchor = { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  }

  // Style, scaled with the screens so arrows and labels read next to them.
  const givenWidth = positiveParam(params, 'width', 0);
  const givenHeight = positiveParam(params, 'height', 0);
  const padding = nonNegative(params, 'padding', 160);
  const gutter = nonNegative(params, 'gutter', 240);
  const background = colorParam(params, 'backgroundColor', '#2F2F2F');
  const fontStyle = text(params.fontStyle) || 'Semi Bold';
  const biggest = Math.max(0, ...nodes.filter((n) => n.screen).map((n) => Math.max(n.screen!.width, n.screen!.height)));
  const s = Math.min(4, Math.max(1, biggest / 1000));
  const labelFont = { family: 'Inter', style: fontStyle };
  const textFont = { family: 'Inter', style: 'Regular' };
  await loadFontOrFail(labelFont);
  await loadFontOrFail(textFont);
  const neutral = labelColor('', '', background);
  const connectorStyle: ConnectorStyle = {
    stroke: colorParam({}, 'strokeColor', DEFAULT_STROKE),
    weight: 4 * s,
    radius: 24 * s,
    fontFamily: 'Inter',
    fontStyle,
    subFontStyle: 'Regular',
    fontSize: 18 * s,
    labelColor: '',
    background,
  };

  const created: SceneNode[] = [];
  const moved: Array<{ node: FrameNode; x: number; y: number }> = [];
  try {
    const flow = figma.createFrame();
    created.push(flow);
    parent.appendChild(flow);
    flow.name = full;
    flow.fills = [];
    flow.clipsContent = false;
    ctx.progress(10, `Drawing ${full}`);

    // Shapes and captions first: their sizes drive the layout.
    for (const n of nodes) {
      if (n.kind === 'screen') {
        let y = 0;
        if (rawNodes[n.index]!.label !== undefined && n.label) {
          n.captionNodes.push(await captionText(flow, 'Screen label', n.label, labelFont, 24 * s, neutral, n.screen!.width));
        }
        if (n.caption) n.captionNodes.push(await captionText(flow, 'Caption', n.caption, textFont, 18 * s, neutral, n.screen!.width));
        for (const t of n.captionNodes) y += t.height + 8 * s;
        n.head = y > 0 ? y + 8 * s : 0;
        continue;
      }
      const [w, h] = SIZE_OF[n.kind];
      const drawn = await drawShape(flow, {
        shape: SHAPE_OF[n.kind],
        text: n.label,
        x: 0,
        y: 0,
        width: n.width ?? w * s,
        height: n.height ?? h * s,
        fill: colorParam({}, 'fillColor', '#FFFFFF'),
        stroke: colorParam({}, 'strokeColor', DEFAULT_STROKE),
        strokeWeight: 4 * s,
        textColor: colorParam({}, 'textColor', '#1A1A1A'),
        font: labelFont,
        fontSize: 16 * s,
        name: `${n.kind === 'decision' ? 'Decision' : n.kind === 'process' ? 'Process' : n.kind === 'start' ? 'Start' : 'End'} · ${n.label}`,
      });
      n.shape = drawn.frame;
    }

    // Layout: ranks left to right from the flow origin.
    const sizeOf = (n: FlowNode) => (n.screen ? { width: n.screen.width, height: n.screen.height + n.head } : { width: n.shape!.width, height: n.shape!.height });
    const edges: Edge[] = connections.map((c) => [c.from, c.to]);
    const { offsets, order } = layeredOffsets(nodes.map((n) => ({ id: n.id, ...sizeOf(n) })), edges, gutter);
    const screensNow = nodes.filter((n) => n.screen).map((n) => absBox(n.screen!));
    const ox = coordParam(params, 'x');
    const oy = coordParam(params, 'y');
    const defaultOrigin = screensNow.length
      ? { x: Math.min(...screensNow.map((b) => b.x)) - padding, y: Math.min(...screensNow.map((b) => b.y)) - padding }
      : clearOrigin(page, gutter);
    const origin = { x: ox ?? defaultOrigin.x, y: oy ?? defaultOrigin.y };

    const ours = new Set(nodes.filter((n) => n.screen && !n.fixed).map((n) => n.screen!.id));
    ours.add(flow.id);
    const obstacles = obstaclesOn(page, parent, ours);
    const placed: Box[] = [];
    for (const id of order) {
      const n = byId.get(id)!;
      const size = sizeOf(n);
      if (n.fixed) {
        const b = absBox(n.screen!);
        n.box = { x: b.x, y: b.y - n.head, width: size.width, height: size.height };
      } else if (n.explicit) {
        n.box = { x: origin.x + n.explicit.x, y: origin.y + n.explicit.y, ...size };
        const hit = obstacles.find((o) => overlaps(o.box, n.box!));
        if (hit) {
          throw new OpError(`nodes[${n.index}] (${n.id}) at x=${n.explicit.x}, y=${n.explicit.y} lands on ${hit.what}; choose a free position or omit x/y`);
        }
      } else {
        const off = offsets.get(id)!;
        n.box = stepPast({ x: origin.x + padding + off.x, y: origin.y + padding + off.y, ...size }, [...obstacles.map((o) => o.box), ...placed], gutter / 2);
      }
      placed.push(n.box);
      if (n.screen && !n.fixed) {
        const po = originOf(n.screen.parent!);
        moved.push({ node: n.screen, x: n.screen.x, y: n.screen.y });
        n.screen.x = n.box.x - po.x;
        n.screen.y = n.box.y + n.head - po.y;
      }
    }

    // Routes between the real boxes (a screen's frame, a shape), then the frame around everything.
    const targetBox = (n: FlowNode): Box => (n.screen ? absBox(n.screen) : { x: n.box!.x, y: n.box!.y, width: n.box!.width, height: n.box!.height });
    const routes = connections.map((c) => routeBoxes(targetBox(byId.get(c.from)!), targetBox(byId.get(c.to)!), c.route, gutter, c.anchor));
    const all: Box[] = [...placed];
    for (const r of routes) for (const p of r) all.push({ x: p.x, y: p.y, width: 0, height: 0 });
    const left = Math.min(origin.x, ...all.map((b) => b.x - padding));
    const top = Math.min(origin.y, ...all.map((b) => b.y - padding));
    const right = Math.max(...all.map((b) => b.x + b.width + padding));
    const bottom = Math.max(...all.map((b) => b.y + b.height + padding));
    const frameBox: Box = {
      x: left,
      y: top,
      width: givenWidth || right - left,
      height: givenHeight || bottom - top,
    };
    const po = originOf(parent);
    flow.resize(Math.max(1, frameBox.width), Math.max(1, frameBox.height));
    flow.x = frameBox.x - po.x;
    flow.y = frameBox.y - po.y;

    for (const n of nodes) {
      const b = n.box!;
      if (n.shape) {
        n.shape.x = b.x - frameBox.x;
        n.shape.y = b.y - frameBox.y;
      }
      let y = b.y - frameBox.y;
      for (const t of n.captionNodes) {
        t.x = b.x - frameBox.x;
        t.y = y;
        y += t.height + 8 * s;
      }
    }
    ctx.progress(50, `Drawing ${connections.length} connections`);
    const drawnConnections: JsonObject[] = [];
    for (let i = 0; i < connections.length; i++) {
      const c = connections[i]!;
      ctx.tick(50 + (i / connections.length) * 45, `Drawing connection ${i + 1} of ${connections.length}`);
      const drawn = await drawConnector(flow, c.label, routes[i]!, c.label, c.caption, connectorStyle);
      const entry: JsonObject = { from: c.from, to: c.to, label: c.label, connectionId: drawn.frame.id };
      if (c.actionId) entry.actionId = c.actionId;
      if (c.sourceActionNodeId) entry.sourceActionNodeId = c.sourceActionNodeId;
      const source = byId.get(c.from)!;
      if (source.row) entry.screenId = text(source.row.id);
      drawnConnections.push(entry);
    }

    // The backdrop: under the flow, just below the lowest of its screens in the parent's stacking order.
    const backdrop = figma.createRectangle();
    created.push(backdrop);
    const kids = parent.children;
    let below = kids.findIndex((k) => k.id === flow.id);
    for (const n of nodes) {
      if (!n.screen) continue;
      let top: BaseNode = n.screen;
      while (top.parent && top.parent.id !== parent.id) top = top.parent;
      if (top.parent) below = Math.min(below, kids.findIndex((k) => k.id === top.id));
    }
    parent.insertChild(Math.max(0, below), backdrop);
    backdrop.name = `Backdrop/${short}`;
    backdrop.resize(Math.max(1, frameBox.width), Math.max(1, frameBox.height));
    backdrop.x = frameBox.x - po.x;
    backdrop.y = frameBox.y - po.y;
    backdrop.fills = [solidPaint(background)];
    backdrop.strokes = [];

    const nodeList: JsonObject[] = nodes.map((n) => {
      const out: JsonObject = { id: n.id, kind: n.kind, nodeId: (n.screen ?? n.shape)!.id };
      if (n.screen) out.moved = !n.fixed;
      if (n.row) out.screenId = text(n.row.id);
      return out;
    });
    const record: JsonObject = {
      planId,
      name: full,
      backdropId: backdrop.id,
      screens: nodes.filter((n) => n.screen).map((n) => n.screen!.id),
      nodes: nodeList,
      connections: drawnConnections,
    };
    const encoded = JSON.stringify({ ...record, connections: drawnConnections.map(({ label: _label, ...rest }) => rest) });
    const bytes = utf8Length(DATA_NAMESPACE) + utf8Length(FLOW_KEY) + utf8Length(encoded);
    if (bytes > PLUGIN_DATA_LIMIT) {
      throw new OpError(`${full} would record ${bytes} bytes, over Figma's ${PLUGIN_DATA_LIMIT}-byte limit for plugin data; split it into smaller flows`);
    }
    flow.setSharedPluginData(DATA_NAMESPACE, FLOW_KEY, encoded);
    return {
      id: flow.id,
      backdropId: backdrop.id,
      name: full,
      planId,
      pageId: page.id,
      parentId: parent.id,
      bounds: { x: round(frameBox.x), y: round(frameBox.y), width: round(frameBox.width), height: round(frameBox.height) },
      nodes: nodeList,
      connections: drawnConnections,
    };
  } catch (err) {
    for (const n of created) if (!n.removed) n.remove();
    for (const m of moved.reverse()) {
      if (!m.node.removed) {
        m.node.x = m.x;
        m.node.y = m.y;
      }
    }
    throw err;
  }
}

function round(v: number): number {
  return Math.round(v * 100) / 100;
}

function nonNegative(params: JsonObject, key: string, fallback: number): number {
  const v = params[key];
  if (v === undefined || v === null) return fallback;
  if (typeof v !== 'number' || !Number.isFinite(v) || v < 0 || v > 100_000) throw new OpError(`${key} must be a non-negative number, got: ${JSON.stringify(v)}`);
  return v;
}

async function captionText(flow: FrameNode, name: string, chars: string, font: FontName, size: number, color: Rgba, width: number): Promise<TextNode> {
  const t = await newText(flow, name, font);
  t.fontSize = size;
  t.characters = chars;
  t.fills = [solidPaint(color)];
  t.textAutoResize = 'HEIGHT';
  t.resize(width, Math.max(1, t.height));
  t.textAutoResize = 'HEIGHT';
  return t;
}

/** What already sits where a flow could go: the page's layers (and the parent's, when it is not the page). */
function obstaclesOn(page: PageNode, parent: BaseNode & ChildrenMixin, skip: Set<string>): Array<{ box: Box; what: string }> {
  const out: Array<{ box: Box; what: string }> = [];
  const add = (n: SceneNode) => {
    if (skip.has(n.id) || !n.visible) return;
    out.push({ box: absBox(n), what: `${n.type} "${clip(n.name, 60)}" (${n.id})` });
  };
  for (const n of page.children) add(n);
  if (parent.id !== page.id) for (const n of parent.children) add(n);
  return out;
}

/** Moves a box down past every box it meets, until it meets none. */
function stepPast(box: Box, others: Box[], gap: number): Box {
  const b = { ...box };
  for (let guard = 0; guard <= others.length; guard++) {
    const hit = others.find((o) => overlaps(o, b));
    if (!hit) return b;
    b.y = hit.y + hit.height + gap;
  }
  return b;
}

/** Where a flow without screens starts: below everything on the page. */
function clearOrigin(page: PageNode, gap: number): Point {
  if (page.children.length === 0) return { x: 0, y: 0 };
  const boxes = page.children.map(absBox);
  return { x: Math.min(...boxes.map((b) => b.x)), y: Math.max(...boxes.map((b) => b.y + b.height)) + gap };
}
