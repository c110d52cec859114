// Components, component sets and instances; groups; prototype reactions.
//
// Instances are read through getMainComponentAsync and reactions written with
// setReactionsAsync: the plugin runs with "dynamic-page" document access, where
// the sync `mainComponent` getter and the `reactions` setter throw.
// Component properties are set by their full keys ("Label#12:3"); a bare name
// ("Label") is accepted when exactly one property has it. Every request is
// checked before the document changes, so a refused call leaves it as it was.
import type { Json, JsonObject } from '../../shared/protocol';
import type { OpContext, OpRequest } from '../dispatch';
import { OpError, errorText, notFound } from '../errors';
import { nodeRef, parentFor } from '../nodes';
import { obj, optNum, requireNode, requireScene, singleTargetId, str, targetIds } from '../params';
import { MAX_REACTIONS, buildReactions, normalizeNodeId, reactionJson, reusable } from '../reactions';
import type { Register } from './index';

/** Gap between variants stacked in a new component set. */
const VARIANT_GAP = 20;
/** Bounds on what one request may name. */
const MAX_TARGETS = 500;
const MAX_PROPERTIES = 200;
/** Text layers looked at when loading fonts for TEXT properties. */
const MAX_TEXT_LAYERS = 500;

// ---- Small helpers --------------------------------------------------------------------

/** id, name, type, parentId and the box in the parent's coordinates. */
function summary(node: BaseNode): JsonObject {
  const out = nodeRef(node);
  if ('x' in node && 'width' in node) out.bounds = { x: node.x, y: node.y, width: node.width, height: node.height };
  return out;
}

function uniqueTargets(req: OpRequest): string[] {
  const ids = [...new Set(targetIds(req))];
  if (ids.length > MAX_TARGETS) throw new OpError(`nodeIds names ${ids.length} nodes; at most ${MAX_TARGETS} per call`);
  return ids;
}

/** The nearest ancestor of one of these types, or null. */
function enclosing(node: BaseNode, types: NodeType[]): BaseNode | null {
  for (let p = node.parent; p; p = p.parent) if (types.includes(p.type)) return p;
  return null;
}

function isWithin(node: BaseNode, ancestor: BaseNode): boolean {
  for (let p: BaseNode | null = node; p; p = p.parent) if (p.id === ancestor.id) return true;
  return false;
}

/** Refuses a parent whose layers cannot change: an instance or anything inside one. */
function checkEditableParent(parent: BaseNode, what: string): void {
  const inst = parent.type === 'INSTANCE' ? parent : enclosing(parent, ['INSTANCE']);
  if (inst) {
    const where = inst.id === parent.id ? 'is an instance' : `is inside instance ${inst.id}`;
    throw new OpError(`${what}: ${parent.id} ${where} ("${inst.name}"), whose layers cannot change; detach the instance first or use another parent`);
  }
}

function setOf(component: ComponentNode): ComponentSetNode | null {
  const p = component.parent;
  return p && p.type === 'COMPONENT_SET' ? p : null;
}

async function requireInstance(id: string): Promise<InstanceNode> {
  const node = await requireNode(id);
  if (node.type !== 'INSTANCE') throw new OpError(`Node ${id} is a ${node.type}, not an INSTANCE`);
  return node;
}

async function mainOf(inst: InstanceNode): Promise<ComponentNode> {
  const main = await inst.getMainComponentAsync();
  if (!main) throw new OpError(`The main component of instance ${inst.id} is missing (deleted or unavailable)`);
  return main;
}

/** A string-valued map parameter; a value of another kind is refused. */
function stringMap(params: JsonObject, key: string): Record<string, string> {
  const m = obj(params, key) ?? {};
  const out: Record<string, string> = {};
  const entries = Object.entries(m);
  if (entries.length > MAX_PROPERTIES) throw new OpError(`${key} has more than ${MAX_PROPERTIES} entries`);
  for (const [k, v] of entries) {
    if (typeof v !== 'string') throw new OpError(`${key}.${JSON.stringify(k)} must be a string`);
    out[k] = v;
  }
  return out;
}

