// Components, component sets, instances and groups, with the rules of the
// real API that break plugins:
// - an instance's sublayers cannot be removed or moved, and nothing can be
//   appended into an instance or any of its sublayers;
// - a component cannot contain an instance of itself;
// - createComponentFromNode refuses components, component sets and anything
//   inside a component, component set or instance;
// - combineAsVariants takes only components that are not already variants,
//   from one parent; a component set holds only components;
// - setProperties refuses an unknown property name and a value of the wrong
//   kind (BOOLEAN a boolean, TEXT a string, VARIANT one of its options,
//   INSTANCE_SWAP the ID of a component), and a variant combination the set
//   does not have;
// - a variant's own componentPropertyDefinitions cannot be read (its set
//   holds them), and a component set whose variants clash or lack an axis
//   cannot report its definitions at all;
// - under "dynamic-page" the sync `mainComponent` and `instances` getters throw.
// Instance sublayers get IDs of Figma's form: I<instance>;<source layer>.
// Groups have no coordinate space of their own: their children's x and y are
// relative to the group's parent, and the group's bounds follow its children;
// a group that loses its last child is removed.
import type { FakeFigma } from './figma';
import { FakeBaseNode, type ChildNode, type FakeContainer, detachFrom, isContainer, moveGuards, removeGuards } from './nodes';
import { FakeFrame, FakeSceneNode, frozenCopy } from './scene';

type Def = ComponentPropertyDefinitions[string];
type Defs = Record<string, Def>;
type Mutable = Record<string, unknown>;

// ---- Tree helpers ----------------------------------------------------------

function* ancestors(node: FakeBaseNode): Generator<FakeContainer> {
  for (let p = node._parent; p; p = p._parent) yield p;
}

/** Whether the node is a sublayer of an instance (the instance itself is not). */
export function insideInstance(node: FakeBaseNode): boolean {
  for (const a of ancestors(node)) if (a.type === 'INSTANCE') return true;
  return false;
}

function* subtree(node: FakeBaseNode): Generator<FakeBaseNode> {
  yield node;
  if (isContainer(node)) for (const c of node._children) yield* subtree(c);
}

/** Page position of a container's coordinate space (a page's is 0,0). */
function originOf(container: FakeContainer): { x: number; y: number } {
  return container instanceof FakeSceneNode ? container.pageOrigin() : { x: 0, y: 0 };
}

/** Moves a layer by dx, dy; a group moves its children, having no position of its own. */
function translate(node: ChildNode, dx: number, dy: number): void {
  if (node instanceof FakeGroup) {
    for (const c of node._children) translate(c, dx, dy);
  } else {
    node._x += dx;
    node._y += dy;
  }
}

/** The layer's box in its parent's coordinates. */
function boxOf(node: ChildNode): Rect {
  return { x: node.x, y: node.y, width: node.width, height: node.height };
}

