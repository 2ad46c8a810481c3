import { defaultUrlTransform } from 'react-markdown';
import { attachmentId } from '../../markdown';

// Images a note may show: pictures carried in the note itself or attached to it, and https
// images, which the page shows only while the user allows remote images. Anything else, the app's own files included
// (relative paths), would be a request the note makes on its own.
const IMAGE_SOURCE = /^(data:image\/(png|jpeg|gif|webp)[;,]|https:)/i;

export function imageSource(address: string): string {
  const trimmed = address.trim();
  return IMAGE_SOURCE.test(trimmed) || attachmentId(trimmed) ? trimmed : '';
}

// Links keep the usual safe protocols, and attached files.
export function linkAddress(address: string): string {
  return attachmentId(address) ? address.trim() : defaultUrlTransform(address);
}