// ---- Variants -------------------------------------------------------------------------

/** "Size=Large, State=Hover" → { Size: 'Large', State: 'Hover' }; null when a part is not axis=value. */
export function parseVariantName(name: string): Record<string, string> | null {
  const out: Record<string, string> = {};
  for (const part of name.split(',')) {
    const eq = part.indexOf('=');
    if (eq < 0) return null;
    const axis = part.slice(0, eq).trim();
    if (!axis || axis in out) return null;
    out[axis] = part.slice(eq + 1).trim();
  }
  return out;
}

function variantsOf(set: ComponentSetNode): ComponentNode[] {
  return set.children.filter((c): c is ComponentNode => c.type === 'COMPONENT');
}

function variantProps(c: ComponentNode): Record<string, string> {
  return c.variantProperties ?? parseVariantName(c.name) ?? {};
}

/** Each variant axis with its values, in the order Figma lists them. */
function axesOf(set: ComponentSetNode): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  try {
    for (const [key, def] of Object.entries(set.componentPropertyDefinitions)) {
      if (def.type === 'VARIANT') out[key] = (def.variantOptions ?? []).slice();
    }
    return out;
  } catch {
    // A set in an error state cannot report its definitions; its variants still name their values.
    for (const v of variantsOf(set)) {
      for (const [axis, value] of Object.entries(variantProps(v))) {
        const values = (out[axis] ??= []);
        if (!values.includes(value)) values.push(value);
      }
    }
    return out;
  }
}

function describeAxes(axes: Record<string, string[]>): string {
  const parts = Object.entries(axes).map(([axis, values]) => `${axis} (${values.join(', ')})`);
  return parts.length ? parts.join('; ') : 'none';
}

/**
 * The variant of `set` with the wanted values; the other axes keep `base`'s
 * values when such a variant exists, else any variant with the wanted values.
 */
function pickVariant(set: ComponentSetNode, base: Record<string, string>, wanted: Record<string, string>): ComponentNode {
  const axes = axesOf(set);
  for (const [axis, value] of Object.entries(wanted)) {
    const values = axes[axis];
    if (!values) throw new OpError(`"${axis}" is not a variant property of ${set.name} (${set.id}); its variant properties: ${describeAxes(axes)}`);
    if (!values.includes(value)) throw new OpError(`"${value}" is not a value of ${axis} in ${set.name}; use one of: ${values.join(', ')}`);
  }
  const matches = (want: Record<string, string>) =>
    variantsOf(set).find((v) => {
      const props = variantProps(v);
      return Object.entries(want).every(([axis, value]) => props[axis] === value);
    });
  const full = { ...base, ...wanted };
  const hit = matches(full) ?? matches(wanted);
  if (!hit) {
    const text = Object.entries(wanted)
      .map(([a, v]) => `${a}=${v}`)
      .join(', ');
    throw new OpError(`No variant of ${set.name} matches ${text}; its variants: ${variantsOf(set).map((v) => v.name).join(' | ')}`);
  }
  return hit;
}

function defaultVariantOf(set: ComponentSetNode): ComponentNode {
  try {
    return set.defaultVariant;
  } catch {
    const first = variantsOf(set)[0];
    if (!first) throw new OpError(`Component set ${set.name} (${set.id}) has no variants`);
    return first;
  }
}

// ---- Component properties -------------------------------------------------------------

interface PropertyInfo {
  key: string;
  type: ComponentPropertyType;
  options?: string[];
}

/** The properties an instance can set, by full key. */
function propertyTable(inst: InstanceNode, main: ComponentNode): Map<string, PropertyInfo> {
  const owner = setOf(main) ?? main;
  let defs: ComponentPropertyDefinitions;
  let current: ComponentProperties;
  try {
    defs = owner.componentPropertyDefinitions;
    current = inst.componentProperties;
  } catch (err) {
    throw new OpError(`${owner.name} (${owner.id}) cannot report its component properties: ${errorText(err)}. Fix its variants first`);
  }
  const table = new Map<string, PropertyInfo>();
  for (const [key, p] of Object.entries(current)) {
    const info: PropertyInfo = { key, type: p.type };
    const options = defs[key]?.variantOptions;
    if (options) info.options = options.slice();
    table.set(key, info);
  }
  return table;
}

