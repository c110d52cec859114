// Variables (design tokens): reading every collection and variable, creating
// collections, modes and variables, setting a value per mode, deleting a
// variable or a whole collection (what rollback sends for both), and binding
// a variable to a node property. Values arrive as text ("#FF5733", "16",
// "true") and are converted by the variable's type; an alias to another
// variable of the same type is accepted as {type: "VARIABLE_ALIAS", id} or as
// the bare variable ID.
import type { Json, JsonObject } from '../../shared/protocol';
import { parseHexColor } from '../color';
import type { OpContext, OpRequest } from '../dispatch';
import { OpError } from '../errors';
import { requireScene, singleTargetId } from '../params';
import { listWords, oneOf, optName, requireId, requireName, roundChannel } from '../style_util';
import type { Register } from './index';

const TYPES = ['COLOR', 'FLOAT', 'STRING', 'BOOLEAN'] as const;
type VarType = (typeof TYPES)[number];

/** Upper bound on a STRING value; Figma keeps text variables short, and answers list every value. */
const MAX_STRING_VALUE = 10000;

// ---- Answers -----------------------------------------------------------------

export function valueJson(v: VariableValue): Json {
  if (typeof v === 'boolean' || typeof v === 'number' || typeof v === 'string') return v;
  if (v && typeof v === 'object') {
    if ('type' in v && v.type === 'VARIABLE_ALIAS') return { type: 'VARIABLE_ALIAS', id: v.id };
    if ('r' in v && 'g' in v && 'b' in v) {
      return { r: roundChannel(v.r), g: roundChannel(v.g), b: roundChannel(v.b), a: roundChannel('a' in v ? v.a : 1) };
    }
  }
  return null;
}

export function collectionJson(c: VariableCollection): JsonObject {
  return {
    id: c.id,
    name: c.name,
    modes: c.modes.map((m) => ({ modeId: m.modeId, name: m.name })),
    defaultModeId: c.defaultModeId,
    variableIds: c.variableIds.slice(),
  };
}

export function variableJson(v: Variable): JsonObject {
  const values: JsonObject = {};
  for (const [modeId, value] of Object.entries(v.valuesByMode)) values[modeId] = valueJson(value);
  const out: JsonObject = {
    id: v.id,
    name: v.name,
    resolvedType: v.resolvedType,
    variableCollectionId: v.variableCollectionId,
    valuesByMode: values,
  };
  if (v.description) out.description = v.description;
  return out;
}

async function getVariableDefs(_req: OpRequest, ctx: OpContext): Promise<Json> {
  const [collections, variables] = await Promise.all([
    figma.variables.getLocalVariableCollectionsAsync(),
    figma.variables.getLocalVariablesAsync(),
  ]);
  const vars: Json[] = [];
  for (let i = 0; i < variables.length; i++) {
    ctx.tick(Math.round((100 * i) / variables.length), 'reading variables');
    vars.push(variableJson(variables[i]!));
  }
  return { collections: collections.map(collectionJson), variables: vars };
}

// ---- Look-ups ----------------------------------------------------------------

export async function requireVariable(id: string): Promise<Variable> {
  const v = await figma.variables.getVariableByIdAsync(id);
  if (!v) throw new OpError(`Variable not found: ${id}. Use get_variable_defs to list the variables and their IDs.`);
  return v;
}

export async function requireCollection(id: string): Promise<VariableCollection> {
  const c = await figma.variables.getVariableCollectionByIdAsync(id);
  if (!c) throw new OpError(`Variable collection not found: ${id}. Use get_variable_defs to list the collections and their IDs.`);
  return c;
}

function modeList(c: VariableCollection): string {
  return c.modes.map((m) => `${m.name} (${m.modeId})`).join(', ');
}

