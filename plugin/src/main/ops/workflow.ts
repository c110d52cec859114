// The product-UI workflow: the canonical three-page document, and design
// plans — created, extended, read, audited, waived and finalized — kept as
// shared plugin data on their "Design plan & validation/<name>" Section
// (plan_store.ts), with the merge and evidence rules of plan_model.ts and
// the audit of plan_audit.ts.
import type { JsonObject } from '../../shared/protocol';
import type { OpContext, OpRequest } from '../dispatch';
import { OpError } from '../errors';
import { optNum } from '../params';
import { auditPlan } from '../plan_audit';
import { requireScreensPage, setupDesignDocument } from '../plan_document';
import { clip, copyJson, isObject, strings, text } from '../plan_json';
import { applyUpdate, combineCheck, coverageTally, MAX_ROWS, newPlan, planBlockers, screenById, summaryRow } from '../plan_model';
import {
  allPlanSections,
  AUDIT_CATEGORIES,
  encodePlan,
  freeSpotOn,
  type LoadedPlan,
  resolvePlan,
  sectionName,
  storePlan,
} from '../plan_store';
import type { Register } from './index';

/** Longest plan name taken (it becomes part of a layer name). */
const MAX_PLAN_NAME = 200;
/** Longest waiver reason kept. */
const MAX_REASON = 2000;
/** Blockers listed in an answer; the count is always complete. */
const LISTED_BLOCKERS = 50;
/** The size of a fresh plan Section before its card is drawn. */
const SECTION_SIZE = { width: 960, height: 480 };

function planName(params: JsonObject): string {
  const name = text(params.name);
  if (!name) throw new OpError('name is required');
  if (name.length > MAX_PLAN_NAME) throw new OpError(`name is too long (${name.length} characters; at most ${MAX_PLAN_NAME})`);
  return name;
}

async function refuseTakenName(name: string, except = ''): Promise<void> {
  for (const s of await allPlanSections()) {
    if (s.id !== except && s.name === sectionName(name)) throw new OpError(`a design plan named "${name}" exists already: ${s.id}`);
  }
}

function withWarning(out: JsonObject, warning: string | undefined): JsonObject {
  if (warning) out.warning = warning;
  return out;
}

async function createDesignPlan(req: OpRequest): Promise<JsonObject> {
  const name = planName(req.params);
  const page = await requireScreensPage();
  await refuseTakenName(name);
  const plan = newPlan(name, req.params);
  encodePlan(plan, '');
  const spot = freeSpotOn(page);
  const section = figma.createSection();
  try {
    page.appendChild(section);
    section.name = sectionName(name);
    section.x = optNum(req.params, 'x') ?? spot.x;
    section.y = optNum(req.params, 'y') ?? spot.y;
    section.resizeWithoutConstraints(SECTION_SIZE.width, SECTION_SIZE.height);
    const blockers = planBlockers(plan);
    const warning = await storePlan(section, plan, blockers);
    return withWarning(
      {
        id: section.id,
        planId: section.id,
        name: section.name,
        planName: plan.name,
        pageId: page.id,
        version: plan.version,
        coverage: coverageTally(plan),
        blockers: blockers.length,
      },
      warning,
    );
  } catch (err) {
    if (!section.removed) section.remove();
    throw err;
  }
}

async function updateDesignPlan(req: OpRequest): Promise<JsonObject> {
  const { section, plan } = await resolvePlan(req.params, true);
  const { plan: next, touched } = await applyUpdate(plan, req.params);
  if (next.name !== plan.name) await refuseTakenName(next.name, section.id);
  const blockers = planBlockers(next);
  const warning = await storePlan(section, next, blockers);
  if (section.name !== sectionName(next.name)) section.name = sectionName(next.name);
  return withWarning(
    { planId: section.id, version: next.version, coverage: coverageTally(next), updatedScreens: touched, blockers: blockers.length },
    warning,
  );
}

async function getDesignPlan(req: OpRequest): Promise<JsonObject> {
  const { section, plan } = await resolvePlan(req.params);
  if (req.params.summary === true) {
    return {
      planId: section.id,
      name: plan.name,
      version: plan.version,
      finalized: plan.finalized,
      coverage: coverageTally(plan),
      blockers: planBlockers(plan).length,
      screens: plan.screens.map(summaryRow),
    };
  }
  if (Array.isArray(req.params.screenIds)) {
    const ids = strings(req.params.screenIds);
    if (ids.length > MAX_ROWS) throw new OpError(`screenIds lists ${ids.length} screens; at most ${MAX_ROWS}`);
    const screens = ids.map((id) => {
      const s = screenById(plan, id);
      if (!s) throw new OpError(`screen ${id} is not in design plan ${section.id}; its screens: ${clip(plan.screens.map((r) => text(r.id)).join(', '), 300)}`);
      return s;
    });
    return {
      planId: section.id,
      name: plan.name,
      version: plan.version,
      screens,
      expectedCoverage: plan.expectedCoverage.filter((row) => ids.includes(text(row.id))),
    };
  }
  return { ...plan, planId: section.id, sectionName: section.name };
}

