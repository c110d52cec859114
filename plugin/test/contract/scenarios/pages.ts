// Pages: navigate, add, rename, delete and save_version, with the rules of
// the canonical three-page document. The server reads add_page's `id` (for
// the change journal); for the others it relies on success or error.
import { DEFAULT_FIXTURE, type Fixture, type Scenario } from '../scenario';

const CANONICAL: Fixture = {
  fileName: 'Canonical file',
  pages: [
    { id: '0:1', name: 'Theme, design tokens', children: [] },
    { id: '0:2', name: 'Shared components', children: [] },
    { id: '0:3', name: 'Screens, Frames and UIs', children: [] },
    { id: '0:4', name: 'Scratch', children: [] },
  ],
};

const ONE_PAGE: Fixture = { fileName: 'One page', pages: [DEFAULT_FIXTURE.pages[0]!] };

export const scenarios: Scenario[] = [
  {
    name: 'navigate_to_page by name',
    request: { type: 'navigate_to_page', params: { pageName: 'Components' } },
    expect: 'ok',
    fields: ['id', 'name'],
    same: ['id', 'name'],
  },
  {
    name: 'navigate_to_page by id',
    request: { type: 'navigate_to_page', params: { pageId: '0:2' } },
    expect: 'ok',
    same: ['id', 'name'],
  },
  {
    name: 'navigate_to_page to a missing page',
    request: { type: 'navigate_to_page', params: { pageName: 'Nope' } },
    expect: 'error',
    errorContains: 'Page not found: Nope',
  },
  {
    name: 'add_page with a name at the front',
    request: { type: 'add_page', params: { name: 'Notes', index: 0 } },
    expect: 'ok',
    fields: ['id', 'name', 'index'],
    same: ['name', 'index'],
  },
  {
    name: 'add_page with defaults',
    request: { type: 'add_page' },
    expect: 'ok',
    fields: ['id'],
    same: ['name', 'index'],
  },
  {
    name: 'add_page refuses a fourth design page',
    fixture: CANONICAL,
    request: { type: 'add_page', params: { name: 'Extra' } },
    expect: 'error',
    errorContains: 'already has the three canonical pages',
  },
  {
    name: 'rename_page by name',
    request: { type: 'rename_page', params: { pageName: 'Components', newName: 'Library' } },
    expect: 'ok',
    same: ['id', 'oldName', 'name'],
  },
  {
    name: 'rename_page without a new name',
    request: { type: 'rename_page', params: { pageId: '0:2', newName: '' } },
    expect: 'error',
    errorContains: 'newName is required',
  },
  {
    name: 'rename_page of a canonical page',
    fixture: CANONICAL,
    request: { type: 'rename_page', params: { pageId: '0:2', newName: 'Components' } },
    expect: 'error',
    errorContains: 'Cannot rename the canonical page',
  },
  {
    name: 'delete_page of the current page moves to another first',
    request: { type: 'delete_page', params: { pageId: '0:1' } },
    expect: 'ok',
    same: ['deleted', 'name', 'currentPageId'],
  },
  {
    name: 'delete_page of a surplus page beside the canonical ones',
    fixture: CANONICAL,
    request: { type: 'delete_page', params: { pageName: 'Scratch' } },
    expect: 'ok',
    same: ['deleted', 'currentPageId'],
  },
  {
    name: 'delete_page of a canonical page',
    fixture: CANONICAL,
    request: { type: 'delete_page', params: { pageName: 'Shared components' } },
    expect: 'error',
    errorContains: 'Cannot delete the canonical page',
  },
  {
    name: 'delete_page of the only page',
    fixture: ONE_PAGE,
    request: { type: 'delete_page', params: { pageId: '0:1' } },
    expect: 'error',
    errorContains: 'Cannot delete the only page',
  },
  {
    name: 'save_version with the change-session checkpoint title',
    request: { type: 'save_version', params: { title: 'mcp checkpoint: login (2025-03-07 14:05)' } },
    expect: 'ok',
    same: ['title'],
  },
];
