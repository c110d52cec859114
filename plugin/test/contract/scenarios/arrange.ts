import type { Fixture, Scenario } from '../scenario';

/** Three overlapping frames on one page. */
const OVERLAPPING: Fixture = {
  fileName: 'Arrange',
  pages: [
    {
      id: '0:1',
      name: 'Screens',
      children: [
        { id: '1:2', type: 'FRAME', name: 'A', x: 50, y: 0, width: 100, height: 100 },
        { id: '1:3', type: 'FRAME', name: 'B', x: 0, y: 0, width: 100, height: 100 },
        { id: '1:4', type: 'SECTION', name: 'C', x: 60, y: 40, width: 100, height: 100 },
        { id: '1:5', type: 'RECTANGLE', name: 'Not arranged', x: 0, y: 0, width: 10, height: 10 },
      ],
    },
  ],
};

export const scenarios: Scenario[] = [
  {
    name: 'arrange: detect reports the overlaps and the fix',
    fixture: OVERLAPPING,
    request: { type: 'arrange_frames', params: { mode: 'detect', gutter: 120, sortBy: 'position' } },
    expect: 'ok',
    fields: ['overlaps', 'overlaps.*.a', 'overlaps.*.b', 'fix', 'fix.*.id', 'fix.*.to.x', 'moved'],
    same: ['mode', 'parentId', 'overlaps', 'overlapCount', 'fix'],
  },
  {
    name: 'arrange: a grid with columns moves every frame and section',
    fixture: OVERLAPPING,
    request: { type: 'arrange_frames', params: { mode: 'grid', gutter: 20, columns: 2, sortBy: 'name' } },
    expect: 'ok',
    fields: ['moved', 'moved.*.id', 'moved.*.to.x', 'moved.*.to.y'],
    same: ['moved', 'overlapCount'],
  },
  {
    name: 'arrange: a bad mode is refused',
    request: { type: 'arrange_frames', params: { mode: 'diagonal' } },
    expect: 'error',
    errorContains: 'mode must be detect, grid, row, or column (got diagonal)',
  },
  {
    name: 'screen state: a frame state with a scrim, placed at the bottom',
    request: {
      type: 'create_screen_state',
      params: { hostFrameId: '1:10', stateNodeId: '1:20', scrim: true, placement: 'bottom', inset: 16 },
    },
    expect: 'ok',
    fields: ['id', 'stateNodeId', 'scrimId', 'statePosition.x', 'statePosition.y', 'screen.id', 'name'],
    same: ['hostFrameId', 'placement', 'name', 'statePosition'],
  },
  {
    name: 'screen state: a component state is placed as an instance, without a scrim',
    request: {
      type: 'create_screen_state',
      params: { hostFrameId: '1:10', stateNodeId: '1:30', scrim: false, placement: 'top-right', inset: 8 },
    },
    expect: 'ok',
    fields: ['id', 'stateNodeId', 'statePosition.x'],
    same: ['placement', 'name', 'statePosition'],
  },
  {
    name: 'screen state: the host must be a frame',
    request: { type: 'create_screen_state', params: { hostFrameId: '1:11', stateNodeId: '1:20', scrim: false } },
    expect: 'error',
    errorContains: 'is a RECTANGLE, not a FRAME',
  },
];
