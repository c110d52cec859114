// Variables and their collections (figma.variables), and the node side of
// variable bindings (node.setBoundVariable, node.boundVariables) that the
// scene classes delegate to.
//
// Enforced as in Figma:
// - under "dynamic-page" only the async look-ups work; createVariable takes
//   the collection object (passing its ID throws);
// - a value must match the variable's resolved type (setValueForMode throws
//   otherwise); an alias must point at a live variable of the same type and
//   must not close a cycle;
// - a mode ID must belong to the variable's collection;
// - modes per collection are limited by the file's plan ("in addMode:
//   Limited to N modes only");
// - a variable binds only to a field of its type (FLOAT to width, BOOLEAN to
//   visible, STRING to characters, COLOR only through paints) and only to a
//   field the node has;
// - a removed variable or collection is gone for later look-ups and throws
//   when used.
import type { FakeFigma } from './figma';
import type { FakeSceneNode } from './scene';

/** Plan-dependent limit of modes per collection. simplified: one number per fake document. */
export const DEFAULT_MODE_LIMIT = 4;

type VariableKeys =
  | 'id'
  | 'name'
  | 'description'
  | 'remote'
  | 'key'
  | 'resolvedType'
  | 'variableCollectionId'
  | 'valuesByMode'
  | 'setValueForMode'
  | 'scopes'
  | 'remove';

export class FakeVariable implements Pick<Variable, VariableKeys> {
  readonly remote = false;
  readonly key: string;
  private _name: string;
  private _description = '';
  private _scopes: VariableScope[] = ['ALL_SCOPES'];
  _values = new Map<string, VariableValue>();
  _removed = false;

  constructor(
    private readonly reg: FakeVariables,
    readonly id: string,
    name: string,
    readonly resolvedType: VariableResolvedDataType,
    readonly collection: FakeVariableCollection,
  ) {
    this._name = name;
    this.key = `key-${id}`;
  }

  alive(): void {
    if (this._removed) throw new Error(`The variable with id "${this.id}" has been removed`);
  }

  get name(): string {
    this.alive();
    return this._name;
  }
  set name(v: string) {
    this.alive();
    this.reg.figma.checkWritable();
    if (typeof v !== 'string' || v.trim() === '') throw new Error('Variable name cannot be empty');
    this._name = v;
  }
  get description(): string {
    this.alive();
    return this._description;
  }
  set description(v: string) {
    this.alive();
    this._description = String(v);
  }
  get scopes(): VariableScope[] {
    this.alive();
    return this._scopes.slice();
  }
  set scopes(v: VariableScope[]) {
    this.alive();
    this._scopes = v.slice();
  }
  get variableCollectionId(): string {
    this.alive();
    return this.collection.id;
  }

  get valuesByMode(): { [modeId: string]: VariableValue } {
    this.alive();
    const out: { [modeId: string]: VariableValue } = {};
    for (const m of this.collection._modes) {
      const v = this._values.get(m.modeId);
      if (v !== undefined) out[m.modeId] = structuredClone(v);
    }
    return Object.freeze(out);
  }

  setValueForMode(modeId: string, newValue: VariableValue): void {
    this.alive();
    this.reg.figma.checkWritable();
    if (!this.collection._modes.some((m) => m.modeId === modeId)) {
      throw new Error(`in setValueForMode: Invalid mode id "${modeId}" for collection "${this.collection.id}"`);
    }
    this._values.set(modeId, this.reg.checkValue(this, newValue));
  }

  remove(): void {
    this.alive();
    this.reg.figma.checkWritable();
    this._removed = true;
    this.reg.variables.delete(this.id);
    this.collection._variableIds = this.collection._variableIds.filter((id) => id !== this.id);
  }

  /** The value nodes show: the default mode's, aliases followed. simplified: explicit modes on nodes are ignored. */
  resolvedDefault(): VariableValue {
    let value = this._values.get(this.collection._defaultModeId);
    for (let hops = 0; hops < 64; hops++) {
      if (!isAlias(value)) return structuredClone(value as VariableValue);
      const next = this.reg.variables.get(value.id);
      if (!next) return defaultValue(this.resolvedType);
      value = next._values.get(next.collection._defaultModeId);
    }
    throw new Error('fake Figma: alias chain too long');
  }
}

type CollectionKeys =
  | 'id'
  | 'name'
  | 'remote'
  | 'modes'
  | 'variableIds'
  | 'defaultModeId'
  | 'addMode'
  | 'renameMode'
  | 'remove';