function describeTable(table: Map<string, PropertyInfo>): string {
  const parts = [...table.values()].map((p) => `${p.key} (${p.type})`);
  return parts.length ? parts.join(', ') : 'none';
}

/** The property an agent's name stands for: its full key, or a unique name without the "#id" suffix. */
function resolveProperty(table: Map<string, PropertyInfo>, name: string, owner: string): PropertyInfo {
  const exact = table.get(name);
  if (exact) return exact;
  const base = (key: string) => (key.includes('#') ? key.slice(0, key.lastIndexOf('#')) : key);
  const hits = [...table.values()].filter((p) => base(p.key) === base(name));
  if (hits.length === 1) return hits[0]!;
  if (hits.length > 1) {
    throw new OpError(`Component property "${name}" of ${owner} is ambiguous: use the full key, one of ${hits.map((h) => h.key).join(', ')}`);
  }
  throw new OpError(`Unknown component property "${name}" on ${owner}; its properties: ${describeTable(table)}`);
}

/** The value to set for a non-variant property, of the kind its type needs. */
async function propertyValue(info: PropertyInfo, value: Json, path: string): Promise<string | boolean> {
  switch (info.type) {
    case 'BOOLEAN':
      if (typeof value === 'boolean') return value;
      if (value === 'true' || value === 'false') return value === 'true';
      throw new OpError(`${path} must be true or false: ${info.key} is a BOOLEAN property`);
    case 'TEXT':
      if (typeof value !== 'string') throw new OpError(`${path} must be a string: ${info.key} is a TEXT property`);
      return value;
    case 'INSTANCE_SWAP': {
      if (typeof value !== 'string' || value === '') {
        throw new OpError(`${path} must be the ID of a COMPONENT: ${info.key} is an INSTANCE_SWAP property`);
      }
      const id = normalizeNodeId(value);
      const node = await figma.getNodeByIdAsync(id);
      if (!node) throw new OpError(`${path}: ${notFound(id).message}`);
      if (node.type === 'COMPONENT_SET') return defaultVariantOf(node).id;
      if (node.type !== 'COMPONENT') throw new OpError(`${path}: ${id} is a ${node.type}; ${info.key} takes the ID of a COMPONENT`);
      return node.id;
    }
    default:
      throw new OpError(`${path}: ${info.key} is a ${info.type} property, which cannot be set here`);
  }
}

/** Loads the fonts of the text layers that the given TEXT properties write to. */
async function loadFontsForTextProperties(inst: InstanceNode, keys: Set<string>): Promise<void> {
  if (keys.size === 0) return;
  const texts = inst.findAll((n) => n.type === 'TEXT').slice(0, MAX_TEXT_LAYERS) as TextNode[];
  for (const t of texts) {
    const ref = t.componentPropertyReferences?.characters;
    if (!ref || !keys.has(ref)) continue;
    const fonts = t.characters.length > 0 ? t.getRangeAllFontNames(0, t.characters.length) : [t.fontName as FontName];
    for (const font of fonts) {
      try {
        await figma.loadFontAsync(font);
      } catch {
        throw new OpError(`The font "${font.family} ${font.style}" of text layer ${t.id} is not available, so ${ref} cannot be changed`);
      }
    }
  }
}

/**
 * Sets variant values and component properties on an instance in one
 * setProperties call, after checking every name and value.
 */
