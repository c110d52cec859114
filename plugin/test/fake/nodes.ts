// The fake document's nodes. Each class implements the part of the real node
// type that the plugin uses, typed against @figma/plugin-typings (the
// `implements Pick<…>` lists), so a member the fake offers cannot drift from
// the real API's shape. A member the plugin uses but the fake lacks fails the
// test at run time (reading undefined), which is how the fake grows.
//
// Rules of the real API that break plugins are enforced:
// - text content and text properties change only after loadFontAsync of every
//   font they touch ("Cannot write to node with unloaded font ...");
// - appendChild/insertChild only into nodes that hold children, never a node
//   into itself or its own descendant, never a page into a frame;
// - a removed node throws on every access that the real API refuses;
// - pages other than the current one must be loaded (loadAsync) before their
//   children are read.
// Simplifications are marked "simplified:" where they are made.
import type { FakeFigma } from './figma';

export type Mixed = PluginAPI['mixed'];

export type ChildNode = FakeSceneNode;

/** Figma keeps at most 100 kB per plugin-data entry: namespace (or plugin id), key and value together. */
export const PLUGIN_DATA_ENTRY_LIMIT = 100_000;

function checkEntrySize(namespace: string, key: string, value: string): void {
  const bytes = Buffer.byteLength(namespace) + Buffer.byteLength(key) + Buffer.byteLength(String(value));
  // simplified: Figma's own wording of this refusal is not documented.
  if (bytes > PLUGIN_DATA_ENTRY_LIMIT) throw new Error(`Plugin data entry is ${bytes} bytes, over the 100 kB limit`);
}

export abstract class FakeBaseNode
  implements
    Pick<
      BaseNodeMixin,
      | 'id'
      | 'name'
      | 'removed'
      | 'getPluginData'
      | 'setPluginData'
      | 'getPluginDataKeys'
      | 'getSharedPluginData'
      | 'setSharedPluginData'
      | 'getSharedPluginDataKeys'
      | 'remove'
    >
{
  abstract readonly type: NodeType;
  private _name: string;
  private _removed = false;
  _parent: FakeContainer | null = null;
  private readonly pluginData = new Map<string, string>();
  private readonly sharedData = new Map<string, Map<string, string>>();

  constructor(
    readonly figma: FakeFigma,
    readonly id: string,
    name: string,
  ) {
    this._name = name;
    figma.register(this);
  }

  get name(): string {
    this.alive();
    return this._name;
  }
  set name(v: string) {
    this.alive();
    this._name = String(v);
  }

  get removed(): boolean {
    return this._removed;
  }

  get parent(): (BaseNode & ChildrenMixin) | null {
    this.alive();
    return this._parent as unknown as (BaseNode & ChildrenMixin) | null;
  }

  /** Throws as the real API does for a removed node. */
  alive(): void {
    if (this._removed) throw new Error(`The node with id "${this.id}" does not exist`);
  }

  getPluginData(key: string): string {
    this.alive();
    return this.pluginData.get(key) ?? '';
  }
  setPluginData(key: string, value: string): void {
    this.alive();
    this.figma.checkWritable();
    checkEntrySize('plugin id', key, value);
    if (value === '') this.pluginData.delete(key);
    else this.pluginData.set(key, String(value));
  }
  getPluginDataKeys(): string[] {
    this.alive();
    return [...this.pluginData.keys()];
  }
  getSharedPluginData(namespace: string, key: string): string {
    this.alive();
    return this.sharedData.get(namespace)?.get(key) ?? '';
  }
  setSharedPluginData(namespace: string, key: string, value: string): void {
    this.alive();
    this.figma.checkWritable();
    if (!/^[A-Za-z0-9_.]{3,}$/.test(namespace)) {
      throw new Error('Namespace must be at least 3 characters of letters, numbers, underscores or periods');
    }
    checkEntrySize(namespace, key, value);
    let m = this.sharedData.get(namespace);
    if (!m) this.sharedData.set(namespace, (m = new Map()));
    if (value === '') m.delete(key);
    else m.set(key, String(value));
  }
  getSharedPluginDataKeys(namespace: string): string[] {
    this.alive();
    return [...(this.sharedData.get(namespace)?.keys() ?? [])];
  }

  remove(): void {
    this.alive();
    this.figma.checkWritable();
    if (this.type === 'DOCUMENT') throw new Error('Cannot remove the document');
    if (this.type === 'PAGE' && this.figma.pages().length <= 1) throw new Error('Cannot remove the last page');
    for (const guard of removeGuards) {
      const refused = guard(this);
      if (refused) throw new Error(refused);
    }
    if (this._parent) detachFrom(this._parent, this as unknown as ChildNode);
    this.markRemoved();
    if (this.type === 'PAGE' && this.figma.currentPageNode() === (this as unknown)) {
      this.figma.setCurrentPageNode(this.figma.pages()[0]!);
    }
  }

  /** Marks this node and its subtree removed (the real API keeps the JS objects around). */
  markRemoved(): void {
    this._removed = true;
    this.figma.unregister(this);
    const kids = (this as unknown as { _children?: FakeBaseNode[] })._children;
    if (kids) for (const k of kids) k.markRemoved();
  }

  toString(): string {
    return `[Node ${this.id}]`;
  }
}

