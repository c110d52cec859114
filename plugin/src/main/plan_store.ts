// Where design plans live: each plan is JSON in the shared plugin data
// ("vellumdock" namespace, key "designPlan") of a Section named
// "Design plan & validation/<name>" on the screens page; the Section's node ID
// is the plan's ID. The Section also shows a readable card of the plan —
// coverage, checks, blockers — redrawn on every write.
//
// Figma keeps at most 100 kB per plugin-data entry (namespace, key and value
// together); a plan that would outgrow it is refused before anything is
// written. A stored value that is not a readable plan is reported as such,
// never half-read.
import type { Json, JsonObject } from '../shared/protocol';
import { OpError } from './errors';
import { DATA_NAMESPACE } from './identity';
import { pageOf } from './nodes';
import { newText } from './plan_draw';
import { clip, isObject, objects, text, utf8Length } from './plan_json';

export const PLAN_KEY = 'designPlan';
export const PLAN_PREFIX = 'Design plan & validation/';
/** Figma's limit for one plugin-data entry: namespace, key and value. */
export const PLUGIN_DATA_LIMIT = 100_000;
/** The stored layout of a plan; a plan written by a newer plugin is refused rather than misread. */
export const PLAN_FORMAT = 1;

export const COVERAGE_STATUSES = ['planned', 'built', 'wired', 'verified'] as const;
export type CoverageStatus = (typeof COVERAGE_STATUSES)[number];
export const AUDIT_CATEGORIES = ['layout', 'typography', 'colors', 'states-interactions', 'responsive', 'assets', 'accessibility'] as const;
export type AuditCategory = (typeof AUDIT_CATEGORIES)[number];

/**
 * The stored plan. The three ledgers keep the rows as the agent wrote them
 * (screen rows may carry fields of their own); the plugin adds `checks`
 * results, waivers and the bookkeeping below.
 */
