// Components, variants, instances, groups and prototype reactions.
import type { JsonObject } from '../../../src/shared/protocol';
import type { Fixture, Scenario } from '../scenario';

/**
 * A screen with a card, a badge, two instances and a group; a library page
 * with Button, Chip and two size variants not yet combined.
 */
const LIBRARY: Fixture = {
  fileName: 'Components contract',
  currentPage: '0:1',
  pages: [
    {
      id: '0:1',
      name: 'Screens',
      children: [
        {
          id: '1:10',
          type: 'FRAME',
          name: 'Checkout',
          x: 0,
          y: 0,
          width: 390,
          height: 844,
          fill: '#FFFFFF',
          children: [
            { id: '1:11', type: 'RECTANGLE', name: 'Card', x: 16, y: 100, width: 358, height: 200, fill: '#F2F2F7' },
            { id: '1:12', type: 'ELLIPSE', name: 'Badge', x: 300, y: 40, width: 24, height: 24, fill: '#FF3B30' },
            { id: '1:13', type: 'INSTANCE', name: 'Button', x: 16, y: 700, width: 120, height: 40, mainComponentId: '1:30' },
            { id: '1:17', type: 'INSTANCE', name: 'Size', x: 200, y: 700, width: 40, height: 20, mainComponentId: '1:41' },
            {
              id: '1:14',
              type: 'GROUP',
              name: 'Header',
              children: [
                { id: '1:15', type: 'RECTANGLE', name: 'Bar', x: 0, y: 0, width: 390, height: 44 },
                { id: '1:16', type: 'RECTANGLE', name: 'Logo', x: 16, y: 8, width: 28, height: 28 },
              ],
            },
          ],
        },
        { id: '1:20', type: 'FRAME', name: 'Receipt', x: 440, y: 0, width: 390, height: 844, fill: '#FFFFFF', children: [] },
      ],
    },
    {
      id: '0:2',
      name: 'Components',
      children: [
        {
          id: '1:30',
          type: 'COMPONENT',
          name: 'Button',
          x: 0,
          y: 0,
          width: 120,
          height: 40,
          fill: '#0A84FF',
          children: [{ id: '1:31', type: 'RECTANGLE', name: 'Shine', x: 0, y: 0, width: 120, height: 4 }],
        },
        { id: '1:35', type: 'COMPONENT', name: 'Chip', x: 200, y: 0, width: 80, height: 24, fill: '#E5E5EA' },
        { id: '1:41', type: 'COMPONENT', name: 'Size=Small', x: 0, y: 200, width: 40, height: 20 },
        { id: '1:42', type: 'COMPONENT', name: 'Size=Large', x: 100, y: 200, width: 80, height: 40 },
      ],
    },
  ],
};

const combineSizes = { type: 'combine_as_variants', nodeIds: ['1:41', '1:42'], params: { name: 'Size' } };

const toReceipt: JsonObject = {
  trigger: { type: 'ON_CLICK' },
  actions: [{ type: 'NODE', destinationId: '1:20', navigation: 'NAVIGATE', transition: { type: 'DISSOLVE', duration: 0.3, easing: { type: 'EASE_OUT' } } }],
};
const goBack: JsonObject = { trigger: { type: 'ON_HOVER' }, actions: [{ type: 'BACK' }] };

