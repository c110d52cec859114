// Reading the document: the current page's tree, pages and metadata, the
// selection, nodes, the design context, searches and scans, reactions,
// annotations, the viewport and fonts. Nothing here writes.
//
// Under "dynamic-page" only the current page is loaded: every read that
// walks a page loads it first, and listings of pages never load them.
import type { Json, JsonObject } from '../../shared/protocol';
import type { OpContext, OpRequest } from '../dispatch';
import { OpError } from '../errors';
import { list, optNum, requireNode, singleTargetId, str, strList } from '../params';
import { designContext } from '../reads_context';
import {
  MAX_NODES,
  Reader,
  Walk,
  childCountOf,
  describeNode,
  plain,
  summarize,
  withParent,
} from '../serialize';
import type { Register } from './index';

/** The most rows a search or scan returns, whatever limit it asks for. */
const MAX_LIMIT = 10000;
/** The most annotations one answer lists. */
const MAX_ANNOTATIONS = 2000;

/** Every node type: searches by type use Figma's fast typed search only for names it knows. */
const NODE_TYPES: Record<NodeType, true> = {
  DOCUMENT: true,
  PAGE: true,
  SLICE: true,
  FRAME: true,
  GROUP: true,
  COMPONENT_SET: true,
  COMPONENT: true,
  INSTANCE: true,
  BOOLEAN_OPERATION: true,
  VECTOR: true,
  STAR: true,
  LINE: true,
  ELLIPSE: true,
  POLYGON: true,
  RECTANGLE: true,
  TEXT: true,
  TEXT_PATH: true,
  TRANSFORM_GROUP: true,
  STICKY: true,
  CONNECTOR: true,
  SHAPE_WITH_TEXT: true,
  CODE_BLOCK: true,
  STAMP: true,
  WIDGET: true,
  EMBED: true,
  LINK_UNFURL: true,
  MEDIA: true,
  SECTION: true,
  HIGHLIGHT: true,
  WASHI_TAPE: true,
  TABLE: true,
  SLIDE: true,
  SLIDE_ROW: true,
  SLIDE_GRID: true,
  SLOT: true,
  INTERACTIVE_SLIDE_ELEMENT: true,
};

function knownType(t: string): t is NodeType {
  return Object.prototype.hasOwnProperty.call(NODE_TYPES, t);
}

/** A positive limit (fractions dropped), else the default; never above MAX_LIMIT. */
function limitOf(params: JsonObject, fallback: number): number {
  const v = optNum(params, 'limit');
  return v !== undefined && v >= 1 ? Math.min(Math.floor(v), MAX_LIMIT) : fallback;
}

/** A node to search under, loaded: a page is loaded first, the document means every page. */
async function loadedScope(node: BaseNode): Promise<BaseNode> {
  if (node.type === 'PAGE') await node.loadAsync();
  if (node.type === 'DOCUMENT') await figma.loadAllPagesAsync();
  return node;
}

/** The scope of a search or scan: params.nodeId (else nodeIds[0]); the current page when optional and absent. */
async function scopeOf(req: OpRequest, required: boolean): Promise<BaseNode> {
  const id = str(req.params, 'nodeId') || req.nodeIds[0] || '';
  if (!id) {
    if (required) throw new OpError('nodeId is required');
    return figma.currentPage;
  }
  return loadedScope(await requireNode(id));
}

/** The descendants of `root` (not itself) of the given types (all when none), in document order. */
function descendants(root: BaseNode, types: string[], match?: (n: SceneNode) => boolean): SceneNode[] {
  if (!('findAll' in root)) return [];
  const container = root as BaseNode & ChildrenMixin;
  if (types.length > 0 && types.every(knownType)) {
    // eslint-disable-next-line @figma/figma-plugins/dynamic-page-find-method-advice -- loadedScope loads every page for a document scope
    const found = container.findAllWithCriteria({ types: types as NodeType[] }) as SceneNode[];
    return match ? found.filter(match) : found;
  }
  // Types the typings do not know yet: Figma's typed search may refuse them, so test each node here.
  const wanted = new Set(types);
  // eslint-disable-next-line @figma/figma-plugins/dynamic-page-find-method-advice -- loadedScope loads every page for a document scope
  return container.findAll((n) => (wanted.size === 0 || wanted.has(n.type)) && (!match || match(n)));
}

