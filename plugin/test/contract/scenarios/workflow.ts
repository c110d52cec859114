// The design workflow: the canonical pages and design plans kept on their
// Section. The server reads create_design_plan's `id`/`planId` (the change
// journal and a product-ui session's plan); finalize_design_plan's success or
// refusal decides whether a product-ui session may end; get_design_plan's
// answer is passed to the agent; the rest is success or error.
import type { JsonObject } from '../../../src/shared/protocol';
import { DEFAULT_FIXTURE, type Fixture, type FixtureNode, type Scenario } from '../scenario';

const NEXT = { id: 'next', label: 'Next', outcome: 'screen', destinationScreenId: 'receipt' };
const DONE = { id: 'done', label: 'Done', outcome: 'terminal' };

/** A screen: title, and a button with a white label. */
function screen(n: number, name: string, x: number, title: string, cta: string): FixtureNode {
  return {
    id: `1:${n}`,
    type: 'FRAME',
    name,
    x,
    y: 0,
    width: 390,
    height: 844,
    fill: '#FFFFFF',
    children: [
      { id: `1:${n + 1}`, type: 'TEXT', name: 'Title', x: 24, y: 80, characters: title, fontSize: 24, fontStyle: 'Bold', fill: '#1A1A1A' },
      {
        id: `1:${n + 2}`,
        type: 'FRAME',
        name: `${cta} button`,
        x: 24,
        y: 700,
        width: 200,
        height: 48,
        fill: '#0A5FD1',
        children: [{ id: `1:${n + 3}`, type: 'TEXT', name: 'Label', x: 16, y: 14, characters: cta, fontSize: 16, fill: '#FFFFFF' }],
      },
    ],
  };
}

/** The three canonical pages with Home (1:10, button 1:12) and Receipt (1:20, button 1:22); a stored plan when given. */
export function productFile(plan?: JsonObject): Fixture {
  const children: FixtureNode[] = [screen(10, 'Home', 0, 'Welcome', 'Next'), screen(20, 'Receipt', 440, 'Thanks', 'Done')];
  if (plan) {
    children.push({
      id: '1:50',
      type: 'SECTION',
      name: 'Design plan & validation/Shop',
      x: 1200,
      y: 0,
      width: 960,
      height: 480,
      pluginData: { designPlan: JSON.stringify(plan) },
    });
  }
  return {
    fileName: 'Product file',
    currentPage: '0:3',
    pages: [
      { id: '0:1', name: 'Theme, design tokens', children: [] },
      { id: '0:2', name: 'Shared components', children: [] },
      { id: '0:3', name: 'Screens, Frames and UIs', children },
    ],
  };
}

export function planParams(): JsonObject {
  return {
    name: 'Shop',
    sources: { repository: ['src/routes.ts'], existingFigma: ['none'], requirements: ['brief.md'] },
    navigationInventory: [
      { id: 'home', label: 'Home', route: '/home' },
      { id: 'receipt', label: 'Receipt', route: '/receipt' },
    ],
    expectedCoverage: [
      { id: 'home', name: 'Home', route: '/home', breakpoints: [390], requiredActions: [NEXT] },
      { id: 'receipt', name: 'Receipt', route: '/receipt', breakpoints: [390], requiredActions: [DONE] },
    ],
    screens: [
      { id: 'home', name: 'Home', status: 'planned', route: '/home', breakpoints: [390], actions: [NEXT], stateFrames: {} },
      { id: 'receipt', name: 'Receipt', status: 'planned', route: '/receipt', breakpoints: [390], actions: [DONE], stateFrames: {} },
    ],
  };
}

type Stage = 'planned' | 'built' | 'verified';

/** A stored plan with both screens at `stage`, with the evidence and audit input that stage needs. */
export function storedPlan(stage: Stage): JsonObject {
  const p = planParams();
  const rows = (p.screens as JsonObject[]).map((row, i) => {
    if (stage === 'planned') return row;
    const base = i === 0 ? 10 : 20;
    const action = i === 0 ? NEXT : DONE;
    const out: JsonObject = {
      ...row,
      status: stage,
      frameId: `1:${base}`,
      actions: [{ ...action, sourceNodeId: `1:${base + 2}` }],
      auditSpec: {
        alignmentGroups: [[`1:${base + 1}`, `1:${base + 2}`]],
        typographyGroups: [[`1:${base + 1}`]],
        colorTokenGroups: [{ nodeIds: [`1:${base + 2}`], color: '#0A5FD1' }],
      },
    };
    if (stage === 'verified') {
      out.screenshotEvidence = [`shots/${String(row.id)}.png`];
      out.manualReview = { status: 'pass', notes: 'matches the brief' };
    }
    return out;
  });
  return { format: 1, version: 3, name: 'Shop', sources: p.sources!, navigationInventory: p.navigationInventory!, expectedCoverage: p.expectedCoverage!, screens: rows, finalized: false };
}

const planned = productFile(storedPlan('planned'));

