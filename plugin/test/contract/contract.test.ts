// The contract between the C++ plugin simulator and this plugin: every
// scenario of the table runs against both, from the same fixture, and the
// answer fields the server reads must agree. One subtest per scenario, so a
// failure names the scenario, the path and both values.
//
// The simulator side is the vd_sim_ops program: VD_SIM_OPS_BIN, else the
// Debug build in this checkout (build/dev/sim/vd_sim_ops).
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { PLUGIN_ROOT } from '../harness/sandbox';
import { FixtureError, fakeFromFixture } from '../fake/fixture';
import { checkScenario, compareAnswers, report } from './compare';
import { SimulatorOps, runOnPlugin, runOnSimulator } from './runner';
import { DEFAULT_FIXTURE, type Fixture, type Scenario } from './scenario';
import { allScenarios } from './scenarios/index';

const SIM_OPS_BIN = process.env.VD_SIM_OPS_BIN || join(PLUGIN_ROOT, '..', 'build', 'dev', 'sim', 'vd_sim_ops');

test('the scenario table is well formed: unique names, valid paths, fields only where answers succeed', () => {
  const seen = new Set<string>();
  const problems: string[] = [];
  for (const s of allScenarios) {
    if (seen.has(s.name)) problems.push(`two scenarios are called "${s.name}"`);
    seen.add(s.name);
    for (const p of checkScenario(s)) problems.push(`"${s.name}": ${p}`);
  }
  assert.deepEqual(problems, []);
});

test('the simulator and the plugin answer every scenario alike', async (t) => {
  const sim = SimulatorOps.start(SIM_OPS_BIN);
  try {
    for (const s of allScenarios) {
      await t.test(s.name, async () => {
        const simAnswer = await runOnSimulator(sim, s);
        const pluginAnswer = await runOnPlugin(s);
        const problems = compareAnswers(s, simAnswer, pluginAnswer);
        if (problems.length) assert.fail(report(s, problems));
      });
    }
  } finally {
    await sim.close();
  }
});

// Both loaders refuse a broken fixture with the same words, and a failing
// setup request stops the scenario on either side instead of being compared.
test('a broken fixture or a failing setup request stops a scenario on both sides alike', async (t) => {
  const sim = SimulatorOps.start(SIM_OPS_BIN);
  const page = (children: Fixture['pages'][number]['children'], extra: Partial<Fixture> = {}): Fixture => ({
    fileName: 'F',
    pages: [{ id: '0:1', name: 'P', children }],
    ...extra,
  });
  const broken: Array<{ what: string; fixture: Fixture; error: string }> = [
    { what: 'no pages', fixture: { fileName: 'F', pages: [] }, error: 'fixture pages: must be a non-empty array' },
    {
      what: 'an ID used twice',
      fixture: page([
        { id: '1:2', type: 'FRAME', name: 'a' },
        { id: '1:2', type: 'RECTANGLE', name: 'b' },
      ]),
      error: 'fixture pages[0].children[1].id: the ID 1:2 is used twice',
    },
    {
      what: 'a text member on a frame',
      fixture: page([{ id: '1:2', type: 'FRAME', name: 'a', characters: 'x' }]),
      error: 'fixture pages[0].children[0].characters: does not apply to a FRAME',
    },
    {
      what: 'a fill that is not #RRGGBB',
      fixture: page([{ id: '1:2', type: 'RECTANGLE', name: 'a', fill: '#FFF' }]),
      error: 'fixture pages[0].children[0].fill: must be a colour as #RRGGBB',
    },
    {
      what: 'an instance of a missing component',
      fixture: page([{ id: '1:2', type: 'INSTANCE', name: 'a', mainComponentId: '1:9' }]),
      error: 'fixture pages[0].children[0].mainComponentId: no COMPONENT has the ID 1:9',
    },
    {
      what: 'layers given to an instance',
      fixture: page([
        { id: '1:2', type: 'COMPONENT', name: 'c' },
        { id: '1:3', type: 'INSTANCE', name: 'i', mainComponentId: '1:2', children: [] },
      ]),
      error: 'fixture pages[0].children[1].children: an INSTANCE takes its layers from its component',
    },
    {
      what: 'components holding instances of each other',
      fixture: page([
        { id: '1:2', type: 'COMPONENT', name: 'a', children: [{ id: '1:3', type: 'INSTANCE', name: 'b1', mainComponentId: '1:4' }] },
        { id: '1:4', type: 'COMPONENT', name: 'b', children: [{ id: '1:5', type: 'INSTANCE', name: 'a1', mainComponentId: '1:2' }] },
      ]),
      error: 'fixture pages[0].children[0].children[0]: components hold instances of each other',
    },
    {
      what: 'a component inside a component',
      fixture: page([
        { id: '1:2', type: 'COMPONENT', name: 'a', children: [{ id: '1:3', type: 'FRAME', name: 'f', children: [{ id: '1:4', type: 'COMPONENT', name: 'b' }] }] },
      ]),
      error: 'fixture pages[0].children[0].children[0].children[0]: a COMPONENT cannot sit inside another component',
    },
    {
      what: 'a selection off the current page',
      fixture: {
        fileName: 'F',
        selection: ['1:2'],
        pages: [
          { id: '0:1', name: 'P', children: [] },
          { id: '0:2', name: 'Q', children: [{ id: '1:2', type: 'FRAME', name: 'a' }] },
        ],
      },
      error: 'fixture selection[0]: layer 1:2 is not on the current page',
    },
    {
      what: 'a current page that is a layer',
      fixture: page([{ id: '1:2', type: 'FRAME', name: 'a' }], { currentPage: '1:2' }),
      error: 'fixture currentPage: no page has the ID 1:2',
    },
  ];
  try {
    for (const c of broken) {
      await t.test(c.what, async () => {
        const s: Scenario = { name: c.what, fixture: c.fixture, request: { type: 'get_pages' }, expect: 'ok' };
        await assert.rejects(runOnSimulator(sim, s), (e: Error) => {
          assert.equal(e.message, `the simulator could not load the fixture: ${c.error}`);
          return true;
        });
        assert.throws(() => fakeFromFixture(c.fixture), (e: Error) => {
          assert.ok(e instanceof FixtureError);
          assert.equal(e.message, c.error);
          return true;
        });
      });
    }
    await t.test('a failing setup request', async () => {
      const s: Scenario = {
        name: 'setup fails',
        setup: [{ type: 'no_such_request', nodeIds: ['1:10'] }],
        request: { type: 'get_pages' },
        expect: 'ok',
      };
      const failed = (side: string) =>
        `setup request 1 of 1 (no_such_request [1:10]) failed on the ${side}: Unknown command: no_such_request`;
      await assert.rejects(runOnSimulator(sim, s), { message: failed('simulator') });
      await assert.rejects(runOnPlugin(s), { message: failed('plugin') });
    });
    await t.test('a request without a type', async () => {
      const line = await sim.ask(DEFAULT_FIXTURE, [], { type: '' });
      assert.deepEqual(line, { error: 'request.type must be a non-empty string', stage: 'input' });
    });
  } finally {
    await sim.close();
  }
});
