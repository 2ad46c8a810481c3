import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import { afterEach, vi } from 'vitest';
import type { WorkerReply, WorkerRequest } from './editor/markdownProtocol';

// Components under test see catalogue keys as their texts: no catalogue is loaded here.
void i18n.use(initReactI18next).init({ lng: 'en', resources: {}, initAsync: false, react: { useSuspense: false } });

afterEach(() => {
  cleanup();
  localStorage.clear();
});

// jsdom has no workers. The preview's Markdown worker runs its handler in this thread instead,
// answering a moment later as the real one does (in a microtask, so fake timers don't hold it).
class InThreadWorker {
  onmessage: ((event: { data: WorkerReply }) => void) | null = null;
  onerror: ((event: { message?: string }) => void) | null = null;
  private readonly handle = import('./editor/markdownToBlocks').then(({ createWorkerHandler }) => createWorkerHandler());

  postMessage(request: WorkerRequest) {
    void this.handle.then((handle) => {
      const reply = handle(request);
      if (reply) this.onmessage?.({ data: reply });
    });
  }

  terminate() {}
}
vi.stubGlobal('Worker', InThreadWorker);