/** A mode of the collection by its ID, else by its name (exact, then ignoring case). */
export function resolveMode(c: VariableCollection, idOrName: string): { modeId: string; name: string } {
  const modes = c.modes;
  const hit =
    modes.find((m) => m.modeId === idOrName) ??
    modes.find((m) => m.name === idOrName) ??
    modes.find((m) => m.name.toLowerCase() === idOrName.toLowerCase());
  if (!hit) throw new OpError(`Mode ${idOrName} is not a mode of collection "${c.name}"; its modes are: ${modeList(c)}`);
  return hit;
}

// ---- Values ------------------------------------------------------------------

function shown(raw: Json): string {
  const s = typeof raw === 'string' ? raw : JSON.stringify(raw);
  return s.length > 80 ? s.slice(0, 77) + '...' : s;
}

/** The alias a raw value names, if it names one: {type: VARIABLE_ALIAS, id} or a bare "VariableID:…" (not for STRING). */
function aliasTarget(raw: Json, type: VarType): string | undefined {
  if (raw && typeof raw === 'object' && !Array.isArray(raw) && raw.type === 'VARIABLE_ALIAS') {
    if (typeof raw.id !== 'string' || raw.id === '') throw new OpError('A VARIABLE_ALIAS value needs the id of the variable it points at');
    return raw.id;
  }
  if (type !== 'STRING' && typeof raw === 'string' && /^VariableID:\S+$/.test(raw.trim())) return raw.trim();
  return undefined;
}

/** Converts what the server sends into a value of the variable's type. */
export async function toVariableValue(raw: Json, type: VarType, self?: Variable): Promise<VariableValue> {
  const aliasId = aliasTarget(raw, type);
  if (aliasId !== undefined) {
    const target = await requireVariable(aliasId);
    if (self && target.id === self.id) throw new OpError(`A variable cannot alias itself (${self.id})`);
    if (target.resolvedType !== type) {
      throw new OpError(`Cannot alias ${target.name} (${target.resolvedType}) from a ${type} variable; an alias must point at a ${type} variable`);
    }
    return figma.variables.createVariableAlias(target);
  }
  switch (type) {
    case 'COLOR': {
      if (typeof raw === 'string') {
        const c = parseHexColor(raw.trim());
        return { r: c.r, g: c.g, b: c.b, a: c.a };
      }
      if (raw && typeof raw === 'object' && !Array.isArray(raw)) {
        const ch = (k: string, fallback?: number) => {
          const v = raw[k] ?? fallback;
          if (typeof v !== 'number' || !(v >= 0 && v <= 1)) throw new OpError(`COLOR value ${k} must be a number from 0 to 1, got: ${shown(raw)}`);
          return v;
        };
        return { r: ch('r'), g: ch('g'), b: ch('b'), a: ch('a', 1) };
      }
      throw new OpError(`COLOR value must be a hex colour e.g. #FF5733, got: ${shown(raw)}`);
    }
    case 'FLOAT': {
      const n = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() !== '' ? Number(raw.trim()) : NaN;
      if (!Number.isFinite(n)) throw new OpError(`FLOAT value must be a number e.g. 16, got: ${shown(raw)}`);
      return n;
    }
    case 'STRING': {
      if (typeof raw !== 'string' && typeof raw !== 'number' && typeof raw !== 'boolean') {
        throw new OpError(`STRING value must be text, got: ${shown(raw)}`);
      }
      const s = String(raw);
      if (s.length > MAX_STRING_VALUE) throw new OpError(`STRING value is too long (${s.length} characters; at most ${MAX_STRING_VALUE})`);
      return s;
    }
    case 'BOOLEAN': {
      if (typeof raw === 'boolean') return raw;
      const t = typeof raw === 'string' ? raw.trim().toLowerCase() : '';
      if (t === 'true' || t === 'false') return t === 'true';
      throw new OpError(`BOOLEAN value must be true or false, got: ${shown(raw)}`);
    }
  }
}

function zeroValue(type: VarType): VariableValue {
  switch (type) {
    case 'COLOR':
      return { r: 0, g: 0, b: 0, a: 1 };
    case 'FLOAT':
      return 0;
    case 'STRING':
      return '';
    case 'BOOLEAN':
      return false;
  }
}

// ---- Writes ------------------------------------------------------------------

