// Document-wide calls: version history, viewport, annotations and the like. Filled in as operations need them.
import type { FakeFigma } from './figma';

export interface SavedVersion {
  id: string;
  title: string;
  description?: string;
}

const histories = new WeakMap<FakeFigma, SavedVersion[]>();

/** The versions saved in this fake's file, oldest first. */
export function savedVersions(f: FakeFigma): SavedVersion[] {
  let list = histories.get(f);
  if (!list) histories.set(f, (list = []));
  return list;
}

type AnnotationsKeys = 'getAnnotationCategoriesAsync' | 'getAnnotationCategoryByIdAsync' | 'addAnnotationCategoryAsync';

/** The file's annotation categories (Dev Mode's labels for annotations). */
export class FakeAnnotations implements Pick<AnnotationsAPI, AnnotationsKeys> {
  readonly categories: AnnotationCategory[] = [];
  private seq = 0;

  constructor(private readonly f: FakeFigma) {}

  async getAnnotationCategoriesAsync(): Promise<AnnotationCategory[]> {
    return this.categories.slice();
  }
  async getAnnotationCategoryByIdAsync(id: string): Promise<AnnotationCategory | null> {
    return this.categories.find((c) => c.id === id) ?? null;
  }
  async addAnnotationCategoryAsync(input: { label: string; color: AnnotationCategoryColor }): Promise<AnnotationCategory> {
    this.f.checkWritable();
    // simplified: a category is a plain record; Figma's can be renamed, recoloured and removed.
    const category = { id: `category:${++this.seq}`, label: input.label, color: input.color, isPreset: false } as AnnotationCategory;
    this.categories.push(category);
    return category;
  }
}

export function documentApi(f: FakeFigma): Partial<PluginAPI> {
  const api: Pick<PluginAPI, 'annotations' | 'saveVersionHistoryAsync'> = {
    annotations: new FakeAnnotations(f) as unknown as AnnotationsAPI,
    async saveVersionHistoryAsync(title: string, description?: string): Promise<VersionHistoryResult> {
      // Figma: "The title of the version. This must be a non-empty string."
      if (typeof title !== 'string' || title === '') throw new Error('Expected "title" to be a non-empty string');
      if (description !== undefined && typeof description !== 'string') throw new Error('Expected "description" to be a string');
      f.checkWritable();
      const list = savedVersions(f);
      const version: SavedVersion = { id: String(4_000_000_000 + list.length + 1), title };
      if (description !== undefined) version.description = description;
      list.push(version);
      return { id: version.id };
    },
  };
  return api;
}
