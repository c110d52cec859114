import type { Scenario } from '../scenario';

// apply_ops as the server sends it: each op in its wire form {op, as?, nodeIds?, params}.
export const scenarios: Scenario[] = [
  {
    name: 'batch: references, index-aligned created, a change creates nothing',
    request: {
      type: 'apply_ops',
      params: {
        parentId: '1:10',
        ops: [
          { op: 'create_frame', as: 'card', params: { parentId: '1:10', name: 'Card', width: 200, height: 100 } },
          { op: 'create_text', params: { parentId: '@card', text: 'Hello' } },
          { op: 'set_fills', nodeIds: ['@card'], params: { color: '#FF0000' } },
        ],
      },
    },
    expect: 'ok',
    fields: ['created', 'created.0', 'created.1', 'created.2', 'ok', 'applied', 'total', 'names.card'],
    same: ['ok', 'applied', 'total', 'created.2', 'parentId'],
  },
  {
    name: 'batch: a failing op stops the batch and reports what was created before it',
    request: {
      type: 'apply_ops',
      params: {
        parentId: '1:10',
        ops: [
          { op: 'create_rectangle', params: { parentId: '1:10' } },
          { op: 'set_fills', nodeIds: ['9:99'], params: { color: '#00FF00' } },
          { op: 'create_rectangle', params: { parentId: '1:10' } },
        ],
      },
    },
    expect: 'ok',
    fields: ['created', 'created.0', 'created.1', 'ok', 'failedIndex', 'error', 'errors.0.index'],
    same: ['ok', 'failedIndex', 'applied', 'total', 'created.1'],
  },
  {
    name: 'batch: continueOnError runs past a failure',
    request: {
      type: 'apply_ops',
      params: {
        parentId: '1:10',
        continueOnError: true,
        ops: [
          { op: 'set_fills', nodeIds: ['@missing'], params: { color: '#00FF00' } },
          { op: 'create_ellipse', params: { parentId: '1:10' } },
        ],
      },
    },
    expect: 'ok',
    fields: ['created', 'created.0', 'created.1', 'failedIndex'],
    same: ['ok', 'failedIndex', 'applied', 'created.0'],
  },
  {
    name: 'batch: a root that does not exist is refused',
    request: { type: 'apply_ops', params: { parentId: '9:99', ops: [{ op: 'create_frame', params: {} }] } },
    expect: 'error',
    errorContains: 'Node not found: 9:99',
  },
  {
    name: 'batch: a batch inside a batch is refused per op',
    request: { type: 'apply_ops', params: { parentId: '1:10', ops: [{ op: 'apply_ops', params: {} }] } },
    expect: 'ok',
    fields: ['created', 'errors.0.error'],
    same: ['ok', 'failedIndex', 'errors.0.error'],
  },
];
