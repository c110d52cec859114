// Prototype reactions: from the loose objects the server relays (a trigger and
// `actions`, or the older single `action`, with any extra members) to the
// exact Reaction objects setReactionsAsync takes. Figma refuses a list whose
// objects miss a required member (a NODE action's `transition`, a
// MOUSE_ENTER trigger's `delay`) or carry unknown ones, so every object is
// rebuilt member by member with the defaults filled in; anything that cannot
// be made valid is refused with the path of the offending value.
import type { Json, JsonObject } from '../shared/protocol';
import { OpError } from './errors';

/** At most this many reactions on one node, and actions in one reaction. */
export const MAX_REACTIONS = 100;
export const MAX_ACTIONS = 50;
/** How deeply CONDITIONAL actions may nest. */
const MAX_DEPTH = 4;

export const TRIGGER_TYPES = [
  'ON_CLICK',
  'ON_HOVER',
  'ON_PRESS',
  'ON_DRAG',
  'AFTER_TIMEOUT',
  'MOUSE_ENTER',
  'MOUSE_LEAVE',
  'MOUSE_UP',
  'MOUSE_DOWN',
  'ON_KEY_DOWN',
  'ON_MEDIA_HIT',
  'ON_MEDIA_END',
] as const;
const ACTION_TYPES = ['NODE', 'BACK', 'CLOSE', 'URL', 'CONDITIONAL', 'SET_VARIABLE', 'SET_VARIABLE_MODE', 'UPDATE_MEDIA_RUNTIME'];
const NAVIGATIONS: Navigation[] = ['NAVIGATE', 'OVERLAY', 'SCROLL_TO', 'SWAP', 'CHANGE_TO'];
const SIMPLE_TRANSITIONS = ['DISSOLVE', 'SMART_ANIMATE', 'SCROLL_ANIMATE'] as const;
const DIRECTIONAL_TRANSITIONS = ['MOVE_IN', 'MOVE_OUT', 'PUSH', 'SLIDE_IN', 'SLIDE_OUT'] as const;
const DIRECTIONS = ['LEFT', 'RIGHT', 'TOP', 'BOTTOM'] as const;
const EASINGS: Easing['type'][] = [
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
const MEDIA_ACTIONS = ['PLAY', 'PAUSE', 'TOGGLE_PLAY_PAUSE', 'MUTE', 'UNMUTE', 'TOGGLE_MUTE_UNMUTE', 'SKIP_FORWARD', 'SKIP_BACKWARD', 'SKIP_TO'];
const KEY_DEVICES = ['KEYBOARD', 'XBOX_ONE', 'PS4', 'SWITCH_PRO', 'UNKNOWN_CONTROLLER'] as const;

/** The default transition timing when a transition names only its type. */
const DEFAULT_DURATION = 0.3;

/** A node ID a built reaction points at, with where it was given (for the error when it is missing). */
export interface Destination {
  id: string;
  at: string;
}

export interface BuiltReactions {
  reactions: Reaction[];
  destinations: Destination[];
}

const NODE_ID = /^I?\d+:\d+(;\d+:\d+)*$/;

/** 12-34 → 12:34, as the server writes IDs it normalises; anything else unchanged. */
export function normalizeNodeId(id: string): string {
  if (id.includes('-') && !id.includes(':')) {
    const colon = id.replace(/-/g, ':');
    if (NODE_ID.test(colon)) return colon;
  }
  return id;
}

function isObject(v: Json | undefined): v is JsonObject {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function oneOf<T extends string>(value: Json | undefined, allowed: readonly T[], at: string): T {
  if (typeof value !== 'string' || !(allowed as readonly string[]).includes(value)) {
    throw new OpError(`${at} must be one of ${allowed.join(', ')}, got: ${value === undefined ? 'nothing' : JSON.stringify(value)}`);
  }
  return value as T;
}

function nonNegative(value: Json | undefined, at: string, fallback?: number): number {
  if (value === undefined || value === null) {
    if (fallback !== undefined) return fallback;
    throw new OpError(`${at} is required and must be a number`);
  }
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) {
    throw new OpError(`${at} must be a number of at least 0, got: ${JSON.stringify(value)}`);
  }
  return value;
}

function optBool(value: Json | undefined, at: string): boolean | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'boolean') throw new OpError(`${at} must be true or false`);
  return value;
}

function requiredString(value: Json | undefined, at: string, hint = ''): string {
  if (typeof value !== 'string' || value.trim() === '') throw new OpError(`${at} is required${hint}`);
  return value;
}