function union(boxes: Rect[]): Rect {
  if (boxes.length === 0) return { x: 0, y: 0, width: 0, height: 0 };
  const x0 = Math.min(...boxes.map((b) => b.x));
  const y0 = Math.min(...boxes.map((b) => b.y));
  const x1 = Math.max(...boxes.map((b) => b.x + b.width));
  const y1 = Math.max(...boxes.map((b) => b.y + b.height));
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

/** Position of a node in document order, for sorting. */
function pathOf(node: FakeBaseNode): number[] {
  const path: number[] = [];
  for (let n: FakeBaseNode = node; n._parent; n = n._parent) path.unshift(n._parent._children.indexOf(n as ChildNode));
  return path;
}

function byDocumentOrder(a: FakeBaseNode, b: FakeBaseNode): number {
  const pa = pathOf(a);
  const pb = pathOf(b);
  for (let i = 0; i < Math.min(pa.length, pb.length); i++) if (pa[i] !== pb[i]) return pa[i]! - pb[i]!;
  return pa.length - pb.length;
}

// ---- Copying node state ------------------------------------------------------

const IDENTITY = ['id', 'figma', '_parent', '_children', '_removed'];

function copyValue(v: unknown): unknown {
  if (v === null || typeof v !== 'object' || v instanceof FakeBaseNode || Object.isFrozen(v)) return v;
  if (v instanceof Map) return new Map([...v].map(([k, x]) => [k, copyValue(x)]));
  if (Array.isArray(v)) return v.map(copyValue);
  const out: Mutable = {};
  for (const [k, x] of Object.entries(v)) out[k] = copyValue(x);
  return out;
}

/** Copies a node's own state (every field but identity and `skip`) onto another node. */
function copyState(from: FakeBaseNode, to: FakeBaseNode, skip: string[]): void {
  const src = from as unknown as Mutable;
  const dst = to as unknown as Mutable;
  for (const key of Object.keys(src)) {
    if (!IDENTITY.includes(key) && !skip.includes(key)) dst[key] = copyValue(src[key]);
  }
}

/** An instance sublayer's ID: I<instance>;<source layer>, as Figma forms them. */
function sublayerId(instanceId: string, sourceId: string): string {
  return `I${instanceId.replace(/^I/, '')};${sourceId.replace(/^I/, '')}`;
}

/** A deep copy of a layer for an instance's content, registered under sublayer IDs. */
function copyForInstance(src: ChildNode, instanceId: string, parent: FakeContainer): ChildNode {
  const copy = Object.create(Object.getPrototypeOf(src)) as Mutable;
  copy.figma = src.figma;
  copy.id = sublayerId(instanceId, src.id);
  copy._removed = false;
  copyState(src, copy as unknown as FakeBaseNode, []);
  copy._parent = parent;
  const node = copy as unknown as ChildNode;
  src.figma.register(node);
  if (isContainer(src)) {
    (node as unknown as FakeContainer)._children = src._children.map((c) => copyForInstance(c, instanceId, node as unknown as FakeContainer));
  }
  return node;
}

/** Puts `next` where `prev` is in its parent, without the move rules (an in-place conversion). */
function replaceInParent(prev: ChildNode, next: ChildNode): void {
  const parent = prev._parent;
  if (!parent) return;
  parent._children[parent._children.indexOf(prev)] = next;
  next._parent = parent;
  prev._parent = null;
}

// ---- Variant names and component properties --------------------------------------

/** "Size=Large, State=Hover" → { Size: 'Large', State: 'Hover' }; null when a part is not "axis=value". */
export function parseVariantName(name: string): Record<string, string> | null {
  const out: Record<string, string> = {};
  for (const part of name.split(',')) {
    const eq = part.indexOf('=');
    if (eq < 0) return null;
    const axis = part.slice(0, eq).trim();
    const value = part.slice(eq + 1).trim();
    if (!axis || axis in out) return null;
    out[axis] = value;
  }
  return out;
}

const propertySeq = new WeakMap<FakeFigma, number>();

function checkDefault(f: FakeFigma, type: ComponentPropertyType, value: unknown, what: string): void {
  if (value !== null && typeof value === 'object') throw new Error('simplified: the fake does not bind variables to component properties');
  const ok =
    type === 'BOOLEAN'
      ? typeof value === 'boolean'
      : type === 'TEXT' || type === 'VARIANT'
        ? typeof value === 'string'
        : type === 'INSTANCE_SWAP'
          ? typeof value === 'string' && f.nodes.get(value) instanceof FakeComponent
          : false;
  if (!ok) {
    const kind = type === 'BOOLEAN' ? 'a boolean' : type === 'INSTANCE_SWAP' ? 'the ID of a component' : 'a string';
    throw new Error(`Invalid value for ${what}: expected ${kind}, got ${JSON.stringify(value)}`);
  }
}

/** Adds a BOOLEAN, TEXT or INSTANCE_SWAP property; its key is the name with a unique "#id" suffix. */
function addProperty(f: FakeFigma, defs: Defs, name: string, type: ComponentPropertyType, value: unknown, options?: ComponentPropertyOptions): string {
  if (typeof name !== 'string' || name.trim() === '') throw new Error('Component property name must be a non-empty string');
  if (type === 'SLOT') throw new Error('simplified: the fake has no SLOT properties');
  if (type !== 'BOOLEAN' && type !== 'TEXT' && type !== 'INSTANCE_SWAP') throw new Error(`Invalid component property type: ${String(type)}`);
  checkDefault(f, type, value, `the default of "${name}"`);
  const seq = (propertySeq.get(f) ?? 0) + 1;
  propertySeq.set(f, seq);
  const key = `${name}#${seq}:0`;
  const def: Def = { type, defaultValue: value as string | boolean };
  if (type === 'INSTANCE_SWAP') def.preferredValues = options?.preferredValues ? structuredClone(options.preferredValues) : [];
  defs[key] = def;
  return key;
}

function editProperty(f: FakeFigma, defs: Defs, key: string, change: { name?: string; defaultValue?: unknown; preferredValues?: InstanceSwapPreferredValue[] }): string {
  const def = defs[key];
  if (!def) throw new Error(`Could not find a component property with name: "${key}"`);
  if (change.defaultValue !== undefined) checkDefault(f, def.type, change.defaultValue, `the default of "${key}"`);
  if (change.preferredValues !== undefined && def.type !== 'INSTANCE_SWAP') throw new Error('preferredValues is only supported for INSTANCE_SWAP properties');
  const next: Def = { ...def };
  if (change.defaultValue !== undefined) next.defaultValue = change.defaultValue as string | boolean;
  if (change.preferredValues !== undefined) next.preferredValues = structuredClone(change.preferredValues);
  let newKey = key;
  if (change.name !== undefined) {
    if (typeof change.name !== 'string' || change.name.trim() === '') throw new Error('Component property name must be a non-empty string');
    newKey = change.name + key.slice(key.indexOf('#'));
  }
  delete defs[key];
  defs[newKey] = next;
  return newKey;
}

function fakeKey(id: string): string {
  let h = 2166136261;
  for (const ch of id) h = Math.imul(h ^ ch.charCodeAt(0), 16777619) >>> 0;
  return `${h.toString(16).padStart(8, '0')}${id.replace(/\D/g, '')}`.slice(0, 40);
}

// ---- Components -----------------------------------------------------------------

type ComponentKeys =
  | 'type'
  | 'componentPropertyDefinitions'
  | 'addComponentProperty'
  | 'editComponentProperty'
  | 'deleteComponentProperty'
  | 'createInstance'
  | 'getInstancesAsync'
  | 'variantProperties'
  | 'description'
  | 'key'
  | 'remote';

export class FakeComponent extends FakeFrame implements Pick<ComponentNode, ComponentKeys> {
  override type = 'COMPONENT' as const;
  /** BOOLEAN, TEXT and INSTANCE_SWAP properties of a component that is not a variant. */
  _defs: Defs = {};
  _description = '';
  readonly key: string;
  readonly remote = false;

  constructor(f: FakeFigma, id: string, name: string) {
    super(f, id, name);
    this.key = fakeKey(id);
  }

  /** The component set this component is a variant of, if any. */
  componentSet(): FakeComponentSet | null {
    return this._parent instanceof FakeComponentSet ? this._parent : null;
  }

  get description(): string {
    this.alive();
    return this._description;
  }
  set description(v: string) {
    this.alive();
    this.figma.checkWritable();
    this._description = String(v);
  }

  get variantProperties(): { [property: string]: string } | null {
    this.alive();
    return this.componentSet() ? (parseVariantName(this.name) ?? {}) : null;
  }

  get componentPropertyDefinitions(): ComponentPropertyDefinitions {
    this.alive();
    if (this.componentSet()) {
      throw new Error('Can only get component property definitions of a component set or non-variant component');
    }
    return frozenCopy(this._defs);
  }

  /** What instances of this component can set: its own properties, or its set's. */
  definitions(): Defs {
    const set = this.componentSet();
    return set ? (set.componentPropertyDefinitions as Defs) : this._defs;
  }

  private variantRefused(): void {
    if (this.componentSet()) throw new Error('Cannot change component properties of a variant; change them on its component set');
  }

  addComponentProperty(name: string, type: ComponentPropertyType, defaultValue: string | boolean | VariableAlias, options?: ComponentPropertyOptions): string {
    this.alive();
    this.figma.checkWritable();
    this.variantRefused();
    if (type === 'VARIANT') throw new Error('VARIANT properties can only be added to component sets');
    return addProperty(this.figma, this._defs, name, type, defaultValue, options);
  }

  editComponentProperty(propertyName: string, newValue: { name?: string; defaultValue?: string | boolean | VariableAlias; preferredValues?: InstanceSwapPreferredValue[] }): string {
    this.alive();
    this.figma.checkWritable();
    this.variantRefused();
    return editProperty(this.figma, this._defs, propertyName, newValue);
  }

  deleteComponentProperty(propertyName: string): void {
    this.alive();
    this.figma.checkWritable();
    this.variantRefused();
    if (!this._defs[propertyName]) throw new Error(`Could not find a component property with name: "${propertyName}"`);
    delete this._defs[propertyName];
  }

  createInstance(): InstanceNode {
    this.alive();
    this.figma.checkWritable();
    // An instance of a variant is named after its set, as in Figma.
    const inst = new FakeInstance(this.figma, this.figma.nextId(), this.componentSet()?.name ?? this.name, this);
    inst.adopt(this);
    // simplified: a new instance starts at 0,0 of the current page.
    inst._x = 0;
    inst._y = 0;
    this.figma.place(inst);
    return inst as unknown as InstanceNode;
  }

  async getInstancesAsync(): Promise<InstanceNode[]> {
    this.alive();
    const out: InstanceNode[] = [];
    for (const n of this.figma.nodes.values()) {
      if (n instanceof FakeFrame && n.type === 'INSTANCE' && n._mainComponent === this) out.push(n as unknown as InstanceNode);
    }
    return out;
  }

  get instances(): InstanceNode[] {
    throw new Error('Cannot access instances with documentAccess: dynamic-page. Use getInstancesAsync instead.');
  }
}

// ---- Component sets ------------------------------------------------------------------

type SetKeys =
  | 'type'
  | 'componentPropertyDefinitions'
  | 'addComponentProperty'
  | 'editComponentProperty'
  | 'deleteComponentProperty'
  | 'defaultVariant'
  | 'variantGroupProperties'
  | 'description'
  | 'key'
  | 'remote';

export class FakeComponentSet extends FakeFrame implements Pick<ComponentSetNode, SetKeys> {
  override type = 'COMPONENT_SET' as const;
  /** BOOLEAN, TEXT and INSTANCE_SWAP properties shared by every variant. */
  _defs: Defs = {};
  _description = '';
  readonly key: string;
  readonly remote = false;

  constructor(f: FakeFigma, id: string, name: string) {
    super(f, id, name);
    this.key = fakeKey(id);
    this.clipsContent = false;
  }

  override refuse(child: FakeBaseNode): string {
    return child.type === 'COMPONENT' ? '' : 'Component sets can only contain components';
  }

  variants(): FakeComponent[] {
    return this._children.filter((c): c is FakeComponent => c instanceof FakeComponent);
  }

  get description(): string {
    this.alive();
    return this._description;
  }
  set description(v: string) {
    this.alive();
    this.figma.checkWritable();
    this._description = String(v);
  }

  /** simplified: the default variant is the first child, not the top-left-most one. */
  get defaultVariant(): ComponentNode {
    this.alive();
    const first = this.variants()[0];
    if (!first) throw new Error('Component set has no variants');
    return first as unknown as ComponentNode;
  }

  /** The variant axes and their values in child order; throws when the set is in an error state. */
  axes(): Map<string, string[]> {
    const axes = new Map<string, string[]>();
    const seen = new Set<string>();
    let order: string[] | null = null;
    for (const v of this.variants()) {
      const props = parseVariantName(v.name);
      if (!props) throw new Error(`Component set for node ${this.id} has existing errors: variant "${v.name}" is not named axis=value`);
      const names = Object.keys(props).sort();
      if (order && names.join('\u0000') !== order.join('\u0000')) {
        throw new Error(`Component set for node ${this.id} has existing errors: variants do not share the same properties`);
      }
      order = names;
      const combo = names.map((n) => props[n]).join('\u0000');
      if (seen.has(combo)) throw new Error(`Component set for node ${this.id} has existing errors: two variants are named "${v.name}"`);
      seen.add(combo);
      for (const [axis, value] of Object.entries(props)) {
        const values = axes.get(axis) ?? [];
        if (!values.includes(value)) values.push(value);
        axes.set(axis, values);
      }
    }
    return axes;
  }

  get componentPropertyDefinitions(): ComponentPropertyDefinitions {
    this.alive();
    const out: Defs = {};
    const first = this.variants()[0];
    const defaults = first ? (parseVariantName(first.name) ?? {}) : {};
    for (const [axis, values] of this.axes()) {
      out[axis] = { type: 'VARIANT', defaultValue: defaults[axis] ?? values[0] ?? '', variantOptions: values };
    }
    Object.assign(out, this._defs);
    return frozenCopy(out);
  }

  get variantGroupProperties(): { [property: string]: { values: string[] } } {
    this.alive();
    const out: { [property: string]: { values: string[] } } = {};
    for (const [axis, values] of this.axes()) out[axis] = { values };
    return frozenCopy(out);
  }

  addComponentProperty(name: string, type: ComponentPropertyType, defaultValue: string | boolean | VariableAlias, options?: ComponentPropertyOptions): string {
    this.alive();
    this.figma.checkWritable();
    if (type === 'VARIANT') {
      if (typeof defaultValue !== 'string') throw new Error('A VARIANT property needs a string default');
      if (this.axes().has(name)) throw new Error(`Property "${name}" already exists`);
      for (const v of this.variants()) v.name = `${v.name}, ${name}=${defaultValue}`;
      return name;
    }
    return addProperty(this.figma, this._defs, name, type, defaultValue, options);
  }

  editComponentProperty(propertyName: string, newValue: { name?: string; defaultValue?: string | boolean | VariableAlias; preferredValues?: InstanceSwapPreferredValue[] }): string {
    this.alive();
    this.figma.checkWritable();
    if (this.axes().has(propertyName)) {
      if (newValue.defaultValue !== undefined || newValue.preferredValues !== undefined) {
        throw new Error('Only the name of a VARIANT property can be edited');
      }
      const to = newValue.name ?? propertyName;
      for (const v of this.variants()) {
        const props = parseVariantName(v.name) ?? {};
        v.name = Object.entries(props)
          .map(([axis, value]) => `${axis === propertyName ? to : axis}=${value}`)
          .join(', ');
      }
      return to;
    }
    return editProperty(this.figma, this._defs, propertyName, newValue);
  }

  deleteComponentProperty(propertyName: string): void {
    this.alive();
    this.figma.checkWritable();
    if (!this._defs[propertyName]) throw new Error(`Could not find a deletable component property with name: "${propertyName}"`);
    delete this._defs[propertyName];
  }
}

// ---- Instances ---------------------------------------------------------------------

type InstanceKeys =
  | 'type'
  | 'getMainComponentAsync'
  | 'mainComponent'
  | 'swapComponent'
  | 'setProperties'
  | 'componentProperties'
  | 'detachInstance'
  | 'variantProperties';

/** What an instance takes over from its main component: everything but its own place and identity. */
const INSTANCE_KEEPS = [
  'type',
  '_name',
  '_mainComponent',
  '_componentProperties',
  '_values',
  '_x',
  '_y',
  '_rotation',
  '_visible',
  '_locked',
  '_constraints',
  '_layoutSizingHorizontal',
  '_layoutSizingVertical',
  '_layoutPositioning',
  'pluginData',
  'sharedData',
  '_defs',
  '_description',
  'key',
  'remote',
];

/**
 * An instance. Its main component is the frame's `_mainComponent` link (which
 * getMainComponentAsync reads); the instance may be made before it is linked,
 * as the fixture loader does.
 */
export class FakeInstance extends FakeFrame implements Pick<InstanceNode, InstanceKeys> {
  override type = 'INSTANCE' as const;
  /** Values set on this instance for BOOLEAN, TEXT and INSTANCE_SWAP properties. */
  _values = new Map<string, string | boolean>();

  constructor(f: FakeFigma, id: string, name: string, main: FakeComponent | null = null) {
    super(f, id, name);
    this._mainComponent = main;
  }

  /** The main component while it exists. */
  main(): FakeComponent | null {
    const m = this._mainComponent;
    return m instanceof FakeComponent && !m.removed ? m : null;
  }

  /** Takes over the component's look and a fresh copy of its layers. */
  adopt(main: FakeComponent): void {
    for (const c of this._children) c.markRemoved();
    this._children = [];
    this._mainComponent = main;
    copyState(main, this, INSTANCE_KEEPS);
    this._children = main._children.map((c) => copyForInstance(c, this.id, this));
    this.childrenChanged();
    this.sizeChanged();
  }

  override get mainComponent(): ComponentNode | null {
    throw new Error('Cannot read mainComponent with documentAccess: dynamic-page. Use getMainComponentAsync instead.');
  }
  override set mainComponent(c: ComponentNode | null) {
    // Setting the main component directly clears every override.
    this.swapTo(c, false);
  }

  get variantProperties(): { [property: string]: string } | null {
    this.alive();
    return this.main()?.variantProperties ?? null;
  }

  private definitions(): Defs {
    return this.main()?.definitions() ?? {};
  }

  override get componentProperties(): ComponentProperties {
    this.alive();
    const out: ComponentProperties = {};
    const variant = this.main()?.variantProperties ?? {};
    for (const [key, def] of Object.entries(this.definitions())) {
      if (def.type === 'VARIANT') {
        out[key] = { type: 'VARIANT', value: variant[key] ?? def.defaultValue };
      } else {
        out[key] = { type: def.type, value: this._values.get(key) ?? def.defaultValue };
        if (def.type === 'INSTANCE_SWAP') out[key].preferredValues = structuredClone(def.preferredValues ?? []);
      }
    }
    return frozenCopy(out);
  }

  // simplified: TEXT, BOOLEAN and INSTANCE_SWAP values are kept on the instance
  // but not carried to the sublayers that reference them.
  setProperties(properties: { [propertyName: string]: string | boolean | VariableAlias }): void {
    this.alive();
    this.figma.checkWritable();
    if (!properties || typeof properties !== 'object') throw new Error('Expected an object of property values');
    const defs = this.definitions();
    const variant: Record<string, string> = {};
    const values = new Map<string, string | boolean>();
    for (const [key, value] of Object.entries(properties)) {
      const def = defs[key];
      if (!def) throw new Error(`Could not find a component property with name: "${key}"`);
      if (def.type === 'SLOT') throw new Error(`Cannot set SLOT property "${key}"`);
      if (def.type === 'VARIANT') {
        if (typeof value !== 'string' || !(def.variantOptions ?? []).includes(value)) {
          throw new Error(`Invalid value for variant property "${key}": ${JSON.stringify(value)}`);
        }
        variant[key] = value;
      } else {
        checkDefault(this.figma, def.type, value, `property "${key}"`);
        values.set(key, value as string | boolean);
      }
    }
    if (Object.keys(variant).length > 0) {
      const main = this.main();
      const set = main?.componentSet();
      if (!main || !set) throw new Error('The main component of this instance is not a variant');
      const want = { ...(main.variantProperties ?? {}), ...variant };
      const match = set.variants().find((v) => {
        const props = parseVariantName(v.name) ?? {};
        return Object.keys(want).every((axis) => props[axis] === want[axis]);
      });
      if (!match) throw new Error(`Component set "${set.name}" has no variant with ${Object.entries(want).map(([a, v]) => `${a}=${v}`).join(', ')}`);
      if (match !== main) this.adopt(match);
    }
    for (const [key, value] of values) this._values.set(key, value);
  }

  swapComponent(componentNode: ComponentNode): void {
    this.swapTo(componentNode, true);
  }

  private swapTo(c: ComponentNode | null, keepOverrides: boolean): void {
    this.alive();
    this.figma.checkWritable();
    const comp = c as unknown as FakeComponent;
    if (!(comp instanceof FakeComponent) || comp.removed) throw new Error('Expected a component node');
    for (const a of ancestors(this)) {
      if (a === (comp as unknown)) throw new Error('Cannot swap: a component cannot contain an instance of itself');
    }
    // simplified: overrides survive a swap when the new component has a property of the same key.
    const keep = keepOverrides ? new Map(this._values) : new Map<string, string | boolean>();
    this.adopt(comp);
    const defs = this.definitions();
    this._values = new Map([...keep].filter(([k]) => defs[k] !== undefined && defs[k]!.type !== 'VARIANT'));
  }

  detachInstance(): FrameNode {
    this.alive();
    this.figma.checkWritable();
    // Detaching a nested instance detaches the instances around it first.
    const outer = [...ancestors(this)].filter((a): a is FakeInstance => a instanceof FakeInstance).reverse();
    for (const a of outer) a.detachInstance();
    const frame = new FakeFrame(this.figma, this.figma.nextId(), this.name);
    copyState(this, frame, ['type', '_name', '_mainComponent', '_componentProperties', '_values']);
    frame._children = this._children;
    for (const c of frame._children) c._parent = frame;
    this._children = [];
    replaceInParent(this, frame);
    this.markRemoved();
    return frame as unknown as FrameNode;
  }
}

/** A new instance of `main` with the given ID and its sublayers, not yet in the document (for building fixtures). */
export function instanceOf(main: FakeComponent, id: string, name = main.componentSet()?.name ?? main.name): FakeInstance {
  const inst = new FakeInstance(main.figma, id, name, main);
  inst.adopt(main);
  return inst;
}

// ---- Groups ---------------------------------------------------------------------------

type GroupKeys = 'type' | 'x' | 'y' | 'width' | 'height' | 'resize' | 'absoluteBoundingBox' | 'absoluteTransform' | 'relativeTransform';

export class FakeGroup extends FakeFrame implements Pick<GroupNode, GroupKeys> {
  override type = 'GROUP' as const;

  constructor(f: FakeFigma, id: string, name: string) {
    super(f, id, name);
    this.clipsContent = false;
    this._fills = [];
  }

  /** The children's box, in the parent's coordinates. */
  bounds(): Rect {
    return union(this._children.map(boxOf));
  }

  override get x(): number {
    this.alive();
    return this.bounds().x;
  }
  override set x(v: number) {
    this.alive();
    this.figma.checkWritable();
    const b = this.bounds();
    for (const c of this._children) translate(c, v - b.x, 0);
  }
  override get y(): number {
    this.alive();
    return this.bounds().y;
  }
  override set y(v: number) {
    this.alive();
    this.figma.checkWritable();
    const b = this.bounds();
    for (const c of this._children) translate(c, 0, v - b.y);
  }
  override get width(): number {
    this.alive();
    return this.bounds().width;
  }
  override get height(): number {
    this.alive();
    return this.bounds().height;
  }

  /** simplified: scales the children's boxes about the group's corner (children of child groups are moved, not scaled). */
  override resize(width: number, height: number): void {
    this.alive();
    this.figma.checkWritable();
    if (!(width >= 0.01) || !(height >= 0.01)) throw new Error('Expected width and height to be >= 0.01');
    const b = this.bounds();
    const sx = b.width > 0 ? width / b.width : 1;
    const sy = b.height > 0 ? height / b.height : 1;
    for (const c of this._children) {
      const box = boxOf(c);
      translate(c, b.x + (box.x - b.x) * sx - box.x, b.y + (box.y - b.y) * sy - box.y);
      if (!(c instanceof FakeGroup)) {
        c._width = Math.max(0.01, box.width * sx);
        c._height = Math.max(0.01, box.height * sy);
      }
    }
  }

  override get absoluteBoundingBox(): Rect | null {
    this.alive();
    const o = this._parent ? originOf(this._parent) : { x: 0, y: 0 };
    const b = this.bounds();
    return { x: o.x + b.x, y: o.y + b.y, width: b.width, height: b.height };
  }
  override get absoluteTransform(): Transform {
    const box = this.absoluteBoundingBox!;
    return [
      [1, 0, box.x],
      [0, 1, box.y],
    ];
  }
  override get relativeTransform(): Transform {
    this.alive();
    const b = this.bounds();
    return [
      [1, 0, b.x],
      [0, 1, b.y],
    ];
  }
  override set relativeTransform(t: Transform) {
    this.x = t[0][2];
    this.y = t[1][2];
  }

  /** Figma removes a group that has lost its last child. */
  override childrenChanged(): void {
    if (this._children.length === 0 && !this.removed) {
      const parent = this._parent;
      if (parent) detachFrom(parent, this);
      this.markRemoved();
    }
  }
}

// ---- Rules on moving and removing layers ---------------------------------------------

let unguardedDepth = 0;

/**
 * Runs `write` with the rules on moving and removing layers lifted: for
 * fixture loaders writing instance layers as the file already holds them.
 */
export function unguarded<T>(write: () => T): T {
  unguardedDepth++;
  try {
    return write();
  } finally {
    unguardedDepth--;
  }
}

moveGuards.push((parent, node) => {
  if (unguardedDepth > 0) return '';
  if (insideInstance(node)) return 'Cannot move node. The node is a sublayer of an instance';
  if (parent.type === 'INSTANCE' || insideInstance(parent)) return 'Cannot move node into an instance';
  for (const n of subtree(node)) {
    const main = n instanceof FakeFrame && n.type === 'INSTANCE' ? n._mainComponent : null;
    if (!main) continue;
    if (parent === (main as unknown) || [...ancestors(parent)].includes(main)) {
      return 'Cannot move node. A component cannot contain an instance of itself';
    }
  }
  return '';
});

removeGuards.push((node) => (unguardedDepth === 0 && insideInstance(node) ? 'Cannot remove a sublayer of an instance' : ''));

// ---- figma.* -------------------------------------------------------------------------------

function requireFakeContainer(parent: unknown, what: string): FakeContainer {
  if (!isContainer(parent) || parent.removed) throw new Error(`${what}: expected a node that can hold children`);
  if (parent.type === 'DOCUMENT') throw new Error(`${what}: the document can only hold pages`);
  if (parent.type === 'INSTANCE' || insideInstance(parent)) throw new Error('Cannot move node into an instance');
  return parent;
}

/** Takes nodes out of their parents without the parents' hooks; returns the parents to notify. */
function takeOut(nodes: ChildNode[]): Set<FakeContainer> {
  const parents = new Set<FakeContainer>();
  for (const n of nodes) {
    const p = n._parent;
    if (!p) continue;
    p._children.splice(p._children.indexOf(n), 1);
    n._parent = null;
    parents.add(p);
  }
  return parents;
}

function insertAt(parent: FakeContainer, node: ChildNode, index: number | undefined): void {
  const at = index === undefined ? parent._children.length : index;
  if (!Number.isInteger(at) || at < 0 || at > parent._children.length) {
    throw new Error(`Index ${String(index)} is out of range [0, ${parent._children.length}]`);
  }
  parent._children.splice(at, 0, node);
  node._parent = parent;
}

export function componentsApi(f: FakeFigma): Partial<PluginAPI> {
  return {
    createComponent(): ComponentNode {
      f.checkWritable();
      const c = f.place(new FakeComponent(f, f.nextId(), 'Component'));
      c._fills = [{ type: 'SOLID', color: { r: 1, g: 1, b: 1 } }];
      return c as unknown as ComponentNode;
    },

    createComponentFromNode(node: SceneNode): ComponentNode {
      f.checkWritable();
      const src = node as unknown as ChildNode;
      if (!(src instanceof FakeSceneNode) || src.removed) throw new Error('Expected a scene node');
      const blocked = ['COMPONENT', 'COMPONENT_SET', 'INSTANCE'];
      if (blocked.includes(src.type) || [...ancestors(src)].some((a) => blocked.includes(a.type))) {
        throw new Error('Cannot create component from node');
      }
      const comp = new FakeComponent(f, f.nextId(), src.name);
      if (src instanceof FakeFrame && src.type === 'FRAME') {
        // A frame becomes the component: same look, same layers, same place.
        copyState(src, comp, ['type', '_name']);
        comp._children = src._children;
        for (const c of comp._children) c._parent = comp;
        src._children = [];
        replaceInParent(src, comp);
        src.markRemoved();
      } else {
        // A group or a single layer is wrapped in a component of its size, in its place.
        const box = boxOf(src);
        comp._x = box.x;
        comp._y = box.y;
        comp._width = Math.max(0.01, box.width);
        comp._height = Math.max(0.01, box.height);
        const layers = src instanceof FakeGroup ? src._children.slice() : [src];
        const parent = src._parent;
        const at = parent ? parent._children.indexOf(src) : -1;
        if (src instanceof FakeGroup) {
          src._children = [];
          if (parent) parent._children.splice(at, 1);
          src._parent = null;
          src.markRemoved();
        } else if (parent) {
          parent._children.splice(at, 1);
        }
        for (const l of layers) {
          translate(l, -box.x, -box.y);
          l._parent = comp;
        }
        comp._children = layers;
        if (parent) insertAt(parent, comp, at);
      }
      return comp as unknown as ComponentNode;
    },

    combineAsVariants(nodes: ReadonlyArray<ComponentNode>, parent: BaseNode & ChildrenMixin, index?: number): ComponentSetNode {
      f.checkWritable();
      const comps = [...nodes] as unknown as FakeBaseNode[];
      if (comps.length === 0) throw new Error('combineAsVariants needs at least one component');
      for (const c of comps) {
        if (!(c instanceof FakeComponent) || c.removed) throw new Error('Only component nodes can be combined as variants');
        if (c.componentSet()) throw new Error(`Node ${c.id} is already a variant of a component set`);
        if (insideInstance(c)) throw new Error('Cannot move node. The node is a sublayer of an instance');
      }
      if (new Set(comps).size !== comps.length) throw new Error('The same component is listed twice');
      const list = comps as FakeComponent[];
      const from = list[0]!._parent;
      if (list.some((c) => c._parent !== from)) throw new Error('All components combined as variants must share one parent');
      const target = requireFakeContainer(parent, 'combineAsVariants');
      if (target.type === 'COMPONENT_SET') throw new Error('Component sets can only contain components');
      // The set is created around the components, which keep their places on the canvas.
      const fromOrigin = from ? originOf(from) : { x: 0, y: 0 };
      const toOrigin = originOf(target);
      const box = union(list.map(boxOf));
      const set = new FakeComponentSet(f, f.nextId(), 'Component set');
      set._x = fromOrigin.x + box.x - toOrigin.x;
      set._y = fromOrigin.y + box.y - toOrigin.y;
      set._width = Math.max(0.01, box.width);
      set._height = Math.max(0.01, box.height);
      const ordered = list.slice().sort(byDocumentOrder);
      const notify = takeOut(list);
      insertAt(target, set, index);
      for (const c of ordered) {
        translate(c, -box.x, -box.y);
        c._parent = set;
        set._children.push(c);
      }
      // simplified: each component's own properties join the set's; names are left as they are.
      for (const c of list) {
        Object.assign(set._defs, c._defs);
        c._defs = {};
      }
      for (const p of notify) if (p !== target) p.childrenChanged();
      target.childrenChanged();
      return set as unknown as ComponentSetNode;
    },

    group(nodes: ReadonlyArray<BaseNode>, parent: BaseNode & ChildrenMixin, index?: number): GroupNode {
      f.checkWritable();
      const list = [...nodes] as unknown as ChildNode[];
      if (list.length === 0) throw new Error('First argument to group() must be an array of at least one node');
      for (const n of list) {
        if (!(n instanceof FakeSceneNode) || n.removed) throw new Error('Expected an array of scene nodes');
      }
      if (new Set(list).size !== list.length) throw new Error('The same node is listed twice');
      const target = requireFakeContainer(parent, 'group');
      if (target.type === 'COMPONENT_SET') throw new Error('Component sets can only contain components');
      for (const n of list) {
        for (const guard of moveGuards) {
          const why = guard(target, n);
          if (why) throw new Error(why);
        }
        if (n === (target as unknown) || [...ancestors(target)].includes(n as unknown as FakeContainer)) {
          throw new Error('Cannot move node. A node cannot be a child of itself or of its descendants');
        }
      }
      // Layers keep their places on the canvas; the group has no coordinate space of its own.
      const toOrigin = originOf(target);
      const sorted = list.slice().sort(byDocumentOrder);
      for (const n of sorted) {
        const o = n._parent ? originOf(n._parent) : { x: 0, y: 0 };
        translate(n, o.x - toOrigin.x, o.y - toOrigin.y);
      }
      const group = new FakeGroup(f, f.nextId(), 'Group');
      const notify = takeOut(sorted);
      insertAt(target, group, index === undefined ? undefined : Math.min(index, target._children.length));
      for (const n of sorted) {
        n._parent = group;
        group._children.push(n);
      }
      for (const p of notify) if (p !== target) p.childrenChanged();
      target.childrenChanged();
      return group as unknown as GroupNode;
    },

    ungroup(node: SceneNode & ChildrenMixin): Array<SceneNode> {
      f.checkWritable();
      const g = node as unknown as FakeFrame;
      if (!(g instanceof FakeFrame) || g.removed) throw new Error('Expected a node with children');
      // simplified: only groups and plain frames can be ungrouped.
      if (g.type !== 'GROUP' && g.type !== 'FRAME') throw new Error(`Cannot ungroup a ${g.type} node`);
      if (insideInstance(g)) throw new Error('Cannot move node. The node is a sublayer of an instance');
      const parent = g._parent;
      if (!parent) throw new Error('Cannot ungroup a node without a parent');
      const kids = g._children.slice();
      // A frame's coordinate space goes with it; its children keep their places on the canvas.
      if (!(g instanceof FakeGroup)) for (const k of kids) translate(k, g._x, g._y);
      g._children = [];
      const at = parent._children.indexOf(g);
      parent._children.splice(at, 1, ...kids);
      for (const k of kids) k._parent = parent;
      g._parent = null;
      g.markRemoved();
      const page = f.currentPageNode();
      if (page._selection.includes(g as unknown as SceneNode)) {
        page._selection = page._selection.filter((s) => s !== (g as unknown as SceneNode)).concat(kids as unknown as SceneNode[]);
      }
      parent.childrenChanged();
      return kids as unknown as SceneNode[];
    },
  };
}
