// The suite's own scenarios: reading pages and layers by their fixture IDs,
// state carried from setup requests into the request, and errors.
import type { Fixture, Scenario } from '../scenario';

/** Two pages, the second current with a selected text. */
const SECOND_PAGE_CURRENT: Fixture = {
  fileName: 'Two pages',
  currentPage: '4:1',
  selection: ['4:3'],
  pages: [
    { id: '4:0', name: 'Cover', children: [] },
    {
      id: '4:1',
      name: 'Work',
      children: [
        { id: '4:2', type: 'FRAME', name: 'Board', x: 0, y: 0, width: 200, height: 120, layoutMode: 'VERTICAL', itemSpacing: 8 },
        { id: '4:3', type: 'TEXT', name: 'Note', x: 10, y: 150, characters: 'Hello', fontSize: 18, fontFamily: 'Roboto', fontStyle: 'Bold' },
      ],
    },
  ],
};

/** A card component holding an icon instance, and an instance of the card: copies under sublayer IDs. */
const NESTED_INSTANCES: Fixture = {
  fileName: 'Nested instances',
  pages: [
    {
      id: '0:1',
      name: 'Library',
      children: [
        { id: '5:1', type: 'INSTANCE', name: 'Card 1', x: 300, y: 0, mainComponentId: '5:2' },
        {
          id: '5:2',
          type: 'COMPONENT',
          name: 'Card',
          width: 160,
          height: 90,
          fill: '#FFFFFF',
          cornerRadius: 8,
          children: [
            { id: '5:3', type: 'TEXT', name: 'Heading', x: 8, y: 8, characters: 'Plan' },
            { id: '5:4', type: 'INSTANCE', name: 'Icon 1', x: 130, y: 8, mainComponentId: '5:5' },
          ],
        },
        { id: '5:5', type: 'COMPONENT', name: 'Icon', x: 0, y: 200, width: 16, height: 16, children: [{ id: '5:6', type: 'ELLIPSE', name: 'Dot', width: 16, height: 16, fill: '#FF3B30' }] },
      ],
    },
  ],
};

export const scenarios: Scenario[] = [
  {
    name: 'basics: get_pages lists the fixture pages by their IDs and names the current one',
    request: { type: 'get_pages' },
    expect: 'ok',
    fields: ['pages.*.id', 'pages.*.name', 'currentPageId'],
    same: ['pages.*.id', 'pages.*.name', 'currentPageId'],
  },
  {
    name: 'basics: get_pages follows a fixture whose current page is not the first',
    fixture: SECOND_PAGE_CURRENT,
    request: { type: 'get_pages' },
    expect: 'ok',
    fields: ['pages.*.id', 'currentPageId'],
    same: ['pages.*.id', 'currentPageId'],
  },
  {
    name: 'basics: get_selection answers the fixture selection',
    fixture: SECOND_PAGE_CURRENT,
    request: { type: 'get_selection' },
    expect: 'ok',
    fields: ['*.id', '*.name', '*.type'],
    same: ['*.id', '*.name', '*.type'],
  },
  {
    name: 'basics: get_node reads a layer with its parent-relative bounds',
    request: { type: 'get_node', nodeIds: ['1:11'] },
    expect: 'ok',
    fields: ['id', 'name', 'type', 'bounds.x', 'bounds.y', 'bounds.width', 'bounds.height'],
    same: ['id', 'name', 'type', 'bounds'],
  },
  {
    name: 'basics: get_nodes_info reads several layers in the order asked',
    request: { type: 'get_nodes_info', nodeIds: ['1:12', '1:20'] },
    expect: 'ok',
    fields: ['*.id', '*.name', '*.type', '*.bounds', '0.characters'],
    same: ['*.id', '*.name', '*.type', '0.characters'],
  },
  {
    name: 'basics: an instance looks like its component and holds copies of its layers under sublayer IDs',
    fixture: NESTED_INSTANCES,
    request: { type: 'get_node', nodeIds: ['5:1'] },
    expect: 'ok',
    fields: ['id', 'type', 'bounds', 'children.*.id', 'children.*.name', 'children.1.children.*.id'],
    same: ['id', 'type', 'bounds', 'children.*.id', 'children.*.name', 'children.*.type', 'children.1.children.*.id', 'children.1.children.*.bounds'],
  },
  {
    name: 'basics: a frame created in setup goes with the parent it was created in',
    setup: [{ type: 'create_frame', params: { parentId: '1:20', name: 'Scratch', x: 10, y: 10, width: 50, height: 50 } }],
    request: { type: 'delete_nodes', nodeIds: ['1:20'] },
    expect: 'ok',
    fields: ['deleted', 'count'],
    same: ['deleted', 'count'],
  },
  {
    name: 'basics: a layer deleted in setup is no longer found',
    setup: [{ type: 'delete_nodes', nodeIds: ['1:11'] }],
    request: { type: 'get_node', nodeIds: ['1:11'] },
    expect: 'error',
    errorContains: 'Node not found: 1:11',
  },
  {
    name: 'basics: get_node of an ID the file does not hold fails naming it',
    request: { type: 'get_node', nodeIds: ['9:99'] },
    expect: 'error',
    errorContains: 'Node not found: 9:99',
  },
  {
    name: 'basics: an unknown request type is refused',
    request: { type: 'no_such_request' },
    expect: 'error',
    errorContains: 'Unknown command: no_such_request',
  },
];
