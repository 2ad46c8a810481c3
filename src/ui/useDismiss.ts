import { createFocusTrap } from 'focus-trap';
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';

const FOCUSABLE = 'button, a[href], input, select, textarea, [tabindex], [contenteditable="true"]';

// The web view does not always focus a clicked button (a press on its icon leaves the focus
// where it was), so the control clicked last counts as the focused one until a key is pressed.
let clicked: Element | null = null;
if (typeof document !== 'undefined') {
  document.addEventListener('click', (event) => {
    clicked = event.target instanceof Element ? event.target.closest(FOCUSABLE) : null;
  }, true);
  document.addEventListener('keydown', () => {
    clicked = null;
  }, true);
}

// Where the focus goes back to: taken while the dialog renders for the first time, before its
// own autofocus moves the focus. The first of the two still on the page when the dialog closes.
function useFocusedBefore(): () => HTMLElement | false {
  const [returnTarget] = useState(() => {
    const candidates = [clicked, document.activeElement];
    return () => {
      const target = candidates.find((element) => element instanceof HTMLElement && element.isConnected && element !== document.body);
      return target instanceof HTMLElement ? target : false;
    };
  });
  return returnTarget;
}

function useLatest<T>(value: T) {
  const latest = useRef(value);
  useLayoutEffect(() => {
    latest.current = value;
  });
  return latest;
}

// Keeps the focus inside an open dialog: Tab and Shift+Tab cycle through its controls, Escape
// calls `onEscape`, and when the dialog goes away the focus goes back to where it was, if that
// element is still on the page. Clicks outside are let through: the overlay already stops them
// reaching the page, and a toast above it must stay clickable.
export function useDialogFocus(dialog: RefObject<HTMLElement | null>, onEscape: () => void) {
  const focusedBefore = useFocusedBefore();
  const escape = useLatest(onEscape);
  useEffect(() => {
    const container = dialog.current;
    if (!container) return;
    const trap = createFocusTrap(container, {
      escapeDeactivates: (event) => {
        // Already handled inside the dialog, e.g. by a menu of its own.
        if (event.defaultPrevented) return false;
        event.preventDefault();
        escape.current();
        return false;
      },
      allowOutsideClick: true,
      fallbackFocus: container,
      delayInitialFocus: false,
      delayReturnFocus: false,
      setReturnFocus: focusedBefore,
      // The dialogs hold no hidden controls, and the visibility check needs a layout that
      // a document without one (the unit tests') cannot give.
      tabbableOptions: { displayCheck: 'none' },
    });
    trap.activate();
    return () => {
      trap.deactivate();
    };
  }, [dialog, escape, focusedBefore]);
}

interface MenuDismissOptions {
  // While false the menu stays open whatever happens, e.g. while a dialog it opened is shown.
  enabled: boolean;
  // The button that opens the menu: a press on it is left to its own click, which toggles the
  // menu, and Escape puts the focus back on it.
  trigger: RefObject<HTMLElement | null>;
}

// Closes an open menu on Escape and on a mouse press anywhere outside it.
export function useMenuDismiss(menu: RefObject<HTMLElement | null>, onDismiss: () => void, { enabled, trigger }: MenuDismissOptions) {
  const dismiss = useLatest(onDismiss);
  useEffect(() => {
    if (!enabled) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target;
      if (!(target instanceof Node)) return;
      if (menu.current?.contains(target) || trigger.current?.contains(target)) return;
      dismiss.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      dismiss.current();
      trigger.current?.focus();
    };
    document.addEventListener('mousedown', onPress);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [enabled, menu, trigger, dismiss]);
}
