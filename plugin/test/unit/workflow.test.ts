// The design workflow on a small real product document: the canonical
// pages; a plan created, extended and moved through its statuses with the
// evidence each one claims checked against the document; the audit by
// category; waivers; finalization; and plans stored in plugin data that is
// too large or not readable.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { Json, JsonObject } from '../../src/shared/protocol';
import { createFakeFigma } from '../fake/figma';
import type { FakeBaseNode } from '../fake/nodes';
import type { FakePage } from '../fake/pages';
import type { FakeFrame } from '../fake/scene';
import type { FakeText } from '../fake/text';
import { addFrame, addText, buildBoth, flowBoth, planParams, type ProductDoc, productDoc, wireBoth } from '../harness/product_doc';
import { Sandbox } from '../harness/sandbox';

const CANONICAL = ['Theme, design tokens', 'Shared components', 'Screens, Frames and UIs'];
const PLAN_KEY = 'designPlan';

function stored(d: ProductDoc): JsonObject {
  const section = d.fake.nodes.get(d.planId)!;
  return JSON.parse(section.getSharedPluginData('vellumdock', PLAN_KEY)) as JsonObject;
}

async function expectError(p: Promise<unknown>, re: RegExp): Promise<void> {
  await assert.rejects(p, (err: Error) => {
    assert.match(err.message, re);
    return true;
  });
}

/** Runs fn with a fresh product document, disposing of its sandbox afterwards. */
async function withDoc(fn: (d: ProductDoc) => Promise<void>): Promise<void> {
  const d = await productDoc();
  try {
    await fn(d);
  } finally {
    d.sb.dispose();
  }
}

test('setup_design_document brings any file to the three canonical pages without deleting content', async (t) => {
  const cases: Array<{
    name: string;
    /** Pages before: name, and whether it holds a frame. */
    pages: Array<[string, boolean]>;
    /** Names after (the canonical three, then kept pages). */
    want: string[];
    /** Which old page became which canonical page. */
    renamed?: Record<string, string>;
    created: number;
    removed: string[];
    kept?: string[];
  }> = [
    {
      name: 'a new file: its page becomes the screens page',
      pages: [['Page 1', false]],
      want: CANONICAL,
      renamed: { 'Page 1': 'Screens, Frames and UIs' },
      created: 2,
      removed: [],
    },
    {
      name: 'pages are reused by what their names say; content is never renamed into tokens',
      pages: [
        ['Page 1', true],
        ['Archive', true],
        ['Components', false],
        ['Scratch', false],
      ],
      want: [...CANONICAL, 'Archive'],
      renamed: { 'Page 1': 'Screens, Frames and UIs', Components: 'Shared components', Scratch: 'Theme, design tokens' },
      created: 0,
      removed: [],
      kept: ['Archive'],
    },
    {
      name: 'canonical pages out of order are reordered; a surplus empty page goes',
      pages: [
        ['Screens, Frames and UIs', true],
        ['Notes', false],
        ['Theme, design tokens', false],
        ['Shared components', false],
      ],
      want: CANONICAL,
      created: 0,
      removed: ['Notes'],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const fake = createFakeFigma();
      const first = fake.currentPageNode();
      first.name = c.pages[0]![0];
      const pages = [first, ...c.pages.slice(1).map(([n]) => fake.createPageNode(n))];
      const frames = new Map<string, string>();
      for (const [i, [name, content]] of c.pages.entries()) {
        if (!content) continue;
        await fake.api.setCurrentPageAsync(pages[i] as unknown as PageNode);
        frames.set(name, addFrame(fake, `${name} frame`, [0, 0, 100, 100]).id);
      }
      await fake.api.setCurrentPageAsync(first as unknown as PageNode);
      const sb = await Sandbox.start({ fake });
      try {
        const out = (await sb.call('setup_design_document')) as JsonObject;
        assert.deepEqual(fake.pages().map((p) => p.name), c.want);
        assert.equal(fake.currentPageNode().name, 'Screens, Frames and UIs');
        assert.equal((out.created as Json[]).length, c.created);
        assert.deepEqual((out.removed as JsonObject[]).map((r) => r.name), c.removed);
        const renamed = Object.fromEntries((out.renamed as JsonObject[]).map((r) => [r.from, r.to]));
        assert.deepEqual(renamed, c.renamed ?? {});
        assert.deepEqual(((out.kept as JsonObject[] | undefined) ?? []).map((k) => k.name), c.kept ?? []);
        if (c.kept) assert.match(out.warning as string, /were not deleted/);
        // Every frame is still there, on the page it was on.
        for (const [page, id] of frames) {
          const node = fake.nodes.get(id)!;
          const after = c.renamed?.[page] ?? page;
          assert.equal((node._parent as unknown as FakePage).name, after);
        }
        // A second run changes nothing.
        const again = (await sb.call('setup_design_document')) as JsonObject;
        assert.deepEqual([again.created, again.renamed, again.removed], [[], [], []]);
        assert.deepEqual(fake.pages().map((p) => p.name), c.want);
      } finally {
        sb.dispose();
      }
    });
  }
});

