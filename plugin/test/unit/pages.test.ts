// Page operations on a document of pages: switching, adding, renaming and
// deleting (never the canonical pages, never the last one, and the current
// page only after moving off it), and saved versions.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { Json, JsonObject } from '../../src/shared/protocol';
import { savedVersions } from '../fake/document_api';
import { createFakeFigma, type FakeOptions } from '../fake/figma';
import type { FakePage } from '../fake/pages';
import { Sandbox } from '../harness/sandbox';

const CANONICAL = ['Theme, design tokens', 'Shared components', 'Screens, Frames and UIs'];

/** A document whose pages have these names; the first is current and holds a frame. */
function documentWith(names: string[], opts: FakeOptions = {}) {
  const fake = createFakeFigma(opts);
  const first = fake.currentPageNode();
  first.name = names[0]!;
  for (const n of names.slice(1)) fake.createPageNode(n);
  const readOnly = fake.readOnly;
  fake.readOnly = false;
  const frame = fake.api.createFrame();
  fake.readOnly = readOnly;
  return { fake, frame, page: (name: string) => fake.pages().find((p) => p.name === name)! };
}

const names = (pages: FakePage[]) => pages.map((p) => p.name);

interface Case {
  name: string;
  pages?: string[];
  /** Current page before the request, by name. */
  current?: string;
  type: string;
  params: (page: (name: string) => FakePage) => JsonObject;
  /** Checks the answer and the document; absent for errors. */
  then?: (data: Json, doc: ReturnType<typeof documentWith>) => void;
  error?: RegExp;
  readOnly?: boolean;
}

const DOC = ['Cover', 'Screens', 'Archive'];

