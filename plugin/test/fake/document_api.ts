// Document-wide calls: version history, viewport, annotations and the like. Filled in as operations need them.
import type { FakeFigma } from './figma';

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
  return { annotations: new FakeAnnotations(f) as unknown as AnnotationsAPI };
}