class Builder {
  readonly destinations: Destination[] = [];

  reaction(value: Json, at: string): Reaction {
    if (!isObject(value)) throw new OpError(`${at} must be an object`);
    const trigger = this.trigger(value.trigger, `${at}.trigger`);
    if (value.actions !== undefined && value.actions !== null) {
      if (!Array.isArray(value.actions) || value.actions.length === 0) throw new OpError(`${at}.actions must be a non-empty array`);
      return { trigger, actions: this.actions(value.actions, `${at}.actions`, 0) };
    }
    if (value.action !== undefined && value.action !== null) {
      // The older single action becomes a list of one.
      return { trigger, actions: [this.action(value.action, `${at}.action`, 0)] };
    }
    throw new OpError(`${at}.actions is required: give a non-empty array of actions`);
  }

  actions(list: Json[], at: string, depth: number): Action[] {
    if (list.length > MAX_ACTIONS) throw new OpError(`${at} has ${list.length} actions; at most ${MAX_ACTIONS} are allowed`);
    return list.map((a, i) => this.action(a, `${at}[${i}]`, depth));
  }

  trigger(value: Json | undefined, at: string): Trigger {
    if (!isObject(value)) throw new OpError(`${at} is required and must be an object`);
    // The server lets a trigger without a type through; a click is what it means.
    const type = value.type === undefined || value.type === null || value.type === '' ? 'ON_CLICK' : oneOf(value.type, TRIGGER_TYPES, `${at}.type`);
    switch (type) {
      case 'ON_CLICK':
      case 'ON_HOVER':
      case 'ON_PRESS':
      case 'ON_DRAG':
      case 'ON_MEDIA_END':
        return { type };
      case 'AFTER_TIMEOUT':
        return { type, timeout: nonNegative(value.timeout, `${at}.timeout`) };
      case 'MOUSE_UP':
      case 'MOUSE_DOWN':
        return { type, delay: nonNegative(value.delay, `${at}.delay`, 0) };
      case 'MOUSE_ENTER':
      case 'MOUSE_LEAVE':
        return {
          type,
          delay: nonNegative(value.delay, `${at}.delay`, 0),
          deprecatedVersion: optBool(value.deprecatedVersion, `${at}.deprecatedVersion`) ?? false,
        };
      case 'ON_KEY_DOWN': {
        const codes = value.keyCodes;
        if (!Array.isArray(codes) || codes.length === 0 || codes.some((c) => typeof c !== 'number' || !Number.isInteger(c) || c < 0)) {
          throw new OpError(`${at}.keyCodes is required for ON_KEY_DOWN: a non-empty array of key codes`);
        }
        const device = value.device === undefined ? 'KEYBOARD' : oneOf(value.device, KEY_DEVICES, `${at}.device`);
        return { type, device, keyCodes: codes as number[] };
      }
      case 'ON_MEDIA_HIT':
        return { type, mediaHitTime: nonNegative(value.mediaHitTime, `${at}.mediaHitTime`) };
    }
  }

  destination(value: Json | undefined, at: string, required: boolean): string | null {
    if (value === undefined || value === null || value === '') {
      if (required) throw new OpError(`${at} is required: the ID of the node to go to, e.g. 4029:12345`);
      return null;
    }
    if (typeof value !== 'string') throw new OpError(`${at} must be a node ID string`);
    const id = normalizeNodeId(value);
    if (!NODE_ID.test(id)) throw new OpError(`${at} must use colon format e.g. 4029:12345, got: ${value}`);
    this.destinations.push({ id, at });
    return id;
  }