async function applyProperties(inst: InstanceNode, variants: Record<string, string>, props: JsonObject): Promise<void> {
  if (Object.keys(props).length > MAX_PROPERTIES) throw new OpError(`componentProperties has more than ${MAX_PROPERTIES} entries`);
  const main = await mainOf(inst);
  const set = setOf(main);
  const owner = `${set?.name ?? main.name} (${(set ?? main).id})`;
  const table = propertyTable(inst, main);
  const changes: { [key: string]: string | boolean } = {};
  const wanted: Record<string, string> = {};
  for (const [name, value] of Object.entries(variants)) {
    if (!set) {
      throw new OpError(`Instance ${inst.id} of ${main.name} has no variants, so variantProperties cannot be set; its properties: ${describeTable(table)}`);
    }
    wanted[name] = value;
  }
  const textKeys = new Set<string>();
  for (const [name, value] of Object.entries(props)) {
    const path = `componentProperties.${JSON.stringify(name)}`;
    const info = resolveProperty(table, name, owner);
    if (info.type === 'VARIANT') {
      if (typeof value !== 'string') throw new OpError(`${path} must be a string: ${info.key} is a VARIANT property`);
      if (name in variants && variants[name] !== value) throw new OpError(`property "${name}" is given two different values`);
      wanted[info.key] = value;
      continue;
    }
    changes[info.key] = await propertyValue(info, value, path);
    if (info.type === 'TEXT') textKeys.add(info.key);
  }
  if (set && Object.keys(wanted).length > 0) {
    const current = variantProps(main);
    const target = variantProps(pickVariant(set, current, wanted));
    // The whole combination goes in, so Figma lands on exactly that variant.
    for (const [axis, value] of Object.entries(target)) if (table.has(axis)) changes[axis] = value;
  }
  if (Object.keys(changes).length === 0) return;
  await loadFontsForTextProperties(inst, textKeys);
  inst.setProperties(changes);
}

/** What answers say of an instance: where it is, its main component and its property values. */
async function instanceAnswer(inst: InstanceNode): Promise<JsonObject> {
  const out = summary(inst);
  const main = await inst.getMainComponentAsync();
  out.mainComponentId = main ? main.id : '';
  const variantValues: JsonObject = {};
  const values: JsonObject = {};
  try {
    for (const [key, p] of Object.entries(inst.componentProperties)) {
      if (p.type === 'VARIANT') variantValues[key] = p.value;
      else values[key] = p.value;
    }
  } catch {
    // A set in an error state cannot report property values; the answer goes without them.
  }
  out.variantProperties = variantValues;
  out.componentProperties = values;
  return out;
}

// ---- Listing ------------------------------------------------------------------------------

function definitionsJson(defs: ComponentPropertyDefinitions): JsonObject {
  const out: JsonObject = {};
  for (const [key, d] of Object.entries(defs)) {
    const one: JsonObject = { type: d.type, defaultValue: typeof d.defaultValue === 'object' ? null : d.defaultValue };
    if (d.variantOptions) one.variantOptions = d.variantOptions.slice();
    if (d.preferredValues) one.preferredValues = d.preferredValues.map((p) => ({ type: p.type, key: p.key }));
    if (d.description) one.description = d.description;
    out[key] = one;
  }
  return out;
}

function componentRecord(node: ComponentNode | ComponentSetNode, page: PageNode): JsonObject {
  const out = summary(node);
  out.pageId = page.id;
  out.pageName = page.name;
  out.description = node.description;
  out.key = node.key;
  try {
    out.componentPropertyDefinitions = definitionsJson(node.componentPropertyDefinitions);
  } catch (err) {
    out.componentPropertyDefinitions = {};
    out.propertyError = errorText(err);
  }
  if (node.type === 'COMPONENT_SET') {
    const groups: JsonObject = {};
    for (const [axis, values] of Object.entries(axesOf(node))) groups[axis] = { values };
    out.variantGroupProperties = groups;
    out.variants = variantsOf(node).map((v) => ({ id: v.id, name: v.name, variantProperties: variantProps(v) }));
    const first = variantsOf(node)[0];
    if (first) out.defaultVariantId = defaultVariantOf(node).id;
  }
  return out;
}

async function getLocalComponents(_req: OpRequest, ctx: OpContext): Promise<Json> {
  ctx.progress(1, 'Loading every page');
  await figma.loadAllPagesAsync();
  const pages = figma.root.children;
  const components: JsonObject[] = [];
  pages.forEach((page, i) => {
    ctx.tick(5 + Math.round((90 * i) / Math.max(1, pages.length)), `Reading components on ${page.name}`);
    for (const node of page.findAllWithCriteria({ types: ['COMPONENT', 'COMPONENT_SET'] })) {
      // Variants are listed inside their set.
      if (node.type === 'COMPONENT' && setOf(node)) continue;
      components.push(componentRecord(node, page));
    }
  });
  return { components, count: components.length };
}