test('a plan goes planned → built → wired → verified, is audited and finalizes', async () => {
  await withDoc(async (d) => {
    const section = d.fake.nodes.get(d.planId)! as unknown as FakeFrame;
    assert.equal(section.type, 'SECTION');
    assert.equal(section.name, 'Design plan & validation/Shop');
    assert.equal((section._parent as unknown as FakePage).name, 'Screens, Frames and UIs');
    assert.equal(stored(d).version, 1);
    const card = () => (section._children.find((c) => c.name === 'Plan card') as unknown as FakeText).characters;
    assert.match(card(), /Design plan: Shop[\s\S]*home — Home — planned/);

    await buildBoth(d);
    const flow = await wireBoth(d);
    assert.equal((await d.row('home')).status, 'wired');

    // Without comparison groups, three categories have nothing real to check.
    let audit = (await d.sb.call('run_design_audit', [], { planId: d.planId })) as JsonObject;
    const home = (audit.checks as JsonObject).home as Record<string, JsonObject>;
    assert.deepEqual(
      Object.fromEntries(Object.entries(home).map(([k, v]) => [k, v.status])),
      { layout: 'pending', typography: 'pending', colors: 'pending', 'states-interactions': 'pass', responsive: 'pass', assets: 'pass', accessibility: 'pass' },
    );
    assert.match(home.layout!.notes as string, /alignmentGroups/);

    const spec = (s: typeof d.home): JsonObject => ({
      alignmentGroups: [{ nodeIds: [s.title.id, s.cta.id], axis: 'left' }],
      typographyGroups: [[s.title.id]],
      colorTokenGroups: [{ nodeIds: [s.cta.id], color: '#0A5FD1' }],
    });
    await d.update({ screens: [{ id: 'home', auditSpec: spec(d.home) }, { id: 'receipt', auditSpec: spec(d.receipt) }] });
    audit = (await d.sb.call('run_design_audit', [], { planId: d.planId })) as JsonObject;
    assert.deepEqual(audit.counts, { pass: 14, fail: 0, pending: 0, waived: 0 });

    // Checks pass, but the screens are not verified and carry no evidence yet.
    await expectError(
      d.sb.call('finalize_design_plan', [], { planId: d.planId }),
      /cannot be finalized \(6 blockers\): screen home is wired, not verified; screen home has no screenshot evidence; screen home manual review has not passed \(none recorded\); screen receipt is wired/,
    );
    assert.equal(stored(d).finalized, false);

    const verified = (id: string) => ({ id, status: 'verified', screenshotEvidence: [`shots/${id}.png`], manualReview: { status: 'pass', notes: 'matches the brief' } });
    await d.update({ screens: [verified('home'), verified('receipt')] });
    const done = (await d.sb.call('finalize_design_plan', [], { planId: d.planId })) as JsonObject;
    assert.equal(done.finalized, true);
    const summary = (await d.sb.call('get_design_plan', [], { summary: true })) as JsonObject;
    assert.deepEqual([summary.finalized, summary.blockers, summary.coverage], [true, 0, { planned: 0, built: 0, wired: 0, verified: 2 }]);
    assert.deepEqual((summary.screens as JsonObject[])[0], { id: 'home', name: 'Home', status: 'verified', frameId: d.home.frame.id, openChecks: [] });
    assert.match(card(), /Finalized: yes {2}· {2}Blockers: 0/);
    assert.ok(flow.id);
  });
});

