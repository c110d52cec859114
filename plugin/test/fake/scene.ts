// Layers: everything that sits on a page. Geometry, paints, effects, corner
// radius, constraints, auto layout and exports live here; text is in text.ts.
//
// The rules of the real API that break plugins are enforced: paints and
// effects are checked as Figma checks them (a SOLID colour has exactly r, g, b;
// a shadow needs color, offset, radius, visible and blendMode; unknown keys
// are refused), enumerations refuse unknown values, HUG sizing only on
// auto-layout frames and text, FILL only on children of auto-layout frames,
// wrapping only on horizontal auto layout.
import { FakeBaseNode, type ChildNode, type FakeContainer, type Mixed, findAllIn, insertInto, isContainer } from './nodes';
import { exportNode } from './images';
import { checkReactions } from './reactions';
import { linkEffectStyle, linkGridStyle, linkPaintStyle } from './styles';
import { bindNodeVariable, boundVariablesOf } from './variables';

// ---------------------------------------------------------------------------
// Shared checks

/** Deep-frozen copies, as the real API hands out immutable arrays of paints and effects. */
export function frozenCopy<T>(value: T): T {
  const copy = structuredClone(value);
  const freeze = (v: unknown) => {
    if (v && typeof v === 'object') {
      Object.freeze(v);
      for (const k of Object.keys(v)) freeze((v as Record<string, unknown>)[k]);
    }
  };
  freeze(copy);
  return copy;
}

/** The value when it is one of `allowed`; Figma's error otherwise. */
export function checkEnum<T extends string>(property: string, value: unknown, allowed: readonly T[]): T {
  if (typeof value !== 'string' || !(allowed as readonly string[]).includes(value)) {
    throw new Error(`Invalid enum value for "${property}": expected one of ${allowed.map((a) => `"${a}"`).join(', ')}, got ${JSON.stringify(value)}`);
  }
  return value as T;
}

function checkFinite(property: string, v: unknown, min = -Infinity, max = Infinity): number {
  if (typeof v !== 'number' || !Number.isFinite(v)) throw new Error(`Expected "${property}" to be a finite number`);
  if (v < min || v > max) {
    const range = max === Infinity ? `>= ${min}` : `>= ${min} and <= ${max}`;
    throw new Error(`Expected "${property}" to have value ${range}`);
  }
  return v;
}

function checkKeys(what: string, o: object, allowed: readonly string[], required: readonly string[]): void {
  const extra = Object.keys(o).filter((k) => !allowed.includes(k));
  if (extra.length) throw new Error(`in ${what}: Unrecognized key(s) in object: ${extra.map((k) => `'${k}'`).join(', ')}`);
  const missing = required.filter((k) => (o as Record<string, unknown>)[k] === undefined);
  if (missing.length) throw new Error(`in ${what}: Required value missing at ${missing.map((k) => `"${k}"`).join(', ')}`);
}

function checkColor(what: string, c: unknown, alpha: boolean): void {
  if (!c || typeof c !== 'object') throw new Error(`in ${what}: Expected "color" to be an object`);
  const keys = alpha ? ['r', 'g', 'b', 'a'] : ['r', 'g', 'b'];
  checkKeys(`${what}.color`, c, keys, keys);
  for (const k of keys) checkFinite(`${what}.color.${k}`, (c as Record<string, unknown>)[k], 0, 1);
}

export const BLEND_MODES: readonly BlendMode[] = [
  'PASS_THROUGH', 'NORMAL', 'DARKEN', 'MULTIPLY', 'LINEAR_BURN', 'COLOR_BURN', 'LIGHTEN', 'SCREEN', 'LINEAR_DODGE',
  'COLOR_DODGE', 'OVERLAY', 'SOFT_LIGHT', 'HARD_LIGHT', 'DIFFERENCE', 'EXCLUSION', 'HUE', 'SATURATION', 'COLOR', 'LUMINOSITY',
];

const PAINT_TYPES = ['SOLID', 'GRADIENT_LINEAR', 'GRADIENT_RADIAL', 'GRADIENT_ANGULAR', 'GRADIENT_DIAMOND', 'IMAGE', 'VIDEO', 'PATTERN'] as const;

/** Paints as Figma checks them; SOLID paints strictly (simplified: other kinds only by type). */
export function checkPaints(property: string, v: unknown): ReadonlyArray<Paint> {
  if (!Array.isArray(v)) throw new Error(`Expected "${property}" to be an array of paints`);
  v.forEach((p: unknown, i) => {
    const what = `${property}[${i}]`;
    if (!p || typeof p !== 'object') throw new Error(`in ${what}: Expected an object`);
    const paint = p as Record<string, unknown>;
    checkEnum(`${what}.type`, paint.type, PAINT_TYPES);
    if (paint.type !== 'SOLID') return;
    checkKeys(what, paint, ['type', 'color', 'opacity', 'visible', 'blendMode', 'boundVariables'], ['color']);
    checkColor(what, paint.color, false);
    if (paint.opacity !== undefined) checkFinite(`${what}.opacity`, paint.opacity, 0, 1);
    if (paint.blendMode !== undefined) checkEnum(`${what}.blendMode`, paint.blendMode, BLEND_MODES);
  });
  return v as ReadonlyArray<Paint>;
}

const SHADOW_KEYS = ['type', 'color', 'offset', 'radius', 'spread', 'visible', 'blendMode', 'showShadowBehindNode', 'boundVariables'];
const BLUR_KEYS = ['type', 'radius', 'visible', 'blurType', 'startRadius', 'startOffset', 'endOffset', 'boundVariables'];

