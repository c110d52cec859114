// Every reading and export tool end to end: the MCP SDK client calls
// vellumdock, which sends the request over the WebSocket to the built ui.html
// in headless Chromium, which relays it to the built code.js running against
// a fake document; the answer travels back the same way. One row per tool:
// the arguments (with the fixture's node IDs), what must be set up first
// through other tools, and what the result must show of the document.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Browser } from './harness/browser';
import { smallDocument, type SmallDocument } from './harness/document';
import { RunningPlugin } from './harness/plugin';
import { Vellumdock, type ToolOutcome } from './harness/vellumdock';

type Ids = SmallDocument['ids'];

interface NodeLike {
  id: string;
  name: string;
  type?: string;
  bounds?: { x: number; y: number; width: number; height: number };
  [key: string]: unknown;
}

/** Every object in `json` that looks like a node (a string id and name), depth first. */
function nodesIn(json: unknown, out: NodeLike[] = []): NodeLike[] {
  if (Array.isArray(json)) for (const x of json) nodesIn(x, out);
  else if (json && typeof json === 'object') {
    const o = json as Record<string, unknown>;
    if (typeof o.id === 'string' && typeof o.name === 'string') out.push(o as NodeLike);
    for (const v of Object.values(o)) nodesIn(v, out);
  }
  return out;
}

function names(json: unknown): string[] {
  return nodesIn(json).map((n) => n.name);
}

function byName(json: unknown, name: string): NodeLike {
  const n = nodesIn(json).find((x) => x.name === name);
  assert.ok(n, `no node named ${name} in ${JSON.stringify(json).slice(0, 400)}`);
  return n;
}

/** Width and height from a PNG's header; fails on anything that is not a PNG. */
function pngSize(bytes: Buffer): { width: number; height: number } {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'PNG signature');
  assert.equal(bytes.toString('latin1', 12, 16), 'IHDR');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

interface Ctx {
  ids: Ids;
  vd: Vellumdock;
  /** Values set up by earlier calls (a created collection's id, …). */
  vars: Record<string, string>;
}

interface Row {
  tool: string;
  /** A short label when a tool has several rows. */
  label?: string;
  /** Calls made first through other tools; their results may be kept in ctx.vars. */
  setup?: (ctx: Ctx) => Promise<void>;
  args: (ctx: Ctx) => Record<string, unknown>;
  /** The call must fail (an error result) rather than succeed. */
  expectError?: boolean;
  check: (r: ToolOutcome, ctx: Ctx) => void;
}

