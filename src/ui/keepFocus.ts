import type { MouseEvent } from 'react';

// A press on something that takes no focus (a row of a list) moves the focus to the page, away
// from the text the user was typing in, where keys typed just before the press may still
// arrive. The focus goes back where it was; a press on a control moves it as usual.
export function keepFocusThroughPress(event: MouseEvent) {
  if (event.target instanceof Element && event.target.closest('button, input, textarea, select, a[href]')) return;
  const focused = document.activeElement;
  if (!(focused instanceof HTMLElement) || focused === document.body) return;
  const back = () => focused.focus({ preventScroll: true });
  focused.addEventListener('blur', back, { once: true });
  // The focus moves, if it does, right after this press.
  setTimeout(() => focused.removeEventListener('blur', back), 0);
}
