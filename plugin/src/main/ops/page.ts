// Pages: switching to one, adding, deleting and renaming them, and saving a
// named version of the file. The three canonical pages of a product-UI
// document (set up by setup_design_document) are never deleted or renamed
// here, and once they all exist no fourth page is added.
import type { JsonObject } from '../../shared/protocol';
import type { OpRequest } from '../dispatch';
import { OpError } from '../errors';
import { optNum, str } from '../params';
import type { Register } from './index';

export const CANONICAL_PAGES = ['Theme, design tokens', 'Shared components', 'Screens, Frames and UIs'] as const;

/** Longest page name or version title taken. */
const MAX_NAME = 1000;
/** Page names listed in a "Page not found" error. */
const LISTED_PAGES = 20;
/** The title of a version saved without one (Figma needs a non-empty title). */
const DEFAULT_VERSION_TITLE = 'Vellumdock checkpoint';

function isCanonical(name: string): boolean {
  return (CANONICAL_PAGES as readonly string[]).includes(name);
}

function pages(): PageNode[] {
  return figma.root.children.slice();
}

function boundedName(value: string, key: string): string {
  if (value.length > MAX_NAME) throw new OpError(`${key} is too long (${value.length} characters; at most ${MAX_NAME})`);
  return value;
}

function pageNames(): string {
  const all = pages().map((p) => JSON.stringify(p.name));
  const shown = all.slice(0, LISTED_PAGES).join(', ');
  return all.length > LISTED_PAGES ? `${shown}, … (${all.length} pages)` : shown;
}

/** The page named by pageId, else by pageName (its first page of that name). */
async function findPage(params: JsonObject): Promise<PageNode> {
  const id = str(params, 'pageId');
  const name = str(params, 'pageName');
  if (!id && !name) throw new OpError('pageId or pageName is required');
  if (id) {
    const node = await figma.getNodeByIdAsync(id);
    if (node?.type === 'PAGE') return node;
    if (node) throw new OpError(`Page not found: ${id} is a ${node.type}, not a page. Pages: ${pageNames()}`);
    throw new OpError(`Page not found: ${id}. Pages: ${pageNames()}`);
  }
  const page = pages().find((p) => p.name === name);
  if (!page) throw new OpError(`Page not found: ${name}. Pages: ${pageNames()}`);
  return page;
}

async function navigateToPage(req: OpRequest): Promise<JsonObject> {
  const page = await findPage(req.params);
  await figma.setCurrentPageAsync(page);
  return { id: page.id, name: page.name };
}

function addPage(req: OpRequest): JsonObject {
  const names = new Set(pages().map((p) => p.name));
  if (CANONICAL_PAGES.every((n) => names.has(n))) {
    throw new OpError(
      'This document already has the three canonical pages; organise content with Sections instead of adding a page',
    );
  }
  const name = boundedName(str(req.params, 'name') || 'Page', 'name');
  const index = optNum(req.params, 'index');
  if (index !== undefined && index < 0) throw new OpError('index cannot be negative');
  const page = figma.createPage();
  page.name = name;
  if (index !== undefined) {
    const at = Math.min(Math.floor(index), figma.root.children.length - 1);
    if (figma.root.children.indexOf(page) !== at) figma.root.insertChild(at, page);
  }
  return { id: page.id, name: page.name, index: figma.root.children.indexOf(page) };
}

async function deletePage(req: OpRequest): Promise<JsonObject> {
  const page = await findPage(req.params);
  if (isCanonical(page.name)) {
    throw new OpError(`Cannot delete the canonical page "${page.name}"; setup_design_document keeps the three canonical pages`);
  }
  const others = pages().filter((p) => p.id !== page.id);
  if (others.length === 0) throw new OpError('Cannot delete the only page of the document');
  const out: JsonObject = { deleted: page.id, name: page.name };
  // Figma cannot remove the page the user is on: move to another page first,
  // and come back when the removal fails.
  const wasCurrent = figma.currentPage.id === page.id;
  if (wasCurrent) await figma.setCurrentPageAsync(others[0]!);
  try {
    page.remove();
  } catch (err) {
    if (wasCurrent) await figma.setCurrentPageAsync(page);
    throw err;
  }
  out.currentPageId = figma.currentPage.id;
  return out;
}

async function renamePage(req: OpRequest): Promise<JsonObject> {
  const page = await findPage(req.params);
  const name = boundedName(str(req.params, 'newName'), 'newName');
  if (!name) throw new OpError('newName is required');
  if (isCanonical(page.name)) {
    throw new OpError(`Cannot rename the canonical page "${page.name}"; setup_design_document relies on its exact name`);
  }
  const oldName = page.name;
  page.name = name;
  return { id: page.id, oldName, name: page.name };
}

async function saveVersion(req: OpRequest): Promise<JsonObject> {
  const title = boundedName(str(req.params, 'title').trim() || DEFAULT_VERSION_TITLE, 'title');
  const description = str(req.params, 'description');
  const saved = description
    ? await figma.saveVersionHistoryAsync(title, description)
    : await figma.saveVersionHistoryAsync(title);
  const out: JsonObject = { title };
  // Figma may answer without an ID; the version is saved all the same.
  if (saved?.id) out.id = saved.id;
  return out;
}

export function registerPageOps(add: Register): void {
  add('navigate_to_page', navigateToPage);
  add('add_page', addPage);
  add('delete_page', deletePage);
  add('rename_page', renamePage);
  add('save_version', saveVersion);
}