export class FakeVariableCollection implements Pick<VariableCollection, CollectionKeys> {
  readonly remote = false;
  private _name: string;
  _modes: Array<{ modeId: string; name: string }> = [];
  _defaultModeId: string;
  _variableIds: string[] = [];
  _removed = false;

  constructor(
    private readonly reg: FakeVariables,
    readonly id: string,
    name: string,
  ) {
    this._name = name;
    this._defaultModeId = reg.nextModeId();
    this._modes.push({ modeId: this._defaultModeId, name: 'Mode 1' });
  }

  alive(): void {
    if (this._removed) throw new Error(`The variable collection with id "${this.id}" has been removed`);
  }

  get name(): string {
    this.alive();
    return this._name;
  }
  set name(v: string) {
    this.alive();
    this.reg.figma.checkWritable();
    if (typeof v !== 'string' || v.trim() === '') throw new Error('Collection name cannot be empty');
    this._name = v;
  }
  get modes(): Array<{ modeId: string; name: string }> {
    this.alive();
    return this._modes.map((m) => ({ ...m }));
  }
  get variableIds(): string[] {
    this.alive();
    return this._variableIds.slice();
  }
  get defaultModeId(): string {
    this.alive();
    return this._defaultModeId;
  }

  addMode(name: string): string {
    this.alive();
    this.reg.figma.checkWritable();
    if (typeof name !== 'string' || name.trim() === '') throw new Error('in addMode: Mode name cannot be empty');
    if (this._modes.length >= this.reg.modeLimit) {
      throw new Error(`in addMode: Limited to ${this.reg.modeLimit} modes only`);
    }
    const modeId = this.reg.nextModeId();
    this._modes.push({ modeId, name });
    // A new mode starts with each variable's default-mode value (as the editor does).
    for (const id of this._variableIds) {
      const v = this.reg.variables.get(id);
      const first = v?._values.get(this._defaultModeId);
      if (v && first !== undefined) v._values.set(modeId, structuredClone(first));
    }
    return modeId;
  }

  renameMode(modeId: string, newName: string): void {
    this.alive();
    this.reg.figma.checkWritable();
    const mode = this._modes.find((m) => m.modeId === modeId);
    if (!mode) throw new Error(`in renameMode: Invalid mode id "${modeId}"`);
    if (typeof newName !== 'string' || newName.trim() === '') throw new Error('in renameMode: Mode name cannot be empty');
    mode.name = newName;
  }

  remove(): void {
    this.alive();
    this.reg.figma.checkWritable();
    for (const id of this._variableIds) this.reg.variables.get(id)?.remove();
    this._removed = true;
    this.reg.collections.delete(this.id);
  }
}

/** The document's variables and collections. */
export class FakeVariables {
  readonly variables = new Map<string, FakeVariable>();
  readonly collections = new Map<string, FakeVariableCollection>();
  modeLimit = DEFAULT_MODE_LIMIT;
  private seq = 0;

  constructor(readonly figma: FakeFigma) {}

  nextModeId(): string {
    return `${++this.seq}:0`;
  }
  private nextId(prefix: string): string {
    return `${prefix}:${++this.seq}:${this.seq * 7}`;
  }

  createCollection(name: string): FakeVariableCollection {
    this.figma.checkWritable();
    if (typeof name !== 'string' || name.trim() === '') throw new Error('in createVariableCollection: name cannot be empty');
    const c = new FakeVariableCollection(this, this.nextId('VariableCollectionId'), name);
    this.collections.set(c.id, c);
    return c;
  }

  createVariable(name: string, collection: FakeVariableCollection, type: VariableResolvedDataType): FakeVariable {
    this.figma.checkWritable();
    if (typeof name !== 'string' || name.trim() === '') throw new Error('in createVariable: name cannot be empty');
    if (!['COLOR', 'FLOAT', 'STRING', 'BOOLEAN'].includes(type)) {
      throw new Error(`in createVariable: Invalid resolved type "${String(type)}"`);
    }
    if (!(collection instanceof FakeVariableCollection)) throw new Error('in createVariable: Expected a variable collection');
    collection.alive();
    const v = new FakeVariable(this, this.nextId('VariableID'), name, type, collection);
    // simplified: every mode starts with the type's zero value.
    for (const m of collection._modes) v._values.set(m.modeId, defaultValue(type));
    this.variables.set(v.id, v);
    collection._variableIds.push(v.id);
    return v;
  }

