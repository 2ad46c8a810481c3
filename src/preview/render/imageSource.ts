// Images a note may show: pictures carried in the note itself, and https images, which the page
// shows only while the user allows remote images. Anything else, the app's own files included
// (relative paths), would be a request the note makes on its own.
const IMAGE_SOURCE = /^(data:image\/(png|jpeg|gif|webp)[;,]|https:)/i;

export function imageSource(address: string): string {
  const trimmed = address.trim();
  return IMAGE_SOURCE.test(trimmed) ? trimmed : '';
}
