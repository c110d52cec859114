// Images, SVG imports, vectors and sections (groups are in components.ts).
//
// Enforced as in Figma:
// - figma.createImage takes PNG, JPEG or GIF bytes of at most 4096 px a side
//   and throws "Image is too large", "Image is too small" or "Image type is
//   unsupported" otherwise; an Image is a handle (hash, bytes, size), not a node;
// - figma.createNodeFromSvg refuses markup that is not one well-formed <svg>
//   element and answers a FRAME holding one VECTOR per shape;
// - a SECTION sits only on a page or in another section and has no rotation.
import { createHash } from 'node:crypto';
import type { FakeFigma } from './figma';
import { moveGuards } from './nodes';
import { FakeFrame, FakeGeometryNode } from './scene';

const MAX_IMAGE_EDGE = 4096;

type ImageKind = 'PNG' | 'JPEG' | 'GIF';

/** The format and pixel size from the file header, or undefined for anything else. */
export function imageHeader(bytes: Uint8Array): { kind: ImageKind; width: number; height: number } | undefined {
  const b = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (b.length >= 24 && b.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) {
    return { kind: 'PNG', width: b.readUInt32BE(16), height: b.readUInt32BE(20) };
  }
  if (b.length >= 10 && (b.toString('latin1', 0, 6) === 'GIF87a' || b.toString('latin1', 0, 6) === 'GIF89a')) {
    return { kind: 'GIF', width: b.readUInt16LE(6), height: b.readUInt16LE(8) };
  }
  if (b.length >= 4 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) {
    // Walk the segments to the first start-of-frame marker, which holds the size.
    let i = 2;
    while (i + 9 < b.length) {
      if (b[i] !== 0xff) return undefined;
      const marker = b[i + 1]!;
      const len = b.readUInt16BE(i + 2);
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
        return { kind: 'JPEG', height: b.readUInt16BE(i + 5), width: b.readUInt16BE(i + 7) };
      }
      i += 2 + len;
    }
    return undefined;
  }
  return undefined;
}

export class FakeImage implements Pick<Image, 'hash' | 'getBytesAsync' | 'getSizeAsync'> {
  constructor(
    readonly hash: string,
    private readonly bytes: Uint8Array,
    readonly width: number,
    readonly height: number,
  ) {}
  async getBytesAsync(): Promise<Uint8Array> {
    return this.bytes.slice();
  }
  async getSizeAsync(): Promise<{ width: number; height: number }> {
    return { width: this.width, height: this.height };
  }
}

/** The images a fake document holds, by hash. */
const imageStores = new WeakMap<FakeFigma, Map<string, FakeImage>>();
export function imagesOf(f: FakeFigma): Map<string, FakeImage> {
  let m = imageStores.get(f);
  if (!m) imageStores.set(f, (m = new Map()));
  return m;
}

export class FakeVector extends FakeGeometryNode implements Pick<VectorNode, 'type'> {
  readonly type = 'VECTOR' as const;
}

type SectionKeys = 'sectionContentsHidden' | 'resizeWithoutConstraints' | 'appendChild' | 'insertChild';

export class FakeSection extends FakeFrame implements Pick<SectionNode, SectionKeys> {
  override type = 'SECTION' as const;
  sectionContentsHidden = false;

  // simplified: the real SectionNode has no rotation member at all.
  override get rotation(): number {
    return 0;
  }
  override set rotation(_v: number) {
    throw new Error('Cannot set rotation on a SECTION node');
  }
}

moveGuards.push((parent, node) =>
  node.type === 'SECTION' && parent.type !== 'PAGE' && parent.type !== 'SECTION'
    ? 'Cannot move node. A SECTION can only be a child of a page or of another section'
    : '',
);

// ---- SVG ----

const SHAPES = new Set(['path', 'rect', 'circle', 'ellipse', 'line', 'polyline', 'polygon']);

interface SvgInfo {
  width: number;
  height: number;
  shapes: string[];
}

function length(text: string | undefined): number | undefined {
  if (text === undefined) return undefined;
  const m = /^\s*([0-9]*\.?[0-9]+(?:e[-+]?\d+)?)\s*(px)?\s*$/i.exec(text);
  return m ? Number(m[1]) : undefined;
}

function attrs(text: string): Map<string, string> {
  const out = new Map<string, string>();
  const re = /([A-Za-z_:][\w:.-]*)\s*=\s*("([^"]*)"|'([^']*)')/g;
  let rest = text;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    out.set(m[1]!, m[3] ?? m[4] ?? '');
    rest = rest.replace(m[0], '');
  }
  if (rest.trim() !== '') throw new Error(`malformed attributes "${rest.trim()}"`);
  return out;
}

