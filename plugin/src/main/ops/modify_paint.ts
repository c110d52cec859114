// How layers look: fills, strokes, effects, corner radii, opacity, blend
// mode and visibility. Every target is checked before the first is changed,
// so a request that cannot apply to one of its targets changes none.
import type { Json, JsonObject } from '../../shared/protocol';
import { parseHexColor, solidPaint, type Rgba } from '../color';
import type { OpRequest } from '../dispatch';
import { OpError } from '../errors';
import { alternatives, choice, numberParam, plain, requireMember, sceneTargets, summary } from '../modify_util';
import type { Register } from './index';

/** Blend modes a layer can take on request. */
export const BLEND_MODES = [
  'NORMAL', 'MULTIPLY', 'SCREEN', 'OVERLAY', 'DARKEN', 'LIGHTEN', 'COLOR_DODGE', 'COLOR_BURN', 'HARD_LIGHT',
  'SOFT_LIGHT', 'DIFFERENCE', 'EXCLUSION', 'HUE', 'SATURATION', 'COLOR', 'LUMINOSITY', 'PASS_THROUGH',
] as const;

const EFFECT_TYPES = ['DROP_SHADOW', 'INNER_SHADOW', 'LAYER_BLUR', 'BACKGROUND_BLUR'] as const;

/** More effects than any design needs; a longer list is a mistake. */
export const MAX_EFFECTS = 50;

/** Changes every target (all checked first) and answers {updated: [summary + what changed], count}. */
async function updateEach(
  req: OpRequest,
  check: (node: SceneNode) => void,
  apply: (node: SceneNode) => JsonObject,
): Promise<JsonObject> {
  const nodes = await sceneTargets(req);
  for (const n of nodes) check(n);
  const updated: Json[] = nodes.map((n) => {
    const changed = apply(n);
    return { ...summary(n), ...changed };
  });
  return { updated, count: updated.length };
}

function requiredColor(params: JsonObject, key = 'color'): Rgba {
  const v = params[key];
  if (typeof v !== 'string' || v === '') throw new OpError(`${key} is required (hex string e.g. #FF5733)`);
  return parseHexColor(v);
}

// ---------------------------------------------------------------------------
// Fills and strokes

type PaintList = 'fills' | 'strokes';

/** Sets (mode replace, the default) or stacks on top (mode append) one solid paint on every target. */
async function setPaints(req: OpRequest, list: PaintList): Promise<JsonObject> {
  const p = req.params;
  const color = requiredColor(p);
  const opacity = numberParam(p, 'opacity', { min: 0, max: 1 }) ?? 1;
  const mode = choice(p, 'mode', ['replace', 'append'] as const) ?? 'replace';
  const weight = list === 'strokes' ? numberParam(p, 'strokeWeight', { min: 0 }) ?? 1 : undefined;
  const align = list === 'strokes' ? choice(p, 'strokeAlign', ['INSIDE', 'OUTSIDE', 'CENTER'] as const) : undefined;
  const nodes = await sceneTargets(req);
  for (const n of nodes) {
    requireMember(n, list, list);
    if (mode === 'append' && typeof (n as unknown as Record<PaintList, unknown>)[list] === 'symbol') {
      throw new OpError(`Node ${n.id} has mixed ${list}; use mode 'replace' to set one ${list === 'fills' ? 'fill' : 'stroke'} for the whole text`);
    }
  }
  const paint = solidPaint(color, opacity);
  const results: JsonObject[] = nodes.map((n) => {
    const node = n as SceneNode & MinimalFillsMixin & MinimalStrokesMixin;
    const before = mode === 'append' ? (node[list] as ReadonlyArray<Paint>) : [];
    node[list] = [...before, paint];
    const out: JsonObject = { id: n.id, name: n.name, [list]: plain(node[list]) };
    if (weight !== undefined) {
      node.strokeWeight = weight;
      out.strokeWeight = plain(node.strokeWeight);
    }
    if (align !== undefined) node.strokeAlign = align;
    if (list === 'strokes') out.strokeAlign = plain(node.strokeAlign);
    return out;
  });
  // The first target's result is the answer; several targets are listed too.
  const answer: JsonObject = { ...results[0]! };
  if (results.length > 1) {
    answer.updated = results;
    answer.count = results.length;
  }
  return answer;
}