const rows: Row[] = [
  {
    tool: 'get_document',
    args: () => ({}),
    check: (r, { ids }) => {
      const found = names(r.json);
      for (const n of ['Checkout', 'Card', 'Title', 'Total', 'Avatar', 'Receipt']) assert.ok(found.includes(n), `${n} in ${found}`);
      assert.ok(!found.includes('Buttons'), 'only the current page');
      assert.equal((r.json as NodeLike).id, ids.screensPage);
      assert.deepEqual(byName(r.json, 'Card').bounds, { x: 16, y: 100, width: 358, height: 200 }, 'bounds are parent-relative');
    },
  },
  {
    tool: 'get_selection',
    args: () => ({}),
    check: (r, { ids }) => {
      const found = nodesIn(r.json).map((n) => n.id);
      assert.ok(found.includes(ids.checkout));
      assert.ok(!found.includes(ids.receipt));
    },
  },
  {
    tool: 'get_node',
    args: ({ ids }) => ({ nodeId: ids.title }),
    check: (r, { ids }) => {
      const n = r.json as NodeLike;
      assert.equal(n.id, ids.title);
      assert.equal(n.name, 'Title');
      assert.equal(n.type, 'TEXT');
      assert.match(r.text, /"Checkout"/, 'the text content');
    },
  },
  {
    tool: 'get_node',
    label: 'an unknown node is an error naming it',
    args: () => ({ nodeId: '9:999' }),
    expectError: true,
    check: (r) => {
      assert.match(r.text, /9:999/);
    },
  },
  {
    tool: 'get_nodes_info',
    args: ({ ids }) => ({ nodeIds: [ids.card, ids.avatar] }),
    check: (r, { ids }) => {
      const found = nodesIn(r.json);
      assert.equal(found.find((n) => n.id === ids.card)?.type, 'RECTANGLE');
      assert.equal(found.find((n) => n.id === ids.avatar)?.type, 'ELLIPSE');
    },
  },
  {
    tool: 'get_metadata',
    args: () => ({}),
    check: (r) => {
      assert.match(r.text, /Checkout file/);
      const found = names(r.json);
      assert.ok(found.includes('Screens') && found.includes('Components'), `${found}`);
    },
  },
  {
    tool: 'get_pages',
    args: () => ({}),
    check: (r, { ids }) => {
      const pages = nodesIn(r.json);
      assert.deepEqual(pages.map((p) => [p.id, p.name]), [
        [ids.screensPage, 'Screens'],
        [ids.componentsPage, 'Components'],
      ]);
    },
  },
  {
    tool: 'get_styles',
    setup: async ({ vd }) => {
      await vd.ok('create_paint_style', { name: 'Brand/Primary', color: '#0A84FF' });
    },
    args: () => ({}),
    check: (r) => {
      assert.match(r.text, /"Brand\/Primary"/);
    },
  },
  {
    tool: 'get_local_components',
    setup: async ({ vd, ids }) => {
      await vd.ok('create_component', { nodeId: ids.buttons, name: 'Button' });
    },
    args: () => ({}),
    check: (r) => {
      assert.equal(byName(r.json, 'Button').type, 'COMPONENT');
      assert.match(r.text, /Components/, 'the page it is on');
    },
  },
  {
    tool: 'get_variable_defs',
    setup: async ({ vd, vars }) => {
      const col = await vd.ok<{ id: string }>('create_variable_collection', { name: 'Brand tokens' });
      vars.collection = col.id;
      await vd.ok('create_variable', { name: 'Color/Primary', collectionId: col.id, type: 'COLOR', value: '#0A84FF' });
    },
    args: () => ({}),
    check: (r, { vars }) => {
      const found = names(r.json);
      assert.ok(found.includes('Brand tokens') && found.includes('Color/Primary'), `${found}`);
      assert.ok(nodesIn(r.json).some((n) => n.id === vars.collection));
    },
  },
  {
    tool: 'export_tokens',
    label: 'css, after the variable above',
    args: () => ({ format: 'css' }),
    check: (r) => {
      assert.match(r.text, /--color-primary\s*:\s*#0a84ff/i);
    },
  },
  {
    tool: 'get_fonts',
    args: () => ({}),
    check: (r) => {
      assert.match(r.text, /Inter/);
      assert.match(r.text, /Bold/);
      assert.match(r.text, /Regular/);
    },
  },
  {
    tool: 'get_annotations',
    args: ({ ids }) => ({ nodeId: ids.checkout }),
    check: (r, { ids }) => {
      assert.match(r.text, /Tap target 44pt/);
      assert.ok(r.text.includes(ids.card), 'names the annotated node');
    },
  },
  {
    tool: 'get_reactions',
    setup: async ({ vd, ids }) => {
      await vd.ok('set_reactions', {
        nodeId: ids.card,
        reactions: [{ trigger: { type: 'ON_CLICK' }, actions: [{ type: 'NODE', destinationId: ids.receipt, navigation: 'NAVIGATE' }] }],
      });
    },
    args: ({ ids }) => ({ nodeId: ids.card }),
    check: (r, { ids }) => {
      assert.match(r.text, /ON_CLICK/);
      assert.ok(r.text.includes(ids.receipt), 'the destination');
    },
  },
  {
    tool: 'get_viewport',
    args: () => ({}),
    check: (r) => {
      const v = r.json as { center?: { x: unknown; y: unknown }; zoom?: unknown; bounds?: Record<string, unknown> };
      assert.equal(typeof v.center?.x, 'number');
      assert.equal(typeof v.zoom, 'number');
      assert.equal(typeof v.bounds?.width, 'number');
    },
  },
  {
    tool: 'search_nodes',
    args: () => ({ query: 'T', types: ['TEXT'] }),
    check: (r) => {
      assert.deepEqual(names(r.json).sort(), ['Title', 'Total']);
    },
  },
  {
    tool: 'search_nodes',
    label: 'a name fragment in any case, in a subtree',
    args: ({ ids }) => ({ query: 'card', nodeId: ids.checkout }),
    check: (r, { ids }) => {
      assert.deepEqual(nodesIn(r.json).map((n) => n.id), [ids.card]);
    },
  },
  {
    tool: 'scan_text_nodes',
    args: ({ ids }) => ({ nodeId: ids.checkout }),
    check: (r) => {
      assert.match(r.text, /"Checkout"/);
      assert.match(r.text, /"Total: \$42"/);
    },
  },
  {
    tool: 'scan_nodes_by_types',
    args: ({ ids }) => ({ nodeId: ids.checkout, types: ['RECTANGLE', 'ELLIPSE'] }),
    check: (r) => {
      assert.deepEqual(names(r.json).sort(), ['Avatar', 'Card']);
    },
  },
  {
    tool: 'get_design_context',
    args: ({ ids }) => ({ nodeIds: [ids.checkout], depth: 2 }),
    check: (r, { ids }) => {
      const context = (r.json as { context?: NodeLike[] }).context;
      assert.ok(Array.isArray(context), r.text.slice(0, 300));
      assert.equal(context[0]!.id, ids.checkout);
      assert.ok(names(context).includes('Card'), 'children within the depth');
    },
  },
  {
    tool: 'get_screenshot',
    args: ({ ids }) => ({ nodeIds: [ids.card] }),
    check: (r) => {
      const image = r.content.find((c) => c.type === 'image');
      assert.ok(image?.data, JSON.stringify(r.content).slice(0, 300));
      assert.equal(image.mimeType, 'image/png');
      assert.deepEqual(pngSize(Buffer.from(image.data, 'base64')), { width: 358, height: 200 });
      assert.match(r.text, /Card/);
    },
  },
  {
    tool: 'save_screenshots',
    args: ({ ids }) => ({
      items: [
        { nodeId: ids.checkout, outputPath: 'shots/checkout.png', scale: 2 },
        { nodeId: ids.card, outputPath: 'shots/card.svg' },
      ],
    }),
    check: (r, { vd }) => {
      const out = r.json as { results?: Array<{ success: boolean; outputPath: string }> };
      assert.deepEqual(out.results?.map((x) => x.success), [true, true], r.text);
      const png = path.join(vd.workDir, 'shots', 'checkout.png');
      assert.deepEqual(pngSize(readFileSync(png)), { width: 780, height: 1688 }, 'at scale 2');
      assert.match(readFileSync(path.join(vd.workDir, 'shots', 'card.svg'), 'utf8'), /<svg[\s>]/);
    },
  },
  {
    tool: 'export_frames_to_pdf',
    args: ({ ids }) => ({ nodeIds: [ids.checkout, ids.receipt], outputPath: 'deck.pdf' }),
    check: (r, { vd }) => {
      assert.equal(r.isError, false, r.text);
      assert.equal((r.json as { pageCount?: number }).pageCount, 2);
      const pdf = readFileSync(path.join(vd.workDir, 'deck.pdf'));
      assert.equal(pdf.toString('latin1', 0, 5), '%PDF-');
      assert.equal(pdf.toString('latin1').match(/\/Type\s*\/Page(?!s)/g)?.length, 2, 'one page per frame');
    },
  },
];

describe('reading and export tools through the real UI', () => {
  let browser: Browser;
  let vd: Vellumdock;
  let plugin: RunningPlugin;
  let ctx: Ctx;

  before(async () => {
    browser = await Browser.launch();
    vd = await Vellumdock.start();
    const doc = await smallDocument();
    // A dev-mode annotation on the card, as a developer would leave one.
    const card = (await doc.fake.api.getNodeByIdAsync(doc.ids.card)) as RectangleNode;
    card.annotations = [{ label: 'Tap target 44pt' }];
    plugin = await RunningPlugin.open(browser, { fake: doc.fake, ports: vd.ports, home: vd.home });
    await vd.identifiedFiles(1).catch((err: Error) => {
      throw new Error(`${err.message}\n${plugin.diagnostics()}\n${vd.stderr()}`);
    });
    ctx = { ids: doc.ids, vd, vars: {} };
  });
  after(async () => {
    await plugin?.close();
    await vd?.stop();
    await browser?.close();
  });

  for (const row of rows) {
    test(row.label ? `${row.tool}: ${row.label}` : row.tool, async () => {
      if (row.setup) {
        await row.setup(ctx).catch((err: Error) => {
          throw new Error(`setting up ${row.tool} failed: ${err.message}`);
        });
      }
      const r = await vd.call(row.tool, row.args(ctx));
      assert.equal(r.isError, row.expectError === true, `${row.tool}: ${r.text}`);
      row.check(r, ctx);
    });
  }

  test('the UI relayed every call on its one connection', () => {
    assert.deepEqual(plugin.relayErrors, []);
    assert.equal(plugin.uiEvents('open').length, 1, 'one connection for all the calls');
  });
});