  /** The value as stored, or the error setValueForMode throws. */
  checkValue(v: FakeVariable, value: VariableValue): VariableValue {
    if (isAlias(value)) {
      const target = this.variables.get(value.id);
      if (!target) throw new Error(`in setValueForMode: Alias target "${value.id}" not found`);
      if (target.resolvedType !== v.resolvedType) {
        throw new Error(`in setValueForMode: Cannot alias a ${v.resolvedType} variable to a ${target.resolvedType} variable`);
      }
      if (this.aliasReaches(target, v.id)) throw new Error('in setValueForMode: Alias would create a cycle');
      return { type: 'VARIABLE_ALIAS', id: target.id };
    }
    const bad = () =>
      new Error(`in setValueForMode: Expected a value of type ${v.resolvedType}, got ${JSON.stringify(value)}`);
    switch (v.resolvedType) {
      case 'COLOR': {
        const c = value as RGBA;
        const ok = (n: unknown) => typeof n === 'number' && n >= 0 && n <= 1;
        if (!c || typeof c !== 'object' || !ok(c.r) || !ok(c.g) || !ok(c.b) || (c.a !== undefined && !ok(c.a))) throw bad();
        return { r: c.r, g: c.g, b: c.b, a: c.a ?? 1 };
      }
      case 'FLOAT':
        if (typeof value !== 'number' || !Number.isFinite(value)) throw bad();
        return value;
      case 'STRING':
        if (typeof value !== 'string') throw bad();
        return value;
      case 'BOOLEAN':
        if (typeof value !== 'boolean') throw bad();
        return value;
      default:
        throw bad();
    }
  }

  /** Whether following `from`'s aliases (any mode) reaches the variable `id`. */
  private aliasReaches(from: FakeVariable, id: string): boolean {
    const seen = new Set<string>();
    const walk = (v: FakeVariable): boolean => {
      if (v.id === id) return true;
      if (seen.has(v.id)) return false;
      seen.add(v.id);
      for (const value of v._values.values()) {
        if (isAlias(value)) {
          const next = this.variables.get(value.id);
          if (next && walk(next)) return true;
        }
      }
      return false;
    };
    return walk(from);
  }

  /** A live variable of this document, or the error Figma gives for anything else. */
  live(variable: Variable | null, where: string): FakeVariable {
    if (!(variable instanceof FakeVariable)) throw new Error(`in ${where}: Expected a Variable`);
    if (variable._removed || this.variables.get(variable.id) !== variable) {
      throw new Error(`in ${where}: The variable "${variable.id}" has been removed`);
    }
    return variable;
  }
}

const registries = new WeakMap<FakeFigma, FakeVariables>();

/** The variables of a fake document (tests read and arrange them here). */
export function variablesOf(f: FakeFigma): FakeVariables {
  let r = registries.get(f);
  if (!r) registries.set(f, (r = new FakeVariables(f)));
  return r;
}

export function isAlias(v: unknown): v is VariableAlias {
  return !!v && typeof v === 'object' && (v as VariableAlias).type === 'VARIABLE_ALIAS' && typeof (v as VariableAlias).id === 'string';
}

function defaultValue(type: VariableResolvedDataType): VariableValue {
  switch (type) {
    case 'COLOR':
      return { r: 0, g: 0, b: 0, a: 1 };
    case 'FLOAT':
      return 0;
    case 'STRING':
      return '';
    default:
      return false;
  }
}

type VariablesKeys =
  | 'getVariableByIdAsync'
  | 'getVariableById'
  | 'getVariableCollectionByIdAsync'
  | 'getVariableCollectionById'
  | 'getLocalVariablesAsync'
  | 'getLocalVariables'
  | 'getLocalVariableCollectionsAsync'
  | 'getLocalVariableCollections'
  | 'createVariable'
  | 'createVariableCollection'
  | 'createVariableAlias'
  | 'createVariableAliasByIdAsync'
  | 'setBoundVariableForPaint';

function dynamicPage(name: string): never {
  throw new Error(`Cannot call ${name} with documentAccess: dynamic-page. Use ${name}Async instead.`);
}