/**
 * Just enough of SVG: one well-formed <svg> root, its size (width/height,
 * else the viewBox, else 100 × 100) and its shape elements.
 * simplified: each shape becomes one vector the size of the whole image.
 */
export function parseSvg(svg: string): SvgInfo {
  if (typeof svg !== 'string') throw new Error('Expected "svg" to be a string');
  const text = svg
    .replace(/<\?xml[\s\S]*?\?>/g, '')
    .replace(/<!--[\s\S]*?-->/g, '')
    .replace(/<!DOCTYPE[^>]*>/gi, '')
    .replace(/<!\[CDATA\[[\s\S]*?\]\]>/g, '');
  const tag = /<(\/?)([A-Za-z][\w:.-]*)((?:[^>"']|"[^"]*"|'[^']*')*?)(\/?)>/g;
  const stack: string[] = [];
  let info: SvgInfo | undefined;
  let closedRoot = false;
  let last = 0;
  for (let m = tag.exec(text); m; m = tag.exec(text)) {
    const between = text.slice(last, m.index);
    if (between.includes('<') || between.includes('>')) throw new Error('stray angle bracket');
    if ((closedRoot || stack.length === 0) && between.trim() !== '') throw new Error('text outside the <svg> element');
    last = m.index + m[0].length;
    const [, closing, name, rawAttrs, selfClosing] = m as unknown as [string, string, string, string, string];
    if (closing) {
      if (stack.pop() !== name) throw new Error(`unexpected </${name}>`);
      if (stack.length === 0) closedRoot = true;
      continue;
    }
    if (closedRoot) throw new Error('more than one root element');
    const a = attrs(rawAttrs);
    if (stack.length === 0) {
      if (name !== 'svg') throw new Error(`the root element is <${name}>, not <svg>`);
      const box = (a.get('viewBox') ?? '').trim().split(/[\s,]+/).map(Number);
      const vbW = box.length === 4 && box[2]! > 0 ? box[2] : undefined;
      const vbH = box.length === 4 && box[3]! > 0 ? box[3] : undefined;
      const w = length(a.get('width')) ?? vbW ?? 100;
      const h = length(a.get('height')) ?? vbH ?? 100;
      if (!(w > 0 && h > 0)) throw new Error('the image has no area');
      info = { width: w, height: h, shapes: [] };
    } else if (SHAPES.has(name)) {
      info!.shapes.push(name);
    }
    if (!selfClosing) stack.push(name);
    else if (stack.length === 0) closedRoot = true;
  }
  if (text.slice(last).trim() !== '') throw new Error('text outside the <svg> element');
  if (!info) throw new Error('no <svg> element');
  if (stack.length > 0) throw new Error(`<${stack[stack.length - 1]}> is never closed`);
  return info;
}

// ---- the API ----

export function mediaApi(f: FakeFigma): Partial<PluginAPI> {
  return {
    createImage(data: Uint8Array): Image {
      f.checkWritable();
      if (!(data instanceof Uint8Array)) throw new Error('Expected "data" to be a Uint8Array');
      const head = imageHeader(data);
      if (!head) throw new Error('Image type is unsupported');
      if (head.width < 1 || head.height < 1) throw new Error('Image is too small');
      if (head.width > MAX_IMAGE_EDGE || head.height > MAX_IMAGE_EDGE) throw new Error('Image is too large');
      const hash = createHash('sha1').update(data).digest('hex');
      const store = imagesOf(f);
      let image = store.get(hash);
      if (!image) store.set(hash, (image = new FakeImage(hash, data.slice(), head.width, head.height)));
      return image as unknown as Image;
    },
    getImageByHash(hash: string): Image | null {
      return (imagesOf(f).get(hash) as unknown as Image) ?? null;
    },
    createNodeFromSvg(svg: string): FrameNode {
      f.checkWritable();
      let info: SvgInfo;
      try {
        info = parseSvg(svg);
      } catch (err) {
        // simplified: Figma's own wording for a file it cannot read.
        throw new Error(`Failed to import SVG: ${(err as Error).message}`);
      }
      const frame = f.place(new FakeFrame(f, f.nextId(), 'svg'));
      frame._width = info.width;
      frame._height = info.height;
      frame._fills = [];
      for (const _shape of info.shapes) {
        const v = new FakeVector(f, f.nextId(), 'Vector');
        v._width = info.width;
        v._height = info.height;
        v._fills = [{ type: 'SOLID', color: { r: 0, g: 0, b: 0 } }];
        v._parent = frame;
        frame._children.push(v);
      }
      return frame as unknown as FrameNode;
    },
    createSection(): SectionNode {
      f.checkWritable();
      const s = f.place(new FakeSection(f, f.nextId(), 'Section'));
      s._fills = [{ type: 'SOLID', color: { r: 1, g: 1, b: 1 } }];
      return s as unknown as SectionNode;
    },
  };
}