/** Effects as Figma checks them (simplified: noise, texture and glass effects are refused). */
export function checkEffects(v: unknown): ReadonlyArray<Effect> {
  if (!Array.isArray(v)) throw new Error('Expected "effects" to be an array of effects');
  v.forEach((e: unknown, i) => {
    const what = `effects[${i}]`;
    if (!e || typeof e !== 'object') throw new Error(`in ${what}: Expected an object`);
    const eff = e as Record<string, unknown>;
    const type = checkEnum(`${what}.type`, eff.type, ['DROP_SHADOW', 'INNER_SHADOW', 'LAYER_BLUR', 'BACKGROUND_BLUR'] as const);
    if (type === 'DROP_SHADOW' || type === 'INNER_SHADOW') {
      const keys = type === 'DROP_SHADOW' ? SHADOW_KEYS : SHADOW_KEYS.filter((k) => k !== 'showShadowBehindNode');
      checkKeys(what, eff, keys, ['color', 'offset', 'radius', 'visible', 'blendMode']);
      checkColor(what, eff.color, true);
      const off = eff.offset as Record<string, unknown>;
      if (!off || typeof off !== 'object') throw new Error(`in ${what}: Expected "offset" to be a vector`);
      checkKeys(`${what}.offset`, off, ['x', 'y'], ['x', 'y']);
      checkFinite(`${what}.offset.x`, off.x);
      checkFinite(`${what}.offset.y`, off.y);
      if (eff.spread !== undefined) checkFinite(`${what}.spread`, eff.spread);
      checkEnum(`${what}.blendMode`, eff.blendMode, BLEND_MODES);
    } else {
      checkKeys(what, eff, BLUR_KEYS, ['radius', 'visible']);
      if (eff.blurType !== undefined) checkEnum(`${what}.blurType`, eff.blurType, ['NORMAL', 'PROGRESSIVE'] as const);
    }
    checkFinite(`${what}.radius`, eff.radius, 0);
    if (typeof eff.visible !== 'boolean') throw new Error(`in ${what}: Expected "visible" to be a boolean`);
  });
  return v as ReadonlyArray<Effect>;
}

// ---------------------------------------------------------------------------
// Every layer

type SceneKeys =
  | 'x'
  | 'y'
  | 'width'
  | 'height'
  | 'rotation'
  | 'visible'
  | 'locked'
  | 'opacity'
  | 'blendMode'
  | 'resize'
  | 'resizeWithoutConstraints'
  | 'absoluteTransform'
  | 'absoluteBoundingBox'
  | 'relativeTransform'
  | 'exportAsync'
  | 'effects'
  | 'reactions'
  | 'annotations'
  | 'clone';

/** Style links and variable bindings every layer has (styles.ts, variables.ts). */
type SceneLinkKeys = 'effectStyleId' | 'setEffectStyleIdAsync' | 'boundVariables' | 'setBoundVariable';

/** The auto-layout child members (AutoLayoutChildrenMixin and the sizing shorthands). */
type LayoutChildKeys = 'layoutAlign' | 'layoutGrow' | 'layoutPositioning' | 'layoutSizingHorizontal' | 'layoutSizingVertical';

export type Axis = 'x' | 'y';
type Sizing = 'FIXED' | 'HUG' | 'FILL';
const SIZINGS: readonly Sizing[] = ['FIXED', 'HUG', 'FILL'];