// ---- Components and instances ---------------------------------------------------------------

async function createComponent(req: OpRequest): Promise<Json> {
  const id = singleTargetId(req);
  const node = await requireScene(id);
  if (node.type === 'COMPONENT' || node.type === 'COMPONENT_SET') throw new OpError(`Node ${id} is already a ${node.type}`);
  if (node.type !== 'FRAME' && node.type !== 'GROUP') {
    throw new OpError(`Node ${id} is a ${node.type}; create_component converts a FRAME (or a GROUP) into a component`);
  }
  const around = enclosing(node, ['COMPONENT', 'COMPONENT_SET', 'INSTANCE']);
  if (around) {
    throw new OpError(`Node ${id} is inside ${around.type} ${around.id} ("${around.name}"); a component cannot be made inside a component, component set or instance`);
  }
  const component = figma.createComponentFromNode(node);
  const name = str(req.params, 'name');
  if (name) component.name = name;
  return { ...summary(component), key: component.key, sourceId: id };
}

async function createInstance(req: OpRequest): Promise<Json> {
  const componentId = normalizeNodeId(str(req.params, 'componentId'));
  if (!componentId) throw new OpError('componentId is required');
  const node = await requireNode(componentId);
  if (node.type !== 'COMPONENT' && node.type !== 'COMPONENT_SET') {
    throw new OpError(`Node ${componentId} is a ${node.type}, not a COMPONENT or COMPONENT_SET`);
  }
  const variants = stringMap(req.params, 'variantProperties');
  const props = obj(req.params, 'componentProperties') ?? {};
  let component: ComponentNode;
  if (node.type === 'COMPONENT_SET') {
    component = pickVariant(node, variantProps(defaultVariantOf(node)), variants);
  } else {
    const set = setOf(node);
    if (set) {
      component = Object.keys(variants).length > 0 ? pickVariant(set, variantProps(node), variants) : node;
    } else if (Object.keys(variants).length > 0) {
      throw new OpError(`Component ${node.name} (${node.id}) has no variants; variantProperties need a COMPONENT_SET or one of its variants`);
    } else {
      component = node;
    }
  }
  const parent = await parentFor(normalizeNodeId(str(req.params, 'parentId')));
  checkEditableParent(parent, 'parentId');
  if (parent.type === 'COMPONENT_SET') throw new OpError(`parentId: ${parent.id} is a COMPONENT_SET, which holds only its variants`);
  const home = setOf(component) ?? component;
  if (isWithin(parent, component) || isWithin(parent, home)) {
    throw new OpError(`An instance of ${component.name} cannot be placed inside ${home.name} itself; choose a parent outside the component`);
  }
  const x = optNum(req.params, 'x') ?? component.x;
  const y = optNum(req.params, 'y') ?? component.y;
  const inst = component.createInstance();
  try {
    if (inst.parent?.id !== parent.id) parent.appendChild(inst);
    inst.x = x;
    inst.y = y;
    const name = str(req.params, 'name');
    if (name) inst.name = name;
    if (Object.keys(props).length > 0) await applyProperties(inst, {}, props);
  } catch (err) {
    // Nothing of a failed call stays in the document.
    if (!inst.removed) inst.remove();
    throw err;
  }
  return instanceAnswer(inst);
}

async function setInstanceProperties(req: OpRequest): Promise<Json> {
  const inst = await requireInstance(singleTargetId(req));
  const variants = stringMap(req.params, 'variantProperties');
  const props = obj(req.params, 'componentProperties') ?? {};
  if (Object.keys(variants).length === 0 && Object.keys(props).length === 0) {
    throw new OpError('variantProperties or componentProperties is required');
  }
  await applyProperties(inst, variants, props);
  return instanceAnswer(inst);
}

