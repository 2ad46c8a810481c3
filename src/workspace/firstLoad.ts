import { loadWorkspace, type LoadedWorkspace } from '../notes';

let early: Promise<LoadedWorkspace> | null = null;

// The entry starts the workspace's first read while the catalogues load, so that neither waits
// for the other before the first paint.
export function startWorkspaceLoad(): void {
  early ??= loadWorkspace();
  // Its failure is shown once the page takes it.
  early.catch(() => {});
}

// The read started early, taken once: a later mount reads afresh.
export function takeWorkspaceLoad(): Promise<LoadedWorkspace> {
  const load = early ?? loadWorkspace();
  early = null;
  return load;
}
