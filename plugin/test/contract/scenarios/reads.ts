// Reading the document: what the server and the agent rely on in each answer.
// The server itself reads only get_design_context's roots (their id against
// nodeIds, their diffBase with diffAgainst) and the roots' bounds for the
// preview; the other answers pass through to the agent, so their stable
// shape (IDs, counts, the promised keys) is what both sides must agree on.
import type { Scenario } from '../scenario';

export const scenarios: Scenario[] = [
  // ---- the page, pages, metadata, selection
  {
    name: 'get_document: the current page with its layers, bounds on every layer',
    request: { type: 'get_document' },
    expect: 'ok',
    fields: ['id', 'name', 'type', 'children.*.id', 'children.*.bounds.width', 'children.0.children.*.id', 'children.0.children.*.bounds.x'],
    // Text boxes are measured differently on each side: only their positions must agree.
    same: ['id', 'name', 'type', 'children.*.id', 'children.*.bounds', 'children.0.children.*.id', 'children.0.children.*.bounds.x', 'children.0.children.*.bounds.y'],
  },
  {
    name: 'get_pages: every page and the current one',
    request: { type: 'get_pages' },
    expect: 'ok',
    fields: ['pages.*.id', 'pages.*.name', 'currentPageId'],
    same: ['pages.*.id', 'pages.*.name', 'currentPageId'],
  },
  {
    name: 'get_metadata: file name, pages, current page',
    request: { type: 'get_metadata' },
    expect: 'ok',
    fields: ['fileName', 'pages.*.id', 'currentPage.id', 'currentPage.name'],
    same: ['fileName', 'pages.*.id', 'currentPage.id', 'currentPage.name'],
  },
  {
    name: 'get_selection: the selected layers described',
    request: { type: 'get_selection' },
    expect: 'ok',
    fields: ['*.id', '*.name', '*.type', '*.bounds.width'],
    same: ['*.id', '*.bounds'],
  },

  // ---- single and several nodes
  {
    name: 'get_node: a rectangle with parent-relative bounds and its corner radius',
    request: { type: 'get_node', nodeIds: ['1:11'] },
    expect: 'ok',
    fields: ['id', 'name', 'type', 'bounds.x', 'bounds.y', 'bounds.width', 'bounds.height', 'cornerRadius', 'fills'],
    same: ['id', 'name', 'type', 'bounds', 'cornerRadius'],
  },
  {
    name: 'get_node: a text layer with its characters and size',
    request: { type: 'get_node', nodeIds: ['1:12'] },
    expect: 'ok',
    fields: ['id', 'characters', 'fontSize'],
    same: ['id', 'characters', 'fontSize'],
  },
  {
    name: 'get_node: a frame with its whole subtree',
    request: { type: 'get_node', nodeIds: ['1:10'] },
    expect: 'ok',
    fields: ['id', 'children.*.id', 'children.*.bounds.x'],
    same: ['id', 'children.*.id', 'children.*.bounds.x', 'children.*.bounds.y'],
  },
  {
    name: 'get_node: an unknown ID',
    request: { type: 'get_node', nodeIds: ['9:99'] },
    expect: 'error',
    errorContains: 'Node not found: 9:99',
  },
  {
    name: 'get_nodes_info: several nodes in one answer, in the order asked',
    request: { type: 'get_nodes_info', nodeIds: ['1:13', '1:11'] },
    expect: 'ok',
    fields: ['*.id', '*.bounds.width'],
    same: ['*.id', '*.bounds.x', '*.bounds.y'],
  },
  {
    name: 'get_nodes_info: one unknown ID fails the request',
    request: { type: 'get_nodes_info', nodeIds: ['1:11', '9:99'] },
    expect: 'error',
    errorContains: 'Node not found: 9:99',
  },

  // ---- design context
  {
    name: 'get_design_context: the requested roots, each with the id the server checks',
    request: { type: 'get_design_context', nodeIds: ['1:10', '1:20'], params: { depth: 1, detail: 'compact' } },
    expect: 'ok',
    fields: ['context.*.id', 'context.*.bounds.width', 'context.0.children.*.id', 'source', 'depth', 'detail'],
    same: ['context.*.id', 'context.0.children.*.id', 'source', 'depth', 'detail'],
  },
  {
    name: 'get_design_context: the selection when no nodeIds are given',
    request: { type: 'get_design_context' },
    expect: 'ok',
    fields: ['context.*.id', 'source'],
    same: ['context.*.id', 'source'],
  },
  {
    name: 'get_design_context: sizes for the preview (depth 0, minimal)',
    request: { type: 'get_design_context', nodeIds: ['1:10'], params: { detail: 'minimal', depth: 0, dedupeComponents: false, preview: true } },
    expect: 'ok',
    fields: ['context.*.id', 'context.*.bounds.width', 'context.*.bounds.height'],
    same: ['context.*.id', 'context.*.bounds.width', 'context.*.bounds.height'],
  },
  {
    name: 'get_design_context: dedupeComponents adds the componentDefs map',
    request: { type: 'get_design_context', nodeIds: ['1:10'], params: { dedupeComponents: true } },
    expect: 'ok',
    fields: ['context.*.id', 'componentDefs'],
    same: ['context.*.id'],
  },
  {
    name: 'get_design_context: includeReactions keeps the roots',
    request: { type: 'get_design_context', nodeIds: ['1:10'], params: { includeReactions: true } },
    expect: 'ok',
    fields: ['context.*.id'],
    same: ['context.*.id'],
  },
  {
    name: 'get_design_context: diffAgainst the same screen gives no changes and names the base',
    request: { type: 'get_design_context', nodeIds: ['1:10'], params: { diffAgainst: '1:10' } },
    expect: 'ok',
    fields: ['context.*.id', 'context.*.diffBase', 'context.*.changes'],
    same: ['context.*.id', 'context.*.diffBase', 'context.*.changes'],
  },
  {
    name: 'get_design_context: diffAgainst another screen is a normal read marked unrelated',
    request: { type: 'get_design_context', nodeIds: ['1:20'], params: { diffAgainst: '1:10' } },
    expect: 'ok',
    fields: ['context.*.id', 'context.*.diffBase', 'context.*.diff'],
    same: ['context.*.id', 'context.*.diffBase', 'context.*.diff'],
  },
  {
    name: 'get_design_context: an unknown detail level',
    request: { type: 'get_design_context', params: { detail: 'everything' } },
    expect: 'error',
    errorContains: 'detail must be minimal, compact',
  },
  {
    name: 'get_design_context: an unknown diff base',
    request: { type: 'get_design_context', nodeIds: ['1:10'], params: { diffAgainst: '9:99' } },
    expect: 'error',
    errorContains: 'Node not found: 9:99',
  },

  // ---- searches and scans
  {
    name: 'search_nodes: by name on the current page',
    request: { type: 'search_nodes', params: { query: 'checkout' } },
    expect: 'ok',
    fields: ['nodes.*.id', 'nodes.*.parentId', 'nodes.*.bounds.width', 'count', 'total'],
    same: ['nodes.*.id', 'nodes.*.parentId', 'count', 'total'],
  },
  {
    name: 'search_nodes: by name and type, capped by the limit',
    request: { type: 'search_nodes', params: { query: 't', types: ['TEXT'], limit: 1 } },
    expect: 'ok',
    fields: ['nodes.*.id', 'count', 'total', 'truncated'],
    same: ['nodes.*.id', 'count', 'total', 'truncated'],
  },
  {
    name: 'search_nodes: without a query',
    request: { type: 'search_nodes', params: { query: null } },
    expect: 'error',
    errorContains: 'query is required',
  },
  {
    name: 'scan_text_nodes: every text under a frame with its characters',
    request: { type: 'scan_text_nodes', params: { nodeId: '1:10' } },
    expect: 'ok',
    fields: ['nodes.*.id', 'nodes.*.characters', 'count', 'total'],
    same: ['nodes.*.id', 'nodes.*.characters', 'count', 'total'],
  },
  {
    name: 'scan_text_nodes: capped, with the total and truncated',
    request: { type: 'scan_text_nodes', params: { nodeId: '1:10', limit: 1 } },
    expect: 'ok',
    fields: ['nodes.*.id', 'count', 'total', 'truncated'],
    same: ['nodes.*.id', 'count', 'total', 'truncated'],
  },
  {
    name: 'scan_text_nodes: without a root',
    request: { type: 'scan_text_nodes', params: { nodeId: '' } },
    expect: 'error',
    errorContains: 'nodeId is required',
  },
  {
    name: 'scan_nodes_by_types: the rectangles of the page',
    request: { type: 'scan_nodes_by_types', params: { nodeId: '0:1', types: ['RECTANGLE'] } },
    expect: 'ok',
    fields: ['nodes.*.id', 'nodes.*.type', 'count', 'total'],
    same: ['nodes.*.id', 'count', 'total'],
  },
  {
    name: 'scan_nodes_by_types: an empty type list',
    request: { type: 'scan_nodes_by_types', params: { nodeId: '0:1', types: [] } },
    expect: 'error',
    errorContains: 'types must be a non-empty array',
  },

  // ---- reactions, viewport, fonts, annotations
  {
    name: 'get_reactions: a node without reactions',
    request: { type: 'get_reactions', nodeIds: ['1:11'] },
    expect: 'ok',
    fields: ['nodeId', 'reactions'],
    same: ['nodeId', 'reactions'],
  },
  {
    name: 'get_viewport: centre, zoom and visible bounds',
    request: { type: 'get_viewport' },
    expect: 'ok',
    fields: ['center.x', 'center.y', 'zoom', 'bounds.x', 'bounds.y', 'bounds.width', 'bounds.height'],
  },
  {
    name: 'get_fonts: the fonts of the current page by use',
    request: { type: 'get_fonts' },
    expect: 'ok',
    fields: ['fonts.*.family', 'fonts.*.style', 'fonts.*.count'],
    same: ['fonts.*.family', 'fonts.*.style', 'fonts.*.count'],
  },
  {
    name: 'get_annotations: none on the current page',
    request: { type: 'get_annotations' },
    expect: 'ok',
    fields: ['annotations'],
    same: ['annotations'],
  },
];
