import { useSyncExternalStore } from 'react';
import { invoke } from '../bridge';

// Whether a note's https images may load. Off unless the user turns it on: loading one tells
// its server that the note was opened.
const STORAGE_KEY = 'remoteImages';
const listeners = new Set<() => void>();

const readRemoteImages = () => localStorage.getItem(STORAGE_KEY) === 'true';

// The host's content policy lets https images through only while this is on. A host that does
// not know the command yet must not take the page down: the preview still hides the images.
function tellHost(allow: boolean): Promise<void> {
  return invoke<null>('set_remote_images', { allow }).then(
    () => undefined,
    (error: unknown) => console.error('Failed to set remote images:', error),
  );
}

export function syncRemoteImagesWithHost(): Promise<void> {
  return tellHost(readRemoteImages());
}

export function setRemoteImages(allow: boolean): Promise<void> {
  localStorage.setItem(STORAGE_KEY, String(allow));
  for (const listener of listeners) listener();
  return tellHost(allow);
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useRemoteImages(): boolean {
  return useSyncExternalStore(subscribe, readRemoteImages);
}

// The host starts with remote images refused and hears the stored choice as soon as the page
// loads the preview, which it does at start.
if (typeof window !== 'undefined' && window.__NIMBO__) void syncRemoteImagesWithHost();