async function createCollection(req: OpRequest): Promise<Json> {
  const name = requireName(req.params, 'name');
  const modeName = optName(req.params, 'initialModeName') ?? 'Mode 1';
  const c = figma.variables.createVariableCollection(name);
  try {
    const first = c.modes[0];
    if (first && first.name !== modeName) c.renameMode(first.modeId, modeName);
  } catch (err) {
    c.remove();
    throw err;
  }
  return collectionJson(c);
}

async function addMode(req: OpRequest): Promise<Json> {
  const c = await requireCollection(requireId(req.params, 'collectionId'));
  const name = requireName(req.params, 'modeName');
  const same = c.modes.find((m) => m.name.toLowerCase() === name.toLowerCase());
  if (same) throw new OpError(`Collection "${c.name}" already has a mode named ${same.name} (${same.modeId})`);
  // Figma refuses modes beyond the plan's limit ("Limited to N modes only"); that text reaches the agent unchanged.
  const modeId = c.addMode(name);
  return { collectionId: c.id, modeId, name, modes: collectionJson(c).modes };
}

async function namesIn(c: VariableCollection): Promise<Set<string>> {
  const names = new Set<string>();
  for (const id of c.variableIds) {
    const v = await figma.variables.getVariableByIdAsync(id);
    if (v) names.add(v.name);
  }
  return names;
}

async function createVariable(req: OpRequest): Promise<Json> {
  const p = req.params;
  const name = requireName(p, 'name');
  const c = await requireCollection(requireId(p, 'collectionId'));
  if (p.type === undefined || p.type === null || p.type === '') throw new OpError(`type is required: ${listWords(TYPES)}`);
  const type = oneOf(p, 'type', TYPES, 'COLOR');
  if ((await namesIn(c)).has(name)) {
    throw new OpError(`A variable named "${name}" already exists in collection "${c.name}"`);
  }
  // Convert (and check any alias) before creating, so a bad value leaves nothing behind.
  const initial = p.value === undefined || p.value === null ? zeroValue(type) : await toVariableValue(p.value, type);
  const v = figma.variables.createVariable(name, c, type);
  try {
    // The initial value holds for every mode the collection has.
    for (const m of c.modes) v.setValueForMode(m.modeId, initial);
  } catch (err) {
    v.remove();
    throw err;
  }
  return variableJson(v);
}

async function setVariableValue(req: OpRequest): Promise<Json> {
  const p = req.params;
  const v = await requireVariable(requireId(p, 'variableId'));
  const c = await requireCollection(v.variableCollectionId);
  const mode = resolveMode(c, requireId(p, 'modeId'));
  if (p.value === undefined) throw new OpError('value is required');
  const value = await toVariableValue(p.value, v.resolvedType as VarType, v);
  v.setValueForMode(mode.modeId, value);
  return { ...variableJson(v), modeId: mode.modeId, modeName: mode.name };
}

async function deleteVariable(req: OpRequest): Promise<Json> {
  const vid = typeof req.params.variableId === 'string' ? req.params.variableId.trim() : '';
  const cid = typeof req.params.collectionId === 'string' ? req.params.collectionId.trim() : '';
  if (vid && cid) throw new OpError('Provide exactly one of variableId or collectionId, not both');
  if (vid) {
    const v = await requireVariable(vid);
    const answer = { deleted: v.id, type: 'variable', name: v.name };
    v.remove();
    return answer;
  }
  if (cid) {
    const c = await requireCollection(cid);
    const answer = { deleted: c.id, type: 'collection', name: c.name, variables: c.variableIds.slice() };
    c.remove();
    return answer;
  }
  throw new OpError('variableId or collectionId is required');
}

// ---- Binding -----------------------------------------------------------------

