import { useEffect, useState } from 'react';

// Older web views only offer the prefixed forms of the Fullscreen API.
type PrefixedDocument = Document & {
  webkitExitFullscreen?: () => Promise<void> | void;
  msExitFullscreen?: () => Promise<void> | void;
};
type PrefixedElement = HTMLElement & {
  webkitRequestFullscreen?: () => Promise<void> | void;
  msRequestFullscreen?: () => Promise<void> | void;
};

const CHANGE_EVENTS = ['fullscreenchange', 'webkitfullscreenchange', 'msfullscreenchange'];

// A refused request changes nothing on the page: the pane covers the window regardless.
function ignoreRefusal(outcome: Promise<void> | void | undefined) {
  outcome?.catch(() => {});
}

function enterFullscreen() {
  const root = document.documentElement as PrefixedElement;
  const request = root.requestFullscreen ?? root.webkitRequestFullscreen ?? root.msRequestFullscreen;
  ignoreRefusal(request?.call(root));
}

function exitFullscreen() {
  const doc = document as PrefixedDocument;
  const exit = doc.exitFullscreen ?? doc.webkitExitFullscreen ?? doc.msExitFullscreen;
  ignoreRefusal(exit?.call(doc));
}

export function useFullscreen() {
  const [isFullscreen, setIsFullscreen] = useState(false);

  // Leaving by the web view's own means (Escape) must clear the flag too.
  useEffect(() => {
    const sync = () => setIsFullscreen(document.fullscreenElement != null);
    CHANGE_EVENTS.forEach((name) => document.addEventListener(name, sync));
    return () => CHANGE_EVENTS.forEach((name) => document.removeEventListener(name, sync));
  }, []);

  // The flag follows the request at once, without waiting for the web view's answer.
  const toggleFullscreen = () => {
    if (isFullscreen) {
      exitFullscreen();
      setIsFullscreen(false);
    } else {
      enterFullscreen();
      setIsFullscreen(true);
    }
  };

  return { isFullscreen, toggleFullscreen };
}
