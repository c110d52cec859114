// The document and its pages. Under "dynamic-page" only the current page is
// loaded when the plugin starts; reading another page's children before
// page.loadAsync() (or figma.loadAllPagesAsync()) throws, as in Figma.
// A document keeps at least one page, and the page the user is on cannot be
// removed: a plugin switches to another page (setCurrentPageAsync) first.
import { FakeBaseNode, FakeContainerBase } from './nodes';

type PageKeys = 'selection' | 'loadAsync' | 'backgrounds' | 'remove';

export class FakePage extends FakeContainerBase implements Pick<PageNode, PageKeys> {
  readonly type = 'PAGE' as const;
  _loaded = false;
  _selection: SceneNode[] = [];
  backgrounds: ReadonlyArray<Paint> = [{ type: 'SOLID', color: { r: 0.96, g: 0.96, b: 0.96 } }];

  override checkLoaded(): void {
    if (!this._loaded && this.figma.currentPageNode() !== this) {
      throw new Error(`Cannot access children on a page that has not been explicitly loaded. Remember to call \`await page.loadAsync()\` or \`await figma.loadAllPagesAsync()\` first.`);
    }
  }

  override refuse(child: FakeBaseNode): string {
    return child.type === 'PAGE' ? 'Cannot append a page to a page' : '';
  }

  override remove(): void {
    this.alive();
    this.figma.checkWritable();
    if (this.figma.pages().length <= 1) throw new Error('Cannot remove the last page');
    // simplified: the wording is the fake's; Figma refuses removing the current page with its own message.
    if (this.figma.currentPageNode() === this) {
      throw new Error('Cannot remove the current page. Switch to another page with figma.setCurrentPageAsync first.');
    }
    super.remove();
  }

  async loadAsync(): Promise<void> {
    this.alive();
    this._loaded = true;
  }

  get selection(): ReadonlyArray<SceneNode> {
    this.alive();
    this._selection = this._selection.filter((n) => !(n as unknown as FakeBaseNode).removed);
    return this._selection.slice();
  }
  set selection(nodes: ReadonlyArray<SceneNode>) {
    this.alive();
    for (const n of nodes) {
      let p = (n as unknown as FakeBaseNode)._parent;
      while (p && p.type !== 'PAGE') p = p._parent;
      if (p !== this) throw new Error(`Node ${n.id} is not on this page`);
    }
    this._selection = nodes.slice();
  }
}

type DocumentKeys = 'appendChild' | 'insertChild';

export class FakeDocument extends FakeContainerBase implements Pick<DocumentNode, DocumentKeys> {
  readonly type = 'DOCUMENT' as const;

  override refuse(child: FakeBaseNode): string {
    return child.type === 'PAGE' ? '' : 'Only pages can be children of the document';
  }

  override appendChild(child: PageNode | SceneNode): void {
    this.insertChild(this._children.length, child);
  }

  override insertChild(index: number, child: PageNode | SceneNode): void {
    // Pages move between document slots only; the general insert refuses pages, so do it here.
    this.alive();
    this.figma.checkWritable();
    const page = child as unknown as FakePage;
    if (!(page instanceof FakePage)) throw new Error('Only pages can be children of the document');
    const from = this._children.indexOf(page as never);
    if (from >= 0) this._children.splice(from, 1);
    if (!Number.isInteger(index) || index < 0 || index > this._children.length) {
      if (from >= 0) this._children.splice(from, 0, page as never);
      throw new Error(`Index ${index} is out of range [0, ${this._children.length}]`);
    }
    this._children.splice(index, 0, page as never);
    page._parent = this;
  }
}
