// Variables: the server journals create_variable_collection and
// create_variable by the answer's `id`, and rollback deletes them with
// delete_variable (variableId or collectionId); reads pass through.
import type { Scenario } from '../scenario';

const MISSING_VARIABLE = 'VariableID:0:0';
const MISSING_COLLECTION = 'VariableCollectionId:0:0';

const collectionFields = ['id', 'name', 'modes.*.modeId', 'modes.*.name', 'defaultModeId', 'variableIds'];

export const scenarios: Scenario[] = [
  {
    name: 'get_variable_defs on a file without variables',
    request: { type: 'get_variable_defs' },
    expect: 'ok',
    fields: ['collections', 'variables'],
    same: ['collections', 'variables'],
  },
  {
    name: 'create_variable_collection with the default first mode',
    request: { type: 'create_variable_collection', params: { name: 'Brand tokens' } },
    expect: 'ok',
    fields: collectionFields,
    same: ['name', 'modes.*.name', 'variableIds'],
  },
  {
    name: 'create_variable_collection naming its first mode',
    request: { type: 'create_variable_collection', params: { name: 'Theme', initialModeName: 'Light' } },
    expect: 'ok',
    fields: collectionFields,
    same: ['name', 'modes.*.name'],
  },
  {
    name: 'get_variable_defs lists collections with their modes',
    setup: [
      { type: 'create_variable_collection', params: { name: 'Theme', initialModeName: 'Light' } },
      { type: 'create_variable_collection', params: { name: 'Spacing' } },
    ],
    request: { type: 'get_variable_defs' },
    expect: 'ok',
    fields: ['collections.*.id', 'collections.*.name', 'collections.*.modes.*.modeId', 'collections.*.defaultModeId', 'variables'],
    same: ['collections.*.name', 'collections.*.modes.*.name', 'variables'],
  },
  {
    name: 'add_variable_mode to a collection that does not exist',
    request: { type: 'add_variable_mode', params: { collectionId: MISSING_COLLECTION, modeName: 'Dark' } },
    expect: 'error',
    errorContains: `Variable collection not found: ${MISSING_COLLECTION}`,
  },
  {
    name: 'create_variable in a collection that does not exist',
    request: { type: 'create_variable', params: { name: 'Color/Primary', collectionId: MISSING_COLLECTION, type: 'COLOR', value: '#2563EB' } },
    expect: 'error',
    errorContains: `Variable collection not found: ${MISSING_COLLECTION}`,
  },
  {
    name: 'set_variable_value of a variable that does not exist',
    request: { type: 'set_variable_value', params: { variableId: MISSING_VARIABLE, modeId: '1:0', value: '16' } },
    expect: 'error',
    errorContains: `Variable not found: ${MISSING_VARIABLE}`,
  },
  {
    name: 'delete_variable of a variable that does not exist (a rollback after the variable went)',
    request: { type: 'delete_variable', params: { variableId: MISSING_VARIABLE } },
    expect: 'error',
    errorContains: `Variable not found: ${MISSING_VARIABLE}`,
  },
  {
    name: 'delete_variable of a collection that does not exist',
    request: { type: 'delete_variable', params: { collectionId: MISSING_COLLECTION } },
    expect: 'error',
    errorContains: `Variable collection not found: ${MISSING_COLLECTION}`,
  },
  {
    name: 'delete_variable with both IDs',
    request: { type: 'delete_variable', params: { variableId: MISSING_VARIABLE, collectionId: MISSING_COLLECTION } },
    expect: 'error',
    errorContains: 'Provide exactly one of variableId or collectionId',
  },
  {
    name: 'delete_variable with neither ID',
    request: { type: 'delete_variable' },
    expect: 'error',
    errorContains: 'variableId or collectionId is required',
  },
  {
    name: 'bind_variable_to_node with a variable that does not exist',
    request: { type: 'bind_variable_to_node', nodeIds: ['1:11'], params: { variableId: MISSING_VARIABLE, field: 'width' } },
    expect: 'error',
    errorContains: `Variable not found: ${MISSING_VARIABLE}`,
  },
];