/**
 * Child handling shared by every node that holds children (the document,
 * pages, frames, groups, components, instances, sections). Such a node sets
 * `_children` to an array; the public members delegate here.
 */
export abstract class FakeContainerBase extends FakeBaseNode {
  _children: ChildNode[] = [];

  get children(): ReadonlyArray<SceneNode> {
    this.alive();
    this.checkLoaded();
    return this._children.slice() as unknown as ReadonlyArray<SceneNode>;
  }

  /** Pages other than the current one throw until loaded; others are always readable. */
  checkLoaded(): void {}

  /** Why this node may not take `child`; "" when it may. */
  refuse(child: FakeBaseNode): string {
    void child;
    return '';
  }

  appendChild(child: SceneNode): void {
    this.alive();
    const node = child as unknown as ChildNode;
    this.insertChild(this._children.length - (node._parent === (this as unknown) ? 1 : 0), child);
  }

  insertChild(index: number, child: SceneNode): void {
    insertInto(this, index, child);
  }

  findAll(callback?: (node: SceneNode) => boolean): SceneNode[] {
    return findAllIn(this, callback);
  }

  findOne(callback: (node: SceneNode) => boolean): SceneNode | null {
    return this.findAll(callback)[0] ?? null;
  }

  findAllWithCriteria<T extends NodeType[]>(criteria: { types: T }): Array<{ type: T[number] } & SceneNode> {
    return this.findAll((n) => criteria.types.includes(n.type)) as Array<{ type: T[number] } & SceneNode>;
  }

  /** Hook for auto layout and groups, which react to their children. */
  childrenChanged(): void {}
}

/** What every container offers, whichever base class it has. */
export interface FakeContainer extends FakeBaseNode {
  _children: ChildNode[];
  checkLoaded(): void;
  refuse(child: FakeBaseNode): string;
  childrenChanged(): void;
}

export function isContainer(n: unknown): n is FakeContainer {
  return n instanceof FakeBaseNode && Array.isArray((n as { _children?: unknown })._children);
}

/**
 * Rules of other areas (components, instances) on moving and removing
 * layers: each returns why the change is refused, or "". Areas add theirs
 * when their file loads.
 */
export const moveGuards: Array<(parent: FakeContainer, node: ChildNode) => string> = [];
export const removeGuards: Array<(node: FakeBaseNode) => string> = [];

export function insertInto(parent: FakeContainer, index: number, child: SceneNode): void {
  parent.alive();
  parent.figma.checkWritable();
  const node = child as unknown as ChildNode;
  if (!(node instanceof FakeBaseNode)) throw new Error('Expected a node');
  node.alive();
  if (node.type === 'PAGE' || node.type === 'DOCUMENT') throw new Error(`Cannot move a ${node.type} node`);
  for (let p: FakeContainer | null = parent; p; p = p._parent) {
    if (p === (node as unknown)) {
      throw new Error('Cannot move node. A node cannot be a child of itself or of its descendants');
    }
  }
  const why = parent.refuse(node);
  if (why) throw new Error(why);
  for (const guard of moveGuards) {
    const refused = guard(parent, node);
    if (refused) throw new Error(refused);
  }
  const from = node._parent;
  const max = parent._children.length - (from === parent ? 1 : 0);
  if (!Number.isInteger(index) || index < 0 || index > max) {
    throw new Error(`Index ${index} is out of range [0, ${max}]`);
  }
  if (from) detachFrom(from, node);
  parent._children.splice(index, 0, node);
  node._parent = parent;
  parent.childrenChanged();
}

export function detachFrom(parent: FakeContainer, child: ChildNode): void {
  const at = parent._children.indexOf(child);
  if (at >= 0) parent._children.splice(at, 1);
  child._parent = null;
  parent.childrenChanged();
}

export function findAllIn(root: FakeContainer, callback?: (node: SceneNode) => boolean): SceneNode[] {
  root.alive();
  root.checkLoaded();
  const out: SceneNode[] = [];
  const walk = (n: FakeContainer) => {
    for (const c of n._children) {
      const pub = c as unknown as SceneNode;
      if (!callback || callback(pub)) out.push(pub);
      if (isContainer(c)) walk(c);
    }
  };
  walk(root);
  return out;
}

// FakeSceneNode is declared in scene.ts; this alias keeps nodes.ts free of the cycle.
import type { FakeSceneNode } from './scene';
