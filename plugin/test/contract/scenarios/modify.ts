// Changing existing nodes: paints and effects, corners and visual
// properties, constraints and layout, text. The default fixture's screen
// 1:10 has no auto layout; 1:11 is a rectangle, 1:12 and 1:13 are text,
// 1:31 is the button label on the Components page.
import type { Scenario } from '../scenario';

/** What answers listing changed layers carry. */
const UPDATED = ['updated.*.id', 'updated.*.name', 'updated.*.type', 'updated.*.parentId', 'updated.*.bounds.width', 'count'];

export const scenarios: Scenario[] = [
  // --- fills, strokes, effects ---
  {
    name: 'set_fills replaces the fill with a solid colour',
    request: { type: 'set_fills', nodeIds: ['1:11'], params: { color: '#FF000080', opacity: 0.5 } },
    expect: 'ok',
    fields: ['id', 'name', 'fills.*.type', 'fills.0.color.r', 'fills.0.opacity'],
    same: ['id', 'name', 'fills.0.type', 'fills.0.color.r', 'fills.0.color.g'],
  },
  {
    name: 'set_fills append stacks on top of the fixture fill',
    request: { type: 'set_fills', nodeIds: ['1:11'], params: { color: '#000000', mode: 'append' } },
    expect: 'ok',
    fields: ['id', 'fills.*.type', 'fills.*.color.r'],
    same: ['fills.1.color.r', 'fills.1.opacity'],
  },
  {
    name: 'set_fills refuses a colour that is not hex',
    request: { type: 'set_fills', nodeIds: ['1:11'], params: { color: 'red' } },
    expect: 'error',
    errorContains: 'Invalid color: red',
  },
  {
    name: 'set_strokes sets colour and weight',
    request: { type: 'set_strokes', nodeIds: ['1:11'], params: { color: '#0000FF', strokeWeight: 2 } },
    expect: 'ok',
    fields: ['id', 'name', 'strokes.*.type', 'strokes.0.color.b', 'strokeWeight'],
    same: ['id', 'strokes.0.color.b', 'strokeWeight'],
  },
  {
    name: 'set_effects writes a shadow record',
    request: {
      type: 'set_effects',
      nodeIds: ['1:11'],
      params: { effects: [{ type: 'DROP_SHADOW', color: '#000000', opacity: 0.5, offsetY: 2, radius: 6 }, { type: 'LAYER_BLUR', radius: 3 }] },
    },
    expect: 'ok',
    fields: ['id', 'name', 'effects.*.type', 'effects.*.radius', 'effects.*.visible', 'effects.0.color.a', 'effects.0.offset.y', 'effects.0.spread'],
    same: ['effects.0.type', 'effects.0.color.a', 'effects.0.offset.y', 'effects.0.radius', 'effects.1.type', 'effects.1.radius'],
  },
  {
    name: 'set_effects with an empty list clears',
    request: { type: 'set_effects', nodeIds: ['1:11'], params: { effects: [] } },
    expect: 'ok',
    fields: ['id', 'effects'],
    same: ['effects'],
  },
  {
    name: 'set_effects refuses an unknown effect type',
    request: { type: 'set_effects', nodeIds: ['1:11'], params: { effects: [{ type: 'GLOW' }] } },
    expect: 'error',
    errorContains: 'effects[0].type must be DROP_SHADOW, INNER_SHADOW, LAYER_BLUR',
  },
  // --- corners, opacity, blend mode, visibility ---
  {
    name: 'set_corner_radius on a rectangle and a frame',
    request: { type: 'set_corner_radius', nodeIds: ['1:11', '1:10'], params: { cornerRadius: 8 } },
    expect: 'ok',
    fields: UPDATED,
    same: ['count', 'updated.0.id', 'updated.1.id'],
  },
  {
    name: 'set_corner_radius refuses a text layer',
    request: { type: 'set_corner_radius', nodeIds: ['1:12'], params: { cornerRadius: 8 } },
    expect: 'error',
    errorContains: 'has no corner radius',
  },
  {
    name: 'set_opacity',
    request: { type: 'set_opacity', nodeIds: ['1:11', '1:12'], params: { opacity: 0.5 } },
    expect: 'ok',
    fields: UPDATED,
    same: ['count', 'updated.1.id'],
  },
  {
    name: 'set_opacity refuses a value above 1',
    request: { type: 'set_opacity', nodeIds: ['1:11'], params: { opacity: 2 } },
    expect: 'error',
    errorContains: 'opacity must be between 0 and 1',
  },
  {
    name: 'set_opacity on an unknown node',
    request: { type: 'set_opacity', nodeIds: ['9:99'], params: { opacity: 0.5 } },
    expect: 'error',
    errorContains: 'Node not found: 9:99',
  },
  {
    name: 'set_blend_mode',
    request: { type: 'set_blend_mode', nodeIds: ['1:11'], params: { blendMode: 'MULTIPLY' } },
    expect: 'ok',
    fields: UPDATED,
    same: ['count', 'updated.0.id'],
  },
  {
    name: 'set_blend_mode refuses an unknown mode',
    request: { type: 'set_blend_mode', nodeIds: ['1:11'], params: { blendMode: 'GLOW' } },
    expect: 'error',
    errorContains: 'got: GLOW',
  },
  {
    name: 'set_visible hides',
    request: { type: 'set_visible', nodeIds: ['1:12'], params: { visible: false } },
    expect: 'ok',
    fields: UPDATED,
    same: ['count', 'updated.0.id', 'updated.0.parentId'],
  },
  // --- constraints, layout ---
  {
    name: 'set_constraints',
    request: { type: 'set_constraints', nodeIds: ['1:11'], params: { horizontal: 'STRETCH' } },
    expect: 'ok',
    fields: UPDATED,
    same: ['count', 'updated.0.id'],
  },
  {
    name: 'set_constraints refuses an unknown value',
    request: { type: 'set_constraints', nodeIds: ['1:11'], params: { vertical: 'TOP' } },
    expect: 'error',
    errorContains: 'got: TOP',
  },
  {
    name: 'set_auto_layout on a screen frame',
    request: {
      type: 'set_auto_layout',
      nodeIds: ['1:10'],
      params: { nodeId: '1:10', layoutMode: 'VERTICAL', itemSpacing: 12, paddingTop: 16, primaryAxisSizingMode: 'FIXED' },
    },
    expect: 'ok',
    fields: ['id', 'name', 'type', 'bounds.width', 'bounds.height', 'layoutMode', 'itemSpacing', 'paddingTop', 'primaryAxisSizingMode'],
    same: ['id', 'name', 'type', 'layoutMode', 'itemSpacing', 'paddingTop', 'primaryAxisSizingMode', 'bounds.width'],
  },
  {
    name: 'set_auto_layout refuses an unknown layout mode',
    request: { type: 'set_auto_layout', nodeIds: ['1:10'], params: { nodeId: '1:10', layoutMode: 'DIAGONAL' } },
    expect: 'error',
    errorContains: 'got: DIAGONAL',
  },
  {
    name: 'set_auto_layout refuses a rectangle',
    request: { type: 'set_auto_layout', nodeIds: ['1:11'], params: { nodeId: '1:11', layoutMode: 'VERTICAL' } },
    expect: 'error',
    errorContains: 'is a RECTANGLE',
  },
  {
    name: 'set_layout_sizing FILL inside an auto-layout parent',
    setup: [{ type: 'set_auto_layout', nodeIds: ['1:10'], params: { nodeId: '1:10', layoutMode: 'VERTICAL' } }],
    request: { type: 'set_layout_sizing', nodeIds: ['1:11'], params: { horizontal: 'FILL' } },
    expect: 'ok',
    fields: UPDATED,
    same: ['count', 'updated.0.id'],
  },
  {
    name: 'set_layout_sizing FILL without an auto-layout parent',
    request: { type: 'set_layout_sizing', nodeIds: ['1:11'], params: { horizontal: 'FILL' } },
    expect: 'error',
    errorContains: 'FILL requires an auto-layout parent',
  },
  {
    name: 'set_layout_sizing HUG on a rectangle',
    request: { type: 'set_layout_sizing', nodeIds: ['1:11'], params: { vertical: 'HUG' } },
    expect: 'error',
    errorContains: 'HUG applies to auto-layout frames and text only',
  },
  // --- text ---
  {
    name: 'set_text',
    request: { type: 'set_text', nodeIds: ['1:12'], params: { text: 'Payment' } },
    expect: 'ok',
    fields: ['id', 'name', 'characters'],
    same: ['id', 'name', 'characters'],
  },
  {
    name: 'set_text refuses a rectangle',
    request: { type: 'set_text', nodeIds: ['1:11'], params: { text: 'x' } },
    expect: 'error',
    errorContains: 'is a RECTANGLE, not a TEXT node',
  },
  {
    name: 'set_text_properties',
    request: { type: 'set_text_properties', nodeIds: ['1:12'], params: { fontSize: 32, fontStyle: 'Bold', textAlignHorizontal: 'CENTER' } },
    expect: 'ok',
    fields: ['id', 'name', 'type', 'bounds.width', 'bounds.height', 'fontSize', 'fontName.family', 'fontName.style', 'textAlignHorizontal'],
    same: ['id', 'name', 'type', 'fontSize', 'fontName.family', 'fontName.style', 'textAlignHorizontal'],
  },
  {
    name: 'set_text_properties with a fixed box',
    request: { type: 'set_text_properties', nodeIds: ['1:12'], params: { width: 200, height: 40 } },
    expect: 'ok',
    fields: ['id', 'bounds.width', 'bounds.height', 'textAutoResize'],
    same: ['bounds.width', 'bounds.height', 'textAutoResize'],
  },
  {
    name: 'find_replace_text on the current page',
    request: { type: 'find_replace_text', params: { find: 'Checkout', replace: 'Payment' } },
    expect: 'ok',
    fields: ['changed.*.id', 'changed.*.name', 'changed.*.before', 'changed.*.after', 'count', 'scanned'],
    same: ['count', 'scanned', 'changed.0.id', 'changed.0.before', 'changed.0.after'],
  },
  {
    name: 'find_replace_text with a regular expression in a subtree',
    request: { type: 'find_replace_text', nodeIds: ['1:10'], params: { find: '\\$(\\d+)', replace: '€$1', useRegex: true } },
    expect: 'ok',
    fields: ['changed.*.id', 'changed.*.after', 'count', 'scanned'],
    same: ['count', 'scanned', 'changed.0.id', 'changed.0.after'],
  },
  {
    name: 'find_replace_text under a node on another page',
    request: { type: 'find_replace_text', nodeIds: ['1:30'], params: { find: 'Pay', replace: 'Buy' } },
    expect: 'ok',
    fields: ['changed.*.id', 'count', 'scanned'],
    same: ['count', 'scanned', 'changed.0.id'],
  },
  {
    name: 'find_replace_text refuses an invalid pattern',
    request: { type: 'find_replace_text', params: { find: '(', replace: 'x', useRegex: true } },
    expect: 'error',
    errorContains: 'Invalid regular expression',
  },
];