  action(value: Json, at: string, depth: number): Action {
    if (!isObject(value)) throw new OpError(`${at} must be an object`);
    const type = oneOf(value.type, ACTION_TYPES, `${at}.type`);
    switch (type) {
      case 'BACK':
      case 'CLOSE':
        return { type };
      case 'URL': {
        const out: Action = { type, url: requiredString(value.url, `${at}.url`, ' for URL') };
        const tab = optBool(value.openInNewTab, `${at}.openInNewTab`);
        if (tab !== undefined) out.openInNewTab = tab;
        return out;
      }
      case 'NODE': {
        if (value.navigation === undefined || value.navigation === null || value.navigation === '') {
          throw new OpError(`${at}.navigation is required for NODE (e.g. NAVIGATE, OVERLAY, SCROLL_TO, SWAP, CHANGE_TO)`);
        }
        const navigation = oneOf(value.navigation, NAVIGATIONS, `${at}.navigation`);
        const out: Mutable<Extract<Action, { type: 'NODE' }>> = {
          type,
          destinationId: this.destination(value.destinationId, `${at}.destinationId`, true),
          navigation,
          transition: transition(value.transition, `${at}.transition`),
        };
        for (const key of ['preserveScrollPosition', 'resetScrollPosition', 'resetVideoPosition', 'resetInteractiveComponents'] as const) {
          const b = optBool(value[key], `${at}.${key}`);
          if (b !== undefined) out[key] = b;
        }
        const pos = value.overlayRelativePosition;
        if (pos !== undefined && pos !== null) {
          if (!isObject(pos) || typeof pos.x !== 'number' || typeof pos.y !== 'number') {
            throw new OpError(`${at}.overlayRelativePosition must be an object {x, y} of numbers`);
          }
          out.overlayRelativePosition = { x: pos.x, y: pos.y };
        }
        return out;
      }
      case 'SET_VARIABLE': {
        const out: Mutable<Extract<Action, { type: 'SET_VARIABLE' }>> = {
          type,
          variableId: requiredString(value.variableId, `${at}.variableId`, ' for SET_VARIABLE'),
        };
        if (value.variableValue !== undefined && value.variableValue !== null) {
          out.variableValue = variableData(value.variableValue, `${at}.variableValue`, 0);
        }
        return out;
      }
      case 'SET_VARIABLE_MODE':
        return {
          type,
          variableCollectionId: requiredString(value.variableCollectionId, `${at}.variableCollectionId`, ' for SET_VARIABLE_MODE'),
          variableModeId: requiredString(value.variableModeId, `${at}.variableModeId`, ' for SET_VARIABLE_MODE'),
        };
      case 'CONDITIONAL': {
        if (depth >= MAX_DEPTH) throw new OpError(`${at}: CONDITIONAL actions nest at most ${MAX_DEPTH} deep`);
        const blocks = value.conditionalBlocks;
        if (!Array.isArray(blocks) || blocks.length === 0) {
          throw new OpError(`${at}.conditionalBlocks is required for CONDITIONAL: a non-empty array of {condition, actions}`);
        }
        if (blocks.length > MAX_ACTIONS) throw new OpError(`${at}.conditionalBlocks has more than ${MAX_ACTIONS} blocks`);
        const conditionalBlocks = blocks.map((b, i): ConditionalBlock => {
          const where = `${at}.conditionalBlocks[${i}]`;
          if (!isObject(b)) throw new OpError(`${where} must be an object`);
          if (!Array.isArray(b.actions)) throw new OpError(`${where}.actions must be an array`);
          const block: ConditionalBlock = { actions: this.actions(b.actions, `${where}.actions`, depth + 1) };
          if (b.condition !== undefined && b.condition !== null) block.condition = variableData(b.condition, `${where}.condition`, 0);
          return block;
        });
        return { type, conditionalBlocks };
      }
      case 'UPDATE_MEDIA_RUNTIME': {
        const mediaAction = oneOf(value.mediaAction, MEDIA_ACTIONS, `${at}.mediaAction`);
        const destinationId = this.destination(value.destinationId, `${at}.destinationId`, false);
        if (mediaAction === 'SKIP_FORWARD' || mediaAction === 'SKIP_BACKWARD') {
          return { type, destinationId, mediaAction, amountToSkip: nonNegative(value.amountToSkip, `${at}.amountToSkip`) };
        }
        if (mediaAction === 'SKIP_TO') {
          return { type, destinationId, mediaAction, newTimestamp: nonNegative(value.newTimestamp, `${at}.newTimestamp`) };
        }
        return { type, destinationId, mediaAction: mediaAction as 'PLAY' };
      }
    }
    throw new OpError(`${at}.type is not supported: ${type}`);
  }
}

type Mutable<T> = { -readonly [K in keyof T]: T[K] };

