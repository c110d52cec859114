// Local styles and token export: what the server reads of each answer (the
// journal reads `id` of creations; reads pass through) must agree between the
// simulator and the plugin.
import type { Scenario, ScenarioRequest } from '../scenario';

/** One style of each kind, as the server would create them. */
const FOUR_STYLES: ScenarioRequest[] = [
  { type: 'create_paint_style', params: { name: 'Brand/Primary', color: '#2563EB' } },
  { type: 'create_text_style', params: { name: 'Heading/H1', fontSize: 32, fontStyle: 'Bold' } },
  { type: 'create_effect_style', params: { name: 'Shadow/Card', opacity: 0.2 } },
  { type: 'create_grid_style', params: { name: 'Grid/Columns', pattern: 'COLUMNS', count: 4 } },
];

/** A theme collection with one colour variable, and a paint style. */
const TOKENS: ScenarioRequest[] = [
  { type: 'create_variable_collection', params: { name: 'Theme', initialModeName: 'Light' } },
  { type: 'create_paint_style', params: { name: 'Surface', color: '#F2F2F7' } },
];

const created = ['id', 'name', 'type'];

export const scenarios: Scenario[] = [
  {
    name: 'get_styles on a file without local styles',
    request: { type: 'get_styles' },
    expect: 'ok',
    fields: ['paint', 'text', 'effect', 'grid'],
    same: ['paint', 'text', 'effect', 'grid'],
  },
  {
    name: 'get_styles lists each kind with its properties',
    setup: FOUR_STYLES,
    request: { type: 'get_styles' },
    expect: 'ok',
    fields: [
      'paint.*.id',
      'paint.*.name',
      'paint.*.type',
      'paint.*.color',
      'paint.*.paints',
      'text.*.id',
      'text.*.fontName.family',
      'text.*.fontName.style',
      'text.*.fontSize',
      'text.*.lineHeight',
      'effect.*.effects.*.type',
      'effect.*.effects.*.radius',
      'grid.*.layoutGrids.*.pattern',
    ],
    same: [
      'paint.*.name',
      'paint.*.type',
      'paint.*.color',
      'text.*.name',
      'text.*.fontName.style',
      'text.*.fontSize',
      'effect.*.effects.*.type',
      'grid.*.layoutGrids.*.pattern',
      'grid.*.layoutGrids.*.count',
    ],
  },
  {
    name: 'create_paint_style answers the new style',
    request: { type: 'create_paint_style', params: { name: 'Brand/Primary', color: '#2563EB', description: 'Main action' } },
    expect: 'ok',
    fields: created,
    same: ['name', 'type'],
  },
  {
    name: 'create_paint_style with a colour that is not hex',
    request: { type: 'create_paint_style', params: { name: 'Brand/Primary', color: 'blue' } },
    expect: 'error',
    errorContains: 'Invalid color: blue',
  },
  {
    name: 'create_text_style with every typography parameter',
    request: {
      type: 'create_text_style',
      params: {
        name: 'Body/Regular',
        fontSize: 15,
        fontFamily: 'Inter',
        fontStyle: 'Regular',
        textDecoration: 'UNDERLINE',
        lineHeightValue: 150,
        lineHeightUnit: 'PERCENT',
        letterSpacingValue: 0.2,
        letterSpacingUnit: 'PIXELS',
      },
    },
    expect: 'ok',
    fields: created,
    same: ['name', 'type'],
  },
  {
    name: 'create_effect_style for a blur',
    request: { type: 'create_effect_style', params: { name: 'Blur/Glass', type: 'BACKGROUND_BLUR', radius: 12 } },
    expect: 'ok',
    fields: created,
    same: ['name', 'type'],
  },
  {
    name: 'create_grid_style passes an argument outside its schema through harmlessly',
    request: { type: 'create_grid_style', params: { name: 'Grid/8', pattern: 'GRID', sectionSize: 8, note: 'extra' } },
    expect: 'ok',
    fields: created,
    same: ['name', 'type'],
  },
  {
    name: 'update_paint_style of a style that does not exist',
    request: { type: 'update_paint_style', params: { styleId: 'S:missing', color: '#000000' } },
    expect: 'error',
    errorContains: 'Style not found: S:missing',
  },
  {
    name: 'delete_style of a style that does not exist',
    request: { type: 'delete_style', params: { styleId: 'S:missing' } },
    expect: 'error',
    errorContains: 'Style not found: S:missing',
  },
  {
    name: 'apply_style_to_node with a style that does not exist',
    request: { type: 'apply_style_to_node', nodeIds: ['1:11'], params: { styleId: 'S:missing' } },
    expect: 'error',
    errorContains: 'Style not found: S:missing',
  },
  {
    name: 'apply_style_to_node on a node that does not exist',
    request: { type: 'apply_style_to_node', nodeIds: ['9:999'], params: { styleId: 'S:missing' } },
    expect: 'error',
    errorContains: 'Node not found: 9:999',
  },
  {
    name: 'export_tokens as JSON (no format sent)',
    setup: TOKENS,
    request: { type: 'export_tokens' },
    expect: 'ok',
    fields: ['format', 'tokens.variables', 'tokens.paintStyles', 'tokens.paintStyles.Surface'],
    same: ['format', 'tokens.paintStyles'],
  },
  ...(['css', 'shadcn', 'tailwind'] as const).map(
    (format): Scenario => ({
      name: `export_tokens as ${format}`,
      setup: TOKENS,
      request: { type: 'export_tokens', params: { format } },
      expect: 'ok',
      fields: ['format', 'content', 'count'],
      same: ['format', 'count'],
    }),
  ),
  {
    name: 'export_tokens in a format it does not know',
    request: { type: 'export_tokens', params: { format: 'scss' } },
    expect: 'error',
    errorContains: 'format must be json, css, shadcn',
  },
];