const cases: Case[] = [
  // navigate_to_page
  {
    name: 'navigate by id',
    type: 'navigate_to_page',
    params: (p) => ({ pageId: p('Archive').id }),
    then: (data, d) => {
      assert.deepEqual(data, { id: d.page('Archive').id, name: 'Archive' });
      assert.equal(d.fake.currentPageNode(), d.page('Archive'));
    },
  },
  {
    name: 'navigate by name; pageId wins over pageName',
    type: 'navigate_to_page',
    params: (p) => ({ pageName: 'Cover', pageId: p('Screens').id }),
    current: 'Archive',
    then: (_data, d) => assert.equal(d.fake.currentPageNode(), d.page('Screens')),
  },
  { name: 'navigate with neither', type: 'navigate_to_page', params: () => ({}), error: /pageId or pageName is required/ },
  {
    name: 'navigate to a missing page names the pages there are',
    type: 'navigate_to_page',
    params: () => ({ pageName: 'Nope' }),
    error: /Page not found: Nope\. Pages: "Cover", "Screens", "Archive"/,
  },
  {
    name: 'navigate to a layer',
    type: 'navigate_to_page',
    params: () => ({ pageId: '1:2' }),
    error: /Page not found: 1:2 is a FRAME, not a page/,
  },
  // add_page
  {
    name: 'add a page at the end by default, named Page',
    type: 'add_page',
    params: () => ({}),
    then: (data, d) => {
      const added = d.fake.pages()[3]!;
      assert.deepEqual(data, { id: added.id, name: 'Page', index: 3 });
      assert.deepEqual(names(d.fake.pages()), [...DOC, 'Page']);
      assert.equal(d.fake.currentPageNode(), d.page('Cover'), 'adding does not switch pages');
    },
  },
  {
    name: 'add a named page first',
    type: 'add_page',
    params: () => ({ name: 'Notes', index: 0 }),
    then: (data, d) => {
      assert.equal((data as JsonObject).index, 0);
      assert.deepEqual(names(d.fake.pages()), ['Notes', ...DOC]);
    },
  },
  {
    name: 'an index past the end adds at the end',
    type: 'add_page',
    params: () => ({ name: 'Later', index: 99 }),
    then: (data) => assert.equal((data as JsonObject).index, 3),
  },
  {
    name: 'a fractional index rounds down',
    type: 'add_page',
    params: () => ({ name: 'Between', index: 1.7 }),
    then: (_data, d) => assert.deepEqual(names(d.fake.pages()), ['Cover', 'Between', 'Screens', 'Archive']),
  },
  { name: 'a negative index', type: 'add_page', params: () => ({ index: -1 }), error: /index cannot be negative/ },
  { name: 'an overlong name', type: 'add_page', params: () => ({ name: 'x'.repeat(1001) }), error: /name is too long \(1001 characters; at most 1000\)/ },
  {
    name: 'no fourth page once the canonical three exist',
    pages: CANONICAL,
    type: 'add_page',
    params: () => ({ name: 'Extra' }),
    error: /already has the three canonical pages; organise content with Sections/,
  },
  {
    name: 'two canonical pages do not block adding',
    pages: CANONICAL.slice(0, 2),
    type: 'add_page',
    params: () => ({ name: CANONICAL[2]! }),
    then: (_data, d) => assert.deepEqual(names(d.fake.pages()), CANONICAL),
  },
  // rename_page
  {
    name: 'rename by id',
    type: 'rename_page',
    params: (p) => ({ pageId: p('Archive').id, newName: 'Old stuff' }),
    then: (data, d) => {
      assert.deepEqual(data, { id: d.fake.pages()[2]!.id, oldName: 'Archive', name: 'Old stuff' });
      assert.deepEqual(names(d.fake.pages()), ['Cover', 'Screens', 'Old stuff']);
    },
  },
  {
    name: 'rename by current name',
    type: 'rename_page',
    params: () => ({ pageName: 'Screens', newName: 'Flows' }),
    then: (_data, d) => assert.deepEqual(names(d.fake.pages()), ['Cover', 'Flows', 'Archive']),
  },
  { name: 'rename to nothing', type: 'rename_page', params: () => ({ pageName: 'Screens', newName: '' }), error: /newName is required/ },
  {
    name: 'rename a canonical page',
    pages: [...CANONICAL, 'Scratch'],
    type: 'rename_page',
    params: () => ({ pageName: 'Shared components', newName: 'Components' }),
    error: /Cannot rename the canonical page "Shared components"/,
  },
  // delete_page
  {
    name: 'delete another page',
    type: 'delete_page',
    params: (p) => ({ pageId: p('Archive').id }),
    then: (data, d) => {
      const cover = d.page('Cover');
      assert.deepEqual(names(d.fake.pages()), ['Cover', 'Screens']);
      assert.equal((data as JsonObject).name, 'Archive');
      assert.equal((data as JsonObject).currentPageId, cover.id);
      assert.equal(d.fake.currentPageNode(), cover);
    },
  },
  {
    name: 'delete the current page: move to the first other page, then delete',
    type: 'delete_page',
    params: () => ({ pageName: 'Cover' }),
    then: (data, d) => {
      const screens = d.page('Screens');
      assert.deepEqual(names(d.fake.pages()), ['Screens', 'Archive']);
      assert.equal((data as JsonObject).currentPageId, screens.id);
      assert.equal(d.fake.currentPageNode(), screens);
      assert.equal(d.frame.removed, true, "the page's layers go with it");
    },
  },
  { name: 'delete the only page', pages: ['Solo'], type: 'delete_page', params: () => ({ pageName: 'Solo' }), error: /Cannot delete the only page/ },
  {
    name: 'delete a canonical page',
    pages: [...CANONICAL, 'Scratch'],
    type: 'delete_page',
    params: () => ({ pageName: 'Theme, design tokens' }),
    error: /Cannot delete the canonical page "Theme, design tokens"/,
  },
  {
    name: 'a viewer cannot delete the current page, and stays on it',
    readOnly: true,
    type: 'delete_page',
    params: () => ({ pageName: 'Cover' }),
    error: /Cannot write to a file you can only view/,
  },
  // save_version
  {
    name: 'save a version with a title and description',
    type: 'save_version',
    params: () => ({ title: 'mcp checkpoint: login (2025-03-07 14:05)', description: 'before the redesign' }),
    then: (data, d) => {
      const [v] = savedVersions(d.fake);
      assert.deepEqual(v, { id: v!.id, title: 'mcp checkpoint: login (2025-03-07 14:05)', description: 'before the redesign' });
      assert.deepEqual(data, { title: v!.title, id: v!.id });
    },
  },
  {
    name: 'a blank title gets the default one, which Figma requires',
    type: 'save_version',
    params: () => ({ title: '  ' }),
    then: (_data, d) => assert.deepEqual(savedVersions(d.fake).map((v) => v.title), ['Vellumdock checkpoint']),
  },
  { name: 'a viewer cannot save versions', readOnly: true, type: 'save_version', params: () => ({ title: 'v1' }), error: /only view/ },
];

test('page operations and saved versions', async () => {
  for (const c of cases) {
    const doc = documentWith(c.pages ?? DOC, { readOnly: c.readOnly });
    if (c.current) doc.fake.setCurrentPageNode(doc.page(c.current));
    const before = doc.fake.currentPageNode();
    const sb = await Sandbox.start({ fake: doc.fake });
    try {
      const call = sb.call(c.type, [], c.params(doc.page));
      if (c.error) {
        await assert.rejects(call, c.error, c.name);
        assert.equal(doc.fake.currentPageNode(), before, `${c.name}: a failed operation leaves the current page`);
        assert.deepEqual(names(doc.fake.pages()), c.pages ?? DOC, `${c.name}: a failed operation leaves the pages`);
      } else {
        c.then!(await call, doc);
      }
    } finally {
      sb.dispose();
    }
  }
});

test('the fake refuses what Figma refuses: the last page, the current page, a removed page as current', async () => {
  const { fake, page } = documentWith(['Cover', 'Screens']);
  const cover = page('Cover');
  assert.throws(() => cover.remove(), /Cannot remove the current page/);
  await fake.api.setCurrentPageAsync(page('Screens') as unknown as PageNode);
  cover.remove();
  assert.equal(cover.removed, true);
  await assert.rejects(fake.api.setCurrentPageAsync(cover as unknown as PageNode), /Expected a page/);
  assert.throws(() => page('Screens').remove(), /Cannot remove the last page/);
  await assert.rejects(fake.api.saveVersionHistoryAsync(''), /non-empty string/);
});