function easing(value: Json | undefined, at: string): Easing {
  if (value === undefined || value === null) return { type: 'EASE_OUT' };
  const spec = typeof value === 'string' ? { type: value } : value;
  if (!isObject(spec)) throw new OpError(`${at} must be an object such as {"type":"EASE_OUT"}`);
  const type = oneOf(spec.type, EASINGS, `${at}.type`);
  const out: Mutable<Easing> = { type };
  const numbers = (v: Json | undefined, keys: string[], what: string): Record<string, number> => {
    if (!isObject(v) || keys.some((k) => typeof v[k] !== 'number' || !Number.isFinite(v[k]))) {
      throw new OpError(`${at}.${what} is required for ${type}: an object of numbers ${keys.join(', ')}`);
    }
    return Object.fromEntries(keys.map((k) => [k, v[k] as number]));
  };
  if (type === 'CUSTOM_CUBIC_BEZIER') {
    out.easingFunctionCubicBezier = numbers(spec.easingFunctionCubicBezier, ['x1', 'y1', 'x2', 'y2'], 'easingFunctionCubicBezier') as unknown as EasingFunctionBezier;
  }
  if (type === 'CUSTOM_SPRING') {
    out.easingFunctionSpring = numbers(spec.easingFunctionSpring, ['mass', 'stiffness', 'damping', 'initialVelocity'], 'easingFunctionSpring') as unknown as EasingFunctionSpring;
  }
  return out;
}

/** A transition with its timing filled in; null for none (or "INSTANT"). */
export function transition(value: Json | undefined, at: string): Transition | null {
  if (value === undefined || value === null) return null;
  if (!isObject(value)) throw new OpError(`${at} must be an object such as {"type":"DISSOLVE","duration":0.3}`);
  if (value.type === 'INSTANT') return null;
  const timing = { easing: easing(value.easing, `${at}.easing`), duration: nonNegative(value.duration, `${at}.duration`, DEFAULT_DURATION) };
  if ((SIMPLE_TRANSITIONS as readonly Json[]).includes(value.type ?? null)) {
    return { type: value.type as (typeof SIMPLE_TRANSITIONS)[number], ...timing };
  }
  const type = oneOf(value.type, [...SIMPLE_TRANSITIONS, ...DIRECTIONAL_TRANSITIONS], `${at}.type`) as (typeof DIRECTIONAL_TRANSITIONS)[number];
  if (value.direction === undefined || value.direction === null) {
    throw new OpError(`${at}.direction is required for ${type}: LEFT, RIGHT, TOP or BOTTOM`);
  }
  return {
    type,
    direction: oneOf(value.direction, DIRECTIONS, `${at}.direction`),
    matchLayers: optBool(value.matchLayers, `${at}.matchLayers`) ?? false,
    ...timing,
  };
}

/** A variable value or condition, kept to the members Figma knows. */
function variableData(value: Json, at: string, depth: number): VariableData {
  if (!isObject(value)) throw new OpError(`${at} must be an object {type, resolvedType, value}`);
  if (depth > 8) throw new OpError(`${at} nests too deeply`);
  const out: VariableData = {};
  if (typeof value.type === 'string') out.type = value.type as VariableDataType;
  if (typeof value.resolvedType === 'string') out.resolvedType = value.resolvedType as VariableResolvedDataType;
  const v = value.value;
  if (v !== undefined && v !== null) {
    if (isObject(v) && Array.isArray(v.expressionArguments)) {
      out.value = {
        expressionFunction: v.expressionFunction as ExpressionFunction,
        expressionArguments: v.expressionArguments.map((a, i) => variableData(a, `${at}.value.expressionArguments[${i}]`, depth + 1)),
      };
    } else {
      out.value = structuredCopy(v) as VariableValue;
    }
  }
  return out;
}

function structuredCopy(v: Json): Json {
  return JSON.parse(JSON.stringify(v)) as Json;
}

/**
 * Builds the reactions from the server's list; `path` names the list in
 * errors ("reactions"). Throws OpError at the first value that cannot be used.
 */
export function buildReactions(list: Json[], path = 'reactions'): BuiltReactions {
  if (list.length > MAX_REACTIONS) throw new OpError(`${path} has ${list.length} reactions; at most ${MAX_REACTIONS} are allowed on a node`);
  const b = new Builder();
  const reactions = list.map((r, i) => b.reaction(r, `${path}[${i}]`));
  return { reactions, destinations: b.destinations };
}

/** A reaction read from a node, ready to be set again (the deprecated `action` dropped when `actions` is there). */
export function reusable(r: Reaction): Reaction {
  const copy = JSON.parse(JSON.stringify(r)) as Reaction;
  if (copy.actions !== undefined) delete copy.action;
  return copy;
}

/** A reaction as answers show it: trigger and actions, as plain JSON. */
export function reactionJson(r: Reaction): JsonObject {
  const actions = r.actions ?? (r.action ? [r.action] : []);
  return JSON.parse(JSON.stringify({ trigger: r.trigger, actions })) as JsonObject;
}
