// Exports as the server receives them: get_screenshot in every format, scale
// and vision clamp, several nodes or the selection, and export_frames_to_pdf's
// one PDF per frame. Every file the plugin returns is decoded here: PNG pixels,
// the JPEG frame header, the SVG root, the PDF (with qpdf when installed).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';
import { inflateSync } from 'node:zlib';
import type { JsonObject } from '../../src/shared/protocol';
import { jpegSize, pngSize } from '../../src/main/image_header';
import { createFakeFigma, type FakeFigma } from '../fake/figma';
import { encodeJpegRgb, encodePngRgb } from '../fake/images';
import type { FakeSceneNode } from '../fake/scene';
import { Sandbox } from '../harness/sandbox';

type Rgb = [number, number, number];

const WHITE: Rgb = [255, 255, 255];
const RED: Rgb = [255, 0, 0];
const BLUE: Rgb = [0, 0, 255];

function paint([r, g, b]: Rgb): SolidPaint {
  return { type: 'SOLID', color: { r: r / 255, g: g / 255, b: b / 255 } };
}

function frame(fake: FakeFigma, name: string, w: number, h: number, fill: Rgb, parent?: FrameNode): FrameNode {
  const f = fake.api.createFrame();
  f.name = name;
  f.resize(w, h);
  f.fills = [paint(fill)];
  if (parent) parent.appendChild(f);
  return f;
}

/** A screen with a red card, a wide and a tall banner, all on the current page. */
function exportDocument() {
  const fake = createFakeFigma();
  const screen = frame(fake, 'Checkout', 390, 844, WHITE);
  const card = frame(fake, 'Card', 358, 200, RED, screen);
  card.x = 16;
  card.y = 100;
  const wide = frame(fake, 'Wide banner', 2400, 1200, BLUE);
  const tall = frame(fake, 'Tall banner', 1200, 2400, BLUE);
  return { fake, screen, card, wide, tall };
}

interface Decoded {
  width: number;
  height: number;
  pixel?: (x: number, y: number) => Rgb;
}

/** Decodes an 8-bit RGB PNG with unfiltered rows, checking every chunk's framing. */
function decodePng(b: Buffer): Decoded {
  assert.deepEqual([...b.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'PNG signature');
  let at = 8;
  let width = 0;
  let height = 0;
  const idat: Buffer[] = [];
  for (;;) {
    const len = b.readUInt32BE(at);
    const type = b.toString('ascii', at + 4, at + 8);
    const data = b.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.deepEqual([data[8], data[9]], [8, 2], '8-bit RGB');
    }
    if (type === 'IDAT') idat.push(data);
    at += 12 + len;
    if (type === 'IEND') break;
  }
  const raw = inflateSync(Buffer.concat(idat));
  assert.equal(raw.length, (width * 3 + 1) * height, 'one filter byte and one RGB row per line');
  return {
    width,
    height,
    pixel: (x, y) => {
      const row = y * (width * 3 + 1);
      assert.equal(raw[row], 0, 'unfiltered row');
      const i = row + 1 + x * 3;
      return [raw[i]!, raw[i + 1]!, raw[i + 2]!];
    },
  };
}

/** The frame size of a baseline JPEG: SOI, then segments up to SOF0, each with its length. */
function decodeJpegHeader(b: Buffer): Decoded {
  assert.deepEqual([b[0], b[1]], [0xff, 0xd8], 'JPEG start of image');
  assert.deepEqual([b[b.length - 2], b[b.length - 1]], [0xff, 0xd9], 'JPEG end of image');
  let at = 2;
  const seen: number[] = [];
  while (b[at] === 0xff && b[at + 1] !== 0xc0) {
    seen.push(b[at + 1]!);
    at += 2 + b.readUInt16BE(at + 2);
  }
  assert.equal(b[at + 1], 0xc0, 'a baseline frame header');
  assert.ok(seen.includes(0xdb), 'quantisation table before the frame');
  return { width: b.readUInt16BE(at + 7), height: b.readUInt16BE(at + 5) };
}

function decodeSvg(b: Buffer): Decoded {
  const text = b.toString('utf8');
  const root = /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" width="([\d.]+)" height="([\d.]+)"[^>]*>/.exec(text);
  assert.ok(root, `an SVG root element: ${text.slice(0, 80)}`);
  assert.match(text.trimEnd(), /<\/svg>$/);
  return { width: Number(root[1]), height: Number(root[2]) };
}

function qpdfAvailable(): boolean {
  return existsSync('/usr/bin/qpdf') || existsSync('/usr/local/bin/qpdf');
}

