// Readers for request parameters and targets. They follow the server's
// shaping: a missing or mistyped optional value takes its default; a missing
// required one is an OpError naming the parameter.
import type { Json, JsonObject } from '../shared/protocol';
import type { OpRequest } from './dispatch';
import { OpError, notFound } from './errors';

export function str(params: JsonObject, key: string, fallback = ''): string {
  const v = params[key];
  return typeof v === 'string' ? v : fallback;
}

export function requireStr(params: JsonObject, key: string): string {
  const v = params[key];
  if (typeof v !== 'string' || v === '') throw new OpError(`${key} is required`);
  return v;
}

export function num(params: JsonObject, key: string, fallback: number): number {
  const v = params[key];
  return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
}

export function optNum(params: JsonObject, key: string): number | undefined {
  const v = params[key];
  return typeof v === 'number' && Number.isFinite(v) ? v : undefined;
}

export function bool(params: JsonObject, key: string, fallback: boolean): boolean {
  const v = params[key];
  return typeof v === 'boolean' ? v : fallback;
}

export function optBool(params: JsonObject, key: string): boolean | undefined {
  const v = params[key];
  return typeof v === 'boolean' ? v : undefined;
}

export function strList(params: JsonObject, key: string): string[] {
  const v = params[key];
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}

export function obj(params: JsonObject, key: string): JsonObject | undefined {
  const v = params[key];
  return v !== null && typeof v === 'object' && !Array.isArray(v) ? v : undefined;
}

export function list(params: JsonObject, key: string): Json[] | undefined {
  const v = params[key];
  return Array.isArray(v) ? v : undefined;
}

/** The request's targets: nodeIds, else params.nodeId as a one-element list. */
export function targetIds(req: OpRequest): string[] {
  if (req.nodeIds.length > 0) return req.nodeIds;
  const one = str(req.params, 'nodeId');
  return one ? [one] : [];
}

/** The single target: nodeIds[0], else params.nodeId. */
export function singleTargetId(req: OpRequest): string {
  const first = req.nodeIds[0];
  if (first) return first;
  const one = str(req.params, 'nodeId');
  if (one) return one;
  throw new OpError('nodeId is required');
}

/** The node with this ID, or "Node not found: <id>". */
export async function requireNode(id: string): Promise<BaseNode> {
  if (!id) throw new OpError('nodeId is required');
  const node = await figma.getNodeByIdAsync(id);
  if (!node) throw notFound(id);
  return node;
}

export async function requireScene(id: string): Promise<SceneNode> {
  const node = await requireNode(id);
  if (node.type === 'DOCUMENT' || node.type === 'PAGE') {
    throw new OpError(`Node ${id} is a ${node.type}, not a layer`);
  }
  return node as SceneNode;
}

/** Every target, or the first "Node not found" error; "nodeIds is required" when there is none. */
export async function requireTargets(req: OpRequest): Promise<BaseNode[]> {
  const ids = targetIds(req);
  if (ids.length === 0) throw new OpError('nodeIds is required');
  const out: BaseNode[] = [];
  for (const id of ids) out.push(await requireNode(id));
  return out;
}

export async function requireTarget(req: OpRequest): Promise<BaseNode> {
  return requireNode(singleTargetId(req));
}
