// Layers: everything that sits on a page. Geometry, paints, effects, corner
// radius, constraints, auto layout and exports live here; text is in text.ts.
import { FakeBaseNode, type ChildNode, type FakeContainer, findAllIn, insertInto } from './nodes';
import { exportNode } from './images';
import { linkEffectStyle, linkGridStyle, linkPaintStyle } from './styles';
import { bindNodeVariable, boundVariablesOf } from './variables';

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
  | 'annotations';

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

/** Style links and variable bindings every layer has (styles.ts, variables.ts). */
type SceneLinkKeys = 'effectStyleId' | 'setEffectStyleIdAsync' | 'boundVariables' | 'setBoundVariable';

export abstract class FakeSceneNode extends FakeBaseNode implements Pick<FrameNode, SceneKeys>, Pick<FrameNode, SceneLinkKeys> {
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
  _layoutSizingHorizontal: 'FIXED' | 'HUG' | 'FILL' = 'FIXED';
  _layoutSizingVertical: 'FIXED' | 'HUG' | 'FILL' = 'FIXED';
  _layoutPositioning: 'AUTO' | 'ABSOLUTE' = 'AUTO';
  _effectStyleId = '';
  _boundVariables: Record<string, VariableAlias | VariableAlias[]> = {};

  private set_(apply: () => void): void {
    this.alive();
    this.figma.checkWritable();
    apply();
  }

  private finite(name: string, v: number): number {
    if (typeof v !== 'number' || !Number.isFinite(v)) throw new Error(`Expected "${name}" to be a finite number`);
    return v;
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
      this._layoutSizingHorizontal = this._layoutSizingHorizontal === 'FILL' ? 'FILL' : 'FIXED';
      this._layoutSizingVertical = this._layoutSizingVertical === 'FILL' ? 'FILL' : 'FIXED';
      this.sizeChanged();
    });
  }
  resizeWithoutConstraints(width: number, height: number): void {
    this.resize(width, height);
  }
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
    this.set_(() => (this._visible = !!v));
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
    this.set_(() => {
      const o = this.finite('opacity', v);
      if (o < 0 || o > 1) throw new Error('Expected "opacity" to have value >= 0 and <= 1');
      this._opacity = o;
    });
  }
  get blendMode(): BlendMode {
    this.alive();
    return this._blendMode;
  }
  set blendMode(v: BlendMode) {
    this.set_(() => (this._blendMode = v));
  }
  get effects(): ReadonlyArray<Effect> {
    this.alive();
    return frozenCopy(this._effects);
  }
  set effects(v: ReadonlyArray<Effect>) {
    this.set_(() => {
      this._effects = frozenCopy(v);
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

/** Nodes with fills and strokes (GeometryMixin). */
type GeometryKeys = 'fills' | 'strokes' | 'strokeWeight' | 'strokeAlign';
type PaintLinkKeys = 'fillStyleId' | 'strokeStyleId' | 'setFillStyleIdAsync' | 'setStrokeStyleIdAsync';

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
    this.alive();
    this.figma.checkWritable();
    if (!Array.isArray(v)) throw new Error('Expected "fills" to be an array of paints');
    this._fills = frozenCopy(v as ReadonlyArray<Paint>);
    this._fillStyleId = '';
  }
  get strokes(): ReadonlyArray<Paint> {
    this.alive();
    return frozenCopy(this._strokes);
  }
  set strokes(v: ReadonlyArray<Paint>) {
    this.alive();
    this.figma.checkWritable();
    if (!Array.isArray(v)) throw new Error('Expected "strokes" to be an array of paints');
    this._strokes = frozenCopy(v);
    this._strokeStyleId = '';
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
    this.alive();
    if (!(v >= 0)) throw new Error('Expected "strokeWeight" to have value >= 0');
    this._strokeWeight = v;
  }
  get strokeAlign(): 'CENTER' | 'INSIDE' | 'OUTSIDE' {
    this.alive();
    return this._strokeAlign;
  }
  set strokeAlign(v: 'CENTER' | 'INSIDE' | 'OUTSIDE') {
    this.alive();
    this._strokeAlign = v;
  }
}

export class FakeRectangle extends FakeGeometryNode {
  readonly type = 'RECTANGLE' as const;
  cornerRadius: number = 0;
}

export class FakeEllipse extends FakeGeometryNode {
  readonly type = 'ELLIPSE' as const;
}

/** A frame-like container: FRAME, COMPONENT, INSTANCE, GROUP and SECTION share it. */
type FrameKeys =
  | 'clipsContent'
  | 'layoutMode'
  | 'itemSpacing'
  | 'paddingLeft'
  | 'paddingRight'
  | 'paddingTop'
  | 'paddingBottom'
  | 'appendChild'
  | 'insertChild'
  | 'findAll'
  | 'findOne';

type GridLinkKeys = 'layoutGrids' | 'gridStyleId' | 'setGridStyleIdAsync';
/** What an INSTANCE adds (the same class serves every frame-like type). */
type InstanceKeys = 'getMainComponentAsync' | 'componentProperties' | 'overrides';

export class FakeFrame
  extends FakeGeometryNode
  implements
    Pick<FrameNode, FrameKeys | 'findAllWithCriteria'>,
    Pick<FrameNode, GridLinkKeys>,
    Pick<InstanceNode, InstanceKeys>,
    FakeContainer
{
  type: 'FRAME' | 'COMPONENT' | 'INSTANCE' | 'GROUP' | 'SECTION' = 'FRAME';
  _children: ChildNode[] = [];
  clipsContent = true;
  layoutMode: 'NONE' | 'HORIZONTAL' | 'VERTICAL' | 'GRID' = 'NONE';
  itemSpacing = 0;
  paddingLeft = 0;
  paddingRight = 0;
  paddingTop = 0;
  paddingBottom = 0;
  cornerRadius: number = 0;
  _layoutGrids: ReadonlyArray<LayoutGrid> = [];
  _gridStyleId = '';

  get layoutGrids(): ReadonlyArray<LayoutGrid> {
    this.alive();
    return frozenCopy(this._layoutGrids);
  }
  set layoutGrids(v: ReadonlyArray<LayoutGrid>) {
    this.alive();
    this.figma.checkWritable();
    if (!Array.isArray(v)) throw new Error('Expected "layoutGrids" to be an array of layout grids');
    this._layoutGrids = frozenCopy(v);
    this._gridStyleId = '';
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
  childrenChanged(): void {}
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
    const types = criteria.types;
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
}
