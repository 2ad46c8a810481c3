export { FenceTracker, openingFence } from './fences';
export { containersNestedTooDeep, isNestedTooDeep } from './nestingDepth';
export { findTags, noteTags, type TagMark } from './hashTags';
