// What a design plan means: how updates merge into it, which status moves are
// allowed, what evidence a status claims and how it is checked against the
// document, and what still stands between the plan and its finalization.
//
// Merging rules of update_design_plan:
// - navigationInventory and expectedCoverage are full ledgers: the new one
//   replaces the old, but must keep every stable ID the old one had;
// - a screen patch merges into the row of the same ID: `checks` (as the
//   agent's review record of each category), `stateFrames` and
//   `responsiveFrames` merge key by key, `actions` merge by action ID, and
//   any other field replaces the old value; a new ID appends a row, which
//   starts planned;
// - a status moves at most one step forward: planned → built → wired → verified.
// Every rule is checked on a copy; a refused update leaves the plan as it was.
import type { Json, JsonObject } from '../shared/protocol';
import { OpError } from './errors';
import { DATA_NAMESPACE } from './identity';
import { SCREENS_PAGE } from './plan_document';
import { clip, copyJson, isObject, normalizedStrings, objects, positiveNumbers, sameNormalized, stringMap, strings, text } from './plan_json';
import { AUDIT_CATEGORIES, COVERAGE_STATUSES, type Plan, statusRank } from './plan_store';

/** The widths a screen without breakpoints must cover. */
export const DEFAULT_BREAKPOINTS = [1440, 834, 390];
/** Screens and ledger rows one plan may hold (the 100 kB plugin-data limit binds long before). */
export const MAX_ROWS = 1000;
/** Shared plugin data of a Flow/<name> frame: what create_wireflow drew (plan_flow.ts writes it). */
export const FLOW_KEY = 'wireflow';

const ACTION_OUTCOMES_WITH_FLOW = ['screen', 'state', 'overlay'];

export function waiverIn(value: Json | undefined): boolean {
  if (Array.isArray(value)) return value.some(waiverIn);
  if (!isObject(value)) return false;
  if (value.status === 'waived' || 'waiver' in value) return true;
  return Object.values(value).some(waiverIn);
}

export function screenById(plan: Plan, id: string): JsonObject | undefined {
  return plan.screens.find((s) => text(s.id) === id);
}

export function coverageTally(plan: Plan): JsonObject {
  const out: JsonObject = {};
  for (const s of COVERAGE_STATUSES) out[s] = plan.screens.filter((r) => text(r.status) === s).length;
  return out;
}

/** The widths a screen covers: its breakpoints, else the defaults. */
export function screenWidths(screen: JsonObject): number[] {
  const own = positiveNumbers(screen.breakpoints);
  return own.length > 0 ? own : DEFAULT_BREAKPOINTS;
}

function checkRows(rows: Json | undefined, what: string): JsonObject[] {
  if (rows === undefined || rows === null) return [];
  if (!Array.isArray(rows)) throw new OpError(`${what} must be a list`);
  if (rows.length > MAX_ROWS) throw new OpError(`${what} has ${rows.length} rows; a plan holds at most ${MAX_ROWS}`);
  const seen = new Set<string>();
  return rows.map((row, i) => {
    if (!isObject(row)) throw new OpError(`${what}[${i}] must be an object`);
    const id = text(row.id);
    if (!id) throw new OpError(`${what}[${i}].id is required`);
    if (seen.has(id)) throw new OpError(`${what} contains duplicate id: ${id}`);
    seen.add(id);
    return row;
  });
}

/** A new plan from create_design_plan's parameters. */
export function newPlan(name: string, params: JsonObject): Plan {
  if (waiverIn(params)) throw new OpError('waived checks may only be created with approve_design_waiver');
  const screens = checkRows(params.screens, 'screens').map((row) => {
    const status = text(row.status) || 'planned';
    if (status !== 'planned') throw new OpError(`screen ${text(row.id)} is new and must start with status=planned`);
    const out = copyJson(row);
    out.status = 'planned';
    if (isObject(out.checks)) out.checks = reviewChecks({}, out.checks, text(row.id));
    return out;
  });
  const now = new Date().toISOString();
  return {
    format: 1,
    version: 0,
    name,
    sources: isObject(params.sources) ? copyJson(params.sources) : {},
    navigationInventory: checkRows(params.navigationInventory, 'navigationInventory').map((r) => copyJson(r)),
    expectedCoverage: checkRows(params.expectedCoverage, 'expectedCoverage').map((r) => copyJson(r)),
    screens,
    finalized: false,
    createdAt: now,
    updatedAt: now,
  };
}

