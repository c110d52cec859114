// Prototype reactions as setReactionsAsync takes them. Figma checks the shape
// of every trigger, action and transition against its types and refuses the
// whole list on the first mismatch: a missing required member (a NODE action
// without `transition`, a MOUSE_ENTER trigger without `delay`), an unknown
// member, or a value of the wrong kind. The fake does the same, so a plugin
// that passes the server's loose objects straight through fails here as it
// would in Figma; so is a reaction that sets the deprecated single `action`
// without `actions`. Read back, each reaction carries `actions` and the
// deprecated `action` (its first action), as Figma reports them.
import type { FakeFigma } from './figma';

type Obj = Record<string, unknown>;

interface Shape {
  required: Record<string, (v: unknown, at: string) => void>;
  optional?: Record<string, (v: unknown, at: string) => void>;
}

const TRIGGERS: Record<string, Shape> = {};
for (const t of ['ON_CLICK', 'ON_HOVER', 'ON_PRESS', 'ON_DRAG', 'ON_MEDIA_END']) TRIGGERS[t] = { required: {} };
TRIGGERS.AFTER_TIMEOUT = { required: { timeout: nonNegative } };
TRIGGERS.MOUSE_UP = { required: { delay: nonNegative } };
TRIGGERS.MOUSE_DOWN = { required: { delay: nonNegative } };
TRIGGERS.MOUSE_ENTER = { required: { delay: nonNegative, deprecatedVersion: boolean } };
TRIGGERS.MOUSE_LEAVE = { required: { delay: nonNegative, deprecatedVersion: boolean } };
TRIGGERS.ON_KEY_DOWN = {
  required: {
    device: oneOf(['KEYBOARD', 'XBOX_ONE', 'PS4', 'SWITCH_PRO', 'UNKNOWN_CONTROLLER']),
    keyCodes: (v, at) => {
      if (!Array.isArray(v) || v.some((k) => typeof k !== 'number')) fail(at, 'an array of numbers');
    },
  },
};
TRIGGERS.ON_MEDIA_HIT = { required: { mediaHitTime: nonNegative } };

const EASINGS = [
  'EASE_IN',
  'EASE_OUT',
  'EASE_IN_AND_OUT',
  'LINEAR',
  'EASE_IN_BACK',
  'EASE_OUT_BACK',
  'EASE_IN_AND_OUT_BACK',
  'CUSTOM_CUBIC_BEZIER',
  'GENTLE',
  'QUICK',
  'BOUNCY',
  'SLOW',
  'CUSTOM_SPRING',
];
const NAVIGATIONS = ['NAVIGATE', 'SWAP', 'OVERLAY', 'SCROLL_TO', 'CHANGE_TO'];
const MEDIA_ACTIONS = ['PLAY', 'PAUSE', 'TOGGLE_PLAY_PAUSE', 'MUTE', 'UNMUTE', 'TOGGLE_MUTE_UNMUTE', 'SKIP_FORWARD', 'SKIP_BACKWARD', 'SKIP_TO'];