/** The first `limit` matches as rows, with the count written and the total found. */
function capped(found: SceneNode[], limit: number, row: (n: SceneNode) => JsonObject): JsonObject {
  const nodes = found.slice(0, limit).map(row);
  const out: JsonObject = { nodes, count: nodes.length, total: found.length };
  if (found.length > nodes.length) out.truncated = true;
  return out;
}

/** A tree read of whole subtrees in full detail, sharing one node budget. */
function fullReader(ctx: OpContext, what: string): Reader {
  return new Reader({ detail: 'full', depth: -1 }, new Walk(ctx, what));
}

function markTruncated(out: JsonObject, reader: Reader): JsonObject {
  if (reader.walk.truncated) {
    out.truncated = true;
    out.nodeLimit = MAX_NODES;
  }
  return out;
}

async function getDocument(_req: OpRequest, ctx: OpContext): Promise<Json> {
  const reader = fullReader(ctx, 'Reading the page');
  return markTruncated(await reader.read(figma.currentPage), reader);
}

function getPages(): Json {
  const pages = figma.root.children.map((page) => {
    const entry: JsonObject = { id: page.id, name: page.name };
    const count = childCountOf(page);
    if (count === undefined) entry.loaded = false;
    else entry.childCount = count;
    return entry;
  });
  return { pages, currentPageId: figma.currentPage.id };
}

function getMetadata(): Json {
  const current = figma.currentPage;
  return {
    fileName: figma.root.name,
    editorType: figma.editorType,
    pages: figma.root.children.map((p) => ({ id: p.id, name: p.name })),
    currentPage: { id: current.id, name: current.name, childCount: current.children.length },
  };
}

async function getSelection(): Promise<Json> {
  const out: Json[] = [];
  for (const node of figma.currentPage.selection) out.push(await describeNode(node));
  return out;
}

async function getNode(req: OpRequest, ctx: OpContext): Promise<Json> {
  const node = await requireNode(singleTargetId(req));
  const reader = fullReader(ctx, 'Reading the node');
  return markTruncated(withParent(await reader.read(node), node), reader);
}

async function getNodesInfo(req: OpRequest, ctx: OpContext): Promise<Json> {
  if (req.nodeIds.length === 0) throw new OpError('nodeIds is required');
  const nodes: BaseNode[] = [];
  for (const id of req.nodeIds) nodes.push(await requireNode(id));
  const reader = fullReader(ctx, 'Reading the nodes');
  const out: Json[] = [];
  for (let i = 0; i < nodes.length; i++) {
    reader.walk.share = i / nodes.length;
    const one = withParent(await reader.read(nodes[i]!), nodes[i]!);
    out.push(markTruncated(one, reader));
  }
  return out;
}

async function searchNodes(req: OpRequest): Promise<Json> {
  const query = req.params.query;
  if (typeof query !== 'string' || query === '') throw new OpError('query is required');
  const root = await scopeOf(req, false);
  const needle = query.toLowerCase();
  const found = descendants(root, strList(req.params, 'types'), (n) => n.name.toLowerCase().includes(needle));
  return capped(found, limitOf(req.params, 50), summarize);
}

async function scanTextNodes(req: OpRequest): Promise<Json> {
  const root = await scopeOf(req, true);
  return capped(descendants(root, ['TEXT']), limitOf(req.params, 200), (n) => ({
    ...summarize(n),
    characters: (n as TextNode).characters,
  }));
}

async function scanNodesByTypes(req: OpRequest): Promise<Json> {
  const root = await scopeOf(req, true);
  const raw = list(req.params, 'types');
  const types = strList(req.params, 'types');
  if (!raw || types.length === 0) throw new OpError('types must be a non-empty array');
  return capped(descendants(root, types), limitOf(req.params, 200), summarize);
}

async function getReactions(req: OpRequest): Promise<Json> {
  const node = await requireNode(singleTargetId(req));
  const reactions = 'reactions' in node ? plain(node.reactions) : [];
  return { nodeId: node.id, reactions };
}