/** A set's default name: the first component's name up to its first "=". */
function defaultSetName(first: string): string {
  const eq = first.indexOf('=');
  const base = (eq < 0 ? first : first.slice(0, eq)).trim();
  return base || 'Component set';
}

async function combineAsVariants(req: OpRequest, ctx: OpContext): Promise<Json> {
  const ids = req.nodeIds.map(normalizeNodeId);
  if (ids.length < 2) throw new OpError('combine_as_variants needs at least 2 component IDs');
  if (ids.length > MAX_TARGETS) throw new OpError(`componentIds names ${ids.length} components; at most ${MAX_TARGETS} per call`);
  const seen = new Set<string>();
  const components: ComponentNode[] = [];
  for (const id of ids) {
    if (seen.has(id)) throw new OpError(`componentIds must not contain duplicates: ${id}`);
    seen.add(id);
    const node = await requireNode(id);
    if (node.type !== 'COMPONENT') throw new OpError(`Node ${id} is a ${node.type}, not a COMPONENT`);
    const set = setOf(node);
    if (set) throw new OpError(`Component ${id} is already a variant of ${set.name} (${set.id})`);
    const inst = enclosing(node, ['INSTANCE']);
    if (inst) throw new OpError(`Component ${id} is inside instance ${inst.id} and cannot be moved`);
    components.push(node);
  }
  const first = components[0]!;
  const parentId = normalizeNodeId(str(req.params, 'parentId'));
  const parent = parentId ? await parentFor(parentId) : first.parent;
  if (!parent) throw new OpError(`Component ${first.id} has no parent; give parentId`);
  checkEditableParent(parent, 'parentId');
  if (parent.type === 'COMPONENT_SET') throw new OpError(`parentId: ${parent.id} is a COMPONENT_SET; component sets cannot be nested`);
  for (const c of components) {
    if (isWithin(parent, c)) throw new OpError(`parentId: ${parent.id} is inside component ${c.id}, which becomes a variant of the new set`);
  }
  // Every name becomes "axis=value" pairs; all variants need the same axes and different values.
  const names = components.map((c) => {
    if (c.name.includes('=')) return c.name;
    return c.name.includes(',') ? null : `Property 1=${c.name}`;
  });
  const combos = new Map<string, string>();
  let axesSeen: string | null = null;
  components.forEach((c, i) => {
    const props = names[i] === null ? null : parseVariantName(names[i]!);
    if (!props) throw new OpError(`Component ${c.id} is named "${c.name}"; a variant is named by its values, e.g. "Size=Large, State=Hover"`);
    const axes = Object.keys(props).sort().join(', ');
    if (axesSeen !== null && axes !== axesSeen) {
      throw new OpError(`Variants must share the same properties: "${names[0]}" has ${axesSeen}, "${names[i]}" has ${axes}`);
    }
    axesSeen = axes;
    const combo = Object.keys(props)
      .sort()
      .map((k) => `${k}=${props[k]}`)
      .join(', ');
    const twin = combos.get(combo);
    if (twin) throw new OpError(`Components ${twin} and ${c.id} would be the same variant (${combo}); give them different values`);
    combos.set(combo, c.id);
  });
  const setName = str(req.params, 'name') || defaultSetName(first.name);
  const origin = first.parent?.id === parent.id ? { x: first.x, y: first.y } : null;
  ctx.tick(30, 'Combining components');
  components.forEach((c, i) => {
    if (c.name !== names[i]) c.name = names[i]!;
    if (c.parent?.id !== parent.id) parent.appendChild(c);
  });
  const set = figma.combineAsVariants(components, parent);
  set.name = setName;
  // Variants stack top to bottom in the order given, and the set fits them.
  let y = 0;
  let width = 0;
  for (const c of components) {
    c.x = 0;
    c.y = y;
    y += c.height + VARIANT_GAP;
    width = Math.max(width, c.width);
  }
  set.resizeWithoutConstraints(Math.max(1, width), Math.max(1, y - VARIANT_GAP));
  if (origin) {
    set.x = origin.x;
    set.y = origin.y;
  }
  const groups: JsonObject = {};
  for (const [axis, values] of Object.entries(axesOf(set))) groups[axis] = { values };
  return { ...summary(set), variantGroupProperties: groups, variantIds: components.map((c) => c.id) };
}

