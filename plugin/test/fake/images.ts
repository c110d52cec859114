// Exports of the fake: real, decodable bytes of the requested format, drawn
// from the node's box and its descendants' solid fills (simplified: no text
// glyphs, strokes, effects or rotation; the exported area is the node's own
// width × height).
//
// As in Figma, raster formats (PNG, JPG) honour the size constraint (SCALE,
// WIDTH or HEIGHT) and vector formats (SVG, PDF) have none: they come out at
// the node's own size.
import { deflateSync, crc32 } from 'node:zlib';
import type { FakeSceneNode } from './scene';

/** Beyond this many pixels on an edge the fake refuses, as a real editor would run out of memory. */
const MAX_EDGE = 16384;

type Rgb = [number, number, number];

function u32(n: number): Buffer {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(n >>> 0);
  return b;
}

function chunk(type: string, data: Buffer): Buffer {
  const t = Buffer.from(type, 'ascii');
  return Buffer.concat([u32(data.length), t, data, u32(crc32(Buffer.concat([t, data])))]);
}

/** An RGB PNG of w × h pixels from packed RGB rows. */
export function encodePngRgb(w: number, h: number, rgb: Uint8Array): Uint8Array {
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) {
    const row = y * (w * 3 + 1);
    raw[row] = 0;
    raw.set(rgb.subarray(y * w * 3, (y + 1) * w * 3), row + 1);
  }
  const ihdr = Buffer.concat([u32(w), u32(h), Buffer.from([8, 2, 0, 0, 0])]);
  const sig = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return new Uint8Array(Buffer.concat([sig, chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]));
}

/** An RGB PNG of w × h pixels from a pixel function. */
export function encodePng(w: number, h: number, pixel: (x: number, y: number) => Rgb): Uint8Array {
  const rgb = new Uint8Array(w * h * 3);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) rgb.set(pixel(x, y), (y * w + x) * 3);
  }
  return encodePngRgb(w, h, rgb);
}

// --- JPEG -------------------------------------------------------------------
// A baseline JPEG (SOF0, 4:4:4 YCbCr) in which every 8 × 8 block is one solid
// colour, the colour at the block's centre: only DC coefficients are coded and
// every block ends with end-of-block. Blocky, but a real file any decoder reads.

/** Counts of codes per length 1..16 and the symbols: the usual DC table (categories 0–11). */
const DC_BITS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0];
const DC_VALUES = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11];
/** An AC table holding end-of-block only: no block has AC coefficients. */
const AC_BITS = [1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0];
const AC_VALUES = [0x00];
/** One quantiser for every coefficient: a solid block's DC then equals its level-shifted sample exactly. */
const QUANT = 8;

/** Canonical Huffman codes (code, length) by symbol. */
function huffmanCodes(bits: number[], values: number[]): Map<number, [number, number]> {
  const out = new Map<number, [number, number]>();
  let code = 0;
  let k = 0;
  for (let len = 1; len <= 16; len++) {
    for (let i = 0; i < bits[len - 1]!; i++) out.set(values[k++]!, [code++, len]);
    code <<= 1;
  }
  return out;
}

class BitWriter {
  readonly bytes: number[] = [];
  private acc = 0;
  private n = 0;

  put(code: number, len: number): void {
    for (let i = len - 1; i >= 0; i--) {
      this.acc = (this.acc << 1) | ((code >> i) & 1);
      if (++this.n === 8) {
        this.bytes.push(this.acc);
        if (this.acc === 0xff) this.bytes.push(0x00); // byte stuffing
        this.acc = 0;
        this.n = 0;
      }
    }
  }

  /** Pads the last byte with one bits, as the format asks. */
  flush(): void {
    while (this.n !== 0) this.put(1, 1);
  }
}

function segment(marker: number, body: number[]): number[] {
  const len = body.length + 2;
  return [0xff, marker, len >> 8, len & 0xff, ...body];
}

