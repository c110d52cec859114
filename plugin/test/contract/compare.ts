// Compares the simulator's and the plugin's answers to one scenario: whether
// both succeeded or both failed as expected, and, field by field, that what
// the server reads is there on both sides with the same JSON kind (and the
// same value where the scenario says so). Every problem names the path and
// both values, so a failing scenario says where the two sides part.
import type { Json } from '../../src/shared/protocol';
import type { SideAnswer } from './runner';
import type { Scenario } from './scenario';

export type Kind = 'null' | 'boolean' | 'number' | 'string' | 'array' | 'object' | 'missing';

export function kindOf(v: Json | undefined): Kind {
  if (v === undefined) return 'missing';
  if (v === null) return 'null';
  if (Array.isArray(v)) return 'array';
  return typeof v as 'boolean' | 'number' | 'string' | 'object';
}

const SHOW_MAX = 160;

/** A value as a failure message shows it: its kind and its JSON, shortened. */
export function show(v: Json | undefined): string {
  if (v === undefined) return 'nothing';
  if (v === null) return 'null';
  let text = JSON.stringify(v);
  if (text.length > SHOW_MAX) text = text.slice(0, SHOW_MAX) + '…';
  return `${kindOf(v)} ${text}`;
}

/** Problems in the scenario itself (before anything runs). */
export function checkScenario(s: Scenario): string[] {
  const out: string[] = [];
  if (!s.name?.trim()) out.push('a scenario needs a name');
  if (!s.request?.type) out.push('the request needs a type');
  (s.setup ?? []).forEach((r, i) => {
    if (!r?.type) out.push(`setup request ${i + 1} needs a type`);
  });
  if (s.expect !== 'ok' && s.expect !== 'error') out.push(`expect must be "ok" or "error", not ${JSON.stringify(s.expect)}`);
  if (s.expect === 'error' && (s.fields?.length || s.same?.length)) {
    out.push('fields and same are read from answers that succeed; a scenario expecting an error has none');
  }
  if (s.expect === 'ok' && s.errorContains !== undefined) out.push('errorContains applies to scenarios expecting an error');
  for (const p of [...(s.fields ?? []), ...(s.same ?? [])]) {
    if (p.split('.').some((seg) => seg === '')) out.push(`path ${JSON.stringify(p)} has an empty segment`);
  }
  return out;
}

interface Leaf {
  path: string;
  sim: Json;
  plugin: Json;
}

