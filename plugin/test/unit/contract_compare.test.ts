// The contract suite's comparison of two answers: outcomes, paths with `*`,
// JSON kinds, equal values, and failure messages that name the path and both
// values.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { Json } from '../../src/shared/protocol';
import { checkScenario, compareAnswers, firstDifference, report } from '../contract/compare';
import type { SideAnswer } from '../contract/runner';
import type { Scenario } from '../contract/scenario';

const ok = (data: Json): SideAnswer => ({ data });
const err = (error: string): SideAnswer => ({ error });

function scenario(over: Partial<Scenario>): Scenario {
  return { name: 'case', request: { type: 'get_thing' }, expect: 'ok', ...over };
}

interface Case {
  what: string;
  s: Partial<Scenario>;
  sim: SideAnswer;
  plugin: SideAnswer;
  /** Texts the problems must hold, one problem each, in order; empty: the answers agree. */
  want: string[];
}

const cases: Case[] = [
  // Outcomes.
  { what: 'both succeed, nothing to compare', s: {}, sim: ok({ a: 1 }), plugin: ok(null), want: [] },
  {
    what: 'one side fails where success is expected',
    s: {},
    sim: ok({}),
    plugin: err('Node not found: 1:2'),
    want: ['the plugin failed: "Node not found: 1:2"'],
  },
  {
    what: 'both fail as expected, with the text asked for',
    s: { expect: 'error', errorContains: 'not found' },
    sim: err('Node not found: 9:9'),
    plugin: err('Node not found: 9:9 (deleted?)'),
    want: [],
  },
  {
    what: 'a side succeeds where an error is expected',
    s: { expect: 'error' },
    sim: err('bad'),
    plugin: ok({ id: '1:2' }),
    want: ['the plugin succeeded (data: object {"id":"1:2"}) but the scenario expects an error'],
  },
  {
    what: 'an empty error text, and one without the text asked for',
    s: { expect: 'error', errorContains: 'Invalid color' },
    sim: err(''),
    plugin: err('Expected a colour'),
    want: ['the simulator failed with an empty error text', `the plugin's error "Expected a colour" does not contain "Invalid color"`],
  },
  // Fields: presence and kind.
  {
    what: 'fields of the same kinds, values differing',
    s: { fields: ['id', 'bounds.x', 'hidden', 'parent', 'tags', 'meta'] },
    sim: ok({ id: '1:2', bounds: { x: 1 }, hidden: false, parent: null, tags: [], meta: {} }),
    plugin: ok({ id: '1:3', bounds: { x: 2.5 }, hidden: true, parent: null, tags: ['a'], meta: { k: 1 } }),
    want: [],
  },
  {
    what: 'a field of another kind',
    s: { fields: ['bounds.x'] },
    sim: ok({ bounds: { x: 3 } }),
    plugin: ok({ bounds: { x: '3' } }),
    want: ['bounds.x: different kinds: the simulator has number 3, the plugin has string "3"'],
  },
  {
    what: 'null is a kind of its own',
    s: { fields: ['parentId'] },
    sim: ok({ parentId: null }),
    plugin: ok({ parentId: '0:1' }),
    want: ['parentId: different kinds: the simulator has null, the plugin has string "0:1"'],
  },
  {
    what: 'a field missing on one side names what is there',
    s: { fields: ['node.id'] },
    sim: ok({ node: { id: '1:2' } }),
    plugin: ok({ node: { nodeId: '1:2', name: 'A' } }),
    want: ['node.id: missing on the plugin; at node the simulator has an object with keys [id], the plugin has an object with keys [nodeId, name]'],
  },
  {
    what: 'a field missing on both sides',
    s: { fields: ['count'] },
    sim: ok({ total: 1 }),
    plugin: ok({ total: 1 }),
    want: ['count: missing on both sides; at (the answer) the simulator has an object with keys [total]'],
  },
  {
    what: 'a path through a value that holds no members',
    s: { fields: ['a.b'] },
    sim: ok({ a: 5 }),
    plugin: ok({ a: { b: 1 } }),
    want: ['a.b: missing on the simulator; at a the simulator has number 5, the plugin has an object with keys [b]'],
  },
  // Array indices and `*`.
  {
    what: 'an index into arrays on both sides',
    s: { fields: ['exports.1.base64'], same: ['exports.0.format'] },
    sim: ok({ exports: [{ format: 'PNG', base64: 'AA' }, { format: 'SVG', base64: 'BB' }] }),
    plugin: ok({ exports: [{ format: 'PNG', base64: 'CC' }, { format: 'SVG', base64: 'DD' }] }),
    want: [],
  },
  {
    what: 'an index past the end of one side',
    s: { fields: ['exports.1'] },
    sim: ok({ exports: [1, 2] }),
    plugin: ok({ exports: [1] }),
    want: ['exports.1: missing on the plugin; at exports the simulator has an array of 2, the plugin has an array of 1'],
  },
  {
    what: '`*` checks every element and names the failing index',
    s: { fields: ['context.*.id', 'context.*.children.*.type'] },
    sim: ok({ context: [{ id: 'a', children: [{ type: 'TEXT' }] }, { id: 'b', children: [] }] }),
    plugin: ok({ context: [{ id: 'a', children: [{ type: 7 }] }, { id: 5, children: [] }] }),
    want: [
      'context.1.id: different kinds: the simulator has string "b", the plugin has number 5',
      'context.0.children.0.type: different kinds: the simulator has string "TEXT", the plugin has number 7',
    ],
  },
  {
    what: '`*` over arrays of different lengths',
    s: { fields: ['nodes.*.id'] },
    sim: ok({ nodes: [{ id: 'a' }, { id: 'b' }] }),
    plugin: ok({ nodes: [{ id: 'a' }] }),
    want: ['nodes: arrays of different lengths: the simulator has 2 (array [{"id":"a"},{"id":"b"}]), the plugin has 1 (array [{"id":"a"}])'],
  },
  {
    what: '`*` over something that is not an array',
    s: { fields: ['*.id'] },
    sim: ok([{ id: 'a' }]),
    plugin: ok({ id: 'a' }),
    want: ['(the answer): "*" needs an array on both sides; the simulator has an array of 1, the plugin has an object with keys [id]'],
  },
  {
    what: '`*` that meets only empty arrays checks nothing',
    s: { fields: ['nodes.*.id'] },
    sim: ok({ nodes: [] }),
    plugin: ok({ nodes: [] }),
    want: ['nodes.*.id: every "*" met an empty array on both sides, so the path checks nothing'],
  },
  // Same values.
  {
    what: 'equal values: objects compare regardless of key order, numbers exactly',
    s: { same: ['bounds', 'pages.*.id', 'count'] },
    sim: ok({ bounds: { x: 0, y: 1 }, pages: [{ id: '0:1' }, { id: '0:2' }], count: 2 }),
    plugin: ok({ bounds: { y: 1, x: 0 }, pages: [{ id: '0:1' }, { id: '0:2' }], count: 2 }),
    want: [],
  },
  {
    what: 'unequal values point at the first difference inside',
    s: { same: ['fills'] },
    sim: ok({ fills: [{ type: 'SOLID', color: { r: 1, g: 0, b: 0 } }] }),
    plugin: ok({ fills: [{ type: 'SOLID', color: { r: 1, g: 0.5, b: 0 } }] }),
    want: ['fills: different values: the simulator has array [{"type":"SOLID","color":{"r":1,"g":0,"b":0}}], the plugin has array [{"type":"SOLID","color":{"r":1,"g":0.5,"b":0}}] (first at fills.0.color.g: the simulator has number 0, the plugin has number 0.5)'],
  },
  {
    what: 'an extra key counts as a difference',
    s: { same: ['bounds'] },
    sim: ok({ bounds: { x: 0 } }),
    plugin: ok({ bounds: { x: 0, y: 0 } }),
    want: ['(first at bounds.y: the simulator has nothing, the plugin has number 0)'],
  },
  {
    what: 'same values under `*`',
    s: { same: ['deleted.*'] },
    sim: ok({ deleted: ['1:2', '1:3'] }),
    plugin: ok({ deleted: ['1:2', '1:4'] }),
    want: ['deleted.1: different values: the simulator has string "1:3", the plugin has string "1:4"'],
  },
];

