/// <reference lib="webworker" />
import type { WorkerRequest } from './protocol';
import { createWorkerHandler } from './toBlocks';

const handle = createWorkerHandler();

self.onmessage = ({ data }: MessageEvent<WorkerRequest>) => {
  const reply = handle(data);
  if (reply) self.postMessage(reply);
};
