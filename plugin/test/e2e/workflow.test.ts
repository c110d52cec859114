// An agent's work end to end: the MCP SDK client → vellumdock → the WebSocket
// → the built ui.html in headless Chromium → the built code.js with a fake
// document. A screen built in one batch and then edited, a product-UI change
// session that only closes once its plan's audit passes, a change session
// rolled back, and a plugin that was never paired with this machine.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { savedVersions } from '../fake/document_api';
import { createFakeFigma, type FakeFigma } from '../fake/figma';
import { Browser } from './harness/browser';
import { smallDocument, type SmallDocument } from './harness/document';
import { RunningPlugin } from './harness/plugin';
import { Vellumdock, waitFor, type ToolOutcome } from './harness/vellumdock';

interface TreeNode {
  id: string;
  name: string;
  type: string;
  children?: TreeNode[];
  [key: string]: unknown;
}

/** Every object in `json` that looks like a node (string id, name and type), depth first. */
function nodesIn(json: unknown, out: TreeNode[] = []): TreeNode[] {
  if (Array.isArray(json)) for (const x of json) nodesIn(x, out);
  else if (json && typeof json === 'object') {
    const o = json as Record<string, unknown>;
    if (typeof o.id === 'string' && typeof o.name === 'string' && typeof o.type === 'string') out.push(o as TreeNode);
    for (const v of Object.values(o)) nodesIn(v, out);
  }
  return out;
}

function named(json: unknown, name: string): TreeNode {
  const n = nodesIn(json).find((x) => x.name === name);
  assert.ok(n, `no node named ${name} in ${JSON.stringify(json).slice(0, 600)}`);
  return n;
}

async function node<T extends BaseNode = SceneNode>(fake: FakeFigma, id: string): Promise<T> {
  const n = await fake.api.getNodeByIdAsync(id);
  assert.ok(n, `node ${id} is in the document`);
  return n as T;
}

function hexOf(paint: Paint | undefined): string {
  assert.equal(paint?.type, 'SOLID');
  const { r, g, b } = (paint as SolidPaint).color;
  return '#' + [r, g, b].map((c) => Math.round(c * 255).toString(16).padStart(2, '0')).join('').toUpperCase();
}

/**
 * The document as a comparable value: every node (pages included) with its
 * id, name, type and parent in tree order, and the local variable
 * collections with their variables.
 */
async function snapshot(fake: FakeFigma): Promise<unknown> {
  await fake.api.loadAllPagesAsync();
  const nodes: string[] = [];
  const walk = (n: BaseNode): void => {
    nodes.push(`${n.id} ${n.type} ${JSON.stringify(n.name)} in ${n.parent?.id ?? '-'}`);
    if ('children' in n) for (const c of n.children) walk(c);
  };
  walk(fake.root as unknown as DocumentNode);
  const collections = await fake.api.variables.getLocalVariableCollectionsAsync();
  const variables = await fake.api.variables.getLocalVariablesAsync();
  return {
    nodes,
    collections: collections.map((c) => `${c.id} ${c.name}`),
    variables: variables.map((v) => `${v.id} ${v.name} in ${v.variableCollectionId}`),
  };
}

/** Runs `body`; a failure carries vellumdock's log and the window's console. */
async function explained(vd: Vellumdock, plugin: RunningPlugin, body: () => Promise<void>): Promise<void> {
  try {
    await body();
  } catch (err) {
    if (err instanceof Error) err.message += `\nvellumdock:\n${vd.stderr().slice(-4000)}\nwindow:\n${plugin.diagnostics()}`;
    throw err;
  }
}

function failed(r: ToolOutcome, pattern: RegExp): void {
  assert.equal(r.isError, true, `expected a refusal, got: ${r.text.slice(0, 400)}`);
  assert.match(r.text, pattern);
}

