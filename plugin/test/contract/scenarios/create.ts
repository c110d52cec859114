// Creating layers and changing the layer tree. A creation's `id` is what the
// server journals (a rollback deletes it); the other fields are what the tool
// renders for the agent. New IDs differ between the two sides, so they are
// compared by kind only; names, types, parents and positions must agree.
import type { Fixture, Scenario } from '../scenario';
import { DEFAULT_FIXTURE } from '../scenario';

/** A 2 × 2 PNG. */
const PNG_BASE64 = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEklEQVR4nGPgavnP1fKfAUIBACemBjWdsuIRAAAAAElFTkSuQmCC';
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24"><path d="M4 12l5 5L20 6"/></svg>';

const CREATED = ['id', 'name', 'type', 'parentId'];

/** The default document plus an auto-layout row (1:40) holding a chip (1:41), and a section (1:50). */
const WITH_LAYOUT: Fixture = {
  ...DEFAULT_FIXTURE,
  pages: [
    {
      ...DEFAULT_FIXTURE.pages[0]!,
      children: [
        ...DEFAULT_FIXTURE.pages[0]!.children,
        {
          id: '1:40',
          type: 'FRAME',
          name: 'Row',
          x: 0,
          y: 900,
          width: 300,
          height: 40,
          layoutMode: 'HORIZONTAL',
          itemSpacing: 8,
          children: [{ id: '1:41', type: 'RECTANGLE', name: 'Chip', x: 0, y: 0, width: 60, height: 40 }],
        },
        { id: '1:50', type: 'SECTION', name: 'Lane A', x: 0, y: 1000, width: 1000, height: 900, children: [] },
      ],
    },
    DEFAULT_FIXTURE.pages[1]!,
  ],
};