export interface Plan {
  [key: string]: Json;
  format: number;
  /** Bumped by every write, so a reader can tell two states of a plan apart. */
  version: number;
  name: string;
  sources: JsonObject;
  navigationInventory: JsonObject[];
  expectedCoverage: JsonObject[];
  screens: JsonObject[];
  finalized: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface LoadedPlan {
  section: SectionNode;
  plan: Plan;
}

export function statusRank(s: string): number {
  return (COVERAGE_STATUSES as readonly string[]).indexOf(s);
}

function planName(section: BaseNode): string {
  return section.name.startsWith(PLAN_PREFIX) ? section.name.slice(PLAN_PREFIX.length) : section.name;
}

export function hasPlan(node: BaseNode): boolean {
  return node.type === 'SECTION' && node.getSharedPluginData(DATA_NAMESPACE, PLAN_KEY) !== '';
}

/**
 * Every plan Section in the file. Sections sit only on pages or inside other
 * sections, so the walk looks no deeper than sections.
 */
export async function allPlanSections(): Promise<SectionNode[]> {
  const out: SectionNode[] = [];
  const walk = (nodes: ReadonlyArray<SceneNode>) => {
    for (const n of nodes) {
      if (n.type !== 'SECTION') continue;
      if (hasPlan(n)) out.push(n);
      walk(n.children);
    }
  };
  for (const page of figma.root.children) {
    await page.loadAsync();
    walk(page.children);
  }
  return out;
}

/** The plan named by params.planId, else the only plan in the file. */
export async function resolvePlan(params: JsonObject, required = false): Promise<LoadedPlan> {
  const id = text(params.planId);
  if (id) return loadPlan(id);
  if (required) throw new OpError('planId is required');
  const sections = await allPlanSections();
  if (sections.length === 0) throw new OpError('No design plan exists in this file; create one with create_design_plan');
  if (sections.length > 1) {
    const list = sections.map((s) => `${s.id} (${planName(s)})`).join(', ');
    throw new OpError(`${sections.length} design plans exist in this file; pass planId: ${list}`);
  }
  const section = sections[0]!;
  return { section, plan: readPlan(section) };
}

export async function loadPlan(planId: string): Promise<LoadedPlan> {
  const node = await figma.getNodeByIdAsync(planId);
  if (!node) throw new OpError(`Design plan not found: ${planId}`);
  if (node.type !== 'SECTION') {
    throw new OpError(`Design plan not found: ${planId} is a ${node.type}, not a "${PLAN_PREFIX}<name>" Section`);
  }
  if (!hasPlan(node)) throw new OpError(`Design plan not found: Section ${planId} ("${clip(node.name)}") holds no design plan`);
  // The card is redrawn among the Section's children: have its page loaded.
  await pageOf(node)?.loadAsync();
  return { section: node, plan: readPlan(node) };
}

/** The stored plan, checked for the shape the plugin relies on. */
export function readPlan(section: SectionNode): Plan {
  const raw = section.getSharedPluginData(DATA_NAMESPACE, PLAN_KEY);
  const broken = (why: string) =>
    new OpError(
      `Design plan ${section.id} holds unreadable data (${why}); restore the Section from the file's version history ` +
        'or delete it and create the plan again',
    );
  let value: Json;
  try {
    value = JSON.parse(raw) as Json;
  } catch (err) {
    throw broken(`not JSON: ${clip(err instanceof Error ? err.message : String(err), 80)}`);
  }
  if (!isObject(value)) throw broken('not an object');
  const format = typeof value.format === 'number' ? value.format : PLAN_FORMAT;
  if (format > PLAN_FORMAT) {
    throw new OpError(`Design plan ${section.id} was written by a newer Vellumdock plugin (format ${format}); update the plugin to read it`);
  }
  for (const key of ['navigationInventory', 'expectedCoverage', 'screens'] as const) {
    if (value[key] !== undefined && !Array.isArray(value[key])) throw broken(`${key} is not a list`);
  }
  if (value.sources !== undefined && !isObject(value.sources)) throw broken('sources is not an object');
  return {
    ...value,
    format: PLAN_FORMAT,
    version: typeof value.version === 'number' ? value.version : 0,
    name: text(value.name) || planName(section),
    sources: isObject(value.sources) ? value.sources : {},
    navigationInventory: objects(value.navigationInventory),
    expectedCoverage: objects(value.expectedCoverage),
    screens: objects(value.screens),
    finalized: value.finalized === true,
    createdAt: text(value.createdAt),
    updatedAt: text(value.updatedAt),
  };
}

/** The encoded plan, or a refusal when it would not fit one plugin-data entry. */
export function encodePlan(plan: Plan, planId: string): string {
  const value = JSON.stringify(plan);
  const bytes = utf8Length(DATA_NAMESPACE) + utf8Length(PLAN_KEY) + utf8Length(value);
  if (bytes > PLUGIN_DATA_LIMIT) {
    throw new OpError(
      `Design plan ${planId || `"${plan.name}"`} would take ${bytes} bytes, over Figma's ${PLUGIN_DATA_LIMIT}-byte limit for ` +
        'plugin data; shorten notes, evidence and source entries, or split the product into several plans',
    );
  }
  return value;
}

/**
 * Stores the plan with its version bumped and redraws the Section's card with
 * the plan's blockers; answers a warning when the card could not be drawn.
 */
export async function storePlan(section: SectionNode, plan: Plan, blockers: string[]): Promise<string | undefined> {
  plan.version += 1;
  plan.updatedAt = new Date().toISOString();
  section.setSharedPluginData(DATA_NAMESPACE, PLAN_KEY, encodePlan(plan, section.id));
  return drawPlanCard(section, plan, blockers);
}

export function sectionName(name: string): string {
  return PLAN_PREFIX + name;
}

// ---------------------------------------------------------------- the visible card

const CARD_KEY = 'planCard';
const CARD_FONTS: FontName[] = [
  { family: 'Inter', style: 'Regular' },
  { family: 'Roboto', style: 'Regular' },
];
const CARD_PADDING = 40;
/** Screen rows drawn on the card; the rest are counted. */
const CARD_SCREENS = 60;

async function cardFont(): Promise<FontName | undefined> {
  for (const font of CARD_FONTS) {
    try {
      await figma.loadFontAsync(font);
      return font;
    } catch {
      // try the next one
    }
  }
  return undefined;
}

function checkWord(check: Json | undefined): string {
  return isObject(check) ? text(check.status) || 'pending' : 'pending';
}

/** The card's text: what a person reading the canvas needs to see of the plan. */
export function planCardText(plan: Plan, blockers: string[]): string {
  const tally = COVERAGE_STATUSES.map((s) => `${plan.screens.filter((r) => text(r.status) === s).length} ${s}`).join(' · ');
  const lines = [
    `Design plan: ${plan.name}  (version ${plan.version})`,
    `Coverage: ${tally}`,
    `Finalized: ${plan.finalized ? 'yes' : 'no'}  ·  Blockers: ${blockers.length}`,
  ];
  const audited = text(plan.auditedAt);
  if (audited) lines.push(`Last audit: ${audited}`);
  lines.push('');
  for (const screen of plan.screens.slice(0, CARD_SCREENS)) {
    const frame = text(screen.frameId);
    lines.push(`${text(screen.id)} — ${text(screen.name) || text(screen.id)} — ${text(screen.status) || 'planned'}${frame ? ` — frame ${frame}` : ''}`);
    const checks = isObject(screen.checks) ? screen.checks : {};
    lines.push(`    ${AUDIT_CATEGORIES.map((c) => `${c} ${checkWord(checks[c])}`).join(' · ')}`);
    for (const c of AUDIT_CATEGORIES) {
      const check = checks[c];
      const note = isObject(check) && checkWord(check) !== 'pass' ? text(check.notes) : '';
      if (note) lines.push(`    ${c}: ${clip(note, 160)}`);
    }
  }
  if (plan.screens.length > CARD_SCREENS) lines.push(`… and ${plan.screens.length - CARD_SCREENS} more screens`);
  if (blockers.length > 0) {
    lines.push('', 'Blockers:');
    for (const b of blockers.slice(0, 40)) lines.push(`  • ${clip(b, 160)}`);
    if (blockers.length > 40) lines.push(`  … and ${blockers.length - 40} more`);
  }
  return lines.join('\n');
}

async function drawPlanCard(section: SectionNode, plan: Plan, blockers: string[]): Promise<string | undefined> {
  for (const child of section.children) {
    if (child.getSharedPluginData(DATA_NAMESPACE, CARD_KEY) !== '') child.remove();
  }
  const font = await cardFont();
  if (!font) {
    return `the plan was stored, but its card on the Section was not drawn: none of ${CARD_FONTS.map((f) => `${f.family} ${f.style}`).join(', ')} is available`;
  }
  const card = await newText(section, 'Plan card', font);
  card.fontSize = 16;
  card.characters = planCardText(plan, blockers);
  card.setSharedPluginData(DATA_NAMESPACE, CARD_KEY, '1');
  card.x = CARD_PADDING;
  card.y = CARD_PADDING;
  section.resizeWithoutConstraints(Math.max(section.width, card.width + 2 * CARD_PADDING), Math.max(section.height, card.height + 2 * CARD_PADDING));
  return undefined;
}

/** Where a new plan Section goes by default: right of everything on the screens page. */
export function freeSpotOn(page: PageNode, gap = 200): { x: number; y: number } {
  let right = -Infinity;
  let top = Infinity;
  for (const n of page.children) {
    right = Math.max(right, n.x + n.width);
    top = Math.min(top, n.y);
  }
  return Number.isFinite(right) ? { x: Math.round(right + gap), y: Math.round(top) } : { x: 0, y: 0 };
}