export abstract class FakeSceneNode
  extends FakeBaseNode
  implements Pick<FrameNode, SceneKeys | LayoutChildKeys>, Pick<FrameNode, SceneLinkKeys>, Pick<ReactionMixin, 'setReactionsAsync'>
{
  _x = 0;
  _y = 0;
  _width = 100;
  _height = 100;
  _rotation = 0;
  _visible = true;
  _locked = false;
  _opacity = 1;
  _blendMode: BlendMode = 'PASS_THROUGH';
  _effects: ReadonlyArray<Effect> = [];
  _fills: ReadonlyArray<Paint> = [];
  _strokes: ReadonlyArray<Paint> = [];
  _strokeWeight = 1;
  _strokeAlign: 'CENTER' | 'INSIDE' | 'OUTSIDE' = 'INSIDE';
  _constraints: Constraints = { horizontal: 'MIN', vertical: 'MIN' };
  _reactions: ReadonlyArray<Reaction> = [];
  _annotations: ReadonlyArray<Annotation> = [];
  _effectStyleId = '';
  _boundVariables: Record<string, VariableAlias | VariableAlias[]> = {};
  /** As a child of an auto-layout frame: grow on the parent's primary axis, stretch on its counter axis. */
  _layoutGrow = 0;
  _layoutAlign: 'MIN' | 'CENTER' | 'MAX' | 'STRETCH' | 'INHERIT' = 'INHERIT';
  _layoutPositioning: 'AUTO' | 'ABSOLUTE' = 'AUTO';

  protected set_(apply: () => void): void {
    this.alive();
    this.figma.checkWritable();
    apply();
  }

  private finite(name: string, v: number): number {
    return checkFinite(name, v);
  }

  get x(): number {
    this.alive();
    return this._x;
  }
  set x(v: number) {
    this.set_(() => (this._x = this.finite('x', v)));
  }
  get y(): number {
    this.alive();
    return this._y;
  }
  set y(v: number) {
    this.set_(() => (this._y = this.finite('y', v)));
  }
  get width(): number {
    this.alive();
    return this._width;
  }
  get height(): number {
    this.alive();
    return this._height;
  }

  resize(width: number, height: number): void {
    this.set_(() => {
      // Figma's minimum size is 0.01.
      if (!(width >= 0.01) || !(height >= 0.01)) throw new Error('Expected width and height to be >= 0.01');
      this._width = this.finite('width', width);
      this._height = this.finite('height', height);
      this.resized();
      this.sizeChanged();
    });
  }
  resizeWithoutConstraints(width: number, height: number): void {
    this.resize(width, height);
  }
  /** Hook: what a resize changes besides the size (an auto-layout frame stops hugging). */
  protected resized(): void {}
  /** Hook: auto layout parents re-flow when a child's size changes. */
  sizeChanged(): void {
    this._parent?.childrenChanged();
  }

  get rotation(): number {
    this.alive();
    return this._rotation;
  }
  set rotation(v: number) {
    // simplified: rotation does not change x/y or the bounding box.
    this.set_(() => {
      let r = this.finite('rotation', v) % 360;
      if (r > 180) r -= 360;
      if (r <= -180) r += 360;
      this._rotation = r;
    });
  }
  get visible(): boolean {
    this.alive();
    return this._visible;
  }
  set visible(v: boolean) {
    this.set_(() => {
      this._visible = !!v;
      this._parent?.childrenChanged();
    });
  }
  get locked(): boolean {
    this.alive();
    return this._locked;
  }
  set locked(v: boolean) {
    this.set_(() => (this._locked = !!v));
  }
  get opacity(): number {
    this.alive();
    return this._opacity;
  }
  set opacity(v: number) {
    this.set_(() => (this._opacity = checkFinite('opacity', v, 0, 1)));
  }
  get blendMode(): BlendMode {
    this.alive();
    return this._blendMode;
  }
  set blendMode(v: BlendMode) {
    this.set_(() => (this._blendMode = checkEnum('blendMode', v, BLEND_MODES)));
  }
  get effects(): ReadonlyArray<Effect> {
    this.alive();
    return frozenCopy(this._effects);
  }
  set effects(v: ReadonlyArray<Effect>) {
    this.set_(() => {
      this._effects = frozenCopy(checkEffects(v));
      this._effectStyleId = '';
    });
  }

  get effectStyleId(): string {
    this.alive();
    return this._effectStyleId;
  }
  async setEffectStyleIdAsync(styleId: string): Promise<void> {
    linkEffectStyle(this, styleId);
  }
  get boundVariables(): FrameNode['boundVariables'] {
    return boundVariablesOf(this);
  }
  setBoundVariable(field: VariableBindableNodeField | VariableBindableTextField, variableId: string | null): void;
  setBoundVariable(field: VariableBindableNodeField | VariableBindableTextField, variable: Variable | null): void;
  setBoundVariable(field: VariableBindableNodeField | VariableBindableTextField, variable: Variable | string | null): void {
    bindNodeVariable(this, field, variable);
  }

  get reactions(): ReadonlyArray<Reaction> {
    this.alive();
    return frozenCopy(this._reactions);
  }
  set reactions(_v: ReadonlyArray<Reaction>) {
    throw new Error('Cannot set reactions with documentAccess: dynamic-page. Use setReactionsAsync instead.');
  }
  async setReactionsAsync(reactions: Array<Reaction>): Promise<void> {
    this.set_(() => (this._reactions = frozenCopy(checkReactions(this.figma, reactions))));
  }

  get annotations(): ReadonlyArray<Annotation> {
    this.alive();
    return frozenCopy(this._annotations);
  }
  set annotations(v: ReadonlyArray<Annotation>) {
    this.set_(() => {
      if (!Array.isArray(v)) throw new Error('Expected "annotations" to be an array');
      this._annotations = frozenCopy(v);
    });
  }

  // --- as a child of an auto-layout frame -------------------------------

  /** The parent when it lays this node out: an auto-layout frame, and this node not absolutely positioned. */
  flowParent(): FakeFrame | null {
    const p = this._parent;
    if (p instanceof FakeFrame && p.hasAutoLayout() && this._layoutPositioning === 'AUTO') return p;
    return null;
  }

  /** Whether the parent's primary axis is `axis`. */
  private primaryIn(parent: FakeFrame, axis: Axis): boolean {
    return (parent._layoutMode === 'HORIZONTAL') === (axis === 'x');
  }

  get layoutGrow(): number {
    this.alive();
    return this._layoutGrow;
  }
  set layoutGrow(v: number) {
    this.set_(() => {
      if (v !== 0 && v !== 1) throw new Error('Expected "layoutGrow" to be 0 or 1');
      this._layoutGrow = v;
      this._parent?.childrenChanged();
    });
  }
  get layoutAlign(): 'MIN' | 'CENTER' | 'MAX' | 'STRETCH' | 'INHERIT' {
    this.alive();
    return this._layoutAlign;
  }
  set layoutAlign(v: 'MIN' | 'CENTER' | 'MAX' | 'STRETCH' | 'INHERIT') {
    this.set_(() => {
      this._layoutAlign = checkEnum('layoutAlign', v, ['MIN', 'CENTER', 'MAX', 'STRETCH', 'INHERIT'] as const);
      this._parent?.childrenChanged();
    });
  }
  get layoutPositioning(): 'AUTO' | 'ABSOLUTE' {
    this.alive();
    return this._layoutPositioning;
  }
  set layoutPositioning(v: 'AUTO' | 'ABSOLUTE') {
    this.set_(() => {
      const value = checkEnum('layoutPositioning', v, ['AUTO', 'ABSOLUTE'] as const);
      const p = this._parent;
      if (value === 'ABSOLUTE' && !(p instanceof FakeFrame && p.hasAutoLayout())) {
        throw new Error('layoutPositioning can only be set to ABSOLUTE on children of auto-layout frames');
      }
      this._layoutPositioning = value;
      p?.childrenChanged();
    });
  }

  /** Whether this node hugs its content on `axis`: auto-layout frames and text say (see the overrides). */
  hugs(axis: Axis): boolean {
    void axis;
    return false;
  }
  /** Whether HUG may be set: only auto-layout frames and text. */
  canHug(): boolean {
    return false;
  }
  /** Makes this node hug (or stop hugging) on `axis`. */
  setHug(axis: Axis, on: boolean): void {
    void axis;
    void on;
  }

  sizingOn(axis: Axis): Sizing {
    const p = this.flowParent();
    if (p) {
      if (this.primaryIn(p, axis) ? this._layoutGrow === 1 : this._layoutAlign === 'STRETCH') return 'FILL';
    }
    return this.hugs(axis) ? 'HUG' : 'FIXED';
  }

  setSizing(axis: Axis, value: Sizing): void {
    this.set_(() => {
      const v = checkEnum(axis === 'x' ? 'layoutSizingHorizontal' : 'layoutSizingVertical', value, SIZINGS);
      const p = this.flowParent();
      if (v === 'FILL' && !p) throw new Error('FILL can only be set on children of auto-layout frames');
      if (v === 'HUG' && !this.canHug()) throw new Error('HUG can only be set on auto-layout frames and text nodes');
      if (p) {
        const fill = v === 'FILL';
        if (this.primaryIn(p, axis)) this._layoutGrow = fill ? 1 : 0;
        else this._layoutAlign = fill ? 'STRETCH' : 'INHERIT';
      }
      if (v === 'HUG') this.setHug(axis, true);
      else if (this.hugs(axis)) this.setHug(axis, false);
      this._parent?.childrenChanged();
    });
  }

  get layoutSizingHorizontal(): Sizing {
    this.alive();
    return this.sizingOn('x');
  }
  set layoutSizingHorizontal(v: Sizing) {
    this.setSizing('x', v);
  }
  get layoutSizingVertical(): Sizing {
    this.alive();
    return this.sizingOn('y');
  }
  set layoutSizingVertical(v: Sizing) {
    this.setSizing('y', v);
  }

  // --- copies -------------------------------------------------------------

  /**
   * A deep copy with fresh IDs, parented under the current page as the
   * documentation says; an instance's layers take the copy's sublayer IDs.
   * simplified: plugin data is not copied, and a component inside the copy
   * stays a component (Figma makes it an instance of the original).
   */
  clone(): FrameNode {
    this.alive();
    this.figma.checkWritable();
    return this.figma.place(this.copyTree(() => this.figma.nextId())) as unknown as FrameNode;
  }

  /** This node and its subtree, copied with no parent; `idOf` names each copy after its source. */
  copyTree(idOf: (source: FakeSceneNode) => string): FakeSceneNode {
    const Ctor = this.constructor as new (f: FakeSceneNode['figma'], id: string, name: string) => FakeSceneNode;
    const copy = new Ctor(this.figma, idOf(this), this.name);
    // Identity stays with the source: ID, component key, place in the tree, plugin data.
    const skip = new Set(['figma', 'id', 'key', '_name', '_removed', '_parent', '_children', 'pluginData', 'sharedData']);
    const src = this as unknown as Record<string, unknown>;
    const dst = copy as unknown as Record<string, unknown>;
    for (const key of Object.keys(src)) {
      if (skip.has(key)) continue;
      const v = src[key];
      // Links to other nodes (an instance's component) stay links.
      dst[key] = v instanceof FakeBaseNode || v === null || typeof v !== 'object' ? v : structuredClone(v);
    }
    // An instance's layers are named I<instance>;<layer in the component>.
    let childId = idOf;
    if (this.type === 'INSTANCE') {
      const inst = copy.id.replace(/^I/, '');
      const old = `I${this.id.replace(/^I/, '')};`;
      childId = (s) => (s.id.startsWith(old) ? `I${inst};${s.id.slice(old.length)}` : idOf(s));
    }
    if (isContainer(this) && isContainer(copy)) {
      for (const child of this._children) {
        const k = child.copyTree(childId);
        k._parent = copy;
        copy._children.push(k);
      }
    }
    return copy;
  }

  // --- position on the page ---------------------------------------------

  /** Position relative to the page: the sum of the parents' positions (simplified: rotation ignored). */
  pageOrigin(): { x: number; y: number } {
    let x = this._x;
    let y = this._y;
    for (let p = this._parent; p && p instanceof FakeSceneNode; p = p._parent) {
      x += p._x;
      y += p._y;
    }
    return { x, y };
  }

  get absoluteTransform(): Transform {
    this.alive();
    const o = this.pageOrigin();
    return [
      [1, 0, o.x],
      [0, 1, o.y],
    ];
  }
  get relativeTransform(): Transform {
    this.alive();
    return [
      [1, 0, this._x],
      [0, 1, this._y],
    ];
  }
  set relativeTransform(t: Transform) {
    this.set_(() => {
      this._x = t[0][2];
      this._y = t[1][2];
    });
  }
  get absoluteBoundingBox(): Rect | null {
    this.alive();
    const o = this.pageOrigin();
    return { x: o.x, y: o.y, width: this._width, height: this._height };
  }

  async exportAsync(settings?: ExportSettings): Promise<Uint8Array>;
  async exportAsync(settings: ExportSettingsSVGString): Promise<string>;
  // eslint-disable-next-line @typescript-eslint/no-wrapper-object-types -- the real signature
  async exportAsync(settings: ExportSettingsREST): Promise<Object>;
  async exportAsync(settings: ExportSettingsMP4 | ExportSettingsGIF | ExportSettingsWEBM): Promise<Uint8Array>;
  async exportAsync(
    settings?: ExportSettings | ExportSettingsSVGString | ExportSettingsREST | ExportSettingsMP4 | ExportSettingsGIF | ExportSettingsWEBM,
    // eslint-disable-next-line @typescript-eslint/no-wrapper-object-types -- the real signature
  ): Promise<Uint8Array | string | Object> {
    this.alive();
    return exportNode(this, settings);
  }
}

