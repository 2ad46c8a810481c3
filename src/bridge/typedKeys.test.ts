import { KEY_WAIT_LIMIT_MS, keysReceived } from './typedKeys';

const press = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('keysReceived', () => {
  // Counts are shared by the whole page, so each step below goes on from the one before.
  it('waits for keys still on their way, at most 1 s, and a wait that runs out holds no later one', async () => {
    let settled = false;
    const waiting = keysReceived(2).then(() => (settled = true));
    press();
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    press();
    await vi.advanceTimersByTimeAsync(10);
    await waiting;
    expect(settled).toBe(true);

    // Three keys the page never receives: the wait gives up after the limit…
    settled = false;
    const lost = keysReceived(5).then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(KEY_WAIT_LIMIT_MS - 1);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(10);
    await lost;
    expect(settled).toBe(true);

    // …and the next wait counts from what did arrive.
    settled = false;
    const next = keysReceived(6).then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    press();
    await vi.advanceTimersByTimeAsync(10);
    await next;
    expect(settled).toBe(true);
  });

  it('does not wait for keys already received', async () => {
    await keysReceived(0);
  });
});
