// Flow maps: create_wireflow's `id` (the Flow/<name> frame) and `backdropId`
// are journalled as creations that a rollback deletes; create_connector and
// create_shape_with_text answers are passed to the agent, who repairs flows
// with their IDs.
import type { Scenario } from '../scenario';
import { productFile, storedPlan } from './workflow';

const built = productFile(storedPlan('built'));

export const scenarios: Scenario[] = [
  {
    name: 'create_wireflow connects two built screens',
    fixture: built,
    request: {
      type: 'create_wireflow',
      params: {
        planId: '1:50',
        name: 'Flow/Checkout',
        nodes: [
          { id: 'home', kind: 'screen', screenFrameId: '1:10' },
          { id: 'receipt', kind: 'screen', screenFrameId: '1:20' },
        ],
        connections: [{ from: 'home', to: 'receipt', label: 'Next', actionId: 'next', sourceActionNodeId: '1:12' }],
      },
    },
    expect: 'ok',
    fields: ['id', 'backdropId', 'name', 'connections.*.connectionId', 'connections.*.from', 'connections.*.to'],
    same: ['name', 'connections.*.from', 'connections.*.to'],
  },
  {
    name: 'create_wireflow of an unknown plan',
    fixture: built,
    request: {
      type: 'create_wireflow',
      params: {
        planId: '7:77',
        name: 'Flow/Checkout',
        nodes: [{ id: 'home', kind: 'screen', screenFrameId: '1:10' }],
        connections: [{ from: 'home', to: 'home', label: 'Again' }],
      },
    },
    expect: 'error',
    errorContains: 'Design plan not found: 7:77',
  },
  {
    name: 'create_wireflow with a screen that is not a frame',
    fixture: built,
    request: {
      type: 'create_wireflow',
      params: {
        planId: '1:50',
        name: 'Flow/Checkout',
        nodes: [
          { id: 'home', kind: 'screen', screenFrameId: '1:11' },
          { id: 'done', kind: 'end' },
        ],
        connections: [{ from: 'home', to: 'done', label: 'Next', actionId: 'next', sourceActionNodeId: '1:12' }],
      },
    },
    expect: 'error',
    errorContains: 'not a FRAME',
  },
  {
    name: 'create_connector between two points, labelled',
    fixture: built,
    request: { type: 'create_connector', params: { x: 0, y: 900, x2: 400, y2: 900, label: 'Next' } },
    expect: 'ok',
    fields: ['id', 'name'],
    same: ['name'],
  },
  {
    name: 'create_connector between two nodes',
    fixture: built,
    request: { type: 'create_connector', params: { fromNodeId: '1:10', toNodeId: '1:20' } },
    expect: 'ok',
    fields: ['id', 'name'],
    same: ['name'],
  },
  {
    name: 'create_connector from a node that does not exist',
    fixture: built,
    request: { type: 'create_connector', params: { fromNodeId: '9:99', toNodeId: '1:20' } },
    expect: 'error',
    errorContains: 'Node not found: 9:99',
  },
  {
    name: 'create_shape_with_text with its defaults',
    request: { type: 'create_shape_with_text', params: { text: 'Paid?' } },
    expect: 'ok',
    fields: ['id', 'name'],
    same: ['name'],
  },
  {
    name: 'create_shape_with_text with a lower-case shape and a name',
    request: { type: 'create_shape_with_text', params: { text: 'Start', shape: 'ellipse', name: 'Start' } },
    expect: 'ok',
    fields: ['id', 'name'],
    same: ['name'],
  },
  {
    name: 'create_shape_with_text refuses an unknown shape',
    request: { type: 'create_shape_with_text', params: { text: 'x', shape: 'HEXAGON' } },
    expect: 'error',
    errorContains: 'shape must be DIAMOND, ELLIPSE, ROUNDED_RECTANGLE, or SQUARE',
  },
];