// ---------------------------------------------------------------------------
// Fills, strokes and constraints (GeometryMixin, ConstraintMixin)

type GeometryKeys = 'fills' | 'strokes' | 'strokeWeight' | 'strokeAlign' | 'constraints';
type PaintLinkKeys = 'fillStyleId' | 'strokeStyleId' | 'setFillStyleIdAsync' | 'setStrokeStyleIdAsync';

const CONSTRAINT_TYPES: readonly ConstraintType[] = ['MIN', 'CENTER', 'MAX', 'STRETCH', 'SCALE'];

export abstract class FakeGeometryNode
  extends FakeSceneNode
  implements Pick<RectangleNode, GeometryKeys>, Pick<RectangleNode, PaintLinkKeys>
{
  _fillStyleId = '';
  _strokeStyleId = '';

  get fills(): ReadonlyArray<Paint> {
    this.alive();
    return frozenCopy(this._fills);
  }
  set fills(v: ReadonlyArray<Paint> | symbol) {
    this.set_(() => {
      this._fills = frozenCopy(checkPaints('fills', v));
      this._fillStyleId = '';
    });
  }
  get strokes(): ReadonlyArray<Paint> {
    this.alive();
    return frozenCopy(this._strokes);
  }
  set strokes(v: ReadonlyArray<Paint>) {
    this.set_(() => {
      this._strokes = frozenCopy(checkPaints('strokes', v));
      this._strokeStyleId = '';
    });
  }
  get fillStyleId(): string {
    this.alive();
    return this._fillStyleId;
  }
  get strokeStyleId(): string {
    this.alive();
    return this._strokeStyleId;
  }
  async setFillStyleIdAsync(styleId: string): Promise<void> {
    linkPaintStyle(this, 'fill', styleId);
  }
  async setStrokeStyleIdAsync(styleId: string): Promise<void> {
    linkPaintStyle(this, 'stroke', styleId);
  }
  get strokeWeight(): number {
    this.alive();
    return this._strokeWeight;
  }
  set strokeWeight(v: number) {
    this.set_(() => (this._strokeWeight = checkFinite('strokeWeight', v, 0)));
  }
  get strokeAlign(): 'CENTER' | 'INSIDE' | 'OUTSIDE' {
    this.alive();
    return this._strokeAlign;
  }
  set strokeAlign(v: 'CENTER' | 'INSIDE' | 'OUTSIDE') {
    this.set_(() => (this._strokeAlign = checkEnum('strokeAlign', v, ['CENTER', 'INSIDE', 'OUTSIDE'] as const)));
  }
  get constraints(): Constraints {
    this.alive();
    return frozenCopy(this._constraints);
  }
  set constraints(v: Constraints) {
    this.set_(() => {
      if (!v || typeof v !== 'object') throw new Error('Expected "constraints" to be an object');
      checkKeys('constraints', v, ['horizontal', 'vertical'], ['horizontal', 'vertical']);
      this._constraints = {
        horizontal: checkEnum('constraints.horizontal', v.horizontal, CONSTRAINT_TYPES),
        vertical: checkEnum('constraints.vertical', v.vertical, CONSTRAINT_TYPES),
      };
    });
  }
}

