import type { WorkerReply, WorkerRequest } from '../render/protocol';

// jsdom has no workers. The preview's Markdown worker runs its handler in this thread instead,
// answering a moment later as the real one does (in a microtask, so fake timers don't hold it).
export class InThreadWorker {
  onmessage: ((event: { data: WorkerReply }) => void) | null = null;
  onerror: ((event: { message?: string }) => void) | null = null;
  private readonly handle = import('../render/toBlocks').then(({ createWorkerHandler }) => createWorkerHandler());

  postMessage(request: WorkerRequest) {
    void this.handle.then((handle) => {
      const reply = handle(request);
      if (reply) this.onmessage?.({ data: reply });
    });
  }

  terminate() {}
}
