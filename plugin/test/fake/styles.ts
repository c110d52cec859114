// Local styles (paint, text, effect, grid) and the node side of style links
// (setFillStyleIdAsync and its siblings), which the scene classes delegate to.
//
// Enforced as in Figma:
// - under "dynamic-page" only the async look-ups work (getLocal*StylesAsync,
//   getStyleByIdAsync); the sync ones throw;
// - a text style's font must be loaded before its properties change: the new
//   font for fontName, the current font for the rest;
// - linking a text node to a text style needs the style's font loaded;
// - a style links only where its kind applies (paint to fills and strokes,
//   text to text, grid to frames) and a removed style is gone for look-ups,
//   throws when used and cannot be linked.
// simplified: a node copies the style's values when linked; later changes of
// the style do not reach it.
import type { FakeFigma } from './figma';
import type { FakeFrame, FakeGeometryNode, FakeSceneNode } from './scene';
import type { FakeText } from './text';

type StyleKeys = 'id' | 'type' | 'name' | 'description' | 'remote' | 'key' | 'remove';

export abstract class FakeStyle implements Pick<BaseStyleMixin, StyleKeys> {
  abstract readonly type: StyleType;
  readonly remote = false;
  readonly key: string;
  private _name = '';
  private _description = '';
  _removed = false;

  constructor(
    readonly reg: FakeStyles,
    readonly id: string,
  ) {
    this.key = `key-${id}`;
  }

  alive(): void {
    if (this._removed) throw new Error(`The style with id "${this.id}" has been removed`);
  }
  protected write(): void {
    this.alive();
    this.reg.figma.checkWritable();
  }

  get name(): string {
    this.alive();
    return this._name;
  }
  set name(v: string) {
    this.write();
    this._name = String(v);
  }
  get description(): string {
    this.alive();
    return this._description;
  }
  set description(v: string) {
    this.write();
    this._description = String(v);
  }

  remove(): void {
    this.write();
    this._removed = true;
    this.reg.styles.delete(this.id);
  }
}

function frozen<T>(v: T): T {
  const copy = structuredClone(v);
  const freeze = (x: unknown) => {
    if (x && typeof x === 'object') {
      Object.freeze(x);
      for (const k of Object.keys(x)) freeze((x as Record<string, unknown>)[k]);
    }
  };
  freeze(copy);
  return copy;
}

export class FakePaintStyle extends FakeStyle implements Pick<PaintStyle, 'type' | 'paints'> {
  readonly type = 'PAINT' as const;
  private _paints: ReadonlyArray<Paint> = [];
  get paints(): ReadonlyArray<Paint> {
    this.alive();
    return frozen(this._paints);
  }
  set paints(v: ReadonlyArray<Paint>) {
    this.write();
    if (!Array.isArray(v)) throw new Error('Expected "paints" to be an array of paints');
    this._paints = frozen(v);
  }
}

type TextStyleKeys = 'type' | 'fontName' | 'fontSize' | 'textDecoration' | 'lineHeight' | 'letterSpacing';

export class FakeTextStyle extends FakeStyle implements Pick<TextStyle, TextStyleKeys> {
  readonly type = 'TEXT' as const;
  private _fontName: FontName = { family: 'Inter', style: 'Regular' };
  private _fontSize = 12;
  private _textDecoration: TextDecoration = 'NONE';
  private _lineHeight: LineHeight = { unit: 'AUTO' };
  private _letterSpacing: LetterSpacing = { value: 0, unit: 'PERCENT' };

  private needFont(f: FontName): void {
    if (!this.reg.figma.isFontLoaded(f)) {
      throw new Error(
        `Cannot write to style with unloaded font "${f.family} ${f.style}". ` +
          `Please call figma.loadFontAsync({ family: "${f.family}", style: "${f.style}" }) and await the returned promise first.`,
      );
    }
  }
  /** Changing any text property needs the style's current font. */
  private change(apply: () => void): void {
    this.write();
    this.needFont(this._fontName);
    apply();
  }

  get fontName(): FontName {
    this.alive();
    return { ...this._fontName };
  }
  set fontName(f: FontName) {
    this.write();
    if (!f || typeof f.family !== 'string' || typeof f.style !== 'string') throw new Error('Expected "fontName" to be a FontName');
    this.needFont(f);
    this._fontName = { family: f.family, style: f.style };
  }
  get fontSize(): number {
    this.alive();
    return this._fontSize;
  }
  set fontSize(v: number) {
    this.change(() => {
      if (typeof v !== 'number' || !(v >= 1)) throw new Error('Expected "fontSize" to have value >= 1');
      this._fontSize = v;
    });
  }
  get textDecoration(): TextDecoration {
    this.alive();
    return this._textDecoration;
  }
  set textDecoration(v: TextDecoration) {
    this.change(() => {
      if (!['NONE', 'UNDERLINE', 'STRIKETHROUGH'].includes(v)) throw new Error(`Invalid textDecoration "${v}"`);
      this._textDecoration = v;
    });
  }
  get lineHeight(): LineHeight {
    this.alive();
    return { ...this._lineHeight };
  }
  set lineHeight(v: LineHeight) {
    this.change(() => {
      if (!v || !['AUTO', 'PIXELS', 'PERCENT'].includes(v.unit)) throw new Error('Expected "lineHeight" to be a LineHeight');
      if (v.unit !== 'AUTO' && !(typeof v.value === 'number' && v.value >= 0)) {
        throw new Error('Expected "lineHeight.value" to be a number >= 0');
      }
      this._lineHeight = v.unit === 'AUTO' ? { unit: 'AUTO' } : { value: v.value, unit: v.unit };
    });
  }
  get letterSpacing(): LetterSpacing {
    this.alive();
    return { ...this._letterSpacing };
  }
  set letterSpacing(v: LetterSpacing) {
    this.change(() => {
      if (!v || !['PIXELS', 'PERCENT'].includes(v.unit) || typeof v.value !== 'number' || !Number.isFinite(v.value)) {
        throw new Error('Expected "letterSpacing" to be a LetterSpacing');
      }
      this._letterSpacing = { value: v.value, unit: v.unit };
    });
  }
}