describe('an agent building and editing a screen', () => {
  let browser: Browser;
  let vd: Vellumdock;
  let plugin: RunningPlugin;
  let doc: SmallDocument;

  before(async () => {
    browser = await Browser.launch();
    vd = await Vellumdock.start();
    doc = await smallDocument();
    plugin = await RunningPlugin.open(browser, { fake: doc.fake, ports: vd.ports, home: vd.home });
    await vd.identifiedFiles(1).catch((err: Error) => {
      throw new Error(`${err.message}\n${plugin.diagnostics()}\n${vd.stderr()}`);
    });
  });
  after(async () => {
    await plugin?.close();
    await vd?.stop();
    await browser?.close();
  });

  test('one batch builds a screen with a component, an instance, a style and a variable; edits then show in every read', () =>
    explained(vd, plugin, async () => {
      const fake = doc.fake;
      const page = doc.ids.screensPage;
      // The server validates a batch's componentId as written, so an instance
      // of a component made in the same batch is refused whole, before anything runs.
      const unchanged = await snapshot(fake);
      const refused = await vd.call('apply_ops', {
        parentId: page,
        ops: [
          { op: 'create_frame', name: 'Chip', as: 'chip' },
          { op: 'create_component', nodeId: '@chip' },
          { op: 'create_instance', componentId: '@chip' },
        ],
      });
      failed(refused, /^ops\[2\] \(create_instance\) rejected: componentId must use colon format .*got: @chip\. Nothing was applied\.$/);
      assert.deepEqual(await snapshot(fake), unchanged);

      // So the button master comes first, with the single tools.
      const button = await vd.ok<{ id: string }>('create_frame', {
        name: 'Button', x: 500, width: 120, height: 44, layoutMode: 'HORIZONTAL',
        paddingLeft: 16, paddingRight: 16, primaryAxisAlignItems: 'CENTER', counterAxisAlignItems: 'CENTER',
      });
      await vd.ok('create_text', { parentId: button.id, text: 'Pay', name: 'Label', fontStyle: 'Bold', fillColor: '#FFFFFF' });
      const master = await vd.ok<{ id: string; type?: string }>('create_component', { nodeId: button.id });

      const batch = await vd.call('apply_ops', {
        parentId: page,
        ops: [
          { op: 'create_paint_style', name: 'Brand/Accent', color: '#0A84FF', as: 'accent' },
          { op: 'apply_style_to_node', nodeId: master.id, styleId: '@accent' },
          { op: 'create_variable_collection', name: 'Tokens', as: 'tokens' },
          { op: 'create_variable', name: 'Color/Surface', collectionId: '@tokens', type: 'COLOR', value: '#F2F2F7', as: 'surface' },
          // The screen: a vertical stack of a heading, a summary card bound to the surface token, and the button.
          { op: 'create_frame', name: 'Pay screen', x: 900, width: 390, height: 844, layoutMode: 'VERTICAL', itemSpacing: 16, paddingTop: 24, paddingLeft: 24, paddingRight: 24, fillColor: '#FFFFFF', as: 'screen' },
          { op: 'create_text', parentId: '@screen', text: 'Checkout', fontSize: 24, fontStyle: 'Bold', name: 'Heading' },
          { op: 'create_frame', parentId: '@screen', name: 'Summary', width: 342, height: 120, layoutMode: 'VERTICAL', paddingTop: 16, paddingLeft: 16, fillColor: '#FFFFFF', as: 'summary' },
          { op: 'create_text', parentId: '@summary', text: 'Total: $42', name: 'Total', as: 'total' },
          { op: 'bind_variable_to_node', nodeId: '@summary', variableId: '@surface', field: 'fillColor' },
          { op: 'create_instance', componentId: master.id, parentId: '@screen', name: 'Pay button', as: 'pay' },
        ],
      });
      assert.equal(batch.isError, false, batch.text);
      const out = batch.json as { ok: boolean; applied: number; total: number; names: Record<string, string>; created: Array<string | null> };
      assert.equal(out.ok, true, batch.text);
      assert.equal(out.applied, out.total);
      const ids: Record<string, string> = { ...out.names, buttonMaster: master.id };
      for (const as of ['accent', 'tokens', 'surface', 'screen', 'summary', 'total', 'pay']) {
        assert.equal(typeof ids[as], 'string', `"${as}" named in ${batch.text.slice(0, 400)}`);
      }
      // What the batch created, aligned with its operations: the journal's record of it.
      assert.deepEqual(
        out.created.map((id) => id !== null),
        [true, false, true, true, true, true, true, true, false, true],
      );

      // The read-back through the tools: the screen's structure and its links.
      const ctx = await vd.ok<{ context: TreeNode[] }>('get_design_context', { nodeIds: [ids.screen], depth: 3, detail: 'full' });
      const screen = ctx.context[0]!;
      assert.equal(screen.id, ids.screen);
      assert.equal(screen.type, 'FRAME');
      assert.deepEqual(
        screen.children?.map((c) => [c.name, c.type]),
        [['Heading', 'TEXT'], ['Summary', 'FRAME'], ['Pay button', 'INSTANCE']],
      );
      assert.deepEqual(named(screen, 'Summary').children?.map((c) => c.id), [ids.total]);
      const read = JSON.stringify(ctx);
      assert.ok(read.includes(ids.buttonMaster!), 'the instance names its main component');
      assert.ok(read.includes(ids.surface!), 'the summary names the variable bound to its fill');

      const masterRead = await vd.ok<TreeNode>('get_node', { nodeId: ids.buttonMaster });
      assert.equal(masterRead.type, 'COMPONENT');
      assert.ok(JSON.stringify(masterRead).includes(ids.accent!), `the master names its fill style: ${JSON.stringify(masterRead).slice(0, 400)}`);

      // The same in the document itself.
      const screenNode = await node<FrameNode>(fake, ids.screen!);
      assert.equal(screenNode.parent?.id, page);
      assert.equal(screenNode.layoutMode, 'VERTICAL');
      assert.equal(screenNode.itemSpacing, 16);
      const masterNode = await node<ComponentNode>(fake, ids.buttonMaster!);
      assert.equal(masterNode.type, 'COMPONENT');
      assert.equal(masterNode.fillStyleId, ids.accent);
      assert.equal(hexOf((masterNode.fills as Paint[])[0]), '#0A84FF', 'the style paints the master');
      const instance = await node<InstanceNode>(fake, ids.pay!);
      assert.equal(instance.type, 'INSTANCE');
      assert.equal(instance.parent?.id, ids.screen);
      assert.equal((await instance.getMainComponentAsync())?.id, ids.buttonMaster);
      assert.deepEqual(instance.children.map((c) => [c.name, (c as TextNode).characters]), [['Label', 'Pay']]);
      const summary = await node<FrameNode>(fake, ids.summary!);
      const bound = (summary.fills as SolidPaint[])[0]?.boundVariables?.color;
      assert.equal(bound?.id, ids.surface, 'the summary fill is bound to the surface variable');
      assert.equal(hexOf((summary.fills as Paint[])[0]), '#F2F2F7', 'and shows its value');
      const surface = await fake.api.variables.getVariableByIdAsync(ids.surface!);
      assert.equal(surface?.variableCollectionId, ids.tokens);

      // Edits through the single tools, then the reads again.
      await vd.ok('set_text', { nodeId: ids.total, text: 'Total: $58' });
      await vd.ok('set_fills', { nodeId: ids.summary, color: '#E5E5EA' });
      await vd.ok('set_auto_layout', { nodeId: ids.screen, itemSpacing: 24, paddingTop: 48 });
      const total = await vd.ok<TreeNode>('get_node', { nodeId: ids.total });
      assert.match(JSON.stringify(total), /"Total: \$58"/);
      const again = await vd.ok<{ context: TreeNode[] }>('get_design_context', { nodeIds: [ids.screen], depth: 3, detail: 'full' });
      const screenAgain = again.context[0]!;
      assert.equal(screenAgain.itemSpacing ?? (screenAgain.autoLayout as Record<string, unknown> | undefined)?.itemSpacing, 24, JSON.stringify(screenAgain).slice(0, 600));
      assert.match(JSON.stringify(named(screenAgain, 'Summary')), /#E5E5EA/i);
      assert.equal((await node<TextNode>(fake, ids.total!)).characters, 'Total: $58');
      assert.equal(screenNode.itemSpacing, 24);
      assert.equal(screenNode.paddingTop, 48);
      assert.equal(hexOf((summary.fills as Paint[])[0]), '#E5E5EA');
      assert.equal((summary.fills as SolidPaint[])[0]?.boundVariables?.color, undefined, 'a plain fill replaces the bound one');
      // The instance follows its master.
      assert.equal(hexOf((instance.fills as Paint[])[0]), '#0A84FF');
    }));

  test('a rolled-back change session leaves the document as it was', () =>
    explained(vd, plugin, async () => {
      const fake = doc.fake;
      const before = await snapshot(fake);
      const versions = savedVersions(fake).length;

      const session = await vd.ok<{ sessionId: string; checkpoint: string; workflow: string }>('begin_change_session', {
        name: 'receipt experiment',
      });
      assert.equal(session.workflow, 'generic');
      assert.match(session.checkpoint, /receipt experiment/);
      assert.deepEqual(savedVersions(fake).slice(versions).map((v) => v.title), [session.checkpoint], 'the restore point is in the version history');

      const frame = await vd.ok<{ id: string }>('create_frame', { name: 'Receipt v2', x: 2000, width: 390, height: 844 });
      const batch = await vd.ok<{ ok: boolean; names: Record<string, string> }>('apply_ops', {
        parentId: doc.ids.checkout,
        ops: [
          { op: 'create_frame', name: 'Promo', width: 358, height: 80, layoutMode: 'HORIZONTAL', as: 'promo' },
          { op: 'create_text', parentId: '@promo', text: 'Save 10%', name: 'Promo text' },
          { op: 'create_rectangle', parentId: frame.id, name: 'Divider', width: 358, height: 1 },
          { op: 'rename_node', nodeId: '@promo', name: 'Promo banner' },
        ],
      });
      assert.equal(batch.ok, true);
      await vd.ok('clone_node', { nodeId: doc.ids.card });
      await vd.ok('add_page', { name: 'Scratch' });
      const col = await vd.ok<{ id: string }>('create_variable_collection', { name: 'Experiment' });
      await vd.ok('create_variable', { name: 'Spacing/Promo', collectionId: col.id, type: 'FLOAT', value: '12' });
      assert.notDeepEqual(await snapshot(fake), before, 'the session changed the document');

      const listed = await vd.ok<{ sessions: Array<{ id?: string; sessionId?: string }> }>('list_change_sessions');
      assert.equal(listed.sessions[0]?.id ?? listed.sessions[0]?.sessionId, session.sessionId);

      const rolled = await vd.ok<{ sessionId: string; deletedCreations: number; modificationsSkipped: number; note?: string; errors?: string[] }>(
        'rollback_changes',
      );
      assert.equal(rolled.sessionId, session.sessionId);
      assert.equal(rolled.errors, undefined, JSON.stringify(rolled.errors));
      // The frame, the batch's three creations, the clone, the page, the collection and its variable.
      assert.equal(rolled.deletedCreations, 8);
      assert.equal(rolled.modificationsSkipped, 1, 'the rename');
      assert.match(rolled.note ?? '', /receipt experiment/, 'points at the restore point');
      assert.deepEqual(await snapshot(fake), before);

      failed(await vd.call('end_change_session'), /no active change session/);
    }));
});

/** The ops that build one 390×844 screen at `x`: a title and a 200×48 call-to-action holding its label. */
function screenOps(key: string, name: string, x: number, title: string, cta: string): Array<Record<string, unknown>> {
  return [
    { op: 'create_frame', name, x, y: 0, width: 390, height: 844, fillColor: '#FFFFFF', as: key },
    { op: 'create_text', parentId: `@${key}`, text: title, x: 24, y: 80, fontSize: 24, fontStyle: 'Bold', fillColor: '#1A1A1A', name: 'Title', as: `${key}Title` },
    { op: 'create_frame', parentId: `@${key}`, name: `${cta} button`, x: 24, y: 700, width: 200, height: 48, fillColor: '#0A5FD1', as: `${key}Cta` },
    { op: 'create_text', parentId: `@${key}Cta`, text: cta, x: 16, y: 14, fontSize: 16, fillColor: '#FFFFFF', name: 'Label' },
  ];
}

describe('a product-UI change session', () => {
  let browser: Browser;
  let vd: Vellumdock;
  let plugin: RunningPlugin;
  let fake: FakeFigma;

  before(async () => {
    browser = await Browser.launch();
    vd = await Vellumdock.start();
    // A file with one empty page, as a new design file starts.
    fake = createFakeFigma({ fileName: 'Shop' });
    plugin = await RunningPlugin.open(browser, { fake, ports: vd.ports, home: vd.home });
    await vd.identifiedFiles(1).catch((err: Error) => {
      throw new Error(`${err.message}\n${plugin.diagnostics()}\n${vd.stderr()}`);
    });
  });
  after(async () => {
    await plugin?.close();
    await vd?.stop();
    await browser?.close();
  });

  test('closes only once the plan is verified and its audit passes', () =>
    explained(vd, plugin, async () => {
      const setup = await vd.ok<{ pages: Array<{ id: string; name: string }>; currentPageId: string }>('setup_design_document');
      assert.deepEqual(setup.pages.map((p) => p.name), ['Theme, design tokens', 'Shared components', 'Screens, Frames and UIs']);
      const screensPage = setup.pages[2]!.id;
      assert.equal(setup.currentPageId, screensPage);
      assert.deepEqual(fake.api.root.children.map((p) => p.name), setup.pages.map((p) => p.name));

      const session = await vd.ok<{ sessionId: string; workflow: string }>('begin_change_session', { name: 'shop screens', workflow: 'product-ui' });
      assert.equal(session.workflow, 'product-ui');
      const stillActive = new RegExp(`product-ui session ${session.sessionId} is still active`);
      failed(await vd.call('begin_change_session', { name: 'another' }), stillActive);

      const built = await vd.ok<{ ok: boolean; names: Record<string, string> }>('apply_ops', {
        parentId: screensPage,
        ops: [...screenOps('home', 'Home', 0, 'Welcome', 'Next'), ...screenOps('receipt', 'Receipt', 440, 'Thanks', 'Done')],
      });
      assert.equal(built.ok, true);
      const n = built.names;

      const next = { id: 'next', label: 'Next', outcome: 'screen', destinationScreenId: 'receipt' };
      const done = { id: 'done', label: 'Done', outcome: 'terminal' };
      const plan = await vd.ok<{ planId: string }>('create_design_plan', {
        name: 'Shop',
        sources: { repository: ['src/routes.ts'], existingFigma: ['none: a new file'], requirements: ['brief.md'] },
        navigationInventory: [
          { id: 'home', label: 'Home', route: '/home' },
          { id: 'receipt', label: 'Receipt', route: '/receipt' },
        ],
        expectedCoverage: [
          { id: 'home', name: 'Home', route: '/home', breakpoints: [390], requiredActions: [next] },
          { id: 'receipt', name: 'Receipt', route: '/receipt', breakpoints: [390], requiredActions: [done] },
        ],
        screens: [
          { id: 'home', name: 'Home', status: 'planned', route: '/home', breakpoints: [390], actions: [next], stateFrames: {} },
          { id: 'receipt', name: 'Receipt', status: 'planned', route: '/receipt', breakpoints: [390], actions: [done], stateFrames: {} },
        ],
      });
      const planId = plan.planId;
      const section = await node<SectionNode>(fake, planId);
      assert.equal(section.type, 'SECTION');
      assert.equal(section.name, 'Design plan & validation/Shop');
      assert.equal(section.parent?.id, screensPage);

      // A patch that moves a screen on carries its frame, its complete actions and its state frames.
      const update = (screens: Array<Record<string, unknown>>) => vd.ok('update_design_plan', { planId, screens });
      const frames: Record<string, string> = { home: n.home!, receipt: n.receipt! };
      const actions: Record<string, Array<Record<string, unknown>>> = {
        home: [{ ...next, sourceNodeId: n.homeCta }],
        receipt: [{ ...done, sourceNodeId: n.receiptCta }],
      };
      const at = (id: string, status: string, more: Record<string, unknown> = {}) => ({
        id, status, frameId: frames[id], actions: actions[id], stateFrames: {}, ...more,
      });
      await update([at('home', 'built'), at('receipt', 'built')]);
      const flow = await vd.ok<{ id: string; connections: Array<{ connectionId: string }> }>('create_wireflow', {
        planId,
        name: 'Checkout',
        nodes: [
          { id: 'home', kind: 'screen', screenFrameId: n.home },
          { id: 'receipt', kind: 'screen', screenFrameId: n.receipt },
        ],
        connections: [{ from: 'home', to: 'receipt', label: 'Next', actionId: 'next', sourceActionNodeId: n.homeCta }],
      });
      assert.equal((await node(fake, flow.id)).name, 'Flow/Checkout');
      actions.home = [{ ...actions.home![0], wireflowId: flow.id, connectionId: flow.connections[0]!.connectionId }];
      await update([at('home', 'wired', { wireflowIds: [flow.id] }), at('receipt', 'wired', { wireflowIds: [flow.id] })]);

      // Comparison groups for the audit; the home screen's button is held to a colour it does not have.
      const auditSpec = (key: string, buttonColor: string) => ({
        alignmentGroups: [{ nodeIds: [n[`${key}Title`], n[`${key}Cta`]], axis: 'left' }],
        typographyGroups: [[n[`${key}Title`]]],
        colorTokenGroups: [{ nodeIds: [n[`${key}Cta`]], color: buttonColor }],
      });
      await update([
        { id: 'home', auditSpec: auditSpec('home', '#FF3B30') },
        { id: 'receipt', auditSpec: auditSpec('receipt', '#0A5FD1') },
      ]);
      const failing = await vd.ok<{ counts: Record<string, number>; checks: Record<string, Record<string, { status: string }>> }>('run_design_audit', { planId });
      assert.equal(failing.checks.home?.colors?.status, 'fail', JSON.stringify(failing.checks.home));
      assert.equal(failing.checks.receipt?.colors?.status, 'pass');
      assert.ok(failing.counts.fail! >= 1, JSON.stringify(failing.counts));

      // Screenshots on disk as the evidence, and the review passed: only the audit stands in the way.
      const shots = await vd.ok<{ results: Array<{ success: boolean }> }>('save_screenshots', {
        items: [
          { nodeId: n.home, outputPath: 'evidence/home.png' },
          { nodeId: n.receipt, outputPath: 'evidence/receipt.png' },
        ],
      });
      assert.deepEqual(shots.results.map((r) => r.success), [true, true]);
      const verified = (id: string) =>
        at(id, 'verified', { wireflowIds: [flow.id], screenshotEvidence: [`evidence/${id}.png`], manualReview: { status: 'pass', notes: 'matches the brief' } });
      await update([verified('home'), verified('receipt')]);

      const refused = await vd.call('end_change_session');
      failed(refused, /^product-ui final validation failed; session remains active: /);
      assert.match(refused.text, /\(1 blockers\): screen home check colors is fail: .*#0A5FD1, not #FF3B30/, 'the audit failure is the one blocker');
      failed(await vd.call('begin_change_session', { name: 'superseding' }), stillActive);

      // The fix at its source: the plan's colour is the button's.
      await update([{ id: 'home', auditSpec: auditSpec('home', '#0A5FD1') }]);
      const passing = await vd.ok<{ counts: Record<string, number> }>('run_design_audit', { planId });
      assert.deepEqual([passing.counts.fail, passing.counts.pending], [0, 0], JSON.stringify(passing.counts));

      const ended = await vd.ok<{ sessionId: string; active: boolean; workflow: string; planId: string }>('end_change_session');
      assert.deepEqual([ended.sessionId, ended.active, ended.workflow, ended.planId], [session.sessionId, false, 'product-ui', planId]);
      const summary = await vd.ok<{ finalized: boolean; blockers: number; coverage: Record<string, number> }>('get_design_plan', { planId, summary: true });
      assert.deepEqual([summary.finalized, summary.blockers, summary.coverage.verified], [true, 0, 2]);
      failed(await vd.call('end_change_session'), /no active change session/);
    }));
});

describe('a plugin that was never paired', () => {
  test('the leader refuses its hello, lists no file, and the UI says why', async () => {
    const browser = await Browser.launch();
    const vd = await Vellumdock.start();
    const doc = await smallDocument();
    // No home: the UI keeps the build's placeholder instead of this machine's secret.
    const plugin = await RunningPlugin.open(browser, { fake: doc.fake, ports: vd.ports });
    try {
      await explained(vd, plugin, async () => {
        await waitFor('the refusal in the log', () => /hello refused from .*: pairing secret missing/.test(vd.stderr()));
        const closed = await waitFor('the UI to see the close', () => plugin.uiEvents('closed')[0]);
        assert.equal(closed.code, 1008, 'a policy violation');
        assert.equal(closed.reason, 'pairing secret missing or wrong — reinstall the plugin with vellumdock upgrade');
        const view = await waitFor('the reason in the view', async () => {
          const v = await plugin.view();
          return v.error ? v : undefined;
        });
        assert.equal(view.error, `connection closed (1008: ${closed.reason})`);
        assert.doesNotMatch(view.state, /^Connected/);
        assert.deepEqual(await vd.files(), []);
        failed(await vd.call('get_document'), /plugin not connected/);
      });
    } finally {
      await plugin.close();
      await vd.stop();
      await browser.close();
    }
  });
});