function fail(at: string, what: string): never {
  throw new Error(`Invalid reactions: ${at} must be ${what}`);
}
function nonNegative(v: unknown, at: string): void {
  if (typeof v !== 'number' || !Number.isFinite(v) || v < 0) fail(at, 'a number >= 0');
}
function boolean(v: unknown, at: string): void {
  if (typeof v !== 'boolean') fail(at, 'a boolean');
}
function string(v: unknown, at: string): void {
  if (typeof v !== 'string') fail(at, 'a string');
}
function stringOrNull(v: unknown, at: string): void {
  if (v !== null && typeof v !== 'string') fail(at, 'a string or null');
}
function oneOf(values: string[]) {
  return (v: unknown, at: string): void => {
    if (typeof v !== 'string' || !values.includes(v)) fail(at, `one of ${values.join(', ')}`);
  };
}
function isObj(v: unknown): v is Obj {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/** Checks `value` against a shape: every required member present, nothing unknown. */
function checkShape(value: Obj, shape: Shape, at: string): void {
  for (const [key, check] of Object.entries(shape.required)) {
    if (!(key in value)) throw new Error(`Invalid reactions: ${at} is missing required member "${key}"`);
    check(value[key], `${at}.${key}`);
  }
  for (const [key, v] of Object.entries(value)) {
    if (key === 'type' || key in shape.required) continue;
    const check = shape.optional?.[key];
    if (!check) throw new Error(`Invalid reactions: ${at} has unrecognized member "${key}"`);
    if (v !== undefined) check(v, `${at}.${key}`);
  }
}

function checkEasing(v: unknown, at: string): void {
  if (!isObj(v)) fail(at, 'an easing object');
  checkShape(v, { required: { type: oneOf(EASINGS) }, optional: { easingFunctionCubicBezier: isObjCheck, easingFunctionSpring: isObjCheck } }, at);
}
function isObjCheck(v: unknown, at: string): void {
  if (!isObj(v)) fail(at, 'an object');
}

function checkTransition(v: unknown, at: string): void {
  if (v === null) return;
  if (!isObj(v)) fail(at, 'a transition object or null');
  const type = v.type;
  const timing = { easing: checkEasing, duration: nonNegative };
  if (type === 'DISSOLVE' || type === 'SMART_ANIMATE' || type === 'SCROLL_ANIMATE') {
    checkShape(v, { required: timing }, at);
  } else if (type === 'MOVE_IN' || type === 'MOVE_OUT' || type === 'PUSH' || type === 'SLIDE_IN' || type === 'SLIDE_OUT') {
    checkShape(v, { required: { ...timing, direction: oneOf(['LEFT', 'RIGHT', 'TOP', 'BOTTOM']), matchLayers: boolean } }, at);
  } else {
    fail(`${at}.type`, 'a transition type');
  }
}

function checkAction(f: FakeFigma, v: unknown, at: string, depth: number): void {
  if (!isObj(v)) fail(at, 'an action object');
  const destination = (d: unknown, where: string) => {
    stringOrNull(d, where);
    if (typeof d === 'string' && !f.nodes.has(d)) throw new Error(`Invalid reactions: ${where} names no node: ${d}`);
  };
  switch (v.type) {
    case 'BACK':
    case 'CLOSE':
      return checkShape(v, { required: {} }, at);
    case 'URL':
      return checkShape(v, { required: { url: string }, optional: { openInNewTab: boolean } }, at);
    case 'NODE':
      return checkShape(
        v,
        {
          required: { destinationId: destination, navigation: oneOf(NAVIGATIONS), transition: checkTransition },
          optional: {
            preserveScrollPosition: boolean,
            overlayRelativePosition: isObjCheck,
            resetVideoPosition: boolean,
            resetScrollPosition: boolean,
            resetInteractiveComponents: boolean,
          },
        },
        at,
      );
    case 'SET_VARIABLE':
      return checkShape(v, { required: { variableId: stringOrNull }, optional: { variableValue: isObjCheck } }, at);
    case 'SET_VARIABLE_MODE':
      return checkShape(v, { required: { variableCollectionId: stringOrNull, variableModeId: stringOrNull } }, at);
    case 'UPDATE_MEDIA_RUNTIME':
      return checkShape(
        v,
        { required: { mediaAction: oneOf(MEDIA_ACTIONS) }, optional: { destinationId: destination, amountToSkip: nonNegative, newTimestamp: nonNegative } },
        at,
      );
    case 'CONDITIONAL': {
      if (depth > 8) fail(at, 'nested less deeply');
      const blocks = (b: unknown, where: string) => {
        if (!Array.isArray(b)) fail(where, 'an array of conditional blocks');
        b.forEach((block, i) => {
          const w = `${where}[${i}]`;
          if (!isObj(block)) fail(w, 'a conditional block');
          checkShape(block, { required: { actions: (a, aw) => checkActions(f, a, aw, depth + 1) }, optional: { condition: isObjCheck } }, w);
        });
      };
      return checkShape(v, { required: { conditionalBlocks: blocks } }, at);
    }
    default:
      fail(`${at}.type`, 'an action type');
  }
}

function checkActions(f: FakeFigma, v: unknown, at: string, depth: number): void {
  if (!Array.isArray(v)) fail(at, 'an array of actions');
  v.forEach((a, i) => checkAction(f, a, `${at}[${i}]`, depth));
}

/** The reactions as the node keeps them; throws on the first mismatch. */
export function checkReactions(f: FakeFigma, reactions: unknown): Reaction[] {
  if (!Array.isArray(reactions)) throw new Error('Invalid reactions: expected an array');
  return reactions.map((r, i) => {
    const at = `[${i}]`;
    if (!isObj(r)) fail(at, 'a reaction object');
    for (const key of Object.keys(r)) {
      if (key !== 'trigger' && key !== 'action' && key !== 'actions') {
        throw new Error(`Invalid reactions: ${at} has unrecognized member "${key}"`);
      }
    }
    if (!('trigger' in r)) throw new Error(`Invalid reactions: ${at} is missing required member "trigger"`);
    const trigger = r.trigger;
    if (trigger !== null) {
      if (!isObj(trigger)) fail(`${at}.trigger`, 'a trigger object or null');
      const shape = TRIGGERS[String(trigger.type)];
      if (!shape) fail(`${at}.trigger.type`, 'a trigger type');
      checkShape(trigger, shape, `${at}.trigger`);
    }
    // Figma refuses the deprecated single action on its own: it could drop a reaction's other actions.
    if (r.action !== undefined && r.actions === undefined) {
      throw new Error(`Invalid reactions: ${at} sets "action" without "actions"; set "actions" instead`);
    }
    if (r.action !== undefined) checkAction(f, r.action, `${at}.action`, 0);
    if (r.actions !== undefined) checkActions(f, r.actions, `${at}.actions`, 0);
    const actions = (r.actions ?? []) as Action[];
    const out: Reaction = { trigger: trigger as Trigger | null, actions };
    if (actions.length > 0) out.action = actions[0];
    return out;
  });
}