export const scenarios: Scenario[] = [
  // ---- creation ----
  {
    name: 'create_frame inside a screen',
    request: { type: 'create_frame', params: { parentId: '1:10', name: 'Card', x: 16, y: 400, width: 358, height: 120, fillColor: '#FFFFFF' } },
    expect: 'ok',
    fields: CREATED,
    same: ['name', 'type', 'parentId'],
  },
  {
    name: 'create_frame with auto layout on the current page',
    request: { type: 'create_frame', params: { layoutMode: 'VERTICAL', paddingTop: 16, itemSpacing: 8, width: 390, height: 844 } },
    expect: 'ok',
    fields: CREATED,
    same: ['name', 'type', 'parentId'],
  },
  {
    name: 'create_frame under a node that does not exist',
    request: { type: 'create_frame', params: { parentId: '9:999' } },
    expect: 'error',
    errorContains: 'Node not found: 9:999',
  },
  {
    name: 'create_rectangle with a corner radius',
    request: { type: 'create_rectangle', params: { parentId: '1:20', cornerRadius: 8, fillColor: '#0A84FF', name: 'Badge' } },
    expect: 'ok',
    fields: CREATED,
    same: ['name', 'type', 'parentId'],
  },
  {
    name: 'create_ellipse with the defaults',
    request: { type: 'create_ellipse', params: {} },
    expect: 'ok',
    fields: CREATED,
    same: ['name', 'type', 'parentId'],
  },
  {
    name: 'create_text in a screen, named after its content',
    request: { type: 'create_text', params: { text: 'Pay now', parentId: '1:10', fontSize: 16, x: 16, y: 760 } },
    expect: 'ok',
    fields: [...CREATED, 'characters'],
    same: ['name', 'type', 'parentId', 'characters'],
  },
  {
    name: 'create_section on the page starts the row at 0',
    request: { type: 'create_section', params: { name: 'Checkout lane', y: 2000 } },
    expect: 'ok',
    fields: [...CREATED, 'x', 'y'],
    same: ['name', 'type', 'parentId', 'x', 'y'],
  },
  {
    name: 'create_section without x goes after the last section of its row',
    fixture: WITH_LAYOUT,
    request: { type: 'create_section', params: { name: 'Lane B', y: 1000 } },
    expect: 'ok',
    fields: [...CREATED, 'x', 'y'],
    same: ['name', 'parentId', 'x', 'y'],
  },
  {
    name: 'create_section with an x inside a sibling section',
    fixture: WITH_LAYOUT,
    request: { type: 'create_section', params: { x: 500, y: 1200 } },
    expect: 'error',
    errorContains: 'lands inside section "Lane A"',
  },
  {
    name: 'create_section inside a frame',
    request: { type: 'create_section', params: { parentId: '1:10' } },
    expect: 'error',
    errorContains: 'parentId must be a SECTION or a page',
  },
  {
    name: 'clone_node next to its source',
    request: { type: 'clone_node', nodeIds: ['1:11'] },
    expect: 'ok',
    fields: [...CREATED, 'sourceId', 'bounds.x', 'bounds.y'],
    same: ['name', 'type', 'parentId', 'sourceId', 'bounds.x', 'bounds.y'],
  },
  {
    name: 'clone_node into another screen at a position',
    request: { type: 'clone_node', nodeIds: ['1:11'], params: { parentId: '1:20', x: 16, y: 16 } },
    expect: 'ok',
    fields: [...CREATED, 'sourceId', 'bounds.x'],
    same: ['name', 'parentId', 'sourceId', 'bounds.x'],
  },
  {
    name: 'import_image as a filled rectangle',
    request: { type: 'import_image', params: { imageData: PNG_BASE64, parentId: '1:10', width: 64, height: 64, scaleMode: 'FIT' } },
    expect: 'ok',
    fields: CREATED,
    same: ['name', 'type', 'parentId'],
  },
  {
    name: 'import_image with data that is not base64',
    request: { type: 'import_image', params: { imageData: 'not*base64!' } },
    expect: 'error',
    errorContains: 'not valid base64',
  },
  {
    name: 'import_svg as a frame',
    request: { type: 'import_svg', params: { svg: SVG, parentId: '1:10', width: 32 } },
    expect: 'ok',
    fields: CREATED,
    same: ['name', 'type', 'parentId'],
  },
  {
    name: 'import_svg as a group',
    request: { type: 'import_svg', params: { svg: SVG, asGroup: true, name: 'Icon/check' } },
    expect: 'ok',
    fields: CREATED,
    same: ['name', 'type', 'parentId'],
  },
  {
    name: 'import_svg with markup that never closes',
    request: { type: 'import_svg', params: { svg: '<svg width="24" height="24"><path d="M0 0"/>' } },
    expect: 'error',
    errorContains: 'Invalid SVG',
  },

  // ---- structure ----
  {
    name: 'delete_nodes skips a layer inside one deleted before it',
    request: { type: 'delete_nodes', nodeIds: ['1:10', '1:11', '1:20'] },
    expect: 'ok',
    fields: ['deleted', 'count'],
    same: ['deleted', 'count'],
  },
  {
    name: 'delete_nodes refuses a page',
    request: { type: 'delete_nodes', nodeIds: ['1:11', '0:2'] },
    expect: 'error',
    errorContains: 'delete_page',
  },
  {
    name: 'delete_nodes with an unknown node',
    request: { type: 'delete_nodes', nodeIds: ['1:11', '9:999'] },
    expect: 'error',
    errorContains: 'Node not found: 9:999',
  },
  {
    name: 'rename_node answers the renamed node',
    request: { type: 'rename_node', nodeIds: ['1:11'], params: { name: 'Summary card' } },
    expect: 'ok',
    fields: ['id', 'name', 'type'],
    same: ['id', 'name', 'type'],
  },
  {
    name: 'batch_rename_nodes with a prefix',
    request: { type: 'batch_rename_nodes', nodeIds: ['1:11', '1:12'], params: { prefix: 'Checkout/' } },
    expect: 'ok',
    fields: ['renamed.*.id', 'renamed.*.oldName', 'renamed.*.newName', 'count'],
    same: ['renamed', 'count'],
  },
  {
    name: 'batch_rename_nodes with a regular expression',
    request: { type: 'batch_rename_nodes', nodeIds: ['1:12', '1:13'], params: { find: '^T', replace: 'Label t', useRegex: true } },
    expect: 'ok',
    fields: ['renamed.*.newName', 'count'],
    same: ['renamed', 'count'],
  },
  {
    name: 'move_nodes in page coordinates; a child of auto layout fails on its own',
    fixture: WITH_LAYOUT,
    request: { type: 'move_nodes', nodeIds: ['1:11', '1:41'], params: { x: 40, y: 120 } },
    expect: 'ok',
    fields: ['results.0.id', 'results.0.parent.x', 'results.0.parent.y', 'results.0.page.x', 'results.1.id', 'results.1.error', 'moved'],
    same: ['results.0', 'results.1.id', 'moved'],
  },
  {
    name: 'move_nodes by an offset in the parent',
    request: { type: 'move_nodes', nodeIds: ['1:12'], params: { y: 48, space: 'parent' } },
    expect: 'ok',
    fields: ['results.*.parent.x', 'results.*.page.y', 'moved'],
    same: ['results', 'moved'],
  },
  {
    name: 'resize_nodes on two layers',
    request: { type: 'resize_nodes', nodeIds: ['1:11', '1:20'], params: { width: 300 } },
    expect: 'ok',
    fields: ['updated.*.id', 'updated.*.bounds.width', 'updated.*.bounds.height', 'count'],
    same: ['updated.*.id', 'updated.*.bounds.width', 'updated.*.bounds.height', 'count'],
  },
  {
    name: 'rotate_nodes keeps the angle in (-180, 180]',
    request: { type: 'rotate_nodes', nodeIds: ['1:11'], params: { rotation: 270 } },
    expect: 'ok',
    fields: ['updated.*.id', 'count'],
    same: ['updated.*.id', 'count'],
  },
  {
    name: 'reparent_nodes keeps the layer where it is on the canvas',
    request: { type: 'reparent_nodes', nodeIds: ['1:11'], params: { parentId: '1:20' } },
    expect: 'ok',
    fields: ['updated.*.id', 'updated.*.parentId', 'updated.*.bounds.x', 'updated.*.bounds.y', 'count'],
    same: ['updated.*.parentId', 'updated.*.bounds.x', 'updated.*.bounds.y', 'count'],
  },
  {
    name: 'reparent_nodes with the raw position',
    request: { type: 'reparent_nodes', nodeIds: ['1:11'], params: { parentId: '1:20', preservePosition: false } },
    expect: 'ok',
    fields: ['updated.*.bounds.x', 'count'],
    same: ['updated.*.bounds.x', 'updated.*.bounds.y'],
  },
  {
    name: 'reparent_nodes into a rectangle',
    fixture: WITH_LAYOUT,
    request: { type: 'reparent_nodes', nodeIds: ['1:40'], params: { parentId: '1:41' } },
    expect: 'error',
    errorContains: 'cannot hold children',
  },
  {
    name: 'reparent_nodes of a frame into itself',
    request: { type: 'reparent_nodes', nodeIds: ['1:10'], params: { parentId: '1:10' } },
    expect: 'error',
    errorContains: 'itself',
  },
  {
    name: 'reorder_nodes brings a layer to the front',
    request: { type: 'reorder_nodes', nodeIds: ['1:11'], params: { order: 'bringToFront' } },
    expect: 'ok',
    fields: ['updated.*.id', 'count'],
    same: ['updated.*.id', 'count'],
  },
  {
    name: 'lock_nodes',
    request: { type: 'lock_nodes', nodeIds: ['1:10', '1:11'] },
    expect: 'ok',
    fields: ['updated.*.id', 'count'],
    same: ['updated.*.id', 'count'],
  },
  {
    name: 'unlock_nodes after lock_nodes',
    setup: [{ type: 'lock_nodes', nodeIds: ['1:11'] }],
    request: { type: 'unlock_nodes', nodeIds: ['1:11'] },
    expect: 'ok',
    fields: ['updated.*.id', 'count'],
    same: ['updated.*.id', 'count'],
  },
];
