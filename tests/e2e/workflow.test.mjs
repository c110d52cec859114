// The design workflow end to end: a real MCP client drives vellumdock, which
// relays to the plugin simulator. A product-ui change session stays open
// while the simulator's final audit refuses, and closes once it passes; a
// rolled-back session leaves the simulated document as it found it.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWithPlugin } from './lib/plugin_sim.mjs';

const payAction = { id: 'pay', label: 'Pay', outcome: 'screen', destinationScreenId: 'done', trigger: 'ON_CLICK' };
const doneAction = { id: 'finish', label: 'Finish', outcome: 'terminal' };

function checkoutPlan() {
  return {
    name: 'Checkout',
    sources: { repository: ['src/routes.ts'], existingFigma: ['none'], requirements: ['checkout brief'] },
    navigationInventory: [
      { id: 'cart', label: 'Cart', route: '/cart' },
      { id: 'done', label: 'Done', route: '/done' },
    ],
    expectedCoverage: [
      { id: 'cart', name: 'Cart', route: '/cart', requiredActions: [payAction] },
      { id: 'done', name: 'Done', route: '/done', requiredActions: [doneAction] },
    ],
    screens: [
      { id: 'cart', name: 'Cart', route: '/cart', status: 'planned', actions: [payAction], stateFrames: {} },
      { id: 'done', name: 'Done', route: '/done', status: 'planned', actions: [doneAction], stateFrames: {} },
    ],
  };
}

describe('design workflow through the plugin simulator', () => {
  let h;
  before(async () => { h = await startWithPlugin(); });
  after(async () => { await h?.stop(); });

  test('a product-ui session ends only when the final audit passes', async () => {
    const begun = await h.ok('begin_change_session', { name: 'Checkout', workflow: 'product-ui' });
    assert.equal(begun.workflow, 'product-ui');
    assert.match(begun.checkpoint, /^mcp checkpoint: Checkout/, 'save_version answered, so the checkpoint is named');

    const created = await h.ok('create_design_plan', checkoutPlan());
    const planId = created.planId;
    assert.match(planId, /^\d+:\d+$/);
    const pages = await h.ok('get_pages');
    assert.ok(pages.pages.some((p) => p.name === 'Screens, Frames and UIs'), JSON.stringify(pages));

    // Screens: real frames, with a real CTA node in the cart.
    const cartFrame = (await h.ok('create_frame', { name: 'Cart', x: 0, y: 0, width: 390, height: 844 })).id;
    const doneFrame = (await h.ok('create_frame', { name: 'Done', x: 500, y: 0, width: 390, height: 844 })).id;
    const payButton = (await h.ok('create_rectangle', { parentId: cartFrame, name: 'Pay', x: 16, y: 760, width: 358, height: 48, fillColor: '#0A84FF' })).id;
    await h.ok('create_text', { parentId: cartFrame, text: 'Your cart', x: 16, y: 40, fontSize: 24 });

    const cartActions = (extra = {}) => [{ ...payAction, sourceNodeId: payButton, ...extra }];
    await h.ok('update_design_plan', {
      planId,
      screens: [
        { id: 'cart', status: 'built', frameId: cartFrame, actions: cartActions(), stateFrames: {} },
        { id: 'done', status: 'built', frameId: doneFrame, actions: [doneAction], stateFrames: {} },
      ],
    });

    const flow = await h.ok('create_wireflow', {
      planId,
      name: 'Checkout',
      nodes: [
        { id: 'cart', kind: 'screen', screenFrameId: cartFrame },
        { id: 'done', kind: 'screen', screenFrameId: doneFrame },
      ],
      connections: [{ from: 'cart', to: 'done', label: 'Pay', actionId: 'pay', sourceActionNodeId: payButton }],
    });
    assert.equal(flow.name, 'Flow/Checkout');
    assert.match(flow.backdropId, /^\d+:\d+$/);
    const connectionId = flow.connections[0].connectionId;

    const wired = cartActions({ wireflowId: flow.id, connectionId });
    await h.ok('update_design_plan', {
      planId,
      screens: [
        { id: 'cart', status: 'wired', frameId: cartFrame, actions: wired, stateFrames: {}, wireflowIds: [flow.id] },
        { id: 'done', status: 'wired', frameId: doneFrame, actions: [doneAction], stateFrames: {}, wireflowIds: [flow.id] },
      ],
    });

    // Each refusal names what is missing and leaves the session active.
    const refusals = [
      { evidence: {}, reason: /cart is wired, not verified/ },
      {
        evidence: { status: 'verified', screenshotEvidence: ['shots/screen.png'], manualReview: { status: 'pending' } },
        reason: /manual review has not passed/,
      },
    ];
    for (const { evidence, reason } of refusals) {
      if (Object.keys(evidence).length) {
        const screens = [
          { id: 'cart', frameId: cartFrame, actions: wired, stateFrames: {}, wireflowIds: [flow.id], ...evidence },
          { id: 'done', frameId: doneFrame, actions: [doneAction], stateFrames: {}, wireflowIds: [flow.id], ...evidence },
        ];
        await h.ok('update_design_plan', { planId, screens });
      }
      const ended = await h.call('end_change_session');
      assert.equal(ended.isError, true, ended.text);
      assert.match(ended.text, /^product-ui final validation failed; session remains active: /);
      assert.match(ended.text, reason);
      const list = await h.ok('list_change_sessions');
      assert.equal(list.sessions[0].sessionId, begun.sessionId);
      assert.equal(list.sessions[0].active, true, JSON.stringify(list.sessions[0]));
    }
    // A new session cannot start over an unfinished product-ui one.
    const blocked = await h.call('begin_change_session', { name: 'other' });
    assert.equal(blocked.isError, true);
    assert.match(blocked.text, /is still active/);

    const summary = await h.ok('get_design_plan', { planId, summary: true });
    assert.deepEqual(summary.coverage, { planned: 0, built: 0, wired: 0, verified: 2 });
    assert.ok(summary.blockers > 0);

    for (const id of ['cart', 'done']) {
      await h.ok('update_design_plan', { planId, screens: [{ id, manualReview: { status: 'pass', notes: 'checked' } }] });
    }
    const audit = await h.ok('run_design_audit', { planId });
    assert.equal(audit.checks.cart.layout.status, 'pass');
    assert.equal(audit.blockers, 0);

    const ended = await h.ok('end_change_session');
    assert.equal(ended.sessionId, begun.sessionId);
    assert.equal(ended.active, false);
    assert.equal(ended.planId, planId);
    const plan = await h.ok('get_design_plan', { planId });
    assert.equal(plan.finalized, true);
  });

});