// ---------------------------------------------------------------------------
// Corner radii: rectangles and frames have four (RectangleCornerMixin);
// ellipses one (CornerMixin); text none.

type CornerKeys = 'cornerRadius' | 'topLeftRadius' | 'topRightRadius' | 'bottomLeftRadius' | 'bottomRightRadius';

export abstract class FakeCorneredNode extends FakeGeometryNode implements Pick<RectangleNode, CornerKeys> {
  _corners = { topLeft: 0, topRight: 0, bottomLeft: 0, bottomRight: 0 };

  get cornerRadius(): number | Mixed {
    this.alive();
    const c = this._corners;
    return c.topLeft === c.topRight && c.topLeft === c.bottomLeft && c.topLeft === c.bottomRight ? c.topLeft : this.figma.mixed;
  }
  set cornerRadius(v: number | Mixed) {
    this.set_(() => {
      const r = checkFinite('cornerRadius', v, 0);
      this._corners = { topLeft: r, topRight: r, bottomLeft: r, bottomRight: r };
    });
  }
  private corner(k: keyof FakeCorneredNode['_corners'], v: number): void {
    this.set_(() => (this._corners[k] = checkFinite(`${k}Radius`, v, 0)));
  }
  get topLeftRadius(): number {
    this.alive();
    return this._corners.topLeft;
  }
  set topLeftRadius(v: number) {
    this.corner('topLeft', v);
  }
  get topRightRadius(): number {
    this.alive();
    return this._corners.topRight;
  }
  set topRightRadius(v: number) {
    this.corner('topRight', v);
  }
  get bottomLeftRadius(): number {
    this.alive();
    return this._corners.bottomLeft;
  }
  set bottomLeftRadius(v: number) {
    this.corner('bottomLeft', v);
  }
  get bottomRightRadius(): number {
    this.alive();
    return this._corners.bottomRight;
  }
  set bottomRightRadius(v: number) {
    this.corner('bottomRight', v);
  }
}

