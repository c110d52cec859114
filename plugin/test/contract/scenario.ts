// The contract between the server's reading of plugin answers and the two
// things that answer: the C++ plugin simulator (sim/) and this plugin in the
// fake Figma. One table of scenarios (scenarios/<family>.ts) runs against both
// (runners in this folder); the answer fields the server reads must be there
// in both, of the same JSON kind, and equal where the scenario says so.
import type { JsonObject } from '../../src/shared/protocol';

/** A layer of a fixture document. IDs are given, so both sides use the same ones. */
export interface FixtureNode {
  id: string;
  type: 'FRAME' | 'RECTANGLE' | 'ELLIPSE' | 'TEXT' | 'SECTION' | 'GROUP' | 'COMPONENT' | 'INSTANCE';
  name: string;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  /** A solid fill, "#RRGGBB". */
  fill?: string;
  cornerRadius?: number;
  visible?: boolean;
  /** TEXT */
  characters?: string;
  fontSize?: number;
  fontFamily?: string;
  fontStyle?: string;
  /** FRAME/COMPONENT: auto layout */
  layoutMode?: 'NONE' | 'HORIZONTAL' | 'VERTICAL';
  itemSpacing?: number;
  /** INSTANCE: the component it comes from (a COMPONENT elsewhere in the fixture). */
  mainComponentId?: string;
  /** Shared plugin data in the "vellumdock" namespace, by key. */
  pluginData?: Record<string, string>;
  children?: FixtureNode[];
}

export interface FixturePage {
  id: string;
  name: string;
  children: FixtureNode[];
}

export interface Fixture {
  fileName: string;
  pages: FixturePage[];
  /** The current page's ID (default: the first page). */
  currentPage?: string;
  /** Selected layer IDs on the current page. */
  selection?: string[];
}

export interface ScenarioRequest {
  type: string;
  nodeIds?: string[];
  params?: JsonObject;
}

export interface Scenario {
  name: string;
  /** Default: DEFAULT_FIXTURE. */
  fixture?: Fixture;
  /**
   * Requests run first, on both sides, to reach the state the request needs
   * (their answers must succeed). A string "$<i>.<path>" in a later request's
   * nodeIds or params stands for the value at <path> of setup answer i
   * ("$0.id": what the first setup request created), so IDs that differ
   * between the two sides can still be named.
   */
  setup?: ScenarioRequest[];
  request: ScenarioRequest;
  /** Whether the answer succeeds (data) or fails (a non-empty error). */
  expect: 'ok' | 'error';
  /**
   * Paths of the answer fields the server reads: dot-separated keys and array
   * indices, `*` for every element of an array ("context.*.id",
   * "exports.0.base64"). Each must exist on both sides with the same JSON kind
   * (arrays matched element by element, so of the same length).
   */
  fields?: string[];
  /** Paths whose values must be equal on both sides (fixture IDs, names, counts). */
  same?: string[];
  /** For expect "error": a text both errors must contain. */
  errorContains?: string;
}

/** A small document: two pages, a screen with a card, a title and a button instance. */
export const DEFAULT_FIXTURE: Fixture = {
  fileName: 'Contract file',
  currentPage: '0:1',
  selection: ['1:10'],
  pages: [
    {
      id: '0:1',
      name: 'Screens',
      children: [
        {
          id: '1:10',
          type: 'FRAME',
          name: 'Checkout',
          x: 0,
          y: 0,
          width: 390,
          height: 844,
          fill: '#FFFFFF',
          children: [
            { id: '1:11', type: 'RECTANGLE', name: 'Card', x: 16, y: 100, width: 358, height: 200, fill: '#F2F2F7', cornerRadius: 12 },
            { id: '1:12', type: 'TEXT', name: 'Title', x: 16, y: 40, characters: 'Checkout', fontSize: 24 },
            { id: '1:13', type: 'TEXT', name: 'Total', x: 16, y: 320, characters: 'Total: $42', fontSize: 16 },
          ],
        },
        { id: '1:20', type: 'FRAME', name: 'Receipt', x: 440, y: 0, width: 390, height: 844, fill: '#FFFFFF', children: [] },
      ],
    },
    {
      id: '0:2',
      name: 'Components',
      children: [
        {
          id: '1:30',
          type: 'COMPONENT',
          name: 'Button',
          x: 0,
          y: 0,
          width: 120,
          height: 40,
          fill: '#0A84FF',
          children: [{ id: '1:31', type: 'TEXT', name: 'Label', x: 12, y: 10, characters: 'Pay', fontSize: 14 }],
        },
      ],
    },
  ],
};
