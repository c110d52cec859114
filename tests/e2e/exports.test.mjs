// Exports end to end: vellumdock writes what the plugin simulator renders
// into real files in its working directory, merges frame PDFs (checked with
// the qpdf command-line tool) and builds a preview page on disk.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startWithPlugin } from './lib/plugin_sim.mjs';

// Width and height from a PNG's IHDR chunk.
function pngSize(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'PNG signature');
  assert.equal(bytes.toString('latin1', 12, 16), 'IHDR');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

describe('exports through the plugin simulator', () => {
  let h;
  let frames;
  before(async () => {
    h = await startWithPlugin();
    frames = [];
    for (const [name, width, height] of [['Checkout', 390, 844], ['Receipt', 600, 400]]) {
      const id = (await h.ok('create_frame', { name, width, height, fillColor: '#FAFAFA' })).id;
      await h.ok('create_rectangle', { parentId: id, name: 'Card', x: 16, y: 16, width: 100, height: 60, fillColor: '#0A84FF' });
      frames.push({ id, name, width, height });
    }
  });
  after(async () => { await h?.stop(); });

  test('save_screenshots writes real image files in the working directory', async () => {
    const [checkout, receipt] = frames;
    const out = await h.ok('save_screenshots', {
      items: [
        { nodeId: checkout.id, outputPath: 'shots/checkout.png' },
        { nodeId: receipt.id, outputPath: 'shots/receipt@2x.png', scale: 2 },
        { nodeId: receipt.id, outputPath: 'receipt.jpg' },
        { nodeId: checkout.id, outputPath: 'checkout.svg' },
        { nodeId: '9:999', outputPath: 'missing.png' },
      ],
    });
    assert.equal(out.total, 5);
    assert.equal(out.succeeded, 4, JSON.stringify(out));
    assert.equal(out.hasErrors, true);

    const want = [
      { file: 'shots/checkout.png', width: 390, height: 844 },
      { file: 'shots/receipt@2x.png', width: 1200, height: 800 },
    ];
    for (const w of want) {
      const file = path.join(h.workDir, w.file);
      const size = pngSize(readFileSync(file));
      assert.deepEqual(size, { width: w.width, height: w.height }, w.file);
      const row = out.results.find((r) => r.outputPath === file);
      assert.equal(row?.success, true, JSON.stringify(out.results));
      assert.equal(row.bytesWritten, readFileSync(file).length);
    }
    const jpg = readFileSync(path.join(h.workDir, 'receipt.jpg'));
    assert.deepEqual([...jpg.subarray(0, 3)], [0xff, 0xd8, 0xff], 'JPEG start of image');
    assert.match(readFileSync(path.join(h.workDir, 'checkout.svg'), 'utf8'), /^<svg [^>]*width="390" height="844"/);

    const failed = out.results.find((r) => !r.success);
    assert.match(failed.error, /Node not found: 9:999/);
    assert.equal(existsSync(path.join(h.workDir, 'missing.png')), false);
  });

  test('export_frames_to_pdf writes one page per frame', async () => {
    const out = await h.ok('export_frames_to_pdf', { nodeIds: frames.map((f) => f.id), outputPath: 'out/frames.pdf' });
    const file = path.join(h.workDir, 'out/frames.pdf');
    assert.equal(out.outputPath, file);
    assert.equal(out.pageCount, 2);
    const pages = execFileSync('qpdf', ['--show-npages', file], { encoding: 'utf8' }).trim();
    assert.equal(pages, '2');
    execFileSync('qpdf', ['--check', file], { encoding: 'utf8' });

    const again = await h.call('export_frames_to_pdf', { nodeIds: [frames[0].id], outputPath: 'out/frames.pdf' });
    assert.equal(again.isError, true);
    assert.match(again.text, /file already exists/);
    const unknown = await h.call('export_frames_to_pdf', { nodeIds: ['8:888'], outputPath: 'out/none.pdf' });
    assert.equal(unknown.isError, true);
    assert.match(unknown.text, /Node not found: 8:888/);
  });

  test('get_screenshot returns the image inline', async () => {
    const r = await h.call('get_screenshot', { nodeIds: [frames[1].id] });
    assert.equal(r.isError, false, r.text);
    const image = r.content.find((c) => c.type === 'image');
    assert.equal(image?.mimeType, 'image/png');
    assert.deepEqual(pngSize(Buffer.from(image.data, 'base64')), { width: 600, height: 400 });
  });

  test('show_preview writes a page whose screenshots exist', async () => {
    const out = await h.ok('show_preview', {
      title: 'Checkout',
      question: 'Which layout reads better?',
      open: false,
      groups: [{ label: 'Screens', items: frames.map((f) => ({ nodeId: f.id, caption: f.name })) }],
    });
    assert.equal(out.failed, undefined, JSON.stringify(out));
    assert.match(out.url, /^file:\/\//);
    const index = fileURLToPath(out.url);
    assert.equal(index, out.path);
    const html = readFileSync(index, 'utf8');
    assert.match(html, /Which layout reads better\?/);
    const images = readdirSync(path.dirname(index)).filter((f) => f.endsWith('.png'));
    assert.equal(images.length, 2, images.join(', '));
    for (const img of images) {
      assert.ok(html.includes(img), `page shows ${img}`);
      const { width, height } = pngSize(readFileSync(path.join(path.dirname(index), img)));
      assert.ok(Math.max(width, height) <= 480, `${img} is ${width}x${height}`);
    }
  });
});