/** A full ledger that must keep every ID of the stored one. */
function mergeLedger(old: JsonObject[], incoming: Json | undefined, key: string): JsonObject[] {
  if (incoming === undefined || incoming === null) return old;
  const rows = checkRows(incoming, key);
  const ids = new Set(rows.map((r) => text(r.id)));
  const missing = old.map((r) => text(r.id)).filter((id) => !ids.has(id));
  if (missing.length > 0) {
    throw new OpError(
      `${key} is append-only: the update drops existing id(s) ${missing.slice(0, 10).join(', ')}${missing.length > 10 ? ', …' : ''}; ` +
        'send the full ledger with every existing row and add the new ones',
    );
  }
  return rows.map((r) => copyJson(r));
}

/** The agent's own record of a check category, kept apart from what the audit found. */
function reviewChecks(old: JsonObject, patch: JsonObject, screenId: string): JsonObject {
  const out = copyJson(old);
  for (const [category, value] of Object.entries(patch)) {
    if (!(AUDIT_CATEGORIES as readonly string[]).includes(category)) {
      throw new OpError(`screen ${screenId}: checks has unknown category: ${category}`);
    }
    if (!isObject(value)) throw new OpError(`screen ${screenId}: checks.${category} must be an object`);
    const prev = isObject(out[category]) ? (out[category] as JsonObject) : {};
    const review: JsonObject = { ...(isObject(prev.review) ? prev.review : {}) };
    for (const k of ['status', 'evidence', 'notes']) if (value[k] !== undefined) review[k] = copyJson(value[k]!);
    const check: JsonObject = { ...prev, review };
    check.status = combineCheck(check);
    out[category] = check;
  }
  return out;
}

/**
 * A category's status from what the audit found and what the agent recorded:
 * a waiver stands; a failure from either side fails; a structural pass
 * passes; without structural coverage, only explicit review evidence passes.
 */
export function combineCheck(check: JsonObject): string {
  if (isObject(check.waiver)) return 'waived';
  const audit = text(check.auditStatus);
  const review = isObject(check.review) ? check.review : {};
  const reviewStatus = text(review.status);
  if (audit === 'fail' || reviewStatus === 'fail') return 'fail';
  if (audit === 'pass') return 'pass';
  if (reviewStatus === 'pass' && strings(review.evidence).length > 0) return 'pass';
  return 'pending';
}

function mergeActions(old: Json | undefined, patch: Json, screenId: string): JsonObject[] {
  if (!Array.isArray(patch)) throw new OpError(`screen ${screenId}: actions must be a list`);
  const out = objects(old).map((a) => copyJson(a));
  patch.forEach((a, i) => {
    if (!isObject(a) || !text(a.id)) throw new OpError(`screen ${screenId}: actions[${i}] needs an id`);
    const at = out.findIndex((o) => text(o.id) === text(a.id));
    if (at >= 0) out[at] = { ...out[at], ...copyJson(a) };
    else out.push(copyJson(a));
  });
  return out;
}

function mergeMap(old: Json | undefined, patch: Json, what: string): JsonObject {
  if (!isObject(patch)) throw new OpError(`${what} must be an object`);
  return { ...(isObject(old) ? copyJson(old) : {}), ...copyJson(patch) };
}

/** Fields whose change re-checks what the screen's status claims. */
const EVIDENCE_FIELDS = [
  'status',
  'frameId',
  'actions',
  'stateFrames',
  'responsiveFrames',
  'requiredStates',
  'assetNodeIds',
  'wireflowIds',
  'screenshotEvidence',
  'manualReview',
];

/**
 * Applies update_design_plan's parameters to a copy of the plan and checks
 * the evidence each touched screen claims; answers the updated plan and the
 * IDs of the screens it touched.
 */