async function swapComponent(req: OpRequest): Promise<Json> {
  const inst = await requireInstance(singleTargetId(req));
  const componentId = normalizeNodeId(str(req.params, 'componentId'));
  if (!componentId) throw new OpError('componentId is required');
  const node = await requireNode(componentId);
  let component: ComponentNode;
  if (node.type === 'COMPONENT') component = node;
  else if (node.type === 'COMPONENT_SET') component = defaultVariantOf(node);
  else throw new OpError(`Node ${componentId} is a ${node.type}, not a COMPONENT`);
  if (isWithin(inst, component)) {
    throw new OpError(`Instance ${inst.id} is inside ${component.name} (${component.id}); a component cannot contain an instance of itself`);
  }
  const { x, y, width, height } = inst;
  inst.swapComponent(component);
  // The instance keeps its place and size.
  if (inst.width !== width || inst.height !== height) inst.resize(width, height);
  if (inst.x !== x) inst.x = x;
  if (inst.y !== y) inst.y = y;
  return instanceAnswer(inst);
}

async function detachInstances(req: OpRequest, ctx: OpContext): Promise<Json> {
  const ids = uniqueTargets(req);
  if (ids.length === 0) throw new OpError('nodeIds is required');
  const instances: InstanceNode[] = [];
  for (const id of ids) instances.push(await requireInstance(id));
  const detached: JsonObject[] = [];
  const alreadyDetached: string[] = [];
  for (const [i, inst] of instances.entries()) {
    ctx.tick(Math.round((100 * i) / instances.length), 'Detaching instances');
    // Detaching a nested instance also detaches the instances around it, which may be listed later.
    const current = inst.removed ? await figma.getNodeByIdAsync(inst.id) : inst;
    if (!current || current.type !== 'INSTANCE') {
      alreadyDetached.push(inst.id);
      continue;
    }
    const frame = current.detachInstance();
    detached.push({ ...summary(frame), sourceId: inst.id });
  }
  const out: JsonObject = { detached };
  if (alreadyDetached.length > 0) out.alreadyDetached = alreadyDetached;
  return out;
}

// ---- Groups ---------------------------------------------------------------------------------

async function groupNodes(req: OpRequest): Promise<Json> {
  const ids = uniqueTargets(req);
  if (ids.length < 2) throw new OpError('nodeIds must contain at least 2 nodes to group');
  const nodes: SceneNode[] = [];
  for (const id of ids) nodes.push(await requireScene(id));
  const parent = nodes[0]!.parent;
  if (!parent) throw new OpError(`Node ${nodes[0]!.id} has no parent`);
  for (const n of nodes) {
    const p = n.parent;
    if (!p || p.id !== parent.id) {
      throw new OpError(`All nodes must share the same parent: ${nodes[0]!.id} is in ${parent.id} ("${parent.name}"), ${n.id} is in ${p ? `${p.id} ("${p.name}")` : 'nothing'}`);
    }
  }
  checkEditableParent(parent, 'nodeIds');
  if (parent.type === 'COMPONENT_SET') throw new OpError(`The variants of component set ${parent.id} cannot be grouped`);
  if (parent.type === 'PAGE') await parent.loadAsync();
  // The group takes the place of the topmost grouped layer.
  const siblings = parent.children.map((c) => c.id);
  const top = Math.max(...nodes.map((n) => siblings.indexOf(n.id)));
  const group = figma.group(nodes, parent, Math.max(0, top - nodes.length + 1));
  const name = str(req.params, 'name');
  if (name) group.name = name;
  return { ...summary(group), children: group.children.map((c) => c.id) };
}

