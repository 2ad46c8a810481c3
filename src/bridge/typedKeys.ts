import { invoke } from './invoke';

// The web view queues key events apart from mouse events, so under load a click can reach the
// page before keys typed ahead of it. The host counts the key presses it hands to the web view;
// the page counts the ones it receives, and before it acts on a click or a close it waits until
// it has them all, at most this long.
export const KEY_WAIT_LIMIT_MS = 1000;

let received = 0;
// Keys the host counted that never reach the page (typed while the page was loading, say); found
// when a wait runs out, so that they hold no later wait.
let neverReceived = 0;
const listeners = new Set<() => void>();

if (typeof window !== 'undefined') {
  window.addEventListener(
    'keydown',
    () => {
      received++;
      listeners.forEach((listener) => listener());
    },
    true,
  );
}

// Resolves once the page has received `handed` keys (as the host counts them), and what the last
// of them typed has reached the text, or once the wait runs out.
export async function keysReceived(handed: number): Promise<void> {
  const wanted = handed - neverReceived;
  if (received < wanted) {
    await new Promise<void>((resolve) => {
      const check = () => {
        if (received >= wanted) done();
      };
      const timer = setTimeout(() => {
        neverReceived += wanted - received;
        done();
      }, KEY_WAIT_LIMIT_MS);
      function done() {
        clearTimeout(timer);
        listeners.delete(check);
        resolve();
      }
      listeners.add(check);
    });
    // The last key's text reaches the editor just after its keydown, in that task's input handling.
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}

// Waits for the keys typed before the last mouse press: call before acting on a click.
export async function keysTypedBeforeClick(): Promise<void> {
  if (!window.__NIMBO__) return;
  let counts: { beforeLastPress: number };
  try {
    counts = await invoke<{ beforeLastPress: number }>('typed_keys');
  } catch {
    // A host that does not count keys: nothing to wait for.
    return;
  }
  await keysReceived(counts.beforeLastPress);
}