export async function applyUpdate(plan: Plan, params: JsonObject): Promise<{ plan: Plan; touched: string[] }> {
  if (waiverIn(params)) {
    throw new OpError('normal plan updates cannot set waived checks; use approve_design_waiver after explicit user approval');
  }
  const removed = params.removeScreenIds;
  if (removed !== undefined && removed !== null && !(Array.isArray(removed) && removed.length === 0)) {
    throw new OpError('design-plan coverage is append-only; removeScreenIds is not allowed');
  }
  const next = copyJson(plan);
  if (params.sources !== undefined && params.sources !== null) {
    if (!isObject(params.sources)) throw new OpError('sources must be an object');
    next.sources = { ...next.sources, ...copyJson(params.sources) };
  }
  next.navigationInventory = mergeLedger(next.navigationInventory, params.navigationInventory, 'navigationInventory');
  next.expectedCoverage = mergeLedger(next.expectedCoverage, params.expectedCoverage, 'expectedCoverage');
  const touched: string[] = [];
  if (params.screens !== undefined && params.screens !== null) {
    if (!Array.isArray(params.screens)) throw new OpError('screens must be a list of screen patches');
    const patches = params.screens;
    for (let i = 0; i < patches.length; i++) {
      const patch = patches[i];
      if (!isObject(patch)) throw new OpError(`screens[${i}] must be an object`);
      const id = text(patch.id);
      if (!id) throw new OpError(`screens[${i}].id is required`);
      if (touched.includes(id)) throw new OpError(`screens contains duplicate id: ${id}`);
      touched.push(id);
      const at = next.screens.findIndex((s) => text(s.id) === id);
      if (at < 0) {
        const status = text(patch.status) || 'planned';
        if (status !== 'planned') throw new OpError(`screen ${id} is new and must start with status=planned, got: ${status}`);
        if (next.screens.length >= MAX_ROWS) throw new OpError(`a plan holds at most ${MAX_ROWS} screens`);
        const row = copyJson(patch);
        row.status = 'planned';
        if (isObject(row.checks)) row.checks = reviewChecks({}, row.checks, id);
        next.screens.push(row);
        await checkScreenEvidence(row);
        continue;
      }
      const old = next.screens[at]!;
      const merged = mergeScreen(old, patch, id);
      checkTransition(id, text(old.status) || 'planned', text(merged.status) || 'planned');
      if (EVIDENCE_FIELDS.some((k) => k in patch)) await checkScreenEvidence(merged);
      next.screens[at] = merged;
    }
  }
  if (params.name !== undefined && params.name !== null) {
    const name = text(params.name);
    if (!name) throw new OpError('name must be a non-empty string');
    next.name = name;
  }
  next.finalized = false;
  delete next.finalizedAt;
  return { plan: next, touched };
}

function mergeScreen(old: JsonObject, patch: JsonObject, id: string): JsonObject {
  const merged = copyJson(old);
  for (const [key, value] of Object.entries(patch)) {
    if (key === 'id') continue;
    if (key === 'checks') merged.checks = reviewChecks(isObject(old.checks) ? old.checks : {}, isObject(value) ? value : fail(`screen ${id}: checks must be an object keyed by audit category`), id);
    else if (key === 'actions') merged.actions = mergeActions(old.actions, value, id);
    else if (key === 'stateFrames' || key === 'responsiveFrames') merged[key] = mergeMap(old[key], value, `screen ${id}: ${key}`);
    else merged[key] = copyJson(value);
  }
  return merged;
}

function fail(message: string): never {
  throw new OpError(message);
}

export function checkTransition(id: string, from: string, to: string): void {
  const a = statusRank(from);
  const b = statusRank(to);
  if (b < 0) throw new OpError(`screen ${id}: status must be planned, built, wired, or verified, got: ${to}`);
  if (b === a || b === a + 1) return;
  const how = b < a ? 'coverage transitions are monotonic and never go back' : 'a status may advance only one step';
  throw new OpError(`screen ${id}: ${how} through planned -> built -> wired -> verified (got ${from} -> ${to})`);
}

// ---------------------------------------------------------------- evidence

/** Whether `node` is `ancestor` or lies inside it. */
export function isInside(node: BaseNode, ancestor: BaseNode): boolean {
  for (let n: BaseNode | null = node; n; n = n.parent) if (n.id === ancestor.id) return true;
  return false;
}

function pageName(node: BaseNode): string {
  let n: BaseNode | null = node;
  while (n && n.type !== 'PAGE') n = n.parent;
  return n ? n.name : '';
}

/** A FRAME of this file, or a refusal naming what the ID is instead. */
export async function requireFrame(id: string, what: string): Promise<FrameNode> {
  const node = await figma.getNodeByIdAsync(id);
  if (!node) throw new OpError(`${what} ${id} does not exist in this file`);
  if (node.type !== 'FRAME') throw new OpError(`${what} ${id} is a ${node.type}, not a FRAME`);
  return node;
}