// ---------------------------------------------------------------------------
// Effects

function effectNumber(e: JsonObject, i: number, key: string, fallback: number, min?: number, max?: number): number {
  const v = e[key];
  if (v === undefined || v === null) return fallback;
  if (typeof v !== 'number' || !Number.isFinite(v)) throw new OpError(`effects[${i}].${key} must be a number`);
  if (min !== undefined && v < min) throw new OpError(`effects[${i}].${key} must be at least ${min}, got: ${v}`);
  if (max !== undefined && v > max) throw new OpError(`effects[${i}].${key} must be at most ${max}, got: ${v}`);
  return v;
}

/**
 * One effect as the agent gives it ({type, radius, color, opacity, offsetX,
 * offsetY, spread, visible}) as Figma's record. A missing type is a drop
 * shadow; shadows default to black at 25 % opacity, offset (0, 4), radius 8;
 * blurs to radius 4.
 */
export function effectFrom(raw: Json, i: number): Effect {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) throw new OpError(`effects[${i}] must be an object`);
  const e = raw;
  const typeValue = e.type === undefined || e.type === null || e.type === '' ? 'DROP_SHADOW' : e.type;
  if (typeof typeValue !== 'string' || !(EFFECT_TYPES as readonly string[]).includes(typeValue)) {
    throw new OpError(`effects[${i}].type must be ${alternatives(EFFECT_TYPES)}, got: ${typeof typeValue === 'string' ? typeValue : JSON.stringify(typeValue)}`);
  }
  const type = typeValue as (typeof EFFECT_TYPES)[number];
  if (e.visible !== undefined && e.visible !== null && typeof e.visible !== 'boolean') throw new OpError(`effects[${i}].visible must be a boolean`);
  const visible = e.visible !== false;
  if (type === 'LAYER_BLUR' || type === 'BACKGROUND_BLUR') {
    return { type, radius: effectNumber(e, i, 'radius', 4, 0), visible, blurType: 'NORMAL' };
  }
  let color: Rgba;
  try {
    color = parseHexColor(typeof e.color === 'string' && e.color !== '' ? e.color : '#000000');
  } catch (err) {
    throw new OpError(`effects[${i}].color: ${(err as Error).message}`);
  }
  const opacity = effectNumber(e, i, 'opacity', 0.25, 0, 1);
  return {
    type,
    color: { r: color.r, g: color.g, b: color.b, a: opacity * color.a },
    offset: { x: effectNumber(e, i, 'offsetX', 0), y: effectNumber(e, i, 'offsetY', 4) },
    radius: effectNumber(e, i, 'radius', 8, 0),
    spread: effectNumber(e, i, 'spread', 0),
    visible,
    blendMode: 'NORMAL',
  };
}

async function setEffects(req: OpRequest): Promise<JsonObject> {
  const list = req.params.effects;
  if (!Array.isArray(list)) throw new OpError('effects must be an array (an empty array clears every effect)');
  if (list.length > MAX_EFFECTS) throw new OpError(`effects holds ${list.length} effects; at most ${MAX_EFFECTS}`);
  const effects = list.map(effectFrom);
  const nodes = await sceneTargets(req);
  for (const n of nodes) requireMember(n, 'effects', 'effects');
  const results: JsonObject[] = nodes.map((n) => {
    const node = n as SceneNode & BlendMixin;
    node.effects = effects;
    return { id: n.id, name: n.name, effects: plain(node.effects) };
  });
  const answer: JsonObject = { ...results[0]! };
  if (results.length > 1) {
    answer.updated = results;
    answer.count = results.length;
  }
  return answer;
}