/** A fresh audit recorded in the plan; answers the report. */
async function audit(loaded: LoadedPlan, ctx: OpContext): Promise<{ report: JsonObject; audited: number; counts: JsonObject; blockers: string[] }> {
  const { plan } = loaded;
  const result = await auditPlan(plan.screens, ctx, combineCheck);
  plan.auditedAt = new Date().toISOString();
  const blockers = planBlockers(plan);
  return { ...result, blockers };
}

async function runDesignAudit(req: OpRequest, ctx: OpContext): Promise<JsonObject> {
  const loaded = await resolvePlan(req.params);
  const { section, plan } = loaded;
  const { report, audited, counts, blockers } = await audit(loaded, ctx);
  if (blockers.length > 0) plan.finalized = false;
  const warning = await storePlan(section, plan, blockers);
  return withWarning(
    {
      planId: section.id,
      version: plan.version,
      audited,
      counts,
      checks: report,
      blockers: blockers.length,
      open: blockers.slice(0, LISTED_BLOCKERS),
    },
    warning,
  );
}

async function approveDesignWaiver(req: OpRequest): Promise<JsonObject> {
  const p = req.params;
  const { section, plan } = await resolvePlan(p, true);
  const screenId = text(p.screenId);
  if (!screenId) throw new OpError('screenId is required');
  const category = text(p.category);
  if (!(AUDIT_CATEGORIES as readonly string[]).includes(category)) {
    throw new OpError(`category must be ${AUDIT_CATEGORIES.slice(0, -1).join(', ')}, or ${AUDIT_CATEGORIES[AUDIT_CATEGORIES.length - 1]}, got: ${category}`);
  }
  const reason = text(p.reason);
  if (!reason) throw new OpError('reason is required');
  if (reason.length > MAX_REASON) throw new OpError(`reason is too long (${reason.length} characters; at most ${MAX_REASON})`);
  if (p.approvedByUser !== true) throw new OpError('approvedByUser must be true and may only be asserted after explicit user approval');
  const screen = screenById(plan, screenId);
  if (!screen) throw new OpError(`screen ${screenId} is not in design plan ${section.id}`);
  const checks: JsonObject = isObject(screen.checks) ? screen.checks : {};
  const check: JsonObject = isObject(checks[category]) ? (checks[category] as JsonObject) : {};
  const status = text(check.status) || 'pending';
  if (status === 'pass') throw new OpError(`screen ${screenId} check ${category} passes; only a failed or pending check can be waived`);
  if (status === 'waived') throw new OpError(`screen ${screenId} check ${category} is already waived`);
  check.waiver = { reason, approvedByUser: true, approvedAt: new Date().toISOString(), previousStatus: status };
  check.status = 'waived';
  checks[category] = check;
  screen.checks = checks;
  const blockers = planBlockers(plan);
  const warning = await storePlan(section, plan, blockers);
  return withWarning({ planId: section.id, version: plan.version, screenId, category, check: copyJson(check), blockers: blockers.length }, warning);
}

async function finalizeDesignPlan(req: OpRequest, ctx: OpContext): Promise<JsonObject> {
  const loaded = await resolvePlan(req.params);
  const { section, plan } = loaded;
  const { blockers, counts } = await audit(loaded, ctx);
  plan.finalized = blockers.length === 0;
  if (plan.finalized) plan.finalizedAt = new Date().toISOString();
  else delete plan.finalizedAt;
  const warning = await storePlan(section, plan, blockers);
  if (blockers.length > 0) {
    const listed = blockers.slice(0, LISTED_BLOCKERS).join('; ');
    const more = blockers.length > LISTED_BLOCKERS ? `; … and ${blockers.length - LISTED_BLOCKERS} more` : '';
    throw new OpError(`design plan ${section.id} cannot be finalized (${blockers.length} blockers): ${listed}${more}`);
  }
  return withWarning(
    { planId: section.id, finalized: true, finalizedAt: plan.finalizedAt as string, version: plan.version, screens: plan.screens.length, counts },
    warning,
  );
}

export function registerWorkflowOps(add: Register): void {
  add('setup_design_document', () => setupDesignDocument());
  add('create_design_plan', createDesignPlan);
  add('update_design_plan', updateDesignPlan);
  add('get_design_plan', getDesignPlan);
  add('run_design_audit', runDesignAudit);
  add('approve_design_waiver', approveDesignWaiver);
  add('finalize_design_plan', finalizeDesignPlan);
}
