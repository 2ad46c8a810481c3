export { FenceTracker, openingFence } from './fences';
export { containersNestedTooDeep, isNestedTooDeep } from './nestingDepth';
export {
  attachmentId,
  attachmentIdsIn,
  attachmentPath,
  attachmentReference,
  MAX_ATTACHMENT_BYTES,
  type StoredAttachment,
} from './attachments';
export { findTags, noteTags, type TagMark } from './hashTags';
