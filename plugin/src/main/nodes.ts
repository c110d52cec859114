// Small node helpers every family of operations uses.
import type { JsonObject } from '../shared/protocol';
import { OpError, notFound } from './errors';

/** How a created or changed node is named in answers: id, name, type and the parent's ID. */
export function nodeRef(node: BaseNode): JsonObject {
  return { id: node.id, name: node.name, type: node.type, parentId: node.parent ? node.parent.id : '' };
}

export function hasChildren(node: BaseNode): node is BaseNode & ChildrenMixin {
  return 'children' in node && 'appendChild' in node && node.type !== 'INSTANCE';
}

/** The parent for a new node: the given ID (which must hold children) or the current page. */
export async function parentFor(parentId: string): Promise<BaseNode & ChildrenMixin> {
  if (!parentId) return figma.currentPage;
  const node = await figma.getNodeByIdAsync(parentId);
  if (!node) throw notFound(parentId);
  if (node.type === 'DOCUMENT') throw new OpError('Cannot add a layer to the document root; give a page or frame ID');
  if (!hasChildren(node)) throw new OpError(`Node ${parentId} (${node.type}) cannot hold children`);
  return node;
}

/** The page a node is on, or null for the document. */
export function pageOf(node: BaseNode): PageNode | null {
  let n: BaseNode | null = node;
  while (n && n.type !== 'PAGE') n = n.parent;
  return n as PageNode | null;
}