export class FakeEffectStyle extends FakeStyle implements Pick<EffectStyle, 'type' | 'effects'> {
  readonly type = 'EFFECT' as const;
  private _effects: ReadonlyArray<Effect> = [];
  get effects(): ReadonlyArray<Effect> {
    this.alive();
    return frozen(this._effects);
  }
  set effects(v: ReadonlyArray<Effect>) {
    this.write();
    if (!Array.isArray(v)) throw new Error('Expected "effects" to be an array of effects');
    for (const e of v) {
      if (!e || !['DROP_SHADOW', 'INNER_SHADOW', 'LAYER_BLUR', 'BACKGROUND_BLUR'].includes(e.type)) {
        throw new Error('Expected every effect to have a valid type');
      }
      if (!(typeof e.radius === 'number' && e.radius >= 0)) throw new Error('Expected "radius" to have value >= 0');
      if ((e.type === 'DROP_SHADOW' || e.type === 'INNER_SHADOW') && (!e.color || !e.offset || !e.blendMode)) {
        throw new Error('Expected a shadow to have color, offset and blendMode');
      }
    }
    this._effects = frozen(v);
  }
}

export class FakeGridStyle extends FakeStyle implements Pick<GridStyle, 'type' | 'layoutGrids'> {
  readonly type = 'GRID' as const;
  private _grids: ReadonlyArray<LayoutGrid> = [];
  get layoutGrids(): ReadonlyArray<LayoutGrid> {
    this.alive();
    return frozen(this._grids);
  }
  set layoutGrids(v: ReadonlyArray<LayoutGrid>) {
    this.write();
    if (!Array.isArray(v)) throw new Error('Expected "layoutGrids" to be an array of layout grids');
    for (const g of v) {
      if (g.pattern === 'GRID') {
        if (!(g.sectionSize >= 1)) throw new Error('Expected "sectionSize" to have value >= 1');
      } else if (g.pattern === 'ROWS' || g.pattern === 'COLUMNS') {
        if (!(Number.isInteger(g.count) && g.count >= 1)) throw new Error('Expected "count" to be an integer >= 1');
        if (g.alignment !== 'STRETCH' && !(typeof g.sectionSize === 'number' && g.sectionSize >= 1)) {
          throw new Error('Expected "sectionSize" for a grid that is not stretched');
        }
      } else {
        throw new Error('Expected a layout grid pattern of GRID, ROWS or COLUMNS');
      }
    }
    this._grids = frozen(v);
  }
}

/** The document's local styles. */
export class FakeStyles {
  readonly styles = new Map<string, FakeStyle>();
  private seq = 0;

  constructor(readonly figma: FakeFigma) {}

  create<T extends FakeStyle>(make: (reg: FakeStyles, id: string) => T): T {
    this.figma.checkWritable();
    const s = make(this, `S:${(++this.seq).toString(16).padStart(8, '0')},0:0`);
    this.styles.set(s.id, s);
    return s;
  }

  ofType<T extends FakeStyle>(type: StyleType): T[] {
    return [...this.styles.values()].filter((s) => s.type === type) as T[];
  }

  /** The live style with this ID for a node's link, or the error Figma gives. */
  forLink<T extends FakeStyle>(id: string, type: StyleType, where: string): T {
    if (typeof id !== 'string') throw new Error(`in ${where}: Expected a style ID`);
    const s = this.styles.get(id);
    if (!s) throw new Error(`in ${where}: Style "${id}" not found`);
    if (s.type !== type) {
      throw new Error(`in ${where}: Style "${id}" is a ${s.type} style, not ${/^[AEIOU]/.test(type) ? 'an' : 'a'} ${type} style`);
    }
    return s as T;
  }
}

const registries = new WeakMap<FakeFigma, FakeStyles>();

/** The styles of a fake document (tests read and arrange them here). */
export function stylesOf(f: FakeFigma): FakeStyles {
  let r = registries.get(f);
  if (!r) registries.set(f, (r = new FakeStyles(f)));
  return r;
}

