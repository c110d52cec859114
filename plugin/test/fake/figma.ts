// The fake `figma` global: a document of pages and layers in memory, the
// plugin API calls the plugin makes, and the UI channel. Tests build one with
// createFakeFigma(), hand `fake.api` to the plugin as `figma`, and inspect the
// document through the fake's own objects.
//
// Enforced as in Figma under "documentAccess": "dynamic-page": the sync
// look-ups (getNodeById, getStyleById, …) and setting figma.currentPage throw;
// other pages' children are unreadable until loaded; fonts must be loaded
// before text changes (text.ts).
import { FakeBaseNode } from './nodes';
import { FakeDocument, FakePage } from './pages';
import { FakeEllipse, FakeFrame, FakeRectangle, type FakeSceneNode } from './scene';
import { FakeText, fontKey } from './text';
import { componentsApi } from './components';
import { documentApi } from './document_api';
import { mediaApi } from './media';
import { workflowNodesApi } from './workflow_nodes';
import { stylesApi } from './styles';
import { variablesApi } from './variables';

export interface FakeOptions {
  fileName?: string;
  /** Fonts the editor has; loadFontAsync of any other rejects. Default: Inter and Roboto in common styles. */
  fonts?: FontName[];
  /** A viewer without edit rights: every write throws. */
  readOnly?: boolean;
}

const DEFAULT_FONTS: FontName[] = ['Inter', 'Roboto'].flatMap((family) =>
  ['Regular', 'Medium', 'Semi Bold', 'Bold', 'Italic'].map((style) => ({ family, style })),
);

type UiListener = (msg: unknown) => void;

/** The UI side of the channel: what the plugin posts, and a way to post to it. */
export class FakeUi implements Pick<UIAPI, 'postMessage' | 'show' | 'hide' | 'resize' | 'close'> {
  shown = false;
  html = '';
  onmessage: ((msg: unknown, props: OnMessageProperties) => void) | undefined = undefined;
  private listeners: UiListener[] = [];
  /** Receives everything the plugin posts to its UI (a structured clone, as the real channel makes). */
  sink: (msg: unknown) => void = () => {};

  postMessage(msg: unknown): void {
    this.sink(structuredClone(msg));
  }
  show(): void {
    this.shown = true;
  }
  hide(): void {
    this.shown = false;
  }
  resize(): void {}
  close(): void {
    this.shown = false;
  }
  on(type: 'message', cb: UiListener): void {
    if (type === 'message') this.listeners.push(cb);
  }
  off(type: 'message', cb: UiListener): void {
    this.listeners = this.listeners.filter((l) => l !== cb);
  }
  /** Delivers a message from the UI to the plugin's handlers. */
  deliver(msg: unknown): void {
    const copy = structuredClone(msg);
    this.onmessage?.(copy, { origin: 'null' });
    for (const l of this.listeners) l(copy);
  }
}

export class FakeClientStorage implements ClientStorageAPI {
  readonly data = new Map<string, unknown>();
  async getAsync(key: string): Promise<unknown> {
    return this.data.has(key) ? structuredClone(this.data.get(key)) : undefined;
  }
  async setAsync(key: string, value: unknown): Promise<void> {
    this.data.set(key, structuredClone(value));
  }
  async deleteAsync(key: string): Promise<void> {
    this.data.delete(key);
  }
  async keysAsync(): Promise<string[]> {
    return [...this.data.keys()];
  }
}

export class FakeFigma {
  readonly mixed: PluginAPI['mixed'] = Symbol('figma.mixed') as never;
  readonly nodes = new Map<string, FakeBaseNode>();
  readonly ui = new FakeUi();
  readonly clientStorage = new FakeClientStorage();
  readonly root: FakeDocument;
  readonly availableFonts: FontName[];
  readonly loadedFonts = new Set<string>();
  readOnly: boolean;
  notifications: string[] = [];
  private current: FakePage;
  private pageSeq = 0;
  private nodeSeq = 1;
  /** The object the plugin sees as `figma`. */
  readonly api: PluginAPI;

  constructor(opts: FakeOptions = {}) {
    this.readOnly = false;
    this.availableFonts = opts.fonts ?? DEFAULT_FONTS;
    this.root = new FakeDocument(this, '0:0', opts.fileName ?? 'Untitled');
    this.current = this.createPageNode('Page 1');
    this.current._loaded = true;
    this.api = makeApi(this);
    this.readOnly = opts.readOnly ?? false;
  }

  register(n: FakeBaseNode): void {
    if (this.nodes.has(n.id)) throw new Error(`fake Figma: duplicate node id ${n.id}`);
    this.nodes.set(n.id, n);
  }
  unregister(n: FakeBaseNode): void {
    if (this.nodes.get(n.id) === n) this.nodes.delete(n.id);
  }

  checkWritable(): void {
    if (this.readOnly) throw new Error('Cannot write to a file you can only view');
  }

  /** A fresh node id; tests building fixtures may give their own. */
  nextId(page = false): string {
    if (page) {
      let id: string;
      do id = `0:${++this.pageSeq}`;
      while (this.nodes.has(id));
      return id;
    }
    let id: string;
    do id = `1:${++this.nodeSeq}`;
    while (this.nodes.has(id));
    return id;
  }

  pages(): FakePage[] {
    return this.root._children as unknown as FakePage[];
  }
  currentPageNode(): FakePage {
    return this.current;
  }
  setCurrentPageNode(p: FakePage): void {
    this.current = p;
    p._loaded = true;
  }

