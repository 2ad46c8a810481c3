import type { Folder } from './records';

// Folders nest through `parent_id`; a top-level folder has none. These read the live folders as
// the page holds them, in the order they were created.

// Parent id (null for the top level) to the folders directly inside it.
export function foldersByParent(folders: readonly Folder[]): Map<number | null, Folder[]> {
  const byParent = new Map<number | null, Folder[]>();
  for (const folder of folders) {
    const siblings = byParent.get(folder.parent_id);
    if (siblings) siblings.push(folder);
    else byParent.set(folder.parent_id, [folder]);
  }
  return byParent;
}

// The folder and every folder inside it, at any depth.
export function folderWithDescendants(folders: readonly Folder[], folderId: number): Set<number> {
  const byParent = foldersByParent(folders);
  const found = new Set<number>([folderId]);
  const pending = [folderId];
  for (let id = pending.pop(); id !== undefined; id = pending.pop())
    for (const child of byParent.get(id) ?? []) {
      if (found.has(child.id)) continue;
      found.add(child.id);
      pending.push(child.id);
    }
  return found;
}

// The folders that hold this one, nearest first.
export function ancestorIds(folders: readonly Folder[], folderId: number): number[] {
  const byId = new Map(folders.map((folder) => [folder.id, folder]));
  const ancestors: number[] = [];
  for (let parent = byId.get(folderId)?.parent_id ?? null; parent !== null && !ancestors.includes(parent); parent = byId.get(parent)?.parent_id ?? null)
    ancestors.push(parent);
  return ancestors;
}

// "Work / Rust / Async": where a folder sits, for lists that show folders of every level.
export function folderPath(folders: readonly Folder[], folderId: number): string {
  const byId = new Map(folders.map((folder) => [folder.id, folder]));
  return [...ancestorIds(folders, folderId).reverse(), folderId].map((id) => byId.get(id)?.name ?? '').join(' / ');
}

export function isNameTakenAmongSiblings(folders: readonly Folder[], name: string, parentId: number | null, exceptId?: number): boolean {
  return folders.some((folder) => folder.parent_id === parentId && folder.name === name && folder.id !== exceptId);
}

export type FolderMoveProblem = 'intoItself' | 'alreadyThere' | 'nameTaken';

// Why the folder cannot go into `toParentId` (null: the top level), or null when it can.
export function folderMoveProblem(folders: readonly Folder[], folderId: number, toParentId: number | null): FolderMoveProblem | null {
  const folder = folders.find((candidate) => candidate.id === folderId);
  if (!folder) return null;
  if (toParentId !== null && folderWithDescendants(folders, folderId).has(toParentId)) return 'intoItself';
  if (folder.parent_id === toParentId) return 'alreadyThere';
  if (isNameTakenAmongSiblings(folders, folder.name, toParentId, folderId)) return 'nameTaken';
  return null;
}