function dynamicPage(name: string): never {
  throw new Error(`Cannot call ${name} with documentAccess: dynamic-page. Use ${name}Async instead.`);
}

type StylesApiKeys =
  | 'createPaintStyle'
  | 'createTextStyle'
  | 'createEffectStyle'
  | 'createGridStyle'
  | 'getLocalPaintStylesAsync'
  | 'getLocalPaintStyles'
  | 'getLocalTextStylesAsync'
  | 'getLocalTextStyles'
  | 'getLocalEffectStylesAsync'
  | 'getLocalEffectStyles'
  | 'getLocalGridStylesAsync'
  | 'getLocalGridStyles'
  | 'getStyleByIdAsync'
  | 'getStyleById';

export function stylesApi(f: FakeFigma): Partial<PluginAPI> {
  const reg = stylesOf(f);
  const api: Pick<PluginAPI, StylesApiKeys> = {
    createPaintStyle: () => reg.create((r, id) => new FakePaintStyle(r, id)) as unknown as PaintStyle,
    createTextStyle: () => reg.create((r, id) => new FakeTextStyle(r, id)) as unknown as TextStyle,
    createEffectStyle: () => reg.create((r, id) => new FakeEffectStyle(r, id)) as unknown as EffectStyle,
    createGridStyle: () => reg.create((r, id) => new FakeGridStyle(r, id)) as unknown as GridStyle,
    getLocalPaintStylesAsync: async () => reg.ofType('PAINT') as unknown as PaintStyle[],
    getLocalPaintStyles: () => dynamicPage('getLocalPaintStyles'),
    getLocalTextStylesAsync: async () => reg.ofType('TEXT') as unknown as TextStyle[],
    getLocalTextStyles: () => dynamicPage('getLocalTextStyles'),
    getLocalEffectStylesAsync: async () => reg.ofType('EFFECT') as unknown as EffectStyle[],
    getLocalEffectStyles: () => dynamicPage('getLocalEffectStyles'),
    getLocalGridStylesAsync: async () => reg.ofType('GRID') as unknown as GridStyle[],
    getLocalGridStyles: () => dynamicPage('getLocalGridStyles'),
    getStyleByIdAsync: async (id: string) => (reg.styles.get(id) as unknown as BaseStyle) ?? null,
    getStyleById: () => dynamicPage('getStyleById'),
  };
  return api;
}

// ---- The node side ---------------------------------------------------------

/** setFillStyleIdAsync / setStrokeStyleIdAsync; '' unlinks and keeps the paints. */
export function linkPaintStyle(node: FakeGeometryNode, which: 'fill' | 'stroke', id: string): void {
  const where = which === 'fill' ? 'setFillStyleIdAsync' : 'setStrokeStyleIdAsync';
  node.alive();
  node.figma.checkWritable();
  if (id === '') {
    if (which === 'fill') node._fillStyleId = '';
    else node._strokeStyleId = '';
    return;
  }
  const s = stylesOf(node.figma).forLink<FakePaintStyle>(id, 'PAINT', where);
  if (which === 'fill') {
    node._fills = s.paints;
    node._fillStyleId = s.id;
  } else {
    node._strokes = s.paints;
    node._strokeStyleId = s.id;
  }
}

export function linkEffectStyle(node: FakeSceneNode, id: string): void {
  node.alive();
  node.figma.checkWritable();
  if (id === '') {
    node._effectStyleId = '';
    return;
  }
  const s = stylesOf(node.figma).forLink<FakeEffectStyle>(id, 'EFFECT', 'setEffectStyleIdAsync');
  node._effects = s.effects;
  node._effectStyleId = s.id;
}

export function linkGridStyle(node: FakeFrame, id: string): void {
  node.alive();
  node.figma.checkWritable();
  if (id === '') {
    node._gridStyleId = '';
    return;
  }
  const s = stylesOf(node.figma).forLink<FakeGridStyle>(id, 'GRID', 'setGridStyleIdAsync');
  node._layoutGrids = s.layoutGrids;
  node._gridStyleId = s.id;
}

/** setTextStyleIdAsync: the style's font must be loaded; the whole text takes the style. */
export function linkTextStyle(node: FakeText, id: string): void {
  node.alive();
  node.figma.checkWritable();
  if (id === '') {
    node._textStyleId = '';
    return;
  }
  const s = stylesOf(node.figma).forLink<FakeTextStyle>(id, 'TEXT', 'setTextStyleIdAsync');
  const font = s.fontName;
  if (!node.figma.isFontLoaded(font)) {
    throw new Error(
      `in setTextStyleIdAsync: Cannot apply a text style with unloaded font "${font.family} ${font.style}". ` +
        `Please call figma.loadFontAsync({ family: "${font.family}", style: "${font.style}" }) and await the returned promise first.`,
    );
  }
  for (const r of [...node._runs, node._emptyStyle]) {
    r.font = { ...font };
    r.size = s.fontSize;
    r.textDecoration = s.textDecoration;
    r.lineHeight = { ...s.lineHeight };
    r.letterSpacing = { ...s.letterSpacing };
  }
  node._textStyleId = s.id;
  node.autoSize();
}
