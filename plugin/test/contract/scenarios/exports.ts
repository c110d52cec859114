// Exports: screenshots inline (get_screenshot with clampToVision), to file
// (one node, a format and a scale), for the preview page (PNG, small scale,
// preview), the node sizes the preview page asks for, and per-frame PDFs.
import type { Scenario } from '../scenario';

const EXPORT_FIELDS = ['exports.*.nodeId', 'exports.*.nodeName', 'exports.*.base64', 'exports.*.width', 'exports.*.height'];

export const scenarios: Scenario[] = [
  {
    name: 'get_screenshot inline: PNG of one frame, clamped for vision',
    request: { type: 'get_screenshot', nodeIds: ['1:10'], params: { clampToVision: true } },
    expect: 'ok',
    fields: EXPORT_FIELDS,
    same: ['exports.0.nodeId', 'exports.0.nodeName', 'exports.0.width', 'exports.0.height'],
  },
  {
    name: 'get_screenshot inline: a scale that would pass the vision edge is clamped to it',
    request: { type: 'get_screenshot', nodeIds: ['1:10'], params: { clampToVision: true, scale: 4 } },
    expect: 'ok',
    fields: EXPORT_FIELDS,
    same: ['exports.0.width', 'exports.0.height'],
  },
  {
    name: 'get_screenshot inline without nodeIds exports the selection',
    request: { type: 'get_screenshot', params: { clampToVision: true } },
    expect: 'ok',
    fields: EXPORT_FIELDS,
    same: ['exports.0.nodeId', 'exports.0.nodeName'],
  },
  {
    name: 'get_screenshot inline: jpeg as given, two nodes in order',
    request: { type: 'get_screenshot', nodeIds: ['1:20', '1:11'], params: { clampToVision: true, format: 'jpeg', scale: 0.5 } },
    expect: 'ok',
    fields: EXPORT_FIELDS,
    same: ['exports.0.nodeId', 'exports.1.nodeId', 'exports.1.nodeName', 'exports.0.width', 'exports.1.height'],
  },
  ...(['PNG', 'JPG', 'SVG', 'PDF'] as const).map(
    (format): Scenario => ({
      name: `get_screenshot to file: ${format} at the default scale of save_screenshots`,
      request: { type: 'get_screenshot', nodeIds: ['1:11'], params: { format, scale: 2 } },
      expect: 'ok',
      fields: EXPORT_FIELDS,
      same: ['exports.0.nodeId', 'exports.0.nodeName', 'exports.0.width', 'exports.0.height'],
    }),
  ),
  {
    name: 'get_screenshot for the preview page',
    request: { type: 'get_screenshot', nodeIds: ['1:10'], params: { format: 'PNG', scale: 0.5687, preview: true } },
    expect: 'ok',
    fields: EXPORT_FIELDS,
    same: ['exports.0.nodeId', 'exports.0.width', 'exports.0.height'],
  },
  {
    name: 'the preview page asks the node sizes',
    request: {
      type: 'get_design_context',
      nodeIds: ['1:10', '1:20', '1:30'],
      params: { detail: 'minimal', depth: 0, dedupeComponents: false, preview: true },
    },
    expect: 'ok',
    fields: ['context.*.id', 'context.*.bounds.width', 'context.*.bounds.height'],
    same: ['context.*.id', 'context.*.bounds.width', 'context.*.bounds.height'],
  },
  {
    name: 'get_screenshot of a missing node',
    request: { type: 'get_screenshot', nodeIds: ['1:10', '9:9'], params: { clampToVision: true } },
    expect: 'error',
    errorContains: 'Node not found: 9:9',
  },
  {
    name: 'get_screenshot refuses an absurd size rather than render it',
    request: { type: 'get_screenshot', nodeIds: ['1:10'], params: { format: 'PNG', scale: 40 } },
    expect: 'error',
    errorContains: 'use a smaller scale',
  },
  {
    name: 'get_screenshot refuses an unknown format',
    request: { type: 'get_screenshot', nodeIds: ['1:10'], params: { format: 'GIF' } },
    expect: 'error',
    errorContains: 'Unsupported export format',
  },
  {
    name: 'get_screenshot of a page',
    request: { type: 'get_screenshot', nodeIds: ['0:1'], params: { format: 'PNG' } },
    expect: 'error',
    errorContains: 'cannot be exported',
  },
  {
    name: 'export_frames_to_pdf: one PDF per frame, in order',
    request: { type: 'export_frames_to_pdf', nodeIds: ['1:20', '1:10', '1:30'] },
    expect: 'ok',
    fields: ['frames.*.base64'],
    same: ['frames.0.nodeId', 'frames.1.nodeId', 'frames.2.nodeId'],
  },
  {
    name: 'export_frames_to_pdf with a missing frame',
    request: { type: 'export_frames_to_pdf', nodeIds: ['1:10', '4:4'] },
    expect: 'error',
    errorContains: 'Node not found: 4:4',
  },
];
