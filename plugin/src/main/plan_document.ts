// The canonical product-UI document: exactly three pages, in this order —
// "Theme, design tokens", "Shared components", "Screens, Frames and UIs".
// setup_design_document brings any file there and is safe to call again:
//
// 1. a page already carrying a canonical name keeps it (the first of that name);
// 2. a missing name is given to an existing page whose name says what it holds
//    ("Components", "Tokens", "Screens", …); the screens page may then take the
//    first page with content (where a file's existing designs usually are),
//    the other two only an empty page — content is never renamed into the
//    tokens or components page by accident;
// 3. whatever is still missing is created;
// 4. the three are moved to the front, in order, and the screens page becomes
//    the current page;
// 5. surplus pages are removed when empty and kept (with a warning) when they
//    hold anything: this tool never deletes content.
import type { JsonObject } from '../shared/protocol';
import { OpError } from './errors';
import { CANONICAL_PAGES } from './ops/page';

export const DESIGN_PAGES = CANONICAL_PAGES;
export const [THEME_PAGE, COMPONENTS_PAGE, SCREENS_PAGE] = CANONICAL_PAGES;

/** Names that show what an existing page is for, by canonical page. */
const ROLE_HINTS: Record<(typeof DESIGN_PAGES)[number], RegExp> = {
  [THEME_PAGE]: /\b(themes?|tokens?|styles?|foundations?|variables?|colou?rs?)\b/i,
  [COMPONENTS_PAGE]: /\b(components?|library|libraries|symbols?|ui kit)\b/i,
  [SCREENS_PAGE]: /\b(screens?|frames?|uis?|designs?|flows?|mockups?|pages?)\b/i,
};

/** The screens page, or undefined when the document has none. */
export function findScreensPage(): PageNode | undefined {
  return figma.root.children.find((p) => p.name === SCREENS_PAGE);
}

/** The screens page, loaded; refused with the way out when it does not exist. */
export async function requireScreensPage(): Promise<PageNode> {
  const page = findScreensPage();
  if (!page) {
    throw new OpError(`This file has no page "${SCREENS_PAGE}"; call setup_design_document first to set up the canonical pages`);
  }
  await page.loadAsync();
  return page;
}

export async function setupDesignDocument(): Promise<JsonObject> {
  await figma.loadAllPagesAsync();
  const pages = figma.root.children.slice();
  const hasContent = (p: PageNode) => p.children.length > 0;
  const chosen: Array<PageNode | undefined> = DESIGN_PAGES.map((name) => pages.find((p) => p.name === name));
  const free = () => pages.filter((p) => !chosen.includes(p));
  const renamed: JsonObject[] = [];
  const created: JsonObject[] = [];

  const take = (i: number, page: PageNode | undefined) => {
    if (!page) return;
    const to = DESIGN_PAGES[i]!;
    renamed.push({ id: page.id, from: page.name, to });
    page.name = to;
    chosen[i] = page;
  };
  // A page whose name says what it holds, before any fallback takes it.
  DESIGN_PAGES.forEach((name, i) => {
    if (!chosen[i]) take(i, free().find((p) => ROLE_HINTS[name].test(p.name) && !matchesOtherRole(p.name, name)));
  });
  const screens = DESIGN_PAGES.indexOf(SCREENS_PAGE);
  if (!chosen[screens]) take(screens, free().find(hasContent) ?? free().find((p) => !hasContent(p)));
  DESIGN_PAGES.forEach((_, i) => {
    if (!chosen[i]) take(i, free().find((p) => !hasContent(p)));
  });
  const final: PageNode[] = DESIGN_PAGES.map((name, i) => {
    const have = chosen[i];
    if (have) return have;
    const page = figma.createPage();
    page.name = name;
    created.push({ id: page.id, name });
    return page;
  });

  final.forEach((page, i) => {
    if (figma.root.children[i] !== page) figma.root.insertChild(i, page);
  });
  await figma.setCurrentPageAsync(final[screens]!);

  const removed: JsonObject[] = [];
  const kept: JsonObject[] = [];
  for (const page of figma.root.children.slice(DESIGN_PAGES.length)) {
    if (hasContent(page)) {
      kept.push({ id: page.id, name: page.name, reason: 'page has content', childCount: page.children.length });
    } else {
      removed.push({ id: page.id, name: page.name });
      page.remove();
    }
  }
  const out: JsonObject = {
    pages: figma.root.children.map((p) => ({ id: p.id, name: p.name })),
    currentPageId: figma.currentPage.id,
    created,
    renamed,
    removed,
  };
  if (kept.length > 0) {
    out.kept = kept;
    out.warning =
      `${kept.length} surplus page(s) with content were not deleted (${kept.map((k) => JSON.stringify(k.name)).join(', ')}); ` +
      `move their content onto the canonical pages, then delete them.`;
  }
  return out;
}

/** Whether a page name hints at a canonical page other than `name` as well (then it is ambiguous). */
function matchesOtherRole(pageName: string, name: (typeof DESIGN_PAGES)[number]): boolean {
  return DESIGN_PAGES.some((other) => other !== name && ROLE_HINTS[other].test(pageName));
}