export class FakeRectangle extends FakeCorneredNode {
  readonly type = 'RECTANGLE' as const;
}

export class FakeEllipse extends FakeGeometryNode implements Pick<EllipseNode, 'cornerRadius'> {
  readonly type = 'ELLIPSE' as const;
  _cornerRadius = 0;
  get cornerRadius(): number {
    this.alive();
    return this._cornerRadius;
  }
  set cornerRadius(v: number) {
    this.set_(() => (this._cornerRadius = checkFinite('cornerRadius', v, 0)));
  }
}

// ---------------------------------------------------------------------------
// Frames: FRAME, COMPONENT, COMPONENT_SET, INSTANCE, GROUP and SECTION share this class
// (simplified: groups and sections offer the frame's members, which Figma's
// groups and sections lack; auto-layout setters refuse them).

type FrameKeys =
  | 'clipsContent'
  | 'appendChild'
  | 'insertChild'
  | 'findAll'
  | 'findOne'
  | 'findAllWithCriteria';

type AutoLayoutKeys =
  | 'layoutMode'
  | 'primaryAxisSizingMode'
  | 'counterAxisSizingMode'
  | 'primaryAxisAlignItems'
  | 'counterAxisAlignItems'
  | 'paddingLeft'
  | 'paddingRight'
  | 'paddingTop'
  | 'paddingBottom'
  | 'itemSpacing'
  | 'counterAxisSpacing'
  | 'layoutWrap';

type GridLinkKeys = 'layoutGrids' | 'gridStyleId' | 'setGridStyleIdAsync';
/** What an INSTANCE adds (the same class serves every frame-like type). */
type InstanceKeys = 'getMainComponentAsync' | 'componentProperties' | 'overrides';

type LayoutMode = 'NONE' | 'HORIZONTAL' | 'VERTICAL' | 'GRID';
type AxisSizingMode = 'FIXED' | 'AUTO';
type PrimaryAlign = 'MIN' | 'MAX' | 'CENTER' | 'SPACE_BETWEEN';
type CounterAlign = 'MIN' | 'MAX' | 'CENTER' | 'BASELINE';

