// Exports of the fake: real, decodable bytes of the requested format, drawn
// from the node's box and its descendants' solid fills (simplified: no text
// glyphs, strokes, effects or rotation).
import { deflateSync, crc32 } from 'node:zlib';
import type { FakeSceneNode } from './scene';

const MAX_EDGE = 16384;

function u32(n: number): Buffer {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(n >>> 0);
  return b;
}

function chunk(type: string, data: Buffer): Buffer {
  const t = Buffer.from(type, 'ascii');
  return Buffer.concat([u32(data.length), t, data, u32(crc32(Buffer.concat([t, data])))]);
}

/** An RGB PNG of w × h pixels from a pixel function. */
export function encodePng(w: number, h: number, pixel: (x: number, y: number) => [number, number, number]): Uint8Array {
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) {
    const row = y * (w * 3 + 1);
    raw[row] = 0;
    for (let x = 0; x < w; x++) {
      const [r, g, b] = pixel(x, y);
      raw[row + 1 + x * 3] = r;
      raw[row + 2 + x * 3] = g;
      raw[row + 3 + x * 3] = b;
    }
  }
  const ihdr = Buffer.concat([u32(w), u32(h), Buffer.from([8, 2, 0, 0, 0])]);
  const sig = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return new Uint8Array(Buffer.concat([sig, chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]));
}

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
  rgb: [number, number, number];
}

function solid(node: unknown): [number, number, number] | undefined {
  const fills = (node as { _fills?: ReadonlyArray<Paint> })._fills;
  if (!Array.isArray(fills)) return undefined;
  for (const p of fills as Paint[]) {
    if (p.type === 'SOLID' && p.visible !== false) {
      const c = p.color;
      return [c.r, c.g, c.b].map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255)) as [number, number, number];
    }
  }
  return undefined;
}

function scene(root: FakeSceneNode): Box[] {
  const boxes: Box[] = [{ x: 0, y: 0, w: root._width, h: root._height, rgb: solid(root) ?? [255, 255, 255] }];
  const walk = (n: FakeSceneNode, ox: number, oy: number) => {
    const kids = (n as unknown as { _children?: FakeSceneNode[] })._children ?? [];
    for (const c of kids) {
      if (!c._visible) continue;
      const b = { x: ox + c._x, y: oy + c._y, w: c._width, h: c._height };
      const rgb = solid(c);
      if (rgb) boxes.push({ ...b, rgb });
      walk(c, b.x, b.y);
    }
  };
  walk(root, 0, 0);
  return boxes;
}

function scaleOf(settings: ExportSettings | undefined, w: number, h: number): number {
  const c = (settings as ExportSettingsImage | undefined)?.constraint;
  if (!c) return 1;
  if (c.type === 'SCALE') return c.value;
  if (c.type === 'WIDTH') return c.value / w;
  return c.value / h;
}

function hex([r, g, b]: [number, number, number]): string {
  return '#' + [r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('');
}

export function encodeSvg(boxes: Box[], w: number, h: number): string {
  const rects = boxes.map((b) => `<rect x="${b.x}" y="${b.y}" width="${b.w}" height="${b.h}" fill="${hex(b.rgb)}"/>`);
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">\n${rects.join('\n')}\n</svg>\n`;
}

/** A one-page PDF with the boxes as filled rectangles and a correct cross-reference table. */
export function encodePdf(boxes: Box[], w: number, h: number): Uint8Array {
  const ops = boxes
    .map((b) => `${(b.rgb[0] / 255).toFixed(4)} ${(b.rgb[1] / 255).toFixed(4)} ${(b.rgb[2] / 255).toFixed(4)} rg ${b.x} ${h - b.y - b.h} ${b.w} ${b.h} re f`)
    .join('\n');
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${w} ${h}] /Resources << >> /Contents 4 0 R >>`,
    `<< /Length ${Buffer.byteLength(ops)} >>\nstream\n${ops}\nendstream`,
  ];
  let out = '%PDF-1.4\n';
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out);
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new Uint8Array(Buffer.from(out, 'latin1'));
}

export async function exportNode(
  node: FakeSceneNode,
  settings?: ExportSettings | ExportSettingsSVGString | ExportSettingsREST | ExportSettingsMP4 | ExportSettingsGIF | ExportSettingsWEBM,
): Promise<Uint8Array | string | object> {
  const format = settings?.format ?? 'PNG';
  const boxes = scene(node);
  if (format === 'SVG_STRING') return encodeSvg(boxes, node._width, node._height);
  if (format === 'SVG') return new Uint8Array(Buffer.from(encodeSvg(boxes, node._width, node._height)));
  if (format === 'PDF') return encodePdf(boxes, node._width, node._height);
  if (format === 'JSON_REST_V1') return { document: { id: node.id, name: node.name, type: node.type } };
  const scale = scaleOf(settings as ExportSettings, node._width, node._height);
  const w = Math.max(1, Math.round(node._width * scale));
  const h = Math.max(1, Math.round(node._height * scale));
  if (w > MAX_EDGE || h > MAX_EDGE) throw new Error(`Export of ${w}x${h} pixels is too large`);
  if (format === 'PNG') {
    return encodePng(w, h, (px, py) => {
      let rgb: [number, number, number] = [255, 255, 255];
      for (const b of boxes) {
        if (px / scale >= b.x && px / scale < b.x + b.w && py / scale >= b.y && py / scale < b.y + b.h) rgb = b.rgb;
      }
      return rgb;
    });
  }
  throw new Error(`fake Figma: export format ${format} is not built yet`);
}
