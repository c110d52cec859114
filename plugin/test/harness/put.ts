// Builds test documents by hand: a fake layer appended to a parent with a
// given box, bypassing the setters' checks for speed and brevity.
import type { FakeContainer } from '../fake/nodes';
import type { FakeSceneNode } from '../fake/scene';

export function put<T extends FakeSceneNode>(parent: FakeContainer, node: T, x: number, y: number, w = 50, h = 50): T {
  (parent as unknown as ChildrenMixin).appendChild(node as unknown as SceneNode);
  node._x = x;
  node._y = y;
  node._width = w;
  node._height = h;
  return node;
}