function getViewport(): Json {
  const { center, zoom, bounds } = figma.viewport;
  return {
    center: { x: center.x, y: center.y },
    zoom,
    bounds: { x: bounds.x, y: bounds.y, width: bounds.width, height: bounds.height },
  };
}

/** The fonts of one text layer: its font, or each font of its mixed runs. */
function fontsOf(text: TextNode): FontName[] {
  const font = text.fontName;
  if (typeof font !== 'symbol') return [font];
  return text.characters.length > 0 ? text.getRangeAllFontNames(0, text.characters.length) : [];
}

async function getFonts(_req: OpRequest, ctx: OpContext): Promise<Json> {
  const texts = descendants(figma.currentPage, ['TEXT']) as TextNode[];
  const walk = new Walk(ctx, 'Counting fonts');
  const uses = new Map<string, { family: string; style: string; count: number }>();
  for (let i = 0; i < texts.length; i++) {
    walk.take();
    walk.share = i / texts.length;
    if (walk.due()) await walk.pause();
    for (const f of fontsOf(texts[i]!)) {
      const key = `${f.family}\u0000${f.style}`;
      const entry = uses.get(key);
      if (entry) entry.count++;
      else uses.set(key, { family: f.family, style: f.style, count: 1 });
    }
  }
  const fonts = [...uses.values()].sort(
    (a, b) => b.count - a.count || a.family.localeCompare(b.family) || a.style.localeCompare(b.style),
  );
  return { fonts };
}

function annotationsOf(node: BaseNode): ReadonlyArray<Annotation> {
  if (!('annotations' in node)) return [];
  const list = (node as BaseNode & AnnotationsMixin).annotations;
  return Array.isArray(list) ? list : [];
}

async function getAnnotations(req: OpRequest, ctx: OpContext): Promise<Json> {
  const id = str(req.params, 'nodeId');
  const root = id ? await loadedScope(await requireNode(id)) : figma.currentPage;
  const annotated: BaseNode[] = annotationsOf(root).length > 0 ? [root] : [];
  // eslint-disable-next-line @figma/figma-plugins/dynamic-page-find-method-advice -- loadedScope loads every page for a document scope
  if ('findAll' in root) annotated.push(...(root as BaseNode & ChildrenMixin).findAll((n) => annotationsOf(n).length > 0));
  const categories = new Map<string, string>();
  if (annotated.length > 0 && figma.annotations) {
    for (const c of await figma.annotations.getAnnotationCategoriesAsync()) categories.set(c.id, c.label);
  }
  const walk = new Walk(ctx, 'Reading annotations');
  const annotations: Json[] = [];
  let total = 0;
  for (const node of annotated) {
    walk.take();
    if (walk.due()) await walk.pause();
    for (const a of annotationsOf(node)) {
      total++;
      if (annotations.length >= MAX_ANNOTATIONS) continue;
      const entry: JsonObject = { nodeId: node.id, nodeName: node.name };
      if (a.label !== undefined) entry.label = a.label;
      if (a.labelMarkdown !== undefined) entry.labelMarkdown = a.labelMarkdown;
      if (a.properties && a.properties.length > 0) entry.properties = a.properties.map((p) => p.type);
      if (a.categoryId) {
        entry.categoryId = a.categoryId;
        const label = categories.get(a.categoryId);
        if (label !== undefined) entry.category = label;
      }
      annotations.push(entry);
    }
  }
  const out: JsonObject = { annotations };
  if (total > annotations.length) {
    out.total = total;
    out.truncated = true;
  }
  return out;
}

export function registerReadOps(add: Register): void {
  add('get_document', getDocument);
  add('get_pages', getPages);
  add('get_metadata', getMetadata);
  add('get_selection', getSelection);
  add('get_node', getNode);
  add('get_nodes_info', getNodesInfo);
  add('get_design_context', designContext);
  add('search_nodes', searchNodes);
  add('scan_text_nodes', scanTextNodes);
  add('scan_nodes_by_types', scanNodesByTypes);
  add('get_reactions', getReactions);
  add('get_viewport', getViewport);
  add('get_fonts', getFonts);
  add('get_annotations', getAnnotations);
}