// Its own server, so that a product-ui session left open above cannot block it.
describe('rollback through the plugin simulator', () => {
  let h;
  before(async () => { h = await startWithPlugin(); });
  after(async () => { await h?.stop(); });

  test('a rolled-back session leaves the document as it was', async () => {
    const pagesBefore = await h.ok('get_pages');
    const documentBefore = await h.ok('get_document');

    const begun = await h.ok('begin_change_session', { name: 'Scratch' });
    const frame = (await h.ok('create_frame', { name: 'Scratch frame', width: 200, height: 200 })).id;
    await h.ok('create_rectangle', { parentId: frame, name: 'Inner', width: 20, height: 20 });
    const page = (await h.ok('add_page', { name: 'Scratch page' })).id;
    const collection = (await h.ok('create_variable_collection', { name: 'Scratch tokens' })).id;
    const variable = (await h.ok('create_variable', { name: 'accent', collectionId: collection, type: 'COLOR' })).id;
    assert.notDeepEqual(await h.ok('get_pages'), pagesBefore);

    const rolled = await h.ok('rollback_changes', { sessionId: begun.sessionId });
    assert.equal(rolled.deletedCreations, 5, JSON.stringify(rolled));
    assert.equal(rolled.errors, undefined, JSON.stringify(rolled));

    assert.deepEqual(await h.ok('get_pages'), pagesBefore);
    assert.deepEqual(await h.ok('get_document'), documentBefore);
    for (const [tool, args, gone] of [
      ['get_node', { nodeId: frame }, /Node not found/],
      ['delete_page', { pageId: page }, /Page not found/],
      ['delete_variable', { variableId: variable }, /Variable not found/],
      ['delete_variable', { collectionId: collection }, /collection not found/],
    ]) {
      const r = await h.call(tool, args);
      assert.equal(r.isError, true, `${tool} ${JSON.stringify(args)}: ${r.text}`);
      assert.match(r.text, gone);
    }
    const again = await h.call('rollback_changes', { sessionId: begun.sessionId });
    assert.equal(again.isError, true, 'a session is rolled back once');
  });
});