export function variablesApi(f: FakeFigma): Partial<PluginAPI> {
  const reg = variablesOf(f);
  const api: Pick<VariablesAPI, VariablesKeys> = {
    async getVariableByIdAsync(id: string): Promise<Variable | null> {
      return (reg.variables.get(id) as unknown as Variable) ?? null;
    },
    getVariableById(): Variable | null {
      return dynamicPage('getVariableById');
    },
    async getVariableCollectionByIdAsync(id: string): Promise<VariableCollection | null> {
      return (reg.collections.get(id) as unknown as VariableCollection) ?? null;
    },
    getVariableCollectionById(): VariableCollection | null {
      return dynamicPage('getVariableCollectionById');
    },
    async getLocalVariablesAsync(type?: VariableResolvedDataType): Promise<Variable[]> {
      const all = [...reg.variables.values()].filter((v) => !type || v.resolvedType === type);
      return all as unknown as Variable[];
    },
    getLocalVariables(): Variable[] {
      return dynamicPage('getLocalVariables');
    },
    async getLocalVariableCollectionsAsync(): Promise<VariableCollection[]> {
      return [...reg.collections.values()] as unknown as VariableCollection[];
    },
    getLocalVariableCollections(): VariableCollection[] {
      return dynamicPage('getLocalVariableCollections');
    },
    createVariable(name: string, collection: VariableCollection | string, resolvedType: VariableResolvedDataType): Variable {
      if (typeof collection === 'string') {
        throw new Error('Passing a collection ID to createVariable is not supported with documentAccess: dynamic-page. Pass the collection object.');
      }
      return reg.createVariable(name, collection as unknown as FakeVariableCollection, resolvedType) as unknown as Variable;
    },
    createVariableCollection(name: string): VariableCollection {
      return reg.createCollection(name) as unknown as VariableCollection;
    },
    createVariableAlias(variable: Variable): VariableAlias {
      return { type: 'VARIABLE_ALIAS', id: reg.live(variable, 'createVariableAlias').id };
    },
    async createVariableAliasByIdAsync(variableId: string): Promise<VariableAlias> {
      const v = reg.variables.get(variableId);
      if (!v) throw new Error(`in createVariableAliasByIdAsync: Variable "${variableId}" not found`);
      return { type: 'VARIABLE_ALIAS', id: v.id };
    },
    setBoundVariableForPaint(paint: SolidPaint, field: VariableBindablePaintField, variable: Variable | null): SolidPaint {
      if (!paint || paint.type !== 'SOLID') throw new Error('in setBoundVariableForPaint: Expected a SOLID paint');
      if (field !== 'color') throw new Error(`in setBoundVariableForPaint: Invalid field "${String(field)}"`);
      const copy = structuredClone(paint) as SolidPaint & { boundVariables?: { color?: VariableAlias } };
      if (variable === null) {
        delete copy.boundVariables;
        return copy;
      }
      const v = reg.live(variable, 'setBoundVariableForPaint');
      if (v.resolvedType !== 'COLOR') {
        throw new Error(`in setBoundVariableForPaint: Cannot bind a ${v.resolvedType} variable to a paint color`);
      }
      const c = v.resolvedDefault() as RGBA;
      return { ...copy, color: { r: c.r, g: c.g, b: c.b }, boundVariables: { color: { type: 'VARIABLE_ALIAS', id: v.id } } };
    },
  };
  return { variables: api as unknown as VariablesAPI };
}

// ---- The node side ---------------------------------------------------------

/** Which variable type drives each bindable node field, and which nodes have it. */
const FRAME_LIKE = ['FRAME', 'COMPONENT', 'INSTANCE'];
const CORNERS = ['RECTANGLE', ...FRAME_LIKE];
const STROKED = ['RECTANGLE', 'ELLIPSE', 'TEXT', ...FRAME_LIKE];

const CORNER_FIELDS = ['topLeftRadius', 'topRightRadius', 'bottomLeftRadius', 'bottomRightRadius'];
/** Text fields keep a list of aliases (one per text range). */
const TEXT_FIELDS = ['fontSize', 'letterSpacing', 'lineHeight', 'fontFamily', 'fontStyle'];

interface FieldRule {
  type: VariableResolvedDataType;
  /** Node types that have the field; undefined: every layer. */
  on?: string[];
}

