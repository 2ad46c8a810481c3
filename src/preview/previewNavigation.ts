import type { FormEvent, MouseEvent } from 'react';
import { invoke } from '../bridge';
import { attachmentId } from '../markdown';

const XLINK_NAMESPACE = 'http://www.w3.org/1999/xlink';

// The host refuses these navigations and opens the address in the user's default application.
const EXTERNAL_ADDRESS = /^(https?|mailto):/i;

function decodeFragment(fragment: string): string {
  try {
    return decodeURIComponent(fragment);
  } catch {
    return fragment;
  }
}

// The host's answer when the user closed the save dialog without choosing a file.
const CANCELLED = 'No file selected';

// Links in a note never replace the app: fragments scroll within the preview (through
// `revealFragment`, as the target may not be drawn yet), external addresses go to the host, an
// attached file is offered for saving in the native save dialog, and everything else (relative
// paths, emptied addresses) does nothing.
// Attached to the note's root inside the preview's shadow root, where the target is the element
// clicked; outside, the event is retargeted to the shadow host.
export function handlePreviewClick(event: MouseEvent<HTMLElement>, revealFragment: (fragment: string) => void) {
  const link = event.target instanceof Element ? event.target.closest('a, area') : null;
  const href = link?.getAttribute('href') ?? link?.getAttributeNS(XLINK_NAMESPACE, 'href');
  if (href == null || EXTERNAL_ADDRESS.test(href)) return;
  event.preventDefault();
  const attached = attachmentId(href);
  if (attached) {
    invoke('save_attachment', { id: attached, fileName: link?.textContent?.trim() || undefined }).catch((error: unknown) => {
      if (error !== CANCELLED) console.error('saving an attachment failed:', error);
    });
    return;
  }
  if (href.startsWith('#')) revealFragment(decodeFragment(href.slice(1)));
}

// The tag whose chip was clicked, or null.
export function chosenTag(event: MouseEvent<HTMLElement>): string | null {
  const chip = event.target instanceof Element ? event.target.closest('button[data-tag]') : null;
  return chip?.getAttribute('data-tag') ?? null;
}

// A form in a note has nowhere to go.
export function preventSubmit(event: FormEvent<HTMLElement>) {
  event.preventDefault();
}