  createPageNode(name: string, id = this.nextId(true)): FakePage {
    const page = new FakePage(this, id, name);
    page._parent = this.root;
    this.root._children.push(page as never);
    return page;
  }

  /** Places a new layer on the current page, as the real create* calls do. */
  place<T extends FakeSceneNode>(node: T): T {
    this.current._children.push(node);
    node._parent = this.current;
    return node;
  }

  isFontLoaded(f: FontName): boolean {
    return this.loadedFonts.has(fontKey(f));
  }

  hasFont(f: FontName): boolean {
    return this.availableFonts.some((a) => a.family === f.family && a.style === f.style);
  }
}

function requireDynamicSafe(name: string): never {
  throw new Error(`Cannot call ${name} with documentAccess: dynamic-page. Use ${name}Async instead.`);
}

function makeApi(f: FakeFigma): PluginAPI {
  const api = {
    apiVersion: '1.0.0',
    editorType: 'figma',
    mode: 'default',
    mixed: f.mixed,
    root: f.root,
    ui: f.ui,
    clientStorage: f.clientStorage,
    get currentPage(): PageNode {
      return f.currentPageNode() as unknown as PageNode;
    },
    set currentPage(_p: PageNode) {
      throw new Error('Setting figma.currentPage is not supported with documentAccess: dynamic-page. Use figma.setCurrentPageAsync instead.');
    },
    async setCurrentPageAsync(page: PageNode): Promise<void> {
      const p = page as unknown as FakePage;
      if (!(p instanceof FakePage) || p.removed) throw new Error('Expected a page');
      f.setCurrentPageNode(p);
    },
    async loadAllPagesAsync(): Promise<void> {
      for (const p of f.pages()) p._loaded = true;
    },
    getNodeById(_id: string): BaseNode | null {
      return requireDynamicSafe('getNodeById');
    },
    async getNodeByIdAsync(id: string): Promise<BaseNode | null> {
      if (typeof id !== 'string') throw new Error('Expected "id" to be a string');
      return (f.nodes.get(id) as unknown as BaseNode) ?? null;
    },
    async loadFontAsync(font: FontName): Promise<void> {
      if (!font || typeof font.family !== 'string' || typeof font.style !== 'string') {
        throw new Error('Expected a FontName { family, style }');
      }
      if (!f.hasFont(font)) throw new Error(`The font "${font.family} ${font.style}" could not be loaded`);
      f.loadedFonts.add(fontKey(font));
    },
    async listAvailableFontsAsync(): Promise<Font[]> {
      return f.availableFonts.map((fontName) => ({ fontName: { ...fontName } }));
    },
    createPage(): PageNode {
      f.checkWritable();
      return f.createPageNode('Page ' + (f.pages().length + 1)) as unknown as PageNode;
    },
    createFrame(): FrameNode {
      f.checkWritable();
      const n = f.place(new FakeFrame(f, f.nextId(), 'Frame'));
      n._fills = [{ type: 'SOLID', color: { r: 1, g: 1, b: 1 } }];
      return n as unknown as FrameNode;
    },
    createRectangle(): RectangleNode {
      f.checkWritable();
      const n = f.place(new FakeRectangle(f, f.nextId(), 'Rectangle'));
      n._fills = [{ type: 'SOLID', color: { r: 0.85, g: 0.85, b: 0.85 } }];
      return n as unknown as RectangleNode;
    },
    createEllipse(): EllipseNode {
      f.checkWritable();
      const n = f.place(new FakeEllipse(f, f.nextId(), 'Ellipse'));
      n._fills = [{ type: 'SOLID', color: { r: 0.85, g: 0.85, b: 0.85 } }];
      return n as unknown as EllipseNode;
    },
    createText(): TextNode {
      f.checkWritable();
      const n = f.place(new FakeText(f, f.nextId(), 'Text'));
      n._fills = [{ type: 'SOLID', color: { r: 0, g: 0, b: 0 } }];
      n.autoRename = true;
      n.autoSize();
      return n as unknown as TextNode;
    },
    base64Encode(data: Uint8Array): string {
      return Buffer.from(data).toString('base64');
    },
    base64Decode(data: string): Uint8Array {
      return new Uint8Array(Buffer.from(data, 'base64'));
    },
    showUI(html: string, options?: ShowUIOptions): void {
      f.ui.html = html;
      f.ui.shown = options?.visible !== false;
    },
    notify(message: string): NotificationHandler {
      f.notifications.push(message);
      return { cancel: () => {} };
    },
    closePlugin(): void {},
    viewport: {
      center: { x: 0, y: 0 },
      zoom: 1,
      bounds: { x: -720, y: -450, width: 1440, height: 900 },
      scrollAndZoomIntoView(): void {},
    },
  };
  // Each area of the API lives in its own file; their members join the core's.
  // Getters must survive the merge, so copy property descriptors, not values.
  for (const part of [stylesApi(f), variablesApi(f), componentsApi(f), mediaApi(f), documentApi(f), workflowNodesApi(f)]) {
    Object.defineProperties(api, Object.getOwnPropertyDescriptors(part));
  }
  // The plugin sees a PluginAPI; members the fake lacks are undefined at run time.
  return api as unknown as PluginAPI;
}

export function createFakeFigma(opts: FakeOptions = {}): FakeFigma {
  return new FakeFigma(opts);
}