async function ungroupNodes(req: OpRequest, ctx: OpContext): Promise<Json> {
  const ids = uniqueTargets(req);
  if (ids.length === 0) throw new OpError('nodeIds is required');
  const groups: GroupNode[] = [];
  for (const id of ids) {
    const node = await requireNode(id);
    if (node.type !== 'GROUP') throw new OpError(`Node ${id} is a ${node.type}, not a GROUP`);
    checkEditableParent(node, 'nodeIds');
    groups.push(node);
  }
  const ungrouped: JsonObject[] = [];
  for (const [i, g] of groups.entries()) {
    ctx.tick(Math.round((100 * i) / groups.length), 'Ungrouping');
    const groupId = g.id;
    const parentId = g.parent ? g.parent.id : '';
    const children = figma.ungroup(g);
    ungrouped.push({ groupId, parentId, children: children.map((c) => c.id) });
  }
  return { ungrouped };
}

// ---- Prototype reactions --------------------------------------------------------------------------

type Reactive = SceneNode & ReactionMixin;

async function requireReactive(req: OpRequest): Promise<Reactive> {
  const id = singleTargetId(req);
  const node = await requireScene(id);
  if (!('setReactionsAsync' in node)) throw new OpError(`Node ${id} is a ${node.type}, which cannot have prototype reactions`);
  return node;
}

async function setReactions(req: OpRequest): Promise<Json> {
  const node = await requireReactive(req);
  const raw = req.params.reactions;
  if (raw === undefined || raw === null) throw new OpError('reactions is required');
  if (!Array.isArray(raw)) throw new OpError('reactions must be an array');
  const mode = str(req.params, 'mode') || 'replace';
  if (mode !== 'replace' && mode !== 'append') throw new OpError(`mode must be 'replace' or 'append', got: ${mode}`);
  const built = buildReactions(raw);
  for (const d of built.destinations) {
    const dest = await figma.getNodeByIdAsync(d.id);
    if (!dest) throw new OpError(`${d.at}: ${notFound(d.id).message}`);
    if (dest.type === 'DOCUMENT' || dest.type === 'PAGE') {
      throw new OpError(`${d.at}: ${d.id} is a ${dest.type}; a reaction leads to a layer, such as a top-level frame`);
    }
  }
  const kept = mode === 'append' ? node.reactions.map(reusable) : [];
  if (kept.length + built.reactions.length > MAX_REACTIONS) {
    throw new OpError(`A node can have at most ${MAX_REACTIONS} reactions; it has ${kept.length} and ${built.reactions.length} more were given`);
  }
  await node.setReactionsAsync([...kept, ...built.reactions]);
  const reactions = node.reactions.map(reactionJson);
  return { nodeId: node.id, reactions, count: reactions.length };
}

async function removeReactions(req: OpRequest): Promise<Json> {
  const node = await requireReactive(req);
  const current = node.reactions;
  const raw = req.params.indices;
  const drop = new Set<number>();
  if (raw !== undefined && raw !== null) {
    if (!Array.isArray(raw)) throw new OpError('indices must be an array of numbers');
    if (raw.length > MAX_REACTIONS * 10) throw new OpError('indices is too long');
    raw.forEach((v, i) => {
      if (typeof v !== 'number' || !Number.isInteger(v) || v < 0 || v >= current.length) {
        const range = current.length === 0 ? 'the node has no reactions' : `use 0 to ${current.length - 1}`;
        throw new OpError(`indices[${i}] is out of range: ${JSON.stringify(v)} (${range})`);
      }
      drop.add(v);
    });
  }
  const removeAll = drop.size === 0;
  const keep = removeAll ? [] : current.filter((_, i) => !drop.has(i)).map(reusable);
  await node.setReactionsAsync(keep);
  const reactions = node.reactions.map(reactionJson);
  return { nodeId: node.id, removed: current.length - reactions.length, reactions };
}

export function registerComponentOps(add: Register): void {
  add('get_local_components', getLocalComponents);
  add('create_component', createComponent);
  add('create_instance', createInstance);
  add('set_instance_properties', setInstanceProperties);
  add('combine_as_variants', combineAsVariants);
  add('swap_component', swapComponent);
  add('detach_instance', detachInstances);
  add('group_nodes', groupNodes);
  add('ungroup_nodes', ungroupNodes);
  add('set_reactions', setReactions);
  add('remove_reactions', removeReactions);
}