const NODE_FIELDS: Record<string, FieldRule> = {
  width: { type: 'FLOAT' },
  height: { type: 'FLOAT' },
  visible: { type: 'BOOLEAN' },
  opacity: { type: 'FLOAT' },
  characters: { type: 'STRING', on: ['TEXT'] },
  itemSpacing: { type: 'FLOAT', on: FRAME_LIKE },
  counterAxisSpacing: { type: 'FLOAT', on: FRAME_LIKE },
  paddingLeft: { type: 'FLOAT', on: FRAME_LIKE },
  paddingRight: { type: 'FLOAT', on: FRAME_LIKE },
  paddingTop: { type: 'FLOAT', on: FRAME_LIKE },
  paddingBottom: { type: 'FLOAT', on: FRAME_LIKE },
  cornerRadius: { type: 'FLOAT', on: CORNERS },
  topLeftRadius: { type: 'FLOAT', on: CORNERS },
  topRightRadius: { type: 'FLOAT', on: CORNERS },
  bottomLeftRadius: { type: 'FLOAT', on: CORNERS },
  bottomRightRadius: { type: 'FLOAT', on: CORNERS },
  strokeWeight: { type: 'FLOAT', on: STROKED },
  minWidth: { type: 'FLOAT', on: FRAME_LIKE },
  maxWidth: { type: 'FLOAT', on: FRAME_LIKE },
  minHeight: { type: 'FLOAT', on: FRAME_LIKE },
  maxHeight: { type: 'FLOAT', on: FRAME_LIKE },
  fontSize: { type: 'FLOAT', on: ['TEXT'] },
  letterSpacing: { type: 'FLOAT', on: ['TEXT'] },
  lineHeight: { type: 'FLOAT', on: ['TEXT'] },
  fontFamily: { type: 'STRING', on: ['TEXT'] },
  fontStyle: { type: 'STRING', on: ['TEXT'] },
};

/** node.setBoundVariable: binds (or with null unbinds) a field and shows the variable's value. */
export function bindNodeVariable(node: FakeSceneNode, field: string, variable: Variable | string | null): void {
  node.alive();
  node.figma.checkWritable();
  if (typeof variable === 'string') {
    throw new Error('Passing a variable ID to setBoundVariable is not supported with documentAccess: dynamic-page. Pass the Variable object.');
  }
  const rule = NODE_FIELDS[field];
  if (!rule) throw new Error(`in setBoundVariable: Invalid field "${field}"`);
  if (rule.on && !rule.on.includes(node.type)) {
    throw new Error(`in setBoundVariable: Node of type ${node.type} has no field "${field}"`);
  }
  // On nodes with independent corners a cornerRadius binding is kept per corner.
  const fields = field === 'cornerRadius' && CORNERS.includes(node.type) ? CORNER_FIELDS : [field];
  if (variable === null) {
    for (const f of fields) delete node._boundVariables[f];
    return;
  }
  const v = variablesOf(node.figma).live(variable, 'setBoundVariable');
  if (v.resolvedType !== rule.type) {
    throw new Error(
      `in setBoundVariable: Cannot bind a ${v.resolvedType} variable to the field "${field}"; it takes a ${rule.type} variable`,
    );
  }
  const alias: VariableAlias = { type: 'VARIABLE_ALIAS', id: v.id };
  for (const f of fields) node._boundVariables[f] = TEXT_FIELDS.includes(f) ? [alias] : alias;
  showValue(node, field, v.resolvedDefault());
}

/** The bound field takes the variable's value. simplified: text fields keep their value; opacity takes it as 0–1. */
function showValue(node: FakeSceneNode, field: string, value: VariableValue): void {
  const n = node as unknown as Record<string, unknown>;
  if (field === 'width') node._width = Math.max(0.01, value as number);
  else if (field === 'height') node._height = Math.max(0.01, value as number);
  else if (field === 'visible') node._visible = value as boolean;
  else if (field === 'opacity') node._opacity = Math.min(1, Math.max(0, value as number));
  else if (field === 'strokeWeight') node._strokeWeight = Math.max(0, value as number);
  else if (field in n && typeof n[field] === 'number') n[field] = value;
}

/** node.boundVariables: the bound fields, and the aliases of bound paints as fills/strokes. */
export function boundVariablesOf(node: FakeSceneNode): SceneNodeMixin['boundVariables'] {
  node.alive();
  const out: Record<string, unknown> = structuredClone(node._boundVariables);
  const paintAliases = (paints: ReadonlyArray<Paint>) =>
    paints.flatMap((p) => {
      const alias = (p as SolidPaint).boundVariables?.color;
      return alias ? [{ ...alias }] : [];
    });
  const fills = paintAliases(node._fills);
  const strokes = paintAliases(node._strokes);
  if (fills.length) out.fills = fills;
  if (strokes.length) out.strokes = strokes;
  return Object.freeze(out) as SceneNodeMixin['boundVariables'];
}