function isObject(v: Json | undefined): v is { [key: string]: Json } {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function child(v: Json | undefined, seg: string): Json | undefined {
  if (Array.isArray(v)) return /^(0|[1-9][0-9]*)$/.test(seg) ? v[Number(seg)] : undefined;
  if (isObject(v)) return Object.prototype.hasOwnProperty.call(v, seg) ? v[seg] : undefined;
  return undefined;
}

/** What is at a place a path could not go on: an object's keys, an array's length, or the value. */
function around(v: Json | undefined): string {
  if (isObject(v)) {
    const keys = Object.keys(v);
    return `an object with keys [${keys.slice(0, 20).join(', ')}${keys.length > 20 ? ', …' : ''}]`;
  }
  if (Array.isArray(v)) return `an array of ${v.length}`;
  return show(v);
}

/**
 * Follows a path through both answers at once, `*` taking every element of
 * arrays of equal length; returns the places reached on both sides and
 * records where the sides part on the way.
 */
function follow(path: string, sim: Json, plugin: Json, problems: string[]): Leaf[] {
  const segs = path.split('.');
  const leaves: Leaf[] = [];
  const walk = (i: number, a: Json, b: Json, at: string[]) => {
    const where = at.length ? at.join('.') : '(the answer)';
    if (i === segs.length) {
      leaves.push({ path: at.join('.'), sim: a, plugin: b });
      return;
    }
    const seg = segs[i]!;
    if (seg === '*') {
      if (!Array.isArray(a) || !Array.isArray(b)) {
        problems.push(`${where}: "*" needs an array on both sides; the simulator has ${around(a)}, the plugin has ${around(b)}`);
        return;
      }
      if (a.length !== b.length) {
        problems.push(`${where}: arrays of different lengths: the simulator has ${a.length} (${show(a)}), the plugin has ${b.length} (${show(b)})`);
        return;
      }
      a.forEach((_, k) => walk(i + 1, a[k]!, b[k]!, [...at, String(k)]));
      return;
    }
    const ca = child(a, seg);
    const cb = child(b, seg);
    if (ca === undefined || cb === undefined) {
      const next = [...at, seg].join('.');
      const sides =
        ca === undefined && cb === undefined ? 'on both sides' : ca === undefined ? 'on the simulator' : 'on the plugin';
      problems.push(`${next}: missing ${sides}; at ${where} the simulator has ${around(a)}, the plugin has ${around(b)}`);
      return;
    }
    walk(i + 1, ca, cb, [...at, seg]);
  };
  const before = problems.length;
  walk(0, sim, plugin, []);
  if (leaves.length === 0 && problems.length === before) {
    problems.push(`${path}: every "*" met an empty array on both sides, so the path checks nothing; list the array itself instead`);
  }
  return leaves;
}

/** The first place two JSON values differ ("" for the values themselves), or undefined when equal. */
export function firstDifference(
  a: Json | undefined,
  b: Json | undefined,
): { at: string; sim: Json | undefined; plugin: Json | undefined } | undefined {
  if (kindOf(a) !== kindOf(b)) return { at: '', sim: a, plugin: b };
  if (Array.isArray(a) && Array.isArray(b)) {
    if (a.length !== b.length) return { at: '', sim: a, plugin: b };
    for (let i = 0; i < a.length; i++) {
      const d = firstDifference(a[i]!, b[i]!);
      if (d) return { ...d, at: `.${i}${d.at}` };
    }
    return undefined;
  }
  if (isObject(a) && isObject(b)) {
    const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
    for (const k of [...keys].sort()) {
      const d = firstDifference(child(a, k), child(b, k));
      if (d) return { ...d, at: `.${k}${d.at}` };
    }
    return undefined;
  }
  return a === b ? undefined : { at: '', sim: a, plugin: b };
}

function sideOutcome(side: string, ans: SideAnswer, s: Scenario, problems: string[]): void {
  if (s.expect === 'ok') {
    if (ans.error !== undefined) problems.push(`the ${side} failed: ${JSON.stringify(ans.error)}`);
    return;
  }
  if (ans.error === undefined) {
    problems.push(`the ${side} succeeded (data: ${show(ans.data)}) but the scenario expects an error`);
  } else if (ans.error.trim() === '') {
    problems.push(`the ${side} failed with an empty error text`);
  } else if (s.errorContains !== undefined && !ans.error.includes(s.errorContains)) {
    problems.push(`the ${side}'s error ${JSON.stringify(ans.error)} does not contain ${JSON.stringify(s.errorContains)}`);
  }
}

/** Every way the two answers break the scenario's contract; empty when they keep it. */
export function compareAnswers(s: Scenario, sim: SideAnswer, plugin: SideAnswer): string[] {
  const problems = checkScenario(s);
  if (problems.length) return problems.map((p) => `the scenario is malformed: ${p}`);
  sideOutcome('simulator', sim, s, problems);
  sideOutcome('plugin', plugin, s, problems);
  if (problems.length || s.expect !== 'ok') return problems;
  const a = sim.data as Json;
  const b = plugin.data as Json;
  for (const path of s.fields ?? []) {
    for (const leaf of follow(path, a, b, problems)) {
      if (kindOf(leaf.sim) !== kindOf(leaf.plugin)) {
        problems.push(`${leaf.path}: different kinds: the simulator has ${show(leaf.sim)}, the plugin has ${show(leaf.plugin)}`);
      }
    }
  }
  for (const path of s.same ?? []) {
    for (const leaf of follow(path, a, b, problems)) {
      const d = firstDifference(leaf.sim, leaf.plugin);
      if (!d) continue;
      const inside = d.at ? ` (first at ${leaf.path}${d.at}: the simulator has ${show(d.sim)}, the plugin has ${show(d.plugin)})` : '';
      problems.push(`${leaf.path}: different values: the simulator has ${show(leaf.sim)}, the plugin has ${show(leaf.plugin)}${inside}`);
    }
  }
  return problems;
}

/** One message for a failing scenario: its name, its request and every problem. */
export function report(s: Scenario, problems: string[]): string {
  const req = s.request?.nodeIds?.length ? `${s.request.type} [${s.request.nodeIds.join(', ')}]` : s.request?.type;
  return `scenario "${s.name}" (${req}, expect ${s.expect}):\n` + problems.map((p) => `  - ${p}`).join('\n');
}
