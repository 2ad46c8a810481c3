import { startTransition, useCallback, useEffect, useRef, useState } from 'react';
import { applyBlockChange, type PreviewNotices, type WorkerReply, type WorkerRequest } from './render/protocol';

// Every name the document or a form answers to: a named element in a note must not hide one.
// Collected here because the worker has no document.
function builtInNames(): string[] {
  const names = new Set<string>();
  for (const start of [document, HTMLFormElement.prototype]) {
    for (let object: object | null = start; object; object = Object.getPrototypeOf(object)) {
      for (const name of Object.getOwnPropertyNames(object)) names.add(name);
    }
  }
  return [...names];
}

// A block of the rendered note with a key that stays while the block does, wherever it moves,
// and while it is edited.
export interface KeyedBlock {
  key: number;
  json: string;
}

interface Rendered {
  blocks: KeyedBlock[];
  notices: PreviewNotices;
}

type Caller = { resolve: (rendered: Rendered) => void; reject: (error: Error) => void };

// Parsing a long note takes longer than a keystroke, so it runs in a worker and the page only
// draws the result.
function startWorker(): (markdown: string) => Promise<Rendered> {
  const worker = new Worker(new URL('./render/worker.ts', import.meta.url), { type: 'module' });
  const waiting = new Map<number, Caller>();
  let nextId = 0;
  let failure: Error | undefined;
  // The blocks of the worker's last answer, which its next answer changes.
  let received: KeyedBlock[] = [];
  let nextKey = 0;
  worker.onmessage = ({ data }: MessageEvent<WorkerReply>) => {
    const caller = waiting.get(data.id);
    waiting.delete(data.id);
    if ('change' in data) {
      // A changed block takes over the key of the one it replaces, so typing redraws it in place.
      const { head, tail, changed } = data.change;
      const replaced = received.slice(head, received.length - tail);
      const keyed = changed.map((json, index) => ({ key: replaced[index]?.key ?? nextKey++, json }));
      received = applyBlockChange(received, { head, tail, changed: keyed });
      caller?.resolve({ blocks: received, notices: data.notices });
    } else {
      caller?.reject(new Error(data.error));
    }
  };
  // Only a worker that cannot start or crashed gets here; it answers nothing any more.
  worker.onerror = (event) => {
    failure = new Error(event.message ?? 'the Markdown worker stopped');
    for (const caller of waiting.values()) caller.reject(failure);
    waiting.clear();
  };
  worker.postMessage({ builtInNames: builtInNames() } satisfies WorkerRequest);
  return (markdown) => {
    if (failure) return Promise.reject(failure);
    return new Promise((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject });
      worker.postMessage({ id, markdown } satisfies WorkerRequest);
    });
  };
}

const NO_NOTICES: PreviewNotices = { tooDeep: false, tablesAsText: 0, cut: false };

let blocksFromWorker: ((markdown: string) => Promise<Rendered>) | undefined;

export interface MarkdownBlocks {
  blocks: readonly KeyedBlock[];
  // False while the blocks shown are those of an earlier text.
  current: boolean;
  // What was left out of a note too large or too deep to draw whole.
  notices: PreviewNotices;
  // Counts the texts that are new to the preview (another note), which are drawn from the top.
  generation: number;
}

// A long note new to the preview has its opening parsed first, so that its first screen does not
// wait for the whole note. The worker keeps the opening's sections for the whole text.
const OPENING_LENGTH = 6000;

function openingOf(markdown: string): string | null {
  if (markdown.length < 2 * OPENING_LENGTH) return null;
  const end = markdown.indexOf('\n\n', OPENING_LENGTH);
  return end === -1 ? null : markdown.slice(0, end + 2);
}

// One text is parsed at a time and only the latest text waits behind it, so the preview keeps
// following the typing without a queue of stale texts. Results are drawn in a transition, which
// a keystroke interrupts, and the next text goes to the worker only once the last result is
// drawn: parsing never runs ahead of the page and takes no more of the machine than it can show.
// A text with another note key than the last one is another note; without keys, every text is the
// same note edited.
export function useMarkdownBlocks(markdown: string, noteKey?: number): MarkdownBlocks {
  const [shown, setShown] = useState<({ markdown: string; generation: number } & Rendered) | null>(null);
  const queue = useRef({
    busy: false,
    opening: null as string | null,
    next: null as string | null,
    // The note key of the last text queued, once there is one.
    started: false,
    noteKey: undefined as number | undefined,
    generation: 0,
  });

  const parseNext = useCallback(() => {
    const state = queue.current;
    if (state.busy || (state.opening ?? state.next) === null) return;
    const text = (state.opening ?? state.next)!;
    if (state.opening !== null) state.opening = null;
    else state.next = null;
    state.busy = true;
    const { generation } = state;
    blocksFromWorker ??= startWorker();
    blocksFromWorker(text).then(
      (rendered) => startTransition(() => setShown({ markdown: text, generation, ...rendered })),
      (error: unknown) => {
        console.error('Failed to render the preview:', error);
        state.busy = false;
        parseNext();
      },
    );
  }, []);

  useEffect(() => {
    const state = queue.current;
    if (!state.started || state.noteKey !== noteKey) {
      state.started = true;
      state.noteKey = noteKey;
      // Another note's opening, if still waiting, is not parsed any more.
      state.opening = openingOf(markdown);
      if (state.opening !== null) state.generation++;
    }
    state.next = markdown;
    parseNext();
  }, [markdown, noteKey, parseNext]);

  useEffect(() => {
    if (shown === null) return;
    queue.current.busy = false;
    parseNext();
  }, [shown, parseNext]);

  return {
    blocks: shown?.blocks ?? [],
    current: shown?.markdown === markdown,
    notices: shown?.notices ?? NO_NOTICES,
    generation: shown?.generation ?? 0,
  };
}