// ---------------------------------------------------------------------------
// Corner radius

const CORNERS = ['topLeftRadius', 'topRightRadius', 'bottomLeftRadius', 'bottomRightRadius'] as const;

async function setCornerRadius(req: OpRequest): Promise<JsonObject> {
  const p = req.params;
  const radius = (key: string) => {
    const v = p[key];
    if (typeof v === 'number' && v < 0) throw new OpError(`${key} cannot be negative`);
    return numberParam(p, key, { min: 0 });
  };
  const uniform = radius('cornerRadius');
  const corners = CORNERS.map((k) => [k, radius(k)] as const).filter((c): c is readonly [(typeof CORNERS)[number], number] => c[1] !== undefined);
  if (uniform === undefined && corners.length === 0) {
    throw new OpError('cornerRadius or a corner radius (topLeftRadius, topRightRadius, bottomLeftRadius, bottomRightRadius) is required');
  }
  return updateEach(
    req,
    (n) => {
      requireMember(n, 'cornerRadius', 'corner radius');
      if (corners.length && !('topLeftRadius' in n)) {
        throw new OpError(`Node ${n.id} (${n.type}) has one corner radius, not four; give cornerRadius`);
      }
    },
    (n) => {
      const node = n as SceneNode & CornerMixin & Partial<RectangleCornerMixin>;
      if (uniform !== undefined) node.cornerRadius = uniform;
      for (const [k, v] of corners) (node as RectangleCornerMixin)[k] = v;
      const out: JsonObject = { cornerRadius: plain(node.cornerRadius) };
      if ('topLeftRadius' in node) for (const k of CORNERS) out[k] = plain((node as RectangleCornerMixin)[k]);
      return out;
    },
  );
}

// ---------------------------------------------------------------------------
// Opacity, blend mode, visibility

async function setOpacity(req: OpRequest): Promise<JsonObject> {
  const v = req.params.opacity;
  if (v === undefined || v === null) throw new OpError('opacity is required');
  if (typeof v !== 'number' || !Number.isFinite(v) || v < 0 || v > 1) throw new OpError('opacity must be between 0 and 1');
  return updateEach(
    req,
    (n) => requireMember(n, 'opacity', 'opacity'),
    (n) => {
      (n as SceneNode & MinimalBlendMixin).opacity = v;
      return { opacity: (n as SceneNode & MinimalBlendMixin).opacity };
    },
  );
}

async function setBlendMode(req: OpRequest): Promise<JsonObject> {
  const mode = choice(req.params, 'blendMode', BLEND_MODES);
  if (!mode) throw new OpError(`blendMode is required: one of ${alternatives(BLEND_MODES)}`);
  return updateEach(
    req,
    (n) => requireMember(n, 'blendMode', 'blend mode'),
    (n) => {
      (n as SceneNode & MinimalBlendMixin).blendMode = mode;
      return { blendMode: (n as SceneNode & MinimalBlendMixin).blendMode };
    },
  );
}

async function setVisible(req: OpRequest): Promise<JsonObject> {
  // The server always sends `visible`; a batch operation without it hides, as the server's default says.
  const v = req.params.visible;
  if (v !== undefined && v !== null && typeof v !== 'boolean') throw new OpError('visible must be true or false');
  const visible = v === true;
  return updateEach(
    req,
    () => {},
    (n) => {
      n.visible = visible;
      return { visible: n.visible };
    },
  );
}

export function registerPaintOps(add: Register): void {
  add('set_fills', (req) => setPaints(req, 'fills'));
  add('set_strokes', (req) => setPaints(req, 'strokes'));
  add('set_effects', setEffects);
  add('set_corner_radius', setCornerRadius);
  add('set_opacity', setOpacity);
  add('set_blend_mode', setBlendMode);
  add('set_visible', setVisible);
}
