// Exports: screenshots of nodes (PNG, JPG, SVG or PDF, as Base64) and one
// PDF document per frame for multi-page decks. The server decodes, writes and
// merges them; here each node is rendered with exportAsync.
//
// Every export is bounded before anything is allocated: at most MAX_EDGE
// pixels per side, at most MAX_NODES nodes per request, and an answer that
// stays well inside what the server reads in one message.
import type { JsonObject } from '../../shared/protocol';
import type { OpContext, OpRequest } from '../dispatch';
import { OpError, notFound } from '../errors';
import { jpegSize, pngSize } from '../image_header';
import { bool, str, targetIds } from '../params';
import type { Register } from './index';

type Format = 'PNG' | 'JPG' | 'SVG' | 'PDF';

/** Longest edge of an image meant for a vision model; larger ones are downsampled before it sees them. */
export const VISION_EDGE = 1568;
/** Longest edge of a raster export this plugin makes; beyond it a render could exhaust the editor's memory. */
export const MAX_EDGE = 8192;
/** Nodes per export request. */
export const MAX_NODES = 100;
/** Base64 characters in one answer: the server takes messages of up to 100 MiB. */
export const MAX_ANSWER_CHARS = 80 * 1024 * 1024;
/** How often a running export reports that it is still alive. */
const HEARTBEAT_MS = 1000;

type Exportable = SceneNode & ExportMixin;

function formatOf(params: JsonObject): Format {
  const raw = str(params, 'format');
  const f = raw.trim().toUpperCase();
  if (f === '' || f === 'PNG') return 'PNG';
  if (f === 'JPG' || f === 'JPEG') return 'JPG';
  if (f === 'SVG' || f === 'PDF') return f;
  throw new OpError(`Unsupported export format: ${raw}. Use PNG, JPG, SVG or PDF.`);
}

/** The scale: 1 when absent or not a number (as for any mistyped optional value); refused when not positive. */
function scaleOf(params: JsonObject): number {
  const scale = params.scale;
  if (typeof scale !== 'number') return 1;
  if (!(Number.isFinite(scale) && scale > 0)) throw new OpError(`scale must be a positive number, got: ${scale}`);
  return scale;
}

async function exportable(id: string): Promise<Exportable> {
  const node = await figma.getNodeByIdAsync(id);
  if (!node) throw notFound(id);
  if (node.type === 'DOCUMENT' || node.type === 'PAGE' || !('exportAsync' in node)) {
    throw new OpError(`Node ${id} of type ${node.type} cannot be exported; export the frames or layers on it`);
  }
  return node as Exportable;
}

/** The node's size on the canvas: its bounding box, which covers rotation. */
function boxOf(node: Exportable): { width: number; height: number } {
  const box = node.absoluteBoundingBox;
  return box ? { width: box.width, height: box.height } : { width: node.width, height: node.height };
}

interface Plan {
  settings: ExportSettings;
  /** The expected pixel size (raster) or the node's size (vector). */
  width: number;
  height: number;
}

/**
 * The export settings for one node. A raster export is scaled, clamped to the
 * vision edge on request, and refused when it would exceed MAX_EDGE; a vector
 * export has no size constraint and comes out at the node's own size.
 */
function planExport(node: Exportable, format: Format, scale: number, clampToVision: boolean): Plan {
  const box = boxOf(node);
  if (format === 'SVG' || format === 'PDF') return { settings: { format }, width: box.width, height: box.height };
  let width = Math.max(1, Math.round(box.width * scale));
  let height = Math.max(1, Math.round(box.height * scale));
  let constraint: ExportSettingsConstraints = { type: 'SCALE', value: scale };
  if (clampToVision && Math.max(width, height) > VISION_EDGE) {
    // Pin the long edge rather than scale by a ratio: rounding cannot push it past the limit.
    const wide = box.width >= box.height;
    constraint = { type: wide ? 'WIDTH' : 'HEIGHT', value: VISION_EDGE };
    const k = VISION_EDGE / Math.max(box.width, box.height);
    width = wide ? VISION_EDGE : Math.max(1, Math.round(box.width * k));
    height = wide ? Math.max(1, Math.round(box.height * k)) : VISION_EDGE;
  }
  if (Math.max(width, height) > MAX_EDGE) {
    throw new OpError(
      `Export of ${node.id} would be ${width}x${height} pixels; use a smaller scale (at most ${MAX_EDGE} pixels per side)`,
    );
  }
  return { settings: { format, constraint }, width, height };
}