const COLOR_FIELDS = ['fillColor', 'strokeColor'] as const;
const BOOLEAN_FIELDS = ['visible'] as const;
const FLOAT_FIELDS = [
  'opacity',
  'rotation',
  'width',
  'height',
  'cornerRadius',
  'topLeftRadius',
  'topRightRadius',
  'bottomLeftRadius',
  'bottomRightRadius',
  'strokeWeight',
  'itemSpacing',
  'paddingTop',
  'paddingRight',
  'paddingBottom',
  'paddingLeft',
] as const;
const ALL_FIELDS: readonly string[] = [...COLOR_FIELDS, ...BOOLEAN_FIELDS, ...FLOAT_FIELDS];

function fieldType(field: string): VarType {
  if ((COLOR_FIELDS as readonly string[]).includes(field)) return 'COLOR';
  if ((BOOLEAN_FIELDS as readonly string[]).includes(field)) return 'BOOLEAN';
  return 'FLOAT';
}

/** Binds a COLOR variable to the node's first solid fill or stroke (a new solid paint when there is none). */
function bindPaint(node: SceneNode, field: 'fillColor' | 'strokeColor', v: Variable): void {
  const key = field === 'fillColor' ? 'fills' : 'strokes';
  if (!(key in node)) throw new OpError(`Node ${node.id} (${node.type}) has no ${key}`);
  const holder = node as SceneNode & { fills: ReadonlyArray<Paint> | symbol; strokes: ReadonlyArray<Paint> };
  const current = holder[key];
  if (typeof current === 'symbol') {
    throw new OpError(`Node ${node.id} has mixed ${key}; set one ${key === 'fills' ? 'fill' : 'stroke'} first (set_${key})`);
  }
  const paints = current.slice();
  let at = paints.findIndex((p) => p.type === 'SOLID');
  if (at < 0) {
    if (paints.length > 0) {
      throw new OpError(
        `Node ${node.id} has no solid ${key === 'fills' ? 'fill' : 'stroke'} to bind (it has ${paints.map((p) => p.type).join(', ')}); ` +
          `set a solid colour first with set_${key}`,
      );
    }
    paints.push({ type: 'SOLID', color: { r: 0, g: 0, b: 0 } });
    at = 0;
  }
  paints[at] = figma.variables.setBoundVariableForPaint(paints[at] as SolidPaint, 'color', v);
  if (key === 'fills') holder.fills = paints;
  else holder.strokes = paints;
}

const CORNERS = ['topLeftRadius', 'topRightRadius', 'bottomLeftRadius', 'bottomRightRadius'] as const;

async function bindVariable(req: OpRequest): Promise<Json> {
  const node = await requireScene(singleTargetId(req));
  const v = await requireVariable(requireId(req.params, 'variableId'));
  const field = requireId(req.params, 'field');
  if (!ALL_FIELDS.includes(field)) throw new OpError(`field must be one of ${listWords(ALL_FIELDS)}, got: ${field}`);
  const want = fieldType(field);
  if (v.resolvedType !== want) {
    throw new OpError(`Variable ${v.name} is ${v.resolvedType}; field ${field} takes a ${want} variable`);
  }
  if (field === 'fillColor' || field === 'strokeColor') {
    bindPaint(node, field, v);
  } else if (field === 'rotation') {
    // Figma's plugin API has no variable binding for rotation.
    throw new OpError('Figma cannot drive rotation with a variable; set the angle with rotate_nodes instead');
  } else {
    if (field === 'cornerRadius' && 'topLeftRadius' in node) {
      // Independent corners: bind all four, as Figma's own cornerRadius binding does.
      for (const corner of CORNERS) node.setBoundVariable(corner, v);
    } else {
      if (!(field in node)) throw new OpError(`Node ${node.id} (${node.type}) has no ${field} to bind`);
      node.setBoundVariable(field as VariableBindableNodeField, v);
    }
  }
  return { id: node.id, name: node.name, field, variableId: v.id };
}

export function registerVariableOps(add: Register): void {
  add('get_variable_defs', getVariableDefs);
  add('create_variable_collection', createCollection);
  add('add_variable_mode', addMode);
  add('create_variable', createVariable);
  add('set_variable_value', setVariableValue);
  add('delete_variable', deleteVariable);
  add('bind_variable_to_node', bindVariable);
}
