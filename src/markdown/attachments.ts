// A note refers to a file stored in app.db as `attachment:<id>`, the id being the SHA-256 of its
// bytes in hex, so the same reference names the same file on any machine.
const ADDRESS = /^attachment:([0-9a-f]{64})$/;
const IN_TEXT = /attachment:([0-9a-f]{64})(?![0-9a-fA-F])/g;

// The types the host serves as images; any other file is linked, never shown.
const IMAGE_TYPES = new Set(['image/png', 'image/jpeg', 'image/gif', 'image/webp', 'image/svg+xml']);

export const MAX_ATTACHMENT_BYTES = 25 * 1024 * 1024;

export interface StoredAttachment {
  id: string;
  name: string;
  type: string;
}

export function attachmentId(address: string): string | undefined {
  return ADDRESS.exec(address.trim())?.[1];
}

export function attachmentIdsIn(text: string): string[] {
  return [...new Set(Array.from(text.matchAll(IN_TEXT), (match) => match[1]))];
}

// Where the page's own origin serves an attachment.
export function attachmentPath(id: string): string {
  return `/attachments/${id}`;
}

// `![name](attachment:<id>)` for an image, `[name](attachment:<id>)` for any other file. The
// name is link text: brackets and backslashes are escaped, line breaks become spaces.
export function attachmentReference({ id, name, type }: StoredAttachment): string {
  const text = name.replace(/[\r\n]+/g, ' ').replace(/[\\[\]]/g, '\\$&');
  return `${IMAGE_TYPES.has(type) ? '!' : ''}[${text}](attachment:${id})`;
}