test('update_design_plan merges patches and refuses what the plan and the document do not back', async (t) => {
  interface Case {
    name: string;
    /** Brings the document to the state the patch starts from. */
    before?: (d: ProductDoc) => Promise<unknown>;
    patch: (d: ProductDoc) => JsonObject;
    error?: RegExp;
    then?: (d: ProductDoc) => Promise<void>;
  }
  const built = (d: ProductDoc) => buildBoth(d);
  const homeAt = (status: string, extra: JsonObject = {}) => () => ({ screens: [{ id: 'home', status, ...extra }] });
  const cases: Case[] = [
    // Status moves.
    { name: 'skipping a step', patch: (d) => ({ screens: [{ id: 'home', status: 'wired', frameId: d.home.frame.id }] }), error: /may advance only one step .*planned -> wired/ },
    { name: 'going back', before: built, patch: homeAt('planned'), error: /never go back .*built -> planned/ },
    { name: 'an unknown status', patch: homeAt('shipped'), error: /status must be planned, built, wired, or verified, got: shipped/ },
    { name: 'a new screen that is not planned', patch: () => ({ screens: [{ id: 'help', status: 'built' }] }), error: /screen help is new and must start with status=planned/ },
    // What only approve_design_waiver and nobody may do.
    { name: 'a waived check', patch: () => ({ screens: [{ id: 'home', checks: { layout: { status: 'waived' } } }] }), error: /cannot set waived checks/ },
    { name: 'removing screens', patch: () => ({ removeScreenIds: ['receipt'] }), error: /append-only; removeScreenIds is not allowed/ },
    { name: 'a ledger that drops an id', patch: () => ({ navigationInventory: [{ id: 'home', label: 'Home', route: '/home' }] }), error: /navigationInventory is append-only: the update drops existing id\(s\) receipt/ },
    { name: 'an unknown check category', patch: () => ({ screens: [{ id: 'home', checks: { motion: { status: 'pass' } } }] }), error: /checks has unknown category: motion/ },
    // Built: a real FRAME on the screens page, the CTAs inside it, the states it names.
    { name: 'built without a frame', patch: homeAt('built'), error: /screen home \(built\): frameId is required/ },
    { name: 'built on a frame that does not exist', patch: homeAt('built', { frameId: '9:999' }), error: /frameId 9:999 does not exist/ },
    { name: 'built on a text layer', patch: (d) => homeAt('built', { frameId: d.home.title.id })(), error: /is a TEXT, not a FRAME/ },
    {
      name: 'built on a frame of another page',
      patch: (d) => {
        const theme = d.fake.pages().find((p) => p.name === 'Theme, design tokens')!;
        const f = addFrame(d.fake, 'Stray', [0, 0, 390, 844]);
        theme._children.push(f);
        (d.fake.currentPageNode()._children as unknown[]).splice(d.fake.currentPageNode()._children.indexOf(f), 1);
        f._parent = theme;
        return homeAt('built', { frameId: f.id, actions: [{ id: 'next', sourceNodeId: d.home.cta.id }] })();
      },
      error: /is on page "Theme, design tokens", not on "Screens, Frames and UIs"/,
    },
    { name: 'a CTA outside the frame', patch: (d) => homeAt('built', { frameId: d.home.frame.id, actions: [{ id: 'next', sourceNodeId: d.receipt.cta.id }] })(), error: /action next: sourceNodeId .* is not inside frame/ },
    { name: 'a navigating action without its CTA', patch: (d) => homeAt('built', { frameId: d.home.frame.id })(), error: /action next needs sourceNodeId/ },
    {
      name: 'a required state without its frame',
      patch: (d) => homeAt('built', { frameId: d.home.frame.id, actions: [{ id: 'next', sourceNodeId: d.home.cta.id }], requiredStates: ['error'] })(),
      error: /stateFrames is missing required state error/,
    },
    // Wired: flows drawn by create_wireflow that show the screen, and each navigating action's connection.
    { name: 'wired without flows', before: built, patch: homeAt('wired'), error: /wireflowIds must name the Flow\/<name> frames/ },
    { name: 'wired on a frame that is no flow', before: built, patch: (d) => homeAt('wired', { wireflowIds: [d.receipt.frame.id] })(), error: /is not a Flow\/<name> frame made by create_wireflow/ },
    {
      name: 'wired with a connection from elsewhere',
      before: async (d) => {
        await built(d);
        return flowBoth(d);
      },
      patch: (d) => {
        const flow = d.fake.pages().flatMap((p) => p._children).find((n) => n.name === 'Flow/Checkout')!;
        return homeAt('wired', { wireflowIds: [flow.id], actions: [{ id: 'next', wireflowId: flow.id, connectionId: d.home.cta.id }] })();
      },
      error: /action next: connection .* is not a node of wireflow/,
    },
    // Verified: screenshots and a passed review.
    { name: 'verified without screenshots', before: async (d) => { await built(d); await wireBoth(d); }, patch: homeAt('verified', { manualReview: { status: 'pass' } }), error: /screenshotEvidence must name the screenshots/ },
    { name: 'verified with the review pending', before: async (d) => { await built(d); await wireBoth(d); }, patch: homeAt('verified', { screenshotEvidence: ['a.png'], manualReview: { status: 'pending' } }), error: /manualReview.status must be pass, got: pending/ },
    { name: 'a name another plan has', before: (d) => d.sb.call('create_design_plan', [], planParams('Admin')), patch: () => ({ name: 'Admin' }), error: /a design plan named "Admin" exists already/ },
    // Accepted.
    {
      name: 'a new screen is appended as planned; ledgers grow',
      patch: () => ({
        navigationInventory: [...(planParams().navigationInventory as Json[]), { id: 'help', label: 'Help', route: '/help' }],
        screens: [{ id: 'help', name: 'Help', actions: [{ id: 'back', label: 'Back', outcome: 'back' }] }],
      }),
      then: async (d) => {
        const plan = stored(d);
        assert.equal((plan.navigationInventory as Json[]).length, 3);
        assert.deepEqual([(await d.row('help')).status, (plan.screens as Json[]).length], ['planned', 3]);
      },
    },
    {
      name: 'actions merge by id and maps merge by key',
      before: built,
      patch: () => ({ screens: [{ id: 'home', actions: [{ id: 'next', condition: 'cart not empty' }], responsiveFrames: {} }] }),
      then: async (d) => {
        const row = await d.row('home');
        assert.deepEqual(row.actions, [{ id: 'next', label: 'Next', outcome: 'screen', destinationScreenId: 'receipt', sourceNodeId: d.home.cta.id, condition: 'cart not empty' }]);
      },
    },
    {
      name: 'a review record is kept apart from the audit; with evidence it passes a category',
      patch: () => ({ screens: [{ id: 'home', checks: { assets: { status: 'pass', evidence: ['icons from the repo set'] }, colors: { status: 'pass' } } }] }),
      then: async (d) => {
        const checks = (await d.row('home')).checks as Record<string, JsonObject>;
        assert.deepEqual([checks.assets!.status, checks.colors!.status], ['pass', 'pending']);
        assert.deepEqual(checks.assets!.review, { status: 'pass', evidence: ['icons from the repo set'] });
      },
    },
    {
      name: 'renaming renames the Section',
      patch: () => ({ name: 'Shop v2' }),
      then: async (d) => assert.equal(d.fake.nodes.get(d.planId)!.name, 'Design plan & validation/Shop v2'),
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () =>
      withDoc(async (d) => {
        await c.before?.(d);
        const before = stored(d);
        const call = d.update(c.patch(d));
        if (c.error) {
          await expectError(call, c.error);
          assert.deepEqual(stored(d), before, 'a refused update must leave the stored plan as it was');
        } else {
          await call;
          assert.equal(stored(d).version, (before.version as number) + 1);
          await c.then?.(d);
        }
      }),
    );
  }
});