export const scenarios: Scenario[] = [
  {
    name: 'get_local_components lists components across pages with their page and properties',
    request: { type: 'get_local_components' },
    expect: 'ok',
    fields: [
      'count',
      'components.*.id',
      'components.*.name',
      'components.*.type',
      'components.*.pageId',
      'components.*.pageName',
      'components.*.description',
      'components.*.componentPropertyDefinitions',
    ],
    same: ['count', 'components.0.id', 'components.0.pageId', 'components.0.pageName'],
  },
  {
    name: 'get_local_components lists a component set once, with its variants and axes',
    fixture: LIBRARY,
    setup: [combineSizes],
    request: { type: 'get_local_components' },
    expect: 'ok',
    fields: ['count', 'components.*.id', 'components.*.type', 'components.2.variants.*.id', 'components.2.variantGroupProperties.Size.values'],
    same: ['count', 'components.2.type', 'components.2.variants.0.id', 'components.2.variants.1.id', 'components.2.variantGroupProperties.Size.values'],
  },
  {
    name: 'create_component turns a frame into a component',
    request: { type: 'create_component', nodeIds: ['1:20'], params: { name: 'Receipt card' } },
    expect: 'ok',
    fields: ['id', 'name', 'type', 'key'],
    same: ['name', 'type'],
  },
  {
    name: 'create_component refuses a rectangle',
    request: { type: 'create_component', nodeIds: ['1:11'] },
    expect: 'error',
    errorContains: 'Node 1:11 is a RECTANGLE',
  },
  {
    name: 'create_instance places an instance in a frame at a position',
    request: { type: 'create_instance', params: { componentId: '1:30', parentId: '1:20', x: 10, y: 20 } },
    expect: 'ok',
    fields: ['id', 'name', 'type', 'parentId', 'mainComponentId', 'bounds.x', 'bounds.y', 'bounds.width', 'bounds.height'],
    same: ['name', 'type', 'parentId', 'mainComponentId', 'bounds.x', 'bounds.y', 'bounds.width', 'bounds.height'],
  },
  {
    name: 'create_instance from a variant picks the sibling named by variantProperties',
    fixture: LIBRARY,
    setup: [combineSizes],
    request: { type: 'create_instance', params: { componentId: '1:41', parentId: '1:20', variantProperties: { Size: 'Large' } } },
    expect: 'ok',
    fields: ['id', 'type', 'mainComponentId', 'variantProperties.Size'],
    same: ['type', 'mainComponentId', 'variantProperties.Size'],
  },
  {
    name: 'create_instance refuses a frame as component',
    request: { type: 'create_instance', params: { componentId: '1:10' } },
    expect: 'error',
    errorContains: 'is a FRAME, not a COMPONENT or COMPONENT_SET',
  },
  {
    name: 'combine_as_variants makes a set of the components',
    fixture: LIBRARY,
    request: combineSizes,
    expect: 'ok',
    fields: ['id', 'name', 'type', 'parentId', 'variantIds', 'variantGroupProperties.Size.values'],
    same: ['name', 'type', 'parentId', 'variantIds', 'variantGroupProperties.Size.values'],
  },
  {
    name: 'combine_as_variants refuses a frame',
    fixture: LIBRARY,
    request: { type: 'combine_as_variants', nodeIds: ['1:41', '1:20'] },
    expect: 'error',
    errorContains: 'Node 1:20 is a FRAME, not a COMPONENT',
  },
  {
    name: 'set_instance_properties switches an instance to another variant',
    fixture: LIBRARY,
    setup: [combineSizes],
    request: { type: 'set_instance_properties', nodeIds: ['1:17'], params: { variantProperties: { Size: 'Large' } } },
    expect: 'ok',
    fields: ['id', 'mainComponentId', 'variantProperties.Size', 'componentProperties'],
    same: ['id', 'mainComponentId', 'variantProperties.Size'],
  },
  {
    name: 'set_instance_properties refuses a node that is no instance',
    fixture: LIBRARY,
    request: { type: 'set_instance_properties', nodeIds: ['1:10'], params: { variantProperties: { Size: 'Large' } } },
    expect: 'error',
    errorContains: 'Node 1:10 is a FRAME',
  },
  {
    name: 'swap_component gives an instance another main component',
    fixture: LIBRARY,
    request: { type: 'swap_component', nodeIds: ['1:13'], params: { componentId: '1:35' } },
    expect: 'ok',
    fields: ['id', 'type', 'mainComponentId'],
    same: ['id', 'type', 'mainComponentId'],
  },
  {
    name: 'detach_instance turns an instance into a frame',
    fixture: LIBRARY,
    request: { type: 'detach_instance', nodeIds: ['1:13'] },
    expect: 'ok',
    fields: ['detached.*.id', 'detached.*.type', 'detached.*.name'],
    same: ['detached.0.type', 'detached.0.name'],
  },
  {
    name: 'group_nodes groups siblings',
    fixture: LIBRARY,
    request: { type: 'group_nodes', nodeIds: ['1:11', '1:12'], params: { name: 'Top' } },
    expect: 'ok',
    fields: ['id', 'name', 'type', 'parentId', 'children'],
    same: ['name', 'type', 'parentId', 'children'],
  },
  {
    name: 'group_nodes refuses layers of two parents',
    fixture: LIBRARY,
    request: { type: 'group_nodes', nodeIds: ['1:11', '1:20'] },
    expect: 'error',
    errorContains: 'All nodes must share the same parent',
  },
  {
    name: 'ungroup_nodes moves the children out and removes the group',
    fixture: LIBRARY,
    request: { type: 'ungroup_nodes', nodeIds: ['1:14'] },
    expect: 'ok',
    fields: ['ungrouped.*.groupId', 'ungrouped.*.children'],
    same: ['ungrouped.0.groupId', 'ungrouped.0.children'],
  },
  {
    name: 'set_reactions replaces the reactions of a node',
    request: { type: 'set_reactions', nodeIds: ['1:11'], params: { reactions: [toReceipt] } },
    expect: 'ok',
    fields: ['nodeId', 'count', 'reactions.*.trigger.type', 'reactions.*.actions'],
    same: ['nodeId', 'count', 'reactions.0.trigger.type', 'reactions.0.actions.0.destinationId', 'reactions.0.actions.0.navigation'],
  },
  {
    name: 'set_reactions appends to the reactions there are',
    setup: [{ type: 'set_reactions', nodeIds: ['1:11'], params: { reactions: [toReceipt] } }],
    request: { type: 'set_reactions', nodeIds: ['1:11'], params: { reactions: [goBack], mode: 'append' } },
    expect: 'ok',
    fields: ['nodeId', 'count', 'reactions.*.trigger.type'],
    same: ['count', 'reactions.0.trigger.type', 'reactions.1.trigger.type', 'reactions.1.actions.0.type'],
  },
  {
    name: 'set_reactions refuses a destination that does not exist',
    request: {
      type: 'set_reactions',
      nodeIds: ['1:11'],
      params: { reactions: [{ trigger: { type: 'ON_CLICK' }, actions: [{ type: 'NODE', destinationId: '9:99', navigation: 'NAVIGATE' }] }] },
    },
    expect: 'error',
    errorContains: 'Node not found: 9:99',
  },
  {
    name: 'remove_reactions removes reactions by index',
    setup: [{ type: 'set_reactions', nodeIds: ['1:11'], params: { reactions: [toReceipt, goBack] } }],
    request: { type: 'remove_reactions', nodeIds: ['1:11'], params: { indices: [0] } },
    expect: 'ok',
    fields: ['nodeId', 'removed', 'reactions'],
    same: ['nodeId', 'removed', 'reactions.0.trigger.type'],
  },
  {
    name: 'remove_reactions without indices removes them all',
    setup: [{ type: 'set_reactions', nodeIds: ['1:11'], params: { reactions: [toReceipt, goBack] } }],
    request: { type: 'remove_reactions', nodeIds: ['1:11'] },
    expect: 'ok',
    fields: ['nodeId', 'removed', 'reactions'],
    same: ['removed', 'reactions'],
  },
];