test('compareAnswers: outcomes, fields, `*` and same values', () => {
  for (const c of cases) {
    const problems = compareAnswers(scenario(c.s), c.sim, c.plugin);
    assert.equal(problems.length, c.want.length, `${c.what}: got ${JSON.stringify(problems, null, 2)}`);
    c.want.forEach((w, i) => assert.ok(problems[i]!.includes(w), `${c.what}: problem ${i} is\n  ${problems[i]}\nwanted it to hold\n  ${w}`));
  }
});

test('checkScenario refuses scenarios that cannot be compared', () => {
  const bad: Array<[Partial<Scenario>, string]> = [
    [{ name: ' ' }, 'a scenario needs a name'],
    [{ request: { type: '' } }, 'the request needs a type'],
    [{ setup: [{ type: '' }] }, 'setup request 1 needs a type'],
    [{ expect: 'maybe' as never }, 'expect must be "ok" or "error"'],
    [{ expect: 'error', fields: ['id'] }, 'a scenario expecting an error has none'],
    [{ errorContains: 'x' }, 'errorContains applies to scenarios expecting an error'],
    [{ fields: ['a..b'] }, 'path "a..b" has an empty segment'],
    [{ same: [''] }, 'path "" has an empty segment'],
  ];
  for (const [over, want] of bad) {
    const problems = checkScenario(scenario(over));
    assert.ok(problems.some((p) => p.includes(want)), `${want}: got ${JSON.stringify(problems)}`);
  }
  assert.deepEqual(checkScenario(scenario({ fields: ['a.*.b', '0'], same: ['a'] })), []);
  // A malformed scenario is reported as such, not compared.
  const problems = compareAnswers(scenario({ expect: 'error', same: ['id'] }), err('x'), err('y'));
  assert.deepEqual(problems, ['the scenario is malformed: fields and same are read from answers that succeed; a scenario expecting an error has none']);
});

test('firstDifference walks arrays and objects to the first unequal place', () => {
  assert.equal(firstDifference({ a: [1, { b: 'x' }] }, { a: [1, { b: 'x' }] }), undefined);
  assert.deepEqual(firstDifference({ a: [1, { b: 'x' }] }, { a: [1, { b: 'y' }] }), { at: '.a.1.b', sim: 'x', plugin: 'y' });
  assert.deepEqual(firstDifference([1, 2], [1, 2, 3]), { at: '', sim: [1, 2], plugin: [1, 2, 3] });
  assert.deepEqual(firstDifference({ n: 1 }, { n: '1' }), { at: '.n', sim: 1, plugin: '1' });
});

test('report names the scenario, its request and every problem', () => {
  const text = report(scenario({ name: 'reads a card', request: { type: 'get_node', nodeIds: ['1:11'] } }), ['first', 'second']);
  assert.equal(text, 'scenario "reads a card" (get_node [1:11], expect ok):\n  - first\n  - second');
});