/** A PDF's first MediaBox; the file is checked by qpdf when it is installed. */
function decodePdf(b: Buffer): Decoded {
  assert.equal(b.toString('latin1', 0, 5), '%PDF-');
  assert.match(b.toString('latin1').trimEnd(), /%%EOF$/);
  if (qpdfAvailable()) {
    const dir = mkdtempSync(join(tmpdir(), 'vd-pdf-'));
    try {
      const file = join(dir, 'export.pdf');
      writeFileSync(file, b);
      const out = execFileSync('qpdf', ['--check', file], { encoding: 'utf8' });
      assert.match(out, /No syntax or stream encoding errors found/);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
  const box = /\/MediaBox \[0 0 ([\d.]+) ([\d.]+)\]/.exec(b.toString('latin1'));
  assert.ok(box, 'a page MediaBox');
  return { width: Number(box[1]), height: Number(box[2]) };
}

const DECODERS: Record<string, (b: Buffer) => Decoded> = {
  PNG: decodePng,
  JPG: decodeJpegHeader,
  SVG: decodeSvg,
  PDF: decodePdf,
};

interface ExportAnswer {
  nodeId: string;
  nodeName: string;
  format: string;
  width: number;
  height: number;
  base64: string;
}

async function screenshot(sb: Sandbox, ids: string[], params: JsonObject = {}): Promise<ExportAnswer[]> {
  const data = (await sb.call('get_screenshot', ids, params)) as unknown as { exports: ExportAnswer[] };
  return data.exports;
}

/** Replaces a node's exportAsync, counting calls; `make` gives the bytes. */
function spyExports(node: SceneNode, make?: () => Uint8Array): { calls: number } {
  const fakeNode = node as unknown as FakeSceneNode;
  const original = fakeNode.exportAsync.bind(fakeNode);
  const spy = { calls: 0 };
  (fakeNode as unknown as { exportAsync: (s?: ExportSettings) => Promise<Uint8Array> }).exportAsync = async (s?: ExportSettings) => {
    spy.calls++;
    return make ? make() : ((await original(s)) as Uint8Array);
  };
  return spy;
}

test('get_screenshot: each format and size comes back as a decodable file of the size it reports', async () => {
  const { fake, screen, card, wide, tall } = exportDocument();
  const sb = await Sandbox.start({ fake });
  try {
    const cases: Array<{ name: string; node: FrameNode; params: JsonObject; format: string; size: [number, number] }> = [
      { name: 'PNG by default at scale 1', node: screen, params: {}, format: 'PNG', size: [390, 844] },
      { name: 'PNG at scale 2', node: screen, params: { format: 'PNG', scale: 2 }, format: 'PNG', size: [780, 1688] },
      { name: 'jpeg in any case, at half scale', node: card, params: { format: 'jpeg', scale: 0.5 }, format: 'JPG', size: [179, 100] },
      { name: 'JPG', node: screen, params: { format: 'JPG' }, format: 'JPG', size: [390, 844] },
      { name: 'wide node clamped for vision', node: wide, params: { clampToVision: true }, format: 'PNG', size: [1568, 784] },
      { name: 'tall node clamped for vision', node: tall, params: { clampToVision: true }, format: 'PNG', size: [784, 1568] },
      { name: 'clamp applies after the scale', node: screen, params: { clampToVision: true, scale: 4 }, format: 'PNG', size: [725, 1568] },
      { name: 'clamp never enlarges', node: screen, params: { clampToVision: true }, format: 'PNG', size: [390, 844] },
      { name: 'not clamped without the flag', node: wide, params: {}, format: 'PNG', size: [2400, 1200] },
      { name: 'a mistyped scale takes the default', node: screen, params: { scale: '2' }, format: 'PNG', size: [390, 844] },
      { name: 'SVG at the node size, whatever the scale', node: screen, params: { format: 'svg', scale: 2 }, format: 'SVG', size: [390, 844] },
      { name: 'PDF at the node size', node: screen, params: { format: 'PDF', scale: 3 }, format: 'PDF', size: [390, 844] },
    ];
    for (const c of cases) {
      const [e] = await screenshot(sb, [c.node.id], c.params);
      assert.ok(e, c.name);
      assert.equal(e.nodeId, c.node.id, c.name);
      assert.equal(e.nodeName, c.node.name, c.name);
      assert.equal(e.format, c.format, c.name);
      assert.deepEqual([e.width, e.height], c.size, `${c.name}: reported size`);
      assert.match(e.base64, /^[A-Za-z0-9+/]+={0,2}$/, `${c.name}: standard Base64`);
      const file = DECODERS[c.format]!(Buffer.from(e.base64, 'base64'));
      assert.deepEqual([file.width, file.height], c.size, `${c.name}: size in the file`);
    }

    // The pixels are the node's: the card is red at its place, the screen white around it, at any scale.
    for (const scale of [1, 2]) {
      const [e] = await screenshot(sb, [screen.id], { scale });
      const png = decodePng(Buffer.from(e!.base64, 'base64'));
      assert.deepEqual(png.pixel!(5 * scale, 5 * scale), WHITE, `scale ${scale}: outside the card`);
      assert.deepEqual(png.pixel!(20 * scale, 110 * scale), RED, `scale ${scale}: inside the card`);
      assert.deepEqual(png.pixel!(20 * scale, 310 * scale), WHITE, `scale ${scale}: below the card`);
    }
  } finally {
    sb.dispose();
  }
});

test('get_screenshot exports the given nodes in order, else params.nodeId, else the current selection', async () => {
  const { fake, screen, card, wide } = exportDocument();
  const sb = await Sandbox.start({ fake });
  try {
    const names = (list: ExportAnswer[]) => list.map((e) => e.nodeName);
    assert.deepEqual(names(await screenshot(sb, [wide.id, screen.id, card.id])), ['Wide banner', 'Checkout', 'Card']);
    assert.deepEqual(names(await screenshot(sb, [], { nodeId: card.id })), ['Card']);

    fake.currentPageNode().selection = [card, screen];
    assert.deepEqual(names(await screenshot(sb, [])), ['Card', 'Checkout']);

    fake.currentPageNode().selection = [];
    await assert.rejects(sb.call('get_screenshot', []), /Nothing to export: no nodeIds were given and nothing is selected/);
  } finally {
    sb.dispose();
  }
});

test('the reported size is the file\'s own, not the node box (Figma renders shadows and strokes outside it)', async () => {
  const { fake, screen, card } = exportDocument();
  // Stand-ins for real renders that came out larger than the box.
  spyExports(screen, () => encodePngRgb(410, 864, new Uint8Array(410 * 864 * 3)));
  spyExports(card, () => encodeJpegRgb(370, 212, new Uint8Array(370 * 212 * 3)));
  const sb = await Sandbox.start({ fake });
  try {
    const [png] = await screenshot(sb, [screen.id]);
    assert.deepEqual([png!.width, png!.height], [410, 864]);
    const [jpg] = await screenshot(sb, [card.id], { format: 'JPG' });
    assert.deepEqual([jpg!.width, jpg!.height], [370, 212]);
  } finally {
    sb.dispose();
  }
});

test('exports refuse bad requests with a clear error before rendering anything', async () => {
  const { fake, screen, wide } = exportDocument();
  const spies = [spyExports(screen), spyExports(wide)];
  const page = fake.currentPageNode();
  const sb = await Sandbox.start({ fake });
  try {
    const cases: Array<{ type: string; ids: string[]; params?: JsonObject; error: RegExp }> = [
      { type: 'get_screenshot', ids: [screen.id, '9:9'], error: /Error: Node not found: 9:9$/ },
      { type: 'get_screenshot', ids: [page.id], error: /Node 0:1 of type PAGE cannot be exported/ },
      { type: 'get_screenshot', ids: [screen.id], params: { format: 'GIF' }, error: /Unsupported export format: GIF/ },
      { type: 'get_screenshot', ids: [screen.id], params: { scale: 0 }, error: /scale must be a positive number, got: 0/ },
      { type: 'get_screenshot', ids: [screen.id], params: { scale: -2 }, error: /scale must be a positive number/ },
      // 2400 × 40 would be a 96000-pixel-wide bitmap: refused, not allocated.
      { type: 'get_screenshot', ids: [wide.id], params: { scale: 40 }, error: /Export of .* would be 96000x48000 pixels; use a smaller scale/ },
      { type: 'get_screenshot', ids: [screen.id, wide.id], params: { scale: 4 }, error: /would be 9600x4800 pixels/ },
      { type: 'get_screenshot', ids: Array.from({ length: 101 }, () => screen.id), error: /101 nodes are more than one export takes \(100\)/ },
      { type: 'export_frames_to_pdf', ids: [], error: /Error: nodeIds is required$/ },
      { type: 'export_frames_to_pdf', ids: [screen.id, '4:4'], error: /Error: Node not found: 4:4$/ },
    ];
    for (const c of cases) {
      await assert.rejects(sb.call(c.type, c.ids, c.params ?? {}), c.error, `${c.type} ${JSON.stringify(c.params ?? {})}`);
    }
    assert.deepEqual(
      spies.map((s) => s.calls),
      [0, 0],
      'nothing was rendered',
    );
  } finally {
    sb.dispose();
  }
});

test('an answer that would outgrow one message is refused', async () => {
  const { fake, screen, card } = exportDocument();
  // Two renders of 31 MB each: about 83 MB of Base64 together.
  const big = new Uint8Array(31 * 1024 * 1024);
  spyExports(screen, () => big);
  spyExports(card, () => big);
  const sb = await Sandbox.start({ fake });
  try {
    assert.equal((await screenshot(sb, [screen.id]))[0]!.base64.length, Math.ceil(big.length / 3) * 4, 'one fits');
    await assert.rejects(sb.call('get_screenshot', [screen.id, card.id]), /more than 80 MB of data, more than one answer carries/);
  } finally {
    sb.dispose();
  }
});

test('export_frames_to_pdf answers one single-page PDF per frame, in the order asked', async () => {
  const { fake, screen, card, wide } = exportDocument();
  const sb = await Sandbox.start({ fake });
  try {
    const data = (await sb.call('export_frames_to_pdf', [wide.id, screen.id, card.id])) as unknown as {
      frames: Array<{ nodeId: string; name: string; base64: string }>;
    };
    assert.deepEqual(
      data.frames.map((f) => [f.nodeId, f.name]),
      [
        [wide.id, 'Wide banner'],
        [screen.id, 'Checkout'],
        [card.id, 'Card'],
      ],
    );
    const sizes = data.frames.map((f) => decodePdf(Buffer.from(f.base64, 'base64')));
    assert.deepEqual(
      sizes.map((s) => [s.width, s.height]),
      [
        [2400, 1200],
        [390, 844],
        [358, 200],
      ],
    );
  } finally {
    sb.dispose();
  }
});

test('long exports report progress between nodes', async () => {
  const { fake, screen, card, wide } = exportDocument();
  const sb = await Sandbox.start({ fake });
  try {
    // The plugin's clock moves six seconds at every look, so every progress tick is due.
    vm.runInContext('{ let t = Date.now(); Date.now = () => (t += 6000); }', sb.context);
    for (const [type, word] of [
      ['get_screenshot', 'Exporting'],
      ['export_frames_to_pdf', 'Exporting page'],
    ] as const) {
      const { answer, progress } = await sb.request(type, [screen.id, card.id, wide.id]);
      assert.equal(answer.error, undefined);
      const reports = progress as Array<{ progress: number; message: string }>;
      const messages = reports.map((p) => p.message);
      for (const [i, name] of ['Checkout', 'Card', 'Wide banner'].entries()) {
        assert.ok(messages.includes(`${word} ${i + 1} of 3: ${name}`), `${type}: ${JSON.stringify(messages)}`);
      }
      const percents = reports.map((p) => p.progress);
      assert.deepEqual(percents, [...percents].sort((a, b) => a - b), 'progress never goes back');
    }
  } finally {
    sb.dispose();
  }
});

test('image headers give the pixel size of PNG and JPEG files, and nothing for anything else', () => {
  const png = encodePngRgb(3, 2, new Uint8Array(18));
  const jpeg = encodeJpegRgb(17, 9, new Uint8Array(17 * 9 * 3));
  // A JPEG with an extra application segment and fill bytes before its frame header.
  const padded = new Uint8Array([0xff, 0xd8, 0xff, 0xe1, 0x00, 0x04, 0xaa, 0xbb, 0xff, 0xff, ...jpeg.subarray(2)]);
  const cases: Array<{ name: string; read: (b: Uint8Array) => unknown; bytes: Uint8Array; want: unknown }> = [
    { name: 'PNG', read: pngSize, bytes: png, want: { width: 3, height: 2 } },
    { name: 'JPEG', read: jpegSize, bytes: jpeg, want: { width: 17, height: 9 } },
    { name: 'JPEG with segments before the frame', read: jpegSize, bytes: padded, want: { width: 17, height: 9 } },
    { name: 'PNG cut short', read: pngSize, bytes: png.subarray(0, 20), want: undefined },
    { name: 'JPEG cut before its frame', read: jpegSize, bytes: jpeg.subarray(0, 30), want: undefined },
    { name: 'a JPEG read as PNG', read: pngSize, bytes: jpeg, want: undefined },
    { name: 'a PNG read as JPEG', read: jpegSize, bytes: png, want: undefined },
    { name: 'nothing', read: jpegSize, bytes: new Uint8Array(0), want: undefined },
  ];
  for (const c of cases) assert.deepEqual(c.read(c.bytes), c.want, c.name);
});