/** What the flow frame with this ID drew, or undefined when it is not a Flow/<name> frame of this plugin. */
export function flowRecord(node: BaseNode): JsonObject | undefined {
  if (node.type !== 'FRAME' || !node.name.startsWith('Flow/')) return undefined;
  const raw = node.getSharedPluginData(DATA_NAMESPACE, FLOW_KEY);
  if (!raw) return undefined;
  try {
    const v = JSON.parse(raw) as Json;
    return isObject(v) ? v : undefined;
  } catch {
    return undefined;
  }
}

/**
 * The evidence a screen's status claims, checked against the document:
 * built — a high-fidelity FRAME on the screens page, every action's CTA node
 * inside it, a FRAME for every required state and breakpoint frame named;
 * wired — Flow/<name> frames drawn by create_wireflow that show this screen,
 * and for every navigating action the flow and connection that draw it;
 * verified — screenshot evidence and a passed manual review.
 */
export async function checkScreenEvidence(screen: JsonObject): Promise<void> {
  const id = text(screen.id);
  const status = text(screen.status) || 'planned';
  const rank = statusRank(status);
  const say = (m: string) => new OpError(`screen ${id} (${status}): ${m}`);
  if (rank < statusRank('built')) return;

  const frameId = text(screen.frameId);
  if (!frameId) throw say('frameId is required: the completed high-fidelity FRAME of this screen');
  const frame = await requireFrame(frameId, `screen ${id}: frameId`);
  const page = pageName(frame);
  if (page !== SCREENS_PAGE) throw say(`frame ${frameId} is on page "${page}", not on "${SCREENS_PAGE}"`);
  for (let p = frame.parent; p && p.type !== 'PAGE'; p = p.parent) {
    if (flowRecord(p)) throw say(`frame ${frameId} lies inside the flow map ${p.id}; register the real screen FRAME, not a flow's content`);
  }
  const actions = objects(screen.actions);
  if (actions.length === 0) throw say('actions must list every action/CTA of the screen');
  for (const action of actions) {
    const source = text(action.sourceNodeId);
    if (!source) {
      if (text(action.outcome) !== 'terminal') throw say(`action ${text(action.id)} needs sourceNodeId, its real CTA node in frame ${frameId}`);
      continue;
    }
    const node = await figma.getNodeByIdAsync(source);
    if (!node) throw say(`action ${text(action.id)}: sourceNodeId ${source} does not exist`);
    if (!isInside(node, frame) || node.id === frame.id) throw say(`action ${text(action.id)}: sourceNodeId ${source} is not inside frame ${frameId}`);
  }
  const states = stringMap(screen.stateFrames);
  for (const state of strings(screen.requiredStates)) {
    if (!states.has(state)) throw say(`stateFrames is missing required state ${state}`);
  }
  for (const [state, fid] of states) await requireFrame(fid, `screen ${id}: stateFrames.${state}`);
  for (const [width, fid] of stringMap(screen.responsiveFrames)) await requireFrame(fid, `screen ${id}: responsiveFrames.${width}`);
  for (const asset of strings(screen.assetNodeIds)) {
    if (!(await figma.getNodeByIdAsync(asset))) throw say(`assetNodeIds: ${asset} does not exist`);
  }

  if (rank < statusRank('wired')) return;
  const flows = strings(screen.wireflowIds);
  if (flows.length === 0) throw say('wireflowIds must name the Flow/<name> frames that show this screen');
  const records = new Map<string, { node: BaseNode; record: JsonObject }>();
  for (const fid of flows) {
    const node = await figma.getNodeByIdAsync(fid);
    if (!node) throw say(`wireflow ${fid} does not exist`);
    const record = flowRecord(node);
    if (!record) throw say(`wireflow ${fid} ("${clip(node.name, 60)}") is not a Flow/<name> frame made by create_wireflow`);
    const mine = new Set([frameId, ...states.values(), ...stringMap(screen.responsiveFrames).values()]);
    if (!strings(record.screens).some((s) => mine.has(s))) throw say(`wireflow ${fid} does not show frame ${frameId}`);
    records.set(fid, { node, record });
  }
  for (const action of actions) {
    if (!ACTION_OUTCOMES_WITH_FLOW.includes(text(action.outcome))) continue;
    const aid = text(action.id);
    const wf = text(action.wireflowId);
    const flow = records.get(wf);
    if (!flow) throw say(`action ${aid}: wireflowId ${wf || '(none)'} must be one of the screen's wireflowIds`);
    const conn = text(action.connectionId);
    if (!conn) throw say(`action ${aid}: connectionId is required, the connector create_wireflow drew for it`);
    const node = await figma.getNodeByIdAsync(conn);
    if (!node || !isInside(node, flow.node)) throw say(`action ${aid}: connection ${conn} is not a node of wireflow ${wf}`);
  }

  if (rank < statusRank('verified')) return;
  if (strings(screen.screenshotEvidence).length === 0) throw say('screenshotEvidence must name the screenshots that verify the screen');
  const review = isObject(screen.manualReview) ? text(screen.manualReview.status) : '';
  if (review !== 'pass') throw say(`manualReview.status must be pass, got: ${review || 'none'}`);
}

