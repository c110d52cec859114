// A fake Figma document built from a fixture (test/contract/scenario.ts): the
// pages and layers with their given IDs, as the file would hold them when the
// plugin starts. The C++ simulator loads the same description (sim/fixture.cpp)
// with the same rules, so both sides start from the same file:
// - layers without a size are 100×100; text without one is sized by its
//   longest line (0.6 em per character) and line count (1.2 em per line);
// - text is black in Inter Regular 12 unless the fixture says otherwise;
// - a fill is one SOLID paint; layers without one have no fills;
// - an instance looks like its component (size, fills, corners, auto layout)
//   but for what the fixture gives it, and holds a copy of its layers;
// - only the current page is loaded, no font is loaded yet.
// Layers are made with the fake's own setters, so its rules (sizes, paints,
// auto layout) apply as they would to the real file; only the font-loading
// rule is lifted while the file is written.
import type { Fixture, FixtureNode, FixturePage } from '../contract/scenario';
import { createFakeFigma, type FakeFigma, type FakeOptions } from './figma';
import { insertInto, type FakeBaseNode, type FakeContainer } from './nodes';
import { FakeSection } from './media';
import type { FakePage } from './pages';
import { FakeEllipse, FakeFrame, FakeRectangle, type FakeGeometryNode, type FakeSceneNode } from './scene';
import { FakeText, fontKey } from './text';
import { FakeComponent, FakeInstance, unguarded } from './components';

export const FIXTURE_LIMITS = {
  maxPages: 100,
  maxNodes: 20000,
  maxDepth: 64,
  maxIdLength: 100,
  maxTextLength: 100000,
};

const TYPES = new Set(['FRAME', 'RECTANGLE', 'ELLIPSE', 'TEXT', 'SECTION', 'GROUP', 'COMPONENT', 'INSTANCE']);
/** Layers that take children from the fixture; an INSTANCE takes its component's. */
const CONTAINERS = new Set(['FRAME', 'SECTION', 'GROUP', 'COMPONENT']);
const CORNERED = new Set(['RECTANGLE', 'FRAME', 'COMPONENT', 'INSTANCE']);
const AUTO_LAYOUT = new Set(['FRAME', 'COMPONENT', 'INSTANCE']);
const TEXT_ONLY = ['characters', 'fontSize', 'fontFamily', 'fontStyle'] as const;
const LAYER_KEYS = new Set([
  'id', 'type', 'name', 'x', 'y', 'width', 'height', 'fill', 'cornerRadius', 'visible', 'characters', 'fontSize',
  'fontFamily', 'fontStyle', 'layoutMode', 'itemSpacing', 'mainComponentId', 'pluginData', 'children',
]);
const PAGE_KEYS = new Set(['id', 'name', 'children']);
const FILE_KEYS = new Set(['fileName', 'pages', 'currentPage', 'selection']);

const DEFAULT_FONT_SIZE = 12;
/** The namespace of the plugin's shared plugin data. */
const PLUGIN_NAMESPACE = 'vellumdock';

export class FixtureError extends Error {
  constructor(path: string, what: string) {
    super(`fixture ${path}: ${what}`);
    this.name = 'FixtureError';
  }
}

/** A fake Figma holding the fixture's document, its current page and selection. */
export function fakeFromFixture(fixture: Fixture, opts: Omit<FakeOptions, 'fileName'> = {}): FakeFigma {
  return new Loader(fixture).build(opts);
}

// ---- components and instances ----
//
// Components and instances are the fake's own classes (components.ts); an
// instance finds its component through `_mainComponent`, linked once every
// layer of the file is made.

function makeComponent(f: FakeFigma, desc: FixtureNode): FakeFrame {
  return new FakeComponent(f, desc.id, desc.name);
}

function makeInstance(f: FakeFigma, desc: FixtureNode): FakeFrame {
  return new FakeInstance(f, desc.id, desc.name);
}

function linkToComponent(instance: FakeFrame, component: FakeFrame): void {
  instance._mainComponent = component;
  instance._componentProperties = {};
}

/** An instance sublayer's ID as Figma forms it: I<instance>;<source layer>. */
export function sublayerId(instanceId: string, sourceId: string): string {
  return `I${instanceId.replace(/^I/, '')};${sourceId.replace(/^I/, '')}`;
}

// ---- the loader ----

type Maker = (f: FakeFigma, desc: FixtureNode) => FakeSceneNode;

