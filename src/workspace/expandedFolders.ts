import { ancestorIds, type Folder } from '../notes';

// The folders open in the panel, kept in the web view's local storage across restarts.
const KEY = 'expandedFolders';

export type ExpandedFolders = Record<number, boolean>;

export function readExpandedFolders(): ExpandedFolders {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(KEY) ?? '[]');
    if (!Array.isArray(stored)) return {};
    return Object.fromEntries(stored.filter((id) => Number.isSafeInteger(id)).map((id: number) => [id, true]));
  } catch {
    return {};
  }
}

// Only the open folders that still exist are kept.
export function rememberExpandedFolders(expanded: ExpandedFolders, folders: readonly Folder[]) {
  const open = folders.filter((folder) => expanded[folder.id]).map((folder) => folder.id);
  localStorage.setItem(KEY, JSON.stringify(open));
}

// Opens the folder and every folder holding it, so that what is inside can be seen.
export function withFolderShown(latest: ExpandedFolders, folders: readonly Folder[], folderId: number): ExpandedFolders {
  const shown = [folderId, ...ancestorIds(folders, folderId)];
  if (shown.every((id) => latest[id])) return latest;
  return { ...latest, ...Object.fromEntries(shown.map((id) => [id, true])) };
}