// ---------------------------------------------------------------- finalization

/**
 * Everything that stands between the plan and its finalization, one line
 * each, from the plan as stored (run the audit first for fresh checks).
 */
export function planBlockers(plan: Plan): string[] {
  const out: string[] = [];
  const screens = new Map(plan.screens.map((s) => [text(s.id), s]));
  const coverageNav = new Set<string>();
  for (const row of plan.expectedCoverage) {
    const id = text(row.id);
    coverageNav.add(text(row.navigationId) || id);
    const screen = screens.get(id);
    if (!screen) {
      out.push(`coverage ${id} has no screen row`);
      continue;
    }
    if (!sameNormalized(row.permissions, screen.permissions)) {
      out.push(`coverage ${id}: screen permissions [${normalizedStrings(screen.permissions).join(', ')}] must be exactly [${normalizedStrings(row.permissions).join(', ')}]`);
    }
    const have = normalizedStrings(screen.requiredStates);
    const frames = new Set([...stringMap(screen.stateFrames).keys()].map((k) => k.trim().toLowerCase()));
    for (const state of normalizedStrings(row.requiredStates)) {
      if (!have.includes(state) || !frames.has(state)) out.push(`coverage ${id}: screen lacks state ${state} (requiredStates and stateFrames)`);
    }
    const widths = screenWidths(screen);
    for (const w of positiveNumbers(row.breakpoints)) {
      if (!widths.includes(w)) out.push(`coverage ${id}: screen lacks breakpoint ${w}`);
    }
    const actionIds = new Set(objects(screen.actions).map((a) => text(a.id)));
    for (const a of objects(row.requiredActions)) {
      if (!actionIds.has(text(a.id))) out.push(`coverage ${id}: screen lacks required action ${text(a.id)}`);
    }
  }
  for (const nav of plan.navigationInventory) {
    const id = text(nav.id);
    if (!coverageNav.has(id)) out.push(`navigation ${id} is uncovered: no expectedCoverage row references it`);
    else if (!plan.expectedCoverage.some((r) => (text(r.navigationId) || text(r.id)) === id && screens.has(text(r.id)))) {
      out.push(`navigation ${id} is uncovered: no screen row covers it`);
    }
  }
  for (const screen of plan.screens) {
    const id = text(screen.id);
    const status = text(screen.status) || 'planned';
    if (status !== 'verified') out.push(`screen ${id} is ${status}, not verified`);
    const checks = isObject(screen.checks) ? screen.checks : {};
    for (const c of AUDIT_CATEGORIES) {
      const check = checks[c];
      const st = isObject(check) ? text(check.status) || 'pending' : 'pending';
      if (st !== 'pass' && st !== 'waived') {
        const note = isObject(check) ? text(check.notes) : '';
        out.push(`screen ${id} check ${c} is ${st}${note ? `: ${clip(note, 140)}` : ''}`);
      }
    }
    if (strings(screen.screenshotEvidence).length === 0) out.push(`screen ${id} has no screenshot evidence`);
    const review = isObject(screen.manualReview) ? text(screen.manualReview.status) : '';
    if (review !== 'pass') out.push(`screen ${id} manual review has not passed (${review || 'none recorded'})`);
  }
  return out;
}

/** One compact row per screen for get_design_plan's summary. */
export function summaryRow(screen: JsonObject): JsonObject {
  const row: JsonObject = { id: text(screen.id), name: text(screen.name), status: text(screen.status) || 'planned' };
  const frame = text(screen.frameId);
  if (frame) row.frameId = frame;
  const checks = isObject(screen.checks) ? screen.checks : {};
  const open = AUDIT_CATEGORIES.filter((c) => {
    const st = isObject(checks[c]) ? text((checks[c] as JsonObject).status) : '';
    return st !== 'pass' && st !== 'waived';
  });
  row.openChecks = open;
  return row;
}
