export { WorkspacePage } from './WorkspacePage';
export { startWorkspaceLoad } from './firstLoad';
