export { FenceTracker, openingFence } from './fences';
export { containersNestedTooDeep, isNestedTooDeep } from './nestingDepth';