const MAKERS: Record<FixtureNode['type'], Maker> = {
  FRAME: (f, s) => new FakeFrame(f, s.id, s.name),
  SECTION: (f, s) => new FakeSection(f, s.id, s.name),
  GROUP: (f, s) => withType(new FakeFrame(f, s.id, s.name), 'GROUP'),
  COMPONENT: makeComponent,
  INSTANCE: makeInstance,
  RECTANGLE: (f, s) => new FakeRectangle(f, s.id, s.name),
  ELLIPSE: (f, s) => new FakeEllipse(f, s.id, s.name),
  TEXT: (f, s) => new FakeText(f, s.id, s.name),
};

function withType(n: FakeFrame, type: FakeFrame['type']): FakeFrame {
  n.type = type;
  return n;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

class Loader {
  private count = 0;
  private readonly ids = new Set<string>();
  private readonly instances: InstanceLink[] = [];

  constructor(private readonly fixture: Fixture) {}

  build(opts: Omit<FakeOptions, 'fileName'>): FakeFigma {
    const fx = this.fixture as unknown;
    if (!isObject(fx)) throw new FixtureError('', 'must be an object');
    this.onlyKeys(fx, FILE_KEYS, '(file)');
    this.text(fx, 'fileName', 'fileName', true);
    const pages = fx.pages;
    if (!Array.isArray(pages) || pages.length === 0) throw new FixtureError('pages', 'must be a non-empty array');
    if (pages.length > FIXTURE_LIMITS.maxPages) throw new FixtureError('pages', `more than ${FIXTURE_LIMITS.maxPages} pages`);

    // Written as the file is; a read-only viewer opens it afterwards.
    const f = createFakeFigma({ ...opts, readOnly: false, fileName: this.fixture.fileName });
    // The fake starts with a "Page 1"; the fixture's pages replace it.
    const initial = f.pages()[0]!;
    f.root._children.splice(0, f.root._children.length);
    initial.markRemoved();

    const made: FakePage[] = pages.map((p, i) => this.page(f, p as FixturePage, `pages[${i}]`));
    // The file already holds its instances' layers: the rules against writing into instances do not apply.
    unguarded(() => this.linkInstances(f));

    let current = made[0]!;
    if ('currentPage' in fx && fx.currentPage !== undefined) {
      const id = this.text(fx, 'currentPage', 'currentPage', true);
      const p = made.find((m) => m.id === id);
      if (!p) throw new FixtureError('currentPage', `no page has the ID ${id}`);
      current = p;
    }
    f.setCurrentPageNode(current);

    const selection: SceneNode[] = [];
    if ('selection' in fx && fx.selection !== undefined) {
      if (!Array.isArray(fx.selection)) throw new FixtureError('selection', 'must be an array of layer IDs');
      fx.selection.forEach((id: unknown, i: number) => {
        const path = `selection[${i}]`;
        if (typeof id !== 'string') throw new FixtureError(path, 'must be a layer ID');
        const n = f.nodes.get(id);
        if (!n || n.type === 'PAGE' || n.type === 'DOCUMENT') throw new FixtureError(path, `no layer has the ID ${JSON.stringify(id)}`);
        let p = n._parent;
        while (p && p.type !== 'PAGE') p = p._parent;
        if (p !== current) throw new FixtureError(path, `layer ${id} is not on the current page`);
        selection.push(n as unknown as SceneNode);
      });
    }
    current.selection = selection;
    // As in a file just opened: no font is loaded yet.
    f.loadedFonts.clear();
    f.readOnly = opts.readOnly ?? false;
    return f;
  }

  private onlyKeys(obj: Record<string, unknown>, known: Set<string>, path: string): void {
    for (const k of Object.keys(obj)) if (!known.has(k)) throw new FixtureError(path, `unknown key "${k}"`);
  }

  private text(obj: Record<string, unknown>, key: string, path: string, required: boolean, max = FIXTURE_LIMITS.maxTextLength): string {
    const v = obj[key];
    if (v === undefined) {
      if (required) throw new FixtureError(path, 'is required');
      return '';
    }
    if (typeof v !== 'string') throw new FixtureError(path, 'must be a string');
    if (Buffer.byteLength(v, 'utf8') > max) throw new FixtureError(path, `longer than ${max} bytes`);
    return v;
  }

  private id(obj: Record<string, unknown>, path: string): string {
    const id = this.text(obj, 'id', `${path}.id`, true, FIXTURE_LIMITS.maxIdLength);
    if (!id) throw new FixtureError(`${path}.id`, 'must not be empty');
    if (this.ids.has(id)) throw new FixtureError(`${path}.id`, `the ID ${id} is used twice`);
    this.ids.add(id);
    return id;
  }

  private page(f: FakeFigma, desc: FixturePage, path: string): FakePage {
    if (!isObject(desc)) throw new FixtureError(path, 'must be an object');
    this.onlyKeys(desc, PAGE_KEYS, path);
    const id = this.id(desc, path);
    const name = this.text(desc, 'name', `${path}.name`, true);
    const page = f.createPageNode(name, id);
    this.children(f, desc, page, path, 1);
    return page;
  }

  private children(f: FakeFigma, desc: Record<string, unknown>, parent: FakeContainer, path: string, depth: number): void {
    const kids = desc.children;
    if (kids === undefined) return;
    if (!Array.isArray(kids)) throw new FixtureError(`${path}.children`, 'must be an array');
    kids.forEach((k: unknown, i: number) => this.layer(f, k, parent, `${path}.children[${i}]`, depth));
  }

  private layer(f: FakeFigma, raw: unknown, parent: FakeContainer, path: string, depth: number): void {
    if (depth > FIXTURE_LIMITS.maxDepth) throw new FixtureError(path, `nested deeper than ${FIXTURE_LIMITS.maxDepth} levels`);
    if (++this.count > FIXTURE_LIMITS.maxNodes) throw new FixtureError(path, `more than ${FIXTURE_LIMITS.maxNodes} layers`);
    if (!isObject(raw)) throw new FixtureError(path, 'must be an object');
    const desc = raw as unknown as FixtureNode & Record<string, unknown>;
    this.onlyKeys(desc, LAYER_KEYS, path);
    this.id(desc, path);
    const type = this.text(desc, 'type', `${path}.type`, true);
    if (!TYPES.has(type)) throw new FixtureError(`${path}.type`, `unknown layer type ${type}`);
    this.text(desc, 'name', `${path}.name`, true);

    const only = (key: string, types: Set<string>) => {
      if (desc[key] !== undefined && !types.has(type)) throw new FixtureError(`${path}.${key}`, `does not apply to a ${type}`);
    };
    for (const k of TEXT_ONLY) only(k, new Set(['TEXT']));
    only('cornerRadius', CORNERED);
    only('layoutMode', AUTO_LAYOUT);
    only('itemSpacing', AUTO_LAYOUT);
    only('mainComponentId', new Set(['INSTANCE']));
    if (type === 'INSTANCE' && desc.children !== undefined) {
      throw new FixtureError(`${path}.children`, 'an INSTANCE takes its layers from its component');
    }
    only('children', CONTAINERS);
    if (type === 'GROUP' && desc.fill !== undefined) throw new FixtureError(`${path}.fill`, 'a GROUP has no fills');
    if (type === 'COMPONENT') {
      for (let p: FakeContainer | null = parent; p; p = p._parent) {
        if (p.type === 'COMPONENT') throw new FixtureError(path, 'a COMPONENT cannot sit inside another component');
      }
    }

    const num = (key: string, min: number): number | undefined => {
      const v = desc[key];
      if (v === undefined) return undefined;
      if (typeof v !== 'number' || !Number.isFinite(v)) throw new FixtureError(`${path}.${key}`, 'must be a number');
      if (v < min) throw new FixtureError(`${path}.${key}`, `must be at least ${min}`);
      return v;
    };
    const ANY = -1e12;
    const x = num('x', ANY) ?? 0;
    const y = num('y', ANY) ?? 0;
    const width = num('width', 0.01);
    const height = num('height', 0.01);
    const cornerRadius = num('cornerRadius', 0);
    const itemSpacing = num('itemSpacing', ANY);
    const fontSize = num('fontSize', 1) ?? DEFAULT_FONT_SIZE;
    if (desc.visible !== undefined && typeof desc.visible !== 'boolean') {
      throw new FixtureError(`${path}.visible`, 'must be true or false');
    }
    if (desc.layoutMode !== undefined && !['NONE', 'HORIZONTAL', 'VERTICAL'].includes(desc.layoutMode)) {
      throw new FixtureError(`${path}.layoutMode`, 'must be NONE, HORIZONTAL or VERTICAL');
    }
    const fill = this.text(desc, 'fill', `${path}.fill`, false);
    if (desc.fill !== undefined && !/^#[0-9A-Fa-f]{6}$/.test(fill)) throw new FixtureError(`${path}.fill`, 'must be a colour as #RRGGBB');

    const characters = this.text(desc, 'characters', `${path}.characters`, false);
    const family = this.text(desc, 'fontFamily', `${path}.fontFamily`, false, FIXTURE_LIMITS.maxIdLength);
    const style = this.text(desc, 'fontStyle', `${path}.fontStyle`, false, FIXTURE_LIMITS.maxIdLength);
    if (desc.fontFamily !== undefined && !family) throw new FixtureError(`${path}.fontFamily`, 'must not be empty');
    if (desc.fontStyle !== undefined && !style) throw new FixtureError(`${path}.fontStyle`, 'must not be empty');

    // What the fixture says of the layer's look; an instance takes the rest from its component.
    const given: Look = { width, height, cornerRadius, itemSpacing, visible: desc.visible, layoutMode: desc.layoutMode };
    if (fill) given.fills = [solid(fill)];

    const node = MAKERS[type as FixtureNode['type']](f, desc);
    if (node instanceof FakeText) {
      const font = { family: family || 'Inter', style: style || 'Regular' };
      // The file already holds the text: its font need not be loaded (nor even installed) to write it here.
      unlockFonts(f, node, font);
      node.fontName = font;
      node.fontSize = fontSize;
      node.characters = characters;
      // A given width fixes the width (the height follows the text); a given height fixes both.
      if (width !== undefined || height !== undefined) {
        node.resize(width ?? node.width, height ?? node.height);
        node.textAutoResize = height !== undefined ? 'NONE' : 'HEIGHT';
      }
    }
    node.x = x;
    node.y = y;
    applyLook(node, { ...given, fills: given.fills ?? (type === 'GROUP' ? undefined : type === 'TEXT' ? [solid('#000000')] : []) });
    if (type === 'INSTANCE') {
      const component = this.text(desc, 'mainComponentId', `${path}.mainComponentId`, true, FIXTURE_LIMITS.maxIdLength);
      this.instances.push({ node, component, path, given });
    }
    if (desc.pluginData !== undefined) {
      if (!isObject(desc.pluginData)) throw new FixtureError(`${path}.pluginData`, 'must be an object of strings');
      for (const [key, value] of Object.entries(desc.pluginData)) {
        const at = `${path}.pluginData.${key}`;
        if (!key || Buffer.byteLength(key, 'utf8') > FIXTURE_LIMITS.maxIdLength) throw new FixtureError(at, `key must be 1 to ${FIXTURE_LIMITS.maxIdLength} bytes`);
        if (typeof value !== 'string') throw new FixtureError(at, 'must be a string');
        if (Buffer.byteLength(value, 'utf8') > FIXTURE_LIMITS.maxTextLength) throw new FixtureError(at, 'too long');
        node.setSharedPluginData(PLUGIN_NAMESPACE, key, value);
      }
    }

    insertInto(parent, parent._children.length, node as unknown as SceneNode);
    if (node instanceof FakeFrame) this.children(f, desc, node, path, depth + 1);
  }

  /**
   * Every instance names a component of the file that does not hold it, and
   * is filled from it; instances inside a component are filled first, so a
   * copy of the component holds theirs.
   */
  private linkInstances(f: FakeFigma): void {
    const components = new Map<InstanceLink, FakeFrame>();
    for (const link of this.instances) {
      const comp = f.nodes.get(link.component);
      if (!comp || comp.type !== 'COMPONENT' || !(comp instanceof FakeFrame)) {
        throw new FixtureError(`${link.path}.mainComponentId`, `no COMPONENT has the ID ${link.component}`);
      }
      if (within(link.node, comp)) throw new FixtureError(link.path, 'an instance cannot sit inside its own component');
      components.set(link, comp);
    }
    const filled = new Set<InstanceLink>();
    const filling = new Set<InstanceLink>();
    const fill = (link: InstanceLink) => {
      if (filled.has(link)) return;
      if (filling.has(link)) throw new FixtureError(link.path, 'components hold instances of each other');
      filling.add(link);
      const comp = components.get(link)!;
      for (const inner of this.instances) if (within(inner.node, comp)) fill(inner);
      const inst = link.node as FakeFrame;
      linkToComponent(inst, comp);
      // An instance's visibility is its own.
      applyLook(inst, { ...lookOf(comp), visible: undefined });
      // What the fixture gives the instance itself overrides its component's.
      applyLook(inst, link.given);
      for (const layer of comp._children) this.copyLayer(f, layer, inst.id, inst, link.path);
      filling.delete(link);
      filled.add(link);
    };
    for (const link of this.instances) fill(link);
  }

  /** A copy of a component's layer for an instance, under its sublayer ID. */
  private copyLayer(f: FakeFigma, src: FakeSceneNode, instanceId: string, parent: FakeContainer, path: string): void {
    if (++this.count > FIXTURE_LIMITS.maxNodes) throw new FixtureError(path, `more than ${FIXTURE_LIMITS.maxNodes} layers`);
    const id = sublayerId(instanceId, src.id);
    if (f.nodes.has(id)) throw new FixtureError(path, `the ID ${id} is used twice`);
    const node = MAKERS[src.type as FixtureNode['type']](f, { id, name: src.name, type: src.type } as FixtureNode);
    if (src instanceof FakeText && node instanceof FakeText) {
      const font = src.fontName as FontName;
      unlockFonts(f, node, font);
      node.fontName = font;
      node.fontSize = src.fontSize as number;
      node.characters = src.characters;
      if (src.textAutoResize !== 'WIDTH_AND_HEIGHT') node.resize(src.width, src.height);
      node.textAutoResize = src.textAutoResize;
    }
    node.x = src.x;
    node.y = src.y;
    applyLook(node, lookOf(src));
    if (src instanceof FakeFrame && node instanceof FakeFrame && src.type === 'INSTANCE' && src._mainComponent) {
      linkToComponent(node, src._mainComponent);
    }
    for (const key of src.getSharedPluginDataKeys(PLUGIN_NAMESPACE)) {
      node.setSharedPluginData(PLUGIN_NAMESPACE, key, src.getSharedPluginData(PLUGIN_NAMESPACE, key));
    }
    insertInto(parent, parent._children.length, node as unknown as SceneNode);
    if (src instanceof FakeFrame && node instanceof FakeFrame) {
      for (const c of src._children) this.copyLayer(f, c, instanceId, node, path);
    }
  }
}

interface InstanceLink {
  node: FakeSceneNode;
  component: string;
  path: string;
  given: Look;
}

/** The look of a layer as a fixture gives it; what is absent stays as it is. */
interface Look {
  width?: number;
  height?: number;
  visible?: boolean;
  fills?: Paint[];
  cornerRadius?: number;
  layoutMode?: 'NONE' | 'HORIZONTAL' | 'VERTICAL';
  itemSpacing?: number;
}

/** The look of an existing layer, to give a copy of it. */
function lookOf(n: FakeSceneNode): Look {
  const look: Look = { width: n.width, height: n.height, visible: n.visible };
  if (n.type !== 'GROUP') look.fills = [...(n as FakeGeometryNode).fills];
  if (n instanceof FakeFrame) {
    if (typeof n.cornerRadius === 'number') look.cornerRadius = n.cornerRadius;
    look.layoutMode = n.layoutMode === 'GRID' ? 'NONE' : n.layoutMode;
    look.itemSpacing = n.itemSpacing;
  } else if (n instanceof FakeRectangle) {
    if (typeof n.cornerRadius === 'number') look.cornerRadius = n.cornerRadius;
  }
  return look;
}

function applyLook(node: FakeSceneNode, look: Look): void {
  if (!(node instanceof FakeText) && (look.width !== undefined || look.height !== undefined)) {
    node.resize(look.width ?? node.width, look.height ?? node.height);
  }
  if (look.visible !== undefined) node.visible = look.visible;
  if (look.fills) (node as FakeGeometryNode).fills = look.fills;
  if (look.cornerRadius !== undefined) (node as FakeRectangle | FakeFrame).cornerRadius = look.cornerRadius;
  if (node instanceof FakeFrame) {
    if (look.layoutMode !== undefined) node.layoutMode = look.layoutMode;
    if (look.itemSpacing !== undefined) node.itemSpacing = look.itemSpacing;
  }
}

function within(node: FakeBaseNode, ancestor: FakeBaseNode): boolean {
  for (let p: FakeBaseNode | null = node; p; p = p._parent) if (p === ancestor) return true;
  return false;
}

function solid(hex: string): SolidPaint {
  const ch = (i: number) => parseInt(hex.slice(i, i + 2), 16) / 255;
  return { type: 'SOLID', color: { r: ch(1), g: ch(3), b: ch(5) }, opacity: 1 };
}

/** Lets the loader write a text's font: the new one and the one a fresh text starts with. */
function unlockFonts(f: FakeFigma, node: FakeText, font: FontName): void {
  const prior = node.fontName;
  if (typeof prior !== 'symbol') f.loadedFonts.add(fontKey(prior));
  f.loadedFonts.add(fontKey(font));
}