test('the audit finds what is wrong in a screen, category by category', async (t) => {
  interface Case {
    name: string;
    /** Adds layers to Home and answers the patch for its row (auditSpec, breakpoints…). */
    arrange: (d: ProductDoc) => Promise<JsonObject> | JsonObject;
    category: string;
    status: 'pass' | 'fail' | 'pending';
    finding?: RegExp;
  }
  const cases: Case[] = [
    {
      name: 'layout: a layer spilling past the screen edge',
      arrange: (d) => (addFrame(d.fake, 'Banner', [0, 200, 430, 80], '#EEEEEE', d.home.frame), {}),
      category: 'layout',
      status: 'fail',
      finding: /"Banner" \(.*\) extends 40px past the right edge of "Home"/,
    },
    {
      name: 'layout: a layer cropped by a clipping card is not a spill',
      arrange: (d) => {
        const card = addFrame(d.fake, 'Card', [20, 200, 300, 100], '#EEEEEE', d.home.frame);
        addFrame(d.fake, 'Photo', [-50, 0, 500, 100], '#999999', card);
        return { auditSpec: { equalWidthGroups: [[card.id, card.id]] } };
      },
      category: 'layout',
      status: 'pass',
    },
    {
      name: 'layout: equal widths that are not',
      arrange: (d) => ({ auditSpec: { equalWidthGroups: [{ nodeIds: [d.home.cta.id, d.home.title.id], tolerance: 0.5 }] } }),
      category: 'layout',
      status: 'fail',
      finding: /equalWidthGroups\[0\]: widths differ by/,
    },
    {
      name: 'layout: spacing off its expected gap',
      arrange: (d) => {
        const ids = [0, 1, 2].map((i) => addFrame(d.fake, `Row ${i}`, [24, 200 + i * 56 + (i === 2 ? 4 : 0), 300, 40], '#EEEEEE', d.home.frame).id);
        return { auditSpec: { spacingGroups: [{ nodeIds: ids, axis: 'y', expected: 16 }] } };
      },
      category: 'layout',
      status: 'fail',
      finding: /gaps along y are 16, 20px, expected 16/,
    },
    {
      name: 'layout: a group naming a layer of another screen',
      arrange: (d) => ({ auditSpec: { alignmentGroups: [[d.home.title.id, d.receipt.title.id]] } }),
      category: 'layout',
      status: 'fail',
      finding: /is not inside this screen's frames/,
    },
    {
      name: 'typography: one style group in two sizes',
      arrange: async (d) => {
        const body = await addText(d.fake, d.home.frame, 'Body', { x: 24, y: 140, size: 14 });
        const other = await addText(d.fake, d.home.frame, 'Other', { x: 24, y: 170, size: 16 });
        return { auditSpec: { typographyGroups: [[body.id, other.id]] } };
      },
      category: 'typography',
      status: 'fail',
      finding: /typographyGroups\[0\]: fontSize differ/,
    },
    {
      name: 'typography: labels on one baseline pass, and one a pixel off does not',
      arrange: async (d) => {
        const a = await addText(d.fake, d.home.frame, 'Price', { x: 24, y: 300, size: 16 });
        const b = await addText(d.fake, d.home.frame, 'Total', { x: 200, y: 300, size: 16 });
        const c = await addText(d.fake, d.home.frame, 'Tax', { x: 300, y: 302, size: 16 });
        return { auditSpec: { baselineGroups: [[a.id, b.id], { nodeIds: [a.id, c.id], tolerance: 1 }] } };
      },
      category: 'typography',
      status: 'fail',
      finding: /baselineGroups\[1\]: baselines differ by 2px/,
    },
    {
      name: 'typography: a link that is not underlined',
      arrange: async (d) => ({ auditSpec: { underlineGroups: [[(await addText(d.fake, d.home.frame, 'Terms', { y: 500 })).id]] } }),
      category: 'typography',
      status: 'fail',
      finding: /decoration is NONE, not UNDERLINE/,
    },
    {
      name: 'colors: a button off its token colour',
      arrange: (d) => ({ auditSpec: { colorTokenGroups: [{ nodeIds: [d.home.cta.id], color: '#FF0000' }] } }),
      category: 'colors',
      status: 'fail',
      finding: /is #0A5FD1, not #FF0000/,
    },
    {
      name: 'colors: a group without a named token must share one paint',
      arrange: (d) => ({ auditSpec: { colorTokenGroups: [[d.home.cta.id, d.home.frame.id]] } }),
      category: 'colors',
      status: 'fail',
      finding: /paints differ \(#0A5FD1, #FFFFFF\)/,
    },
    {
      name: 'states-interactions: a required reaction that the prototype lacks',
      arrange: (d) => ({ auditSpec: { requiredInteractions: [{ nodeId: d.home.cta.id, trigger: 'ON_CLICK', action: 'NAVIGATE', destinationId: d.receipt.frame.id }] } }),
      category: 'states-interactions',
      status: 'fail',
      finding: /has no reaction on ON_CLICK doing NAVIGATE to/,
    },
    {
      name: 'states-interactions: the reaction present',
      arrange: (d) => {
        d.home.cta._reactions = [{ trigger: { type: 'ON_CLICK' }, actions: [{ type: 'NODE', destinationId: d.receipt.frame.id, navigation: 'NAVIGATE', transition: null }] }];
        return { auditSpec: { requiredInteractions: [{ nodeId: d.home.cta.id, trigger: 'ON_CLICK', action: 'NAVIGATE', destinationId: d.receipt.frame.id }] } };
      },
      category: 'states-interactions',
      status: 'pass',
    },
    {
      name: 'responsive: a breakpoint without its frame',
      arrange: () => ({ breakpoints: [390, 1440] }),
      category: 'responsive',
      status: 'fail',
      finding: /no frame for width 1440: add responsiveFrames\["1440"\]/,
    },
    {
      name: 'responsive: a full-width header pinned left in the desktop frame',
      arrange: (d) => {
        const wide = addFrame(d.fake, 'Home desktop', [0, 1000, 1440, 900]);
        addFrame(d.fake, 'Header', [0, 0, 1440, 80], '#222222', wide);
        return { breakpoints: [390, 1440], responsiveFrames: { '1440': wide.id } };
      },
      category: 'responsive',
      status: 'fail',
      finding: /"Header" .* spans "Home desktop" .* horizontal constraint is MIN, not STRETCH/,
    },
    {
      name: 'assets: a hidden asset layer',
      arrange: (d) => {
        const logo = addFrame(d.fake, 'Logo', [24, 20, 40, 40], '#0A5FD1', d.home.frame);
        logo.visible = false;
        return { assetNodeIds: [logo.id] };
      },
      category: 'assets',
      status: 'fail',
      finding: /asset "Logo" .* is hidden/,
    },
    {
      name: 'assets: vector layers nobody listed stay pending',
      arrange: (d) => {
        const icon = d.fake.api.createVector() as unknown as FakeFrame;
        d.home.frame.appendChild(icon as unknown as SceneNode);
        return {};
      },
      category: 'assets',
      status: 'pending',
    },
    {
      name: 'accessibility: light grey text on white',
      arrange: async (d) => (await addText(d.fake, d.home.frame, 'Fine print', { y: 600, size: 14, color: '#BBBBBB' }), {}),
      category: 'accessibility',
      status: 'fail',
      finding: /"Fine print" .* contrast 1\.\d\d:1 \(#BBBBBB on #FFFFFF\) is below 4\.5:1/,
    },
    {
      name: 'accessibility: large bold text needs only 3:1',
      arrange: async (d) => (await addText(d.fake, d.home.frame, 'Big', { y: 600, size: 24, style: 'Bold', color: '#888888' }), {}),
      category: 'accessibility',
      status: 'pass',
    },
    {
      name: 'accessibility: a tap target below 24×24',
      arrange: (d) => ({ auditSpec: { tapTargetNodeIds: [addFrame(d.fake, 'Close', [350, 20, 20, 20], '#FFFFFF', d.home.frame).id] } }),
      category: 'accessibility',
      status: 'fail',
      finding: /target "Close" .* is 20×20px, below the 24×24px minimum/,
    },
    {
      name: 'a failed review fails a category that has no structural finding',
      arrange: () => ({ checks: { colors: { status: 'fail', notes: 'brand red used for info' } } }),
      category: 'colors',
      status: 'fail',
      finding: /review failed: brand red used for info/,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () =>
      withDoc(async (d) => {
        await buildBoth(d);
        const patch = await c.arrange(d);
        if (Object.keys(patch).length > 0) await d.update({ screens: [{ id: 'home', ...patch }] });
        const audit = (await d.sb.call('run_design_audit', [], { planId: d.planId })) as JsonObject;
        const check = ((audit.checks as JsonObject).home as JsonObject)[c.category] as JsonObject;
        assert.equal(check.status, c.status, JSON.stringify(check));
        if (c.finding) assert.match([...((check.findings as string[]) ?? []), check.notes ?? ''].join('\n'), c.finding);
        // The stored plan holds what the answer says.
        const row = (stored(d).screens as JsonObject[]).find((s) => s.id === 'home')!;
        assert.equal(((row.checks as JsonObject)[c.category] as JsonObject).status, c.status);
      }),
    );
  }
});

test('waivers: only with the user’s approval, only for checks that do not pass, and they outlast audits', async () => {
  await withDoc(async (d) => {
    await buildBoth(d);
    const waive = (extra: JsonObject) =>
      d.sb.call('approve_design_waiver', [], { planId: d.planId, screenId: 'home', category: 'layout', reason: 'grid reviewed with the user', approvedByUser: true, ...extra });
    await expectError(waive({ approvedByUser: false }), /approvedByUser must be true/);
    await expectError(waive({ screenId: 'nope' }), /screen nope is not in design plan/);
    await expectError(waive({ category: 'motion' }), /category must be layout, typography, .* or accessibility, got: motion/);
    await expectError(waive({ reason: '  ' }), /reason is required/);
    // The audit passes assets (the screen has no image or vector layers): nothing to waive there.
    await d.sb.call('run_design_audit', [], { planId: d.planId });
    await expectError(waive({ category: 'assets' }), /check assets passes; only a failed or pending check can be waived/);

    const out = (await waive({})) as JsonObject;
    assert.equal((out.check as JsonObject).status, 'waived');
    assert.deepEqual(Object.keys((out.check as JsonObject).waiver as JsonObject).sort(), ['approvedAt', 'approvedByUser', 'previousStatus', 'reason']);
    await expectError(waive({}), /already waived/);
    const audit = (await d.sb.call('run_design_audit', [], { planId: d.planId })) as JsonObject;
    assert.equal((((audit.checks as JsonObject).home as JsonObject).layout as JsonObject).status, 'waived');
    assert.equal((audit.counts as JsonObject).waived, 1);
  });
});

test('plans are found, bounded and read defensively', async (t) => {
  await t.test('which plan a request means', () =>
    withDoc(async (d) => {
      const only = (await d.sb.call('get_design_plan')) as JsonObject;
      assert.equal(only.planId, d.planId);
      const some = (await d.sb.call('get_design_plan', [], { screenIds: ['receipt'] })) as JsonObject;
      assert.deepEqual([(some.screens as JsonObject[]).map((s) => s.id), (some.expectedCoverage as JsonObject[]).map((s) => s.id)], [['receipt'], ['receipt']]);
      await expectError(d.sb.call('get_design_plan', [], { screenIds: ['nope'] }), /screen nope is not in design plan .*: home, receipt/);
      await expectError(d.sb.call('get_design_plan', [], { planId: d.home.frame.id }), /Design plan not found: .* is a FRAME, not a "Design plan & validation\/<name>" Section/);
      await expectError(d.sb.call('create_design_plan', [], planParams('Shop')), /a design plan named "Shop" exists already/);
      await d.sb.call('create_design_plan', [], planParams('Admin'));
      await expectError(d.sb.call('run_design_audit'), /2 design plans exist in this file; pass planId: .*\(Shop\), .*\(Admin\)/);
    }),
  );

  await t.test('no canonical pages, no plan', async () => {
    const sb = await Sandbox.start({ fake: createFakeFigma() });
    try {
      await expectError(sb.call('get_design_plan'), /No design plan exists in this file/);
      await expectError(sb.call('create_design_plan', [], planParams()), /no page "Screens, Frames and UIs"; call setup_design_document first/);
    } finally {
      sb.dispose();
    }
  });

  await t.test('without a font for its card, the plan is stored and the answer says the card is missing', async () => {
    const sb = await Sandbox.start({ fake: createFakeFigma({ fonts: [{ family: 'Inter', style: 'Bold' }] }) });
    try {
      await sb.call('setup_design_document');
      const out = (await sb.call('create_design_plan', [], planParams())) as JsonObject;
      assert.match(out.warning as string, /its card on the Section was not drawn: none of Inter Regular, Roboto Regular is available/);
      assert.equal(((await sb.call('get_design_plan')) as JsonObject).name, 'Shop');
    } finally {
      sb.dispose();
    }
  });

  await t.test('a plan over the plugin-data limit is refused before anything is written', () =>
    withDoc(async (d) => {
      const big = { repository: ['x'.repeat(60_000)], existingFigma: ['y'.repeat(45_000)], requirements: ['r'] };
      const page = d.fake.currentPageNode();
      const count = page._children.length;
      await expectError(d.sb.call('create_design_plan', [], { ...planParams('Big'), sources: big }), /would take \d+ bytes, over Figma's 100000-byte limit/);
      assert.equal(page._children.length, count, 'no Section is left behind');
      const before = stored(d);
      await expectError(d.update({ sources: big }), /over Figma's 100000-byte limit for plugin data/);
      assert.deepEqual(stored(d), before);
    }),
  );

  const corruptions: Array<[string, string, RegExp]> = [
    ['not JSON', '{"name": "Shop", ', /holds unreadable data \(not JSON: .*\); restore the Section/],
    ['not an object', '[1, 2]', /holds unreadable data \(not an object\)/],
    ['screens not a list', '{"name": "Shop", "screens": {"home": {}}}', /holds unreadable data \(screens is not a list\)/],
    ['written by a newer plugin', '{"format": 7, "name": "Shop"}', /was written by a newer Vellumdock plugin \(format 7\)/],
  ];
  for (const [name, value, re] of corruptions) {
    await t.test(`stored data ${name}`, () =>
      withDoc(async (d) => {
        (d.fake.nodes.get(d.planId) as FakeBaseNode).setSharedPluginData('vellumdock', PLAN_KEY, value);
        for (const [type, params] of [
          ['get_design_plan', {}],
          ['update_design_plan', { planId: d.planId, name: 'X' }],
          ['run_design_audit', { planId: d.planId }],
          ['finalize_design_plan', {}],
        ] as const) {
          await expectError(d.sb.call(type, [], params), re);
        }
        assert.equal((d.fake.nodes.get(d.planId) as FakeBaseNode).getSharedPluginData('vellumdock', PLAN_KEY), value, 'nothing overwrote it');
      }),
    );
  }
});