/** Runs one export, reporting progress while it takes long. */
async function render(ctx: OpContext, node: Exportable, settings: ExportSettings, percent: number, message: string): Promise<Uint8Array> {
  ctx.tick(percent, message);
  const alive = setInterval(() => ctx.tick(percent, message), HEARTBEAT_MS);
  try {
    return await node.exportAsync(settings);
  } finally {
    clearInterval(alive);
  }
}

/** The targets of an export: the request's IDs, else the current selection. */
function exportTargets(req: OpRequest, selectionFallback: boolean): string[] {
  let ids = targetIds(req);
  if (ids.length === 0 && selectionFallback) {
    ids = figma.currentPage.selection.map((n) => n.id);
    if (ids.length === 0) {
      throw new OpError('Nothing to export: no nodeIds were given and nothing is selected in Figma. Pass nodeIds or select the layers to export.');
    }
  }
  if (ids.length === 0) throw new OpError('nodeIds is required');
  if (ids.length > MAX_NODES) {
    throw new OpError(`${ids.length} nodes are more than one export takes (${MAX_NODES}); export them in several calls`);
  }
  return ids;
}

/** Counts the Base64 an answer carries and refuses before it outgrows one message. */
class AnswerBudget {
  private used = 0;
  add(b64: string): void {
    this.used += b64.length;
    if (this.used > MAX_ANSWER_CHARS) {
      const mb = (n: number) => Math.round(n / (1024 * 1024));
      throw new OpError(
        `The exports come to more than ${mb(MAX_ANSWER_CHARS)} MB of data, more than one answer carries; export fewer nodes at once or use a smaller scale`,
      );
    }
  }
}

function pixelSize(bytes: Uint8Array, format: Format, plan: Plan): { width: number; height: number } {
  const read = format === 'PNG' ? pngSize(bytes) : format === 'JPG' ? jpegSize(bytes) : undefined;
  return read ?? { width: plan.width, height: plan.height };
}

async function getScreenshot(req: OpRequest, ctx: OpContext): Promise<JsonObject> {
  const format = formatOf(req.params);
  const scale = scaleOf(req.params);
  const clamp = bool(req.params, 'clampToVision', false);
  const ids = exportTargets(req, true);
  // Every node is checked before the first render, so a bad ID costs no work.
  const nodes: Array<{ node: Exportable; plan: Plan }> = [];
  for (const id of ids) {
    const node = await exportable(id);
    nodes.push({ node, plan: planExport(node, format, scale, clamp) });
  }
  const budget = new AnswerBudget();
  const exports: JsonObject[] = [];
  for (const [i, { node, plan }] of nodes.entries()) {
    const percent = (100 * i) / nodes.length;
    const bytes = await render(ctx, node, plan.settings, percent, `Exporting ${i + 1} of ${nodes.length}: ${node.name}`);
    const base64 = figma.base64Encode(bytes);
    budget.add(base64);
    const size = pixelSize(bytes, format, plan);
    exports.push({ nodeId: node.id, nodeName: node.name, format, width: size.width, height: size.height, base64 });
  }
  return { exports };
}

async function exportFramesToPdf(req: OpRequest, ctx: OpContext): Promise<JsonObject> {
  const ids = exportTargets(req, false);
  const nodes: Exportable[] = [];
  for (const id of ids) nodes.push(await exportable(id));
  const budget = new AnswerBudget();
  const frames: JsonObject[] = [];
  for (const [i, node] of nodes.entries()) {
    const percent = (100 * i) / nodes.length;
    const bytes = await render(ctx, node, { format: 'PDF' }, percent, `Exporting page ${i + 1} of ${nodes.length}: ${node.name}`);
    const base64 = figma.base64Encode(bytes);
    budget.add(base64);
    frames.push({ nodeId: node.id, name: node.name, base64 });
  }
  return { frames };
}

export function registerExportOps(add: Register): void {
  add('get_screenshot', getScreenshot);
  add('export_frames_to_pdf', exportFramesToPdf);
}