export class FakeFrame
  extends FakeCorneredNode
  implements Pick<FrameNode, FrameKeys | AutoLayoutKeys>, Pick<FrameNode, GridLinkKeys>, Pick<InstanceNode, InstanceKeys>, FakeContainer
{
  type: 'FRAME' | 'COMPONENT' | 'COMPONENT_SET' | 'INSTANCE' | 'GROUP' | 'SECTION' = 'FRAME';
  _children: ChildNode[] = [];
  clipsContent = true;
  _layoutMode: LayoutMode = 'NONE';
  _primaryAxisSizingMode: AxisSizingMode = 'AUTO';
  _counterAxisSizingMode: AxisSizingMode = 'FIXED';
  _primaryAxisAlignItems: PrimaryAlign = 'MIN';
  _counterAxisAlignItems: CounterAlign = 'MIN';
  _padding = { left: 0, right: 0, top: 0, bottom: 0 };
  _itemSpacing = 0;
  /** null: follows itemSpacing. */
  _counterAxisSpacing: number | null = null;
  _layoutWrap: 'NO_WRAP' | 'WRAP' = 'NO_WRAP';
  private reflowing = false;
  _layoutGrids: ReadonlyArray<LayoutGrid> = [];
  _gridStyleId = '';

  get layoutGrids(): ReadonlyArray<LayoutGrid> {
    this.alive();
    return frozenCopy(this._layoutGrids);
  }
  set layoutGrids(v: ReadonlyArray<LayoutGrid>) {
    this.set_(() => {
      if (!Array.isArray(v)) throw new Error('Expected "layoutGrids" to be an array of layout grids');
      this._layoutGrids = frozenCopy(v);
      this._gridStyleId = '';
    });
  }
  get gridStyleId(): string {
    this.alive();
    return this._gridStyleId;
  }
  async setGridStyleIdAsync(styleId: string): Promise<void> {
    linkGridStyle(this, styleId);
  }

  get children(): ReadonlyArray<SceneNode> {
    this.alive();
    return this._children.slice() as unknown as ReadonlyArray<SceneNode>;
  }
  checkLoaded(): void {}
  refuse(child: FakeBaseNode): string {
    void child;
    return '';
  }
  childrenChanged(): void {
    this.reflow();
  }
  appendChild(child: SceneNode): void {
    const node = child as unknown as ChildNode;
    insertInto(this, this._children.length - (node._parent === this ? 1 : 0), child);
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
  /** simplified: only `types` is honoured; the plugin-data criteria are not. */
  findAllWithCriteria<T extends NodeType[]>(criteria: FindAllCriteria<T>): Array<{ type: T[number] } & SceneNode> {
    const types = criteria.types as readonly string[] | undefined;
    return this.findAll((n) => !types || types.includes(n.type)) as Array<{ type: T[number] } & SceneNode>;
  }

  // INSTANCE: the component it shows. Only the async look-up reads it, as under dynamic-page.
  _mainComponent: FakeFrame | null = null;
  _componentProperties: ComponentProperties = {};

  private instanceOnly(member: string): void {
    this.alive();
    if (this.type !== 'INSTANCE') throw new Error(`${member} is only available on instances`);
  }
  async getMainComponentAsync(): Promise<ComponentNode | null> {
    this.instanceOnly('getMainComponentAsync');
    const main = this._mainComponent;
    return main && !main.removed ? (main as unknown as ComponentNode) : null;
  }
  get mainComponent(): ComponentNode | null {
    throw new Error('Cannot read mainComponent with documentAccess: dynamic-page. Use getMainComponentAsync instead.');
  }
  get componentProperties(): ComponentProperties {
    this.instanceOnly('componentProperties');
    return frozenCopy(this._componentProperties);
  }
  /**
   * simplified: the text layers whose characters differ from the component's
   * text layer at the same position; Figma tracks every overridden field.
   */
  get overrides(): { id: string; overriddenFields: NodeChangeProperty[] }[] {
    this.instanceOnly('overrides');
    const main = this._mainComponent;
    if (!main) return [];
    const texts = (n: FakeFrame) => n.findAll((x) => x.type === 'TEXT') as unknown as Array<{ id: string; characters: string }>;
    const theirs = texts(main);
    return texts(this)
      .filter((t, i) => theirs[i]?.characters !== t.characters)
      .map((t) => ({ id: t.id, overriddenFields: ['characters'] }));
  }

  // --- auto layout --------------------------------------------------------

  hasAutoLayout(): boolean {
    return this._layoutMode === 'HORIZONTAL' || this._layoutMode === 'VERTICAL';
  }

  /** Setters of the auto-layout properties: frames, components and instances only. */
  private layoutSet(property: string, apply: () => void): void {
    this.set_(() => {
      if (this.type === 'GROUP' || this.type === 'SECTION') {
        throw new Error(`Cannot set "${property}" on a ${this.type} node`);
      }
      apply();
      this.reflow();
    });
  }

  get layoutMode(): LayoutMode {
    this.alive();
    return this._layoutMode;
  }
  set layoutMode(v: LayoutMode) {
    this.layoutSet('layoutMode', () => {
      this._layoutMode = checkEnum('layoutMode', v, ['NONE', 'HORIZONTAL', 'VERTICAL', 'GRID'] as const);
      // Wrapping and baseline alignment exist only in horizontal layouts.
      if (this._layoutMode !== 'HORIZONTAL') {
        this._layoutWrap = 'NO_WRAP';
        if (this._counterAxisAlignItems === 'BASELINE') this._counterAxisAlignItems = 'MIN';
      }
      for (const c of this._children) {
        if (this._layoutMode === 'NONE') c._layoutPositioning = 'AUTO';
      }
    });
  }
  get primaryAxisSizingMode(): AxisSizingMode {
    this.alive();
    return this._primaryAxisSizingMode;
  }
  set primaryAxisSizingMode(v: AxisSizingMode) {
    this.layoutSet('primaryAxisSizingMode', () => (this._primaryAxisSizingMode = checkEnum('primaryAxisSizingMode', v, ['FIXED', 'AUTO'] as const)));
  }
  get counterAxisSizingMode(): AxisSizingMode {
    this.alive();
    return this._counterAxisSizingMode;
  }
  set counterAxisSizingMode(v: AxisSizingMode) {
    this.layoutSet('counterAxisSizingMode', () => (this._counterAxisSizingMode = checkEnum('counterAxisSizingMode', v, ['FIXED', 'AUTO'] as const)));
  }
  get primaryAxisAlignItems(): PrimaryAlign {
    this.alive();
    return this._primaryAxisAlignItems;
  }
  set primaryAxisAlignItems(v: PrimaryAlign) {
    this.layoutSet('primaryAxisAlignItems', () => {
      this._primaryAxisAlignItems = checkEnum('primaryAxisAlignItems', v, ['MIN', 'MAX', 'CENTER', 'SPACE_BETWEEN'] as const);
    });
  }
  get counterAxisAlignItems(): CounterAlign {
    this.alive();
    return this._counterAxisAlignItems;
  }
  set counterAxisAlignItems(v: CounterAlign) {
    this.layoutSet('counterAxisAlignItems', () => {
      const value = checkEnum('counterAxisAlignItems', v, ['MIN', 'MAX', 'CENTER', 'BASELINE'] as const);
      if (value === 'BASELINE' && this._layoutMode !== 'HORIZONTAL') {
        throw new Error('counterAxisAlignItems "BASELINE" can only be set on horizontal auto-layout frames');
      }
      this._counterAxisAlignItems = value;
    });
  }
  private pad(side: keyof FakeFrame['_padding'], v: number): void {
    const name = `padding${side[0]!.toUpperCase()}${side.slice(1)}`;
    this.layoutSet(name, () => (this._padding[side] = checkFinite(name, v, 0)));
  }
  get paddingLeft(): number {
    this.alive();
    return this._padding.left;
  }
  set paddingLeft(v: number) {
    this.pad('left', v);
  }
  get paddingRight(): number {
    this.alive();
    return this._padding.right;
  }
  set paddingRight(v: number) {
    this.pad('right', v);
  }
  get paddingTop(): number {
    this.alive();
    return this._padding.top;
  }
  set paddingTop(v: number) {
    this.pad('top', v);
  }
  get paddingBottom(): number {
    this.alive();
    return this._padding.bottom;
  }
  set paddingBottom(v: number) {
    this.pad('bottom', v);
  }
  get itemSpacing(): number {
    this.alive();
    return this._itemSpacing;
  }
  set itemSpacing(v: number) {
    // Negative gaps overlap children, as Figma allows.
    this.layoutSet('itemSpacing', () => (this._itemSpacing = checkFinite('itemSpacing', v)));
  }
  get counterAxisSpacing(): number {
    this.alive();
    return this._counterAxisSpacing ?? this._itemSpacing;
  }
  set counterAxisSpacing(v: number | null) {
    this.layoutSet('counterAxisSpacing', () => {
      if (this._layoutWrap !== 'WRAP') throw new Error('counterAxisSpacing can only be set on auto-layout frames with layoutWrap "WRAP"');
      this._counterAxisSpacing = v === null ? null : checkFinite('counterAxisSpacing', v, 0);
    });
  }
  get layoutWrap(): 'NO_WRAP' | 'WRAP' {
    this.alive();
    return this._layoutWrap;
  }
  set layoutWrap(v: 'NO_WRAP' | 'WRAP') {
    this.layoutSet('layoutWrap', () => {
      const value = checkEnum('layoutWrap', v, ['NO_WRAP', 'WRAP'] as const);
      if (this._layoutMode !== 'HORIZONTAL') throw new Error('layoutWrap can only be set on layers with layoutMode "HORIZONTAL"');
      this._layoutWrap = value;
    });
  }

  // An auto-layout frame hugs on an axis whose sizing mode is AUTO.
  override canHug(): boolean {
    return this.hasAutoLayout();
  }
  override hugs(axis: Axis): boolean {
    if (!this.hasAutoLayout()) return false;
    const primary = (this._layoutMode === 'HORIZONTAL') === (axis === 'x');
    return (primary ? this._primaryAxisSizingMode : this._counterAxisSizingMode) === 'AUTO';
  }
  override setHug(axis: Axis, on: boolean): void {
    if (!this.hasAutoLayout()) return;
    const primary = (this._layoutMode === 'HORIZONTAL') === (axis === 'x');
    if (primary) this._primaryAxisSizingMode = on ? 'AUTO' : 'FIXED';
    else this._counterAxisSizingMode = on ? 'AUTO' : 'FIXED';
    this.reflow();
  }
  /** A resized auto-layout frame has a fixed size on both axes. */
  protected override resized(): void {
    if (!this.hasAutoLayout()) return;
    this._primaryAxisSizingMode = 'FIXED';
    this._counterAxisSizingMode = 'FIXED';
    this.reflow();
  }

  /**
   * Places the children of an auto-layout frame: hugging sizes, FILL sizes,
   * positions along the primary axis by alignment and spacing, positions on
   * the counter axis by alignment. simplified: no wrapping (one track),
   * BASELINE aligns like MIN, text filling a width keeps its auto-resize
   * mode, minimum and maximum sizes are ignored.
   */
  reflow(): void {
    if (!this.hasAutoLayout() || this.reflowing || this.removed) return;
    this.reflowing = true;
    try {
      const horizontal = this._layoutMode === 'HORIZONTAL';
      const main = (n: FakeSceneNode) => (horizontal ? n._width : n._height);
      const cross = (n: FakeSceneNode) => (horizontal ? n._height : n._width);
      const setMain = (n: FakeSceneNode, v: number) => (horizontal ? (n._width = v) : (n._height = v));
      const setCross = (n: FakeSceneNode, v: number) => (horizontal ? (n._height = v) : (n._width = v));
      const p = this._padding;
      const [mainStart, mainEnd] = horizontal ? [p.left, p.right] : [p.top, p.bottom];
      const [crossStart, crossEnd] = horizontal ? [p.top, p.bottom] : [p.left, p.right];
      const flow = this._children.filter((c) => c._visible && c._layoutPositioning === 'AUTO');
      const growers = flow.filter((c) => c._layoutGrow === 1);
      const fixedMain = flow.filter((c) => c._layoutGrow !== 1).reduce((s, c) => s + main(c), 0);
      const gaps = this._itemSpacing * Math.max(0, flow.length - 1);
      const before = { w: this._width, h: this._height };

      if (this._primaryAxisSizingMode === 'AUTO') {
        setMain(this, Math.max(0.01, mainStart + mainEnd + gaps + flow.reduce((s, c) => s + main(c), 0)));
      }
      if (this._counterAxisSizingMode === 'AUTO') {
        const tallest = flow.filter((c) => c._layoutAlign !== 'STRETCH').reduce((m, c) => Math.max(m, cross(c)), 0);
        setCross(this, Math.max(0.01, crossStart + crossEnd + tallest));
      }
      const innerMain = main(this) - mainStart - mainEnd;
      const innerCross = cross(this) - crossStart - crossEnd;
      if (growers.length && this._primaryAxisSizingMode === 'FIXED') {
        const share = Math.max(0.01, (innerMain - fixedMain - gaps) / growers.length);
        for (const g of growers) setMain(g, share);
      }
      for (const c of flow) if (c._layoutAlign === 'STRETCH') setCross(c, Math.max(0.01, innerCross));

      const used = flow.reduce((s, c) => s + main(c), 0);
      const spaceBetween = this._primaryAxisAlignItems === 'SPACE_BETWEEN' && flow.length > 1;
      const gap = spaceBetween ? (innerMain - used) / (flow.length - 1) : this._itemSpacing;
      const leftover = innerMain - used - gap * Math.max(0, flow.length - 1);
      let at = mainStart;
      if (!spaceBetween && this._primaryAxisAlignItems === 'CENTER') at += leftover / 2;
      if (!spaceBetween && this._primaryAxisAlignItems === 'MAX') at += leftover;
      for (const c of flow) {
        let off = crossStart;
        if (this._counterAxisAlignItems === 'CENTER') off += (innerCross - cross(c)) / 2;
        if (this._counterAxisAlignItems === 'MAX') off += innerCross - cross(c);
        if (horizontal) {
          c._x = at;
          c._y = off;
        } else {
          c._x = off;
          c._y = at;
        }
        at += main(c) + gap;
        if (c instanceof FakeFrame) c.reflow();
      }
      if (before.w !== this._width || before.h !== this._height) this._parent?.childrenChanged();
    } finally {
      this.reflowing = false;
    }
  }
}