export const scenarios: Scenario[] = [
  {
    name: 'setup_design_document on a file with other pages',
    request: { type: 'setup_design_document' },
    expect: 'ok',
    fields: ['pages.*.id', 'pages.*.name', 'currentPageId', 'created', 'renamed', 'removed'],
    same: ['pages.*.name'],
  },
  {
    name: 'setup_design_document on a canonical file changes nothing',
    fixture: productFile(),
    request: { type: 'setup_design_document' },
    expect: 'ok',
    fields: ['pages.*.id', 'currentPageId'],
    same: ['pages.*.id', 'pages.*.name', 'currentPageId', 'created', 'renamed', 'removed'],
  },
  {
    name: 'create_design_plan makes its Section on the screens page',
    fixture: productFile(),
    request: { type: 'create_design_plan', params: planParams() },
    expect: 'ok',
    fields: ['id', 'planId', 'name'],
    same: ['name'],
  },
  {
    name: 'create_design_plan refuses a waived check',
    fixture: productFile(),
    request: {
      type: 'create_design_plan',
      params: { ...planParams(), screens: [{ ...(planParams().screens as JsonObject[])[0]!, checks: { layout: { status: 'waived' } } }] },
    },
    expect: 'error',
    errorContains: 'waived checks may only be created with approve_design_waiver',
  },
  {
    name: 'create_design_plan refuses a second plan of the same name',
    fixture: planned,
    request: { type: 'create_design_plan', params: planParams() },
    expect: 'error',
    errorContains: 'a design plan named',
  },
  {
    name: 'update_design_plan builds a screen on its frame and CTA',
    fixture: planned,
    request: {
      type: 'update_design_plan',
      params: { planId: '1:50', screens: [{ id: 'home', status: 'built', frameId: '1:10', actions: [{ ...NEXT, sourceNodeId: '1:12' }] }] },
    },
    expect: 'ok',
    fields: ['planId'],
    same: ['planId'],
  },
  {
    name: 'update_design_plan refuses a skipped step',
    fixture: planned,
    request: { type: 'update_design_plan', params: { planId: '1:50', screens: [{ id: 'home', status: 'wired', frameId: '1:10' }] } },
    expect: 'error',
    errorContains: 'advance only one step',
  },
  {
    name: 'update_design_plan refuses a ledger that drops an id',
    fixture: planned,
    request: { type: 'update_design_plan', params: { planId: '1:50', navigationInventory: [{ id: 'home', label: 'Home', route: '/home' }] } },
    expect: 'error',
    errorContains: 'navigationInventory is append-only',
  },
  {
    name: 'update_design_plan refuses removing screens',
    fixture: planned,
    request: { type: 'update_design_plan', params: { planId: '1:50', removeScreenIds: ['receipt'] } },
    expect: 'error',
    errorContains: 'removeScreenIds is not allowed',
  },
  {
    name: 'get_design_plan of the only plan',
    fixture: planned,
    request: { type: 'get_design_plan' },
    expect: 'ok',
    fields: ['planId', 'name', 'screens.*.id', 'screens.*.status', 'navigationInventory.*.id', 'expectedCoverage.*.id'],
    same: ['planId', 'name', 'screens.*.id', 'screens.*.status', 'navigationInventory.*.id', 'expectedCoverage.*.id'],
  },
  {
    name: 'get_design_plan summary',
    fixture: planned,
    request: { type: 'get_design_plan', params: { planId: '1:50', summary: true } },
    expect: 'ok',
    fields: ['planId', 'coverage.planned', 'coverage.verified', 'blockers', 'screens.*.id', 'screens.*.status'],
    same: ['planId', 'coverage.planned', 'coverage.built', 'coverage.wired', 'coverage.verified', 'screens.*.id', 'screens.*.status'],
  },
  {
    name: 'get_design_plan of some screens',
    fixture: planned,
    request: { type: 'get_design_plan', params: { planId: '1:50', screenIds: ['receipt'] } },
    expect: 'ok',
    fields: ['planId', 'screens.*.id', 'expectedCoverage.*.id'],
    same: ['screens.*.id', 'expectedCoverage.*.id'],
  },
  {
    name: 'get_design_plan without any plan',
    fixture: productFile(),
    request: { type: 'get_design_plan' },
    expect: 'error',
    errorContains: 'No design plan exists in this file',
  },
  {
    name: 'run_design_audit of built screens',
    fixture: productFile(storedPlan('built')),
    request: { type: 'run_design_audit', params: { planId: '1:50' } },
    expect: 'ok',
    fields: ['planId', 'checks.home.layout.status', 'checks.receipt.accessibility.status', 'blockers'],
    same: ['planId'],
  },
  {
    name: 'approve_design_waiver of a pending check',
    fixture: planned,
    request: {
      type: 'approve_design_waiver',
      params: { planId: '1:50', screenId: 'home', category: 'assets', reason: 'no imagery in this product', approvedByUser: true },
    },
    expect: 'ok',
    fields: ['planId', 'screenId', 'category', 'check.status'],
    same: ['planId', 'screenId', 'category', 'check.status'],
  },
  {
    name: 'approve_design_waiver without the user’s approval',
    fixture: planned,
    request: {
      type: 'approve_design_waiver',
      params: { planId: '1:50', screenId: 'home', category: 'assets', reason: 'no imagery', approvedByUser: false },
    },
    expect: 'error',
    errorContains: 'approvedByUser must be true',
  },
  {
    name: 'finalize_design_plan refuses a plan with open screens',
    fixture: productFile(storedPlan('built')),
    request: { type: 'finalize_design_plan', params: { planId: '1:50' } },
    expect: 'error',
    errorContains: 'cannot be finalized',
  },
  {
    name: 'finalize_design_plan of a verified plan that passes its audit',
    fixture: productFile(storedPlan('verified')),
    request: { type: 'finalize_design_plan' },
    expect: 'ok',
    fields: ['planId', 'finalized'],
    same: ['planId', 'finalized'],
  },
  {
    name: 'finalize_design_plan of a Section without a plan',
    fixture: { ...DEFAULT_FIXTURE, pages: [...DEFAULT_FIXTURE.pages, { id: '0:9', name: 'Notes', children: [{ id: '1:90', type: 'SECTION', name: 'Notes' }] }] },
    request: { type: 'finalize_design_plan', params: { planId: '1:90' } },
    expect: 'error',
    errorContains: 'Design plan not found',
  },
];
