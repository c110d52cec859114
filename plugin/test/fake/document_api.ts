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

export function documentApi(f: FakeFigma): Pick<PluginAPI, 'saveVersionHistoryAsync'> {
  return {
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
}