/** A baseline JPEG of w × h pixels from packed RGB rows. */
export function encodeJpegRgb(w: number, h: number, rgb: Uint8Array): Uint8Array {
  if (w < 1 || h < 1 || w > 65535 || h > 65535) throw new Error(`JPEG size ${w}x${h} is out of range`);
  const dc = huffmanCodes(DC_BITS, DC_VALUES);
  const eob = huffmanCodes(AC_BITS, AC_VALUES).get(0x00)!;
  const out = new BitWriter();
  const pred = [0, 0, 0];
  for (let by = 0; by < Math.ceil(h / 8); by++) {
    for (let bx = 0; bx < Math.ceil(w / 8); bx++) {
      const x = Math.min(w - 1, bx * 8 + 4);
      const y = Math.min(h - 1, by * 8 + 4);
      const at = (y * w + x) * 3;
      const [r, g, b] = [rgb[at]!, rgb[at + 1]!, rgb[at + 2]!];
      const ycc = [
        0.299 * r + 0.587 * g + 0.114 * b,
        -0.168736 * r - 0.331264 * g + 0.5 * b + 128,
        0.5 * r - 0.418688 * g - 0.081312 * b + 128,
      ];
      for (let c = 0; c < 3; c++) {
        // A solid block's DC coefficient is 8 × (sample − 128); quantised by 8 that is the sample itself.
        const level = Math.max(0, Math.min(255, Math.round(ycc[c]!))) - 128;
        const coef = Math.round((8 * level) / QUANT);
        const diff = coef - pred[c]!;
        pred[c] = coef;
        const size = diff === 0 ? 0 : Math.floor(Math.log2(Math.abs(diff))) + 1;
        const [code, len] = dc.get(size)!;
        out.put(code, len);
        if (size > 0) out.put(diff > 0 ? diff : diff + (1 << size) - 1, size);
        out.put(eob[0], eob[1]);
      }
    }
  }
  out.flush();
  const bytes = [
    0xff, 0xd8,
    ...segment(0xe0, [0x4a, 0x46, 0x49, 0x46, 0x00, 1, 1, 0, 0, 1, 0, 1, 0, 0]), // JFIF 1.1, aspect 1:1
    ...segment(0xdb, [0x00, ...new Array<number>(64).fill(QUANT)]),
    ...segment(0xc0, [8, h >> 8, h & 0xff, w >> 8, w & 0xff, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0]),
    ...segment(0xc4, [0x00, ...DC_BITS, ...DC_VALUES, 0x10, ...AC_BITS, ...AC_VALUES]),
    ...segment(0xda, [3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0]),
  ];
  return new Uint8Array([...bytes, ...out.bytes, 0xff, 0xd9]);
}

// --- The scene and the vector formats --------------------------------------

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
  rgb: Rgb;
}

function solid(node: unknown): Rgb | undefined {
  const fills = (node as { _fills?: ReadonlyArray<Paint> })._fills;
  if (!Array.isArray(fills)) return undefined;
  for (const p of fills as Paint[]) {
    if (p.type === 'SOLID' && p.visible !== false) {
      const c = p.color;
      return [c.r, c.g, c.b].map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255)) as Rgb;
    }
  }
  return undefined;
}

/** What an export draws: the node's own box, then each visible filled descendant, in layer order. */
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

/** The boxes drawn into w × h pixels at sx, sy pixels per unit; white where nothing is. */
function rasterize(boxes: Box[], w: number, h: number, sx: number, sy: number): Uint8Array {
  const px = new Uint8Array(w * h * 3).fill(255);
  for (const b of boxes) {
    const x0 = Math.max(0, Math.floor(b.x * sx));
    const y0 = Math.max(0, Math.floor(b.y * sy));
    const x1 = Math.min(w, Math.ceil((b.x + b.w) * sx));
    const y1 = Math.min(h, Math.ceil((b.y + b.h) * sy));
    for (let y = y0; y < y1; y++) {
      for (let x = x0; x < x1; x++) px.set(b.rgb, (y * w + x) * 3);
    }
  }
  return px;
}

function hex([r, g, b]: Rgb): string {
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

/** Pixels per unit for a raster export; throws as Figma does for a constraint it cannot use. */
function scaleOf(settings: ExportSettingsImage, w: number, h: number): number {
  const c = settings.constraint;
  if (!c) return 1;
  if (typeof c.value !== 'number' || !Number.isFinite(c.value) || c.value <= 0) {
    throw new Error('Expected "constraint.value" to be a positive number');
  }
  if (c.type === 'SCALE') return c.value;
  if (c.type === 'WIDTH') return c.value / w;
  if (c.type === 'HEIGHT') return c.value / h;
  throw new Error(`Invalid constraint type "${String(c.type)}"`);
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
  if (format !== 'PNG' && format !== 'JPG') throw new Error(`Unsupported export format "${format}"`);
  const scale = scaleOf((settings ?? { format }) as ExportSettingsImage, node._width, node._height);
  const w = Math.max(1, Math.round(node._width * scale));
  const h = Math.max(1, Math.round(node._height * scale));
  if (w > MAX_EDGE || h > MAX_EDGE) throw new Error(`Export of ${w}x${h} pixels is too large`);
  const px = rasterize(boxes, w, h, w / node._width, h / node._height);
  return format === 'PNG' ? encodePngRgb(w, h, px) : encodeJpegRgb(w, h, px);
}
