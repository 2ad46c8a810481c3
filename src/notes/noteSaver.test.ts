import { AUTOSAVE_DELAY_MS, AUTOSAVE_MAX_WAIT_MS, createNoteSaver } from './noteSaver';

// A store whose writes can be held and then settled one by one, as the SQL bridge answers.
function deferredWrites() {
  const calls: { noteId: number; text: string; resolve: () => void; reject: (error: Error) => void }[] = [];
  const write = vi.fn(
    (noteId: number, text: string, _keepVersion: boolean) =>
      new Promise<void>((resolve, reject) => {
        calls.push({ noteId, text, resolve, reject });
      }),
  );
  return { write, calls };
}

function openNote(saver: ReturnType<typeof createNoteSaver>, noteId: number, initial: string) {
  const note = { text: initial };
  saver.open(noteId, () => note.text);
  return {
    type(text: string) {
      note.text = text;
      saver.edited();
    },
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('createNoteSaver', () => {
  it('saves once, 1 s after the last edit, and is dirty until then', async () => {
    const { write } = deferredWrites();
    const saver = createNoteSaver(write);
    const note = openNote(saver, 1, 'a');
    expect(saver.isDirty()).toBe(false);

    note.type('ab');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 1);
    note.type('abc');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 1);
    expect(write).not.toHaveBeenCalled();
    expect(saver.isDirty()).toBe(true);

    await vi.advanceTimersByTimeAsync(1);
    expect(write).toHaveBeenCalledExactlyOnceWith(1, 'abc', true);
    expect(saver.isDirty()).toBe(false);
    await vi.advanceTimersByTimeAsync(10 * AUTOSAVE_DELAY_MS);
    expect(write).toHaveBeenCalledOnce();
  });

  it('while typing goes on, stores what was typed at least every 3 s, then 1 s after the last key', async () => {
    const writes: { at: number; text: string }[] = [];
    const start = Date.now();
    const saver = createNoteSaver(async (_noteId, text) => {
      writes.push({ at: Date.now() - start, text });
    });
    const note = openNote(saver, 1, '');
    // A key every 400 ms for 8 s.
    let typed = '';
    for (let at = 0; at < 8000; at += 400) {
      typed += 'k';
      note.type(typed);
      await vi.advanceTimersByTimeAsync(400);
    }
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    // The first key after a save starts the next 3 s.
    expect(writes.map((write) => write.at)).toEqual([AUTOSAVE_MAX_WAIT_MS, 3200 + AUTOSAVE_MAX_WAIT_MS, 7600 + AUTOSAVE_DELAY_MS]);
    expect(writes.map((write) => write.text.length)).toEqual([8, 16, 20]);
  });

  it('says that saving fails from a failed write until one succeeds', async () => {
    const { write, calls } = deferredWrites();
    const saver = createNoteSaver(write);
    const changes = vi.fn();
    saver.subscribe(changes);
    openNote(saver, 1, '').type('a');
    void saver.save();
    calls[0].reject(new Error('disk full'));
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.hasFailed()).toBe(true);

    void saver.save();
    calls[1].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.hasFailed()).toBe(false);
    expect(changes).toHaveBeenCalled();
  });

  it('saves at once when asked, with the id of the note the text belongs to, and not again after', async () => {
    const { write } = deferredWrites();
    const saver = createNoteSaver(write);
    openNote(saver, 1, 'one').type('one, edited');
    // What the editor does before showing another note.
    void saver.save();
    openNote(saver, 2, 'two');
    await vi.advanceTimersByTimeAsync(0);
    expect(write).toHaveBeenCalledExactlyOnceWith(1, 'one, edited', true);
    expect(saver.isDirty()).toBe(false);
    await vi.advanceTimersByTimeAsync(10 * AUTOSAVE_DELAY_MS);
    expect(write).toHaveBeenCalledOnce();
  });

  it('does nothing when nothing changed, and its promise settles at once', async () => {
    const { write } = deferredWrites();
    const saver = createNoteSaver(write);
    openNote(saver, 1, 'a');
    let settled = false;
    void saver.save().then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(true);
    expect(write).not.toHaveBeenCalled();
  });

  it('writes one save at a time, in order, skipping a text a later save replaced', async () => {
    const { write, calls } = deferredWrites();
    const saver = createNoteSaver(write);
    const note = openNote(saver, 1, '');
    note.type('first');
    const first = saver.save();
    await vi.advanceTimersByTimeAsync(0);
    // Two more while the first is still being written.
    note.type('second');
    void saver.save();
    note.type('third');
    const third = saver.save();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.map((call) => call.text)).toEqual(['first']);

    calls[0].resolve();
    await first;
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.map((call) => call.text)).toEqual(['first', 'third']);
    let done = false;
    void third.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    calls[1].resolve();
    await third;
  });

  it('keeps a note whose save failed dirty and retries it when asked; typing meanwhile is kept', async () => {
    const { write, calls } = deferredWrites();
    const saver = createNoteSaver(write);
    const note = openNote(saver, 1, '');
    note.type('draft');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    note.type('draft, more');
    calls[0].reject(new Error('disk full'));
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.isDirty()).toBe(true);

    // The autosave of the later typing carries everything typed.
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(calls.map((call) => call.text)).toEqual(['draft', 'draft, more']);
    calls[1].reject(new Error('disk full'));
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.isDirty()).toBe(true);

    // Ctrl+S retries without any new typing.
    const retry = saver.save();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls[2].text).toBe('draft, more');
    calls[2].resolve();
    await retry;
    expect(saver.isDirty()).toBe(false);
  });

  it('a save that fails after its note was left is kept, and the note reopens with that text, dirty', async () => {
    const { write, calls } = deferredWrites();
    const saver = createNoteSaver(write);
    openNote(saver, 1, 'old').type('new');
    void saver.save();
    openNote(saver, 2, 'other');
    await vi.advanceTimersByTimeAsync(0);
    calls[0].reject(new Error('locked'));
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.isDirty()).toBe(false);
    expect(saver.unsavedText(1)).toBe('new');

    saver.open(1, () => 'new');
    expect(saver.isDirty()).toBe(true);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(calls[1]).toMatchObject({ noteId: 1, text: 'new' });
    calls[1].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.unsavedText(1)).toBeUndefined();
    expect(saver.isDirty()).toBe(false);
  });

  // Keys typed while a save is being written: the save's end must neither mark the newer text
  // clean nor drop it, whether the write succeeds or fails, and the next autosave carries it.
  it.each([
    ['succeeds', (call: { resolve: () => void }) => call.resolve()],
    ['fails', (call: { reject: (error: Error) => void }) => call.reject(new Error('locked'))],
  ])('keeps keys typed while an autosave is written, when the write %s', async (_, settle) => {
    const { write, calls } = deferredWrites();
    const saver = createNoteSaver(write);
    const note = openNote(saver, 1, '');
    note.type('Saved with the');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(calls.map((call) => call.text)).toEqual(['Saved with the']);

    note.type('Saved with the ');
    settle(calls[0]);
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.isDirty()).toBe(true);
    note.type('Saved with the button.');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 1);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.map((call) => call.text)).toEqual(['Saved with the', 'Saved with the button.']);
    calls[1].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.isDirty()).toBe(false);
    expect(saver.unsavedText(1)).toBeUndefined();
  });

  it('tells its listeners when the dirty flag changes, and only then', () => {
    const saver = createNoteSaver(deferredWrites().write);
    const listener = vi.fn();
    saver.subscribe(listener);
    const note = openNote(saver, 1, '');
    note.type('a');
    note.type('ab');
    expect(listener).toHaveBeenCalledOnce();
    void saver.save();
    expect(listener).toHaveBeenCalledTimes(2);
  });

  it('asks to keep a version on the first save after a note is opened, until one succeeds', async () => {
    const { write, calls } = deferredWrites();
    const saver = createNoteSaver(write);
    const first = openNote(saver, 1, 'a');
    for (const text of ['ab', 'abc']) {
      first.type(text);
      const saved = saver.save();
      calls.at(-1)!.reject(new Error('disk full'));
      await saved;
    }
    first.type('abcd');
    let saved = saver.save();
    calls.at(-1)!.resolve();
    await saved;
    first.type('abcde');
    saved = saver.save();
    calls.at(-1)!.resolve();
    await saved;

    const reopened = openNote(saver, 1, 'abcde');
    reopened.type('x');
    saved = saver.save();
    calls.at(-1)!.resolve();
    await saved;
    expect(write.mock.calls.map(([, text, keep]) => [text, keep])).toEqual([
      ['ab', true],
      ['abc', true],
      ['abcd', true],
      ['abcde', false],
      ['x', true],
    ]);
  });
});
