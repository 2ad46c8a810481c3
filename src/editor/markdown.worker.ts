/// <reference lib="webworker" />
import { createWorkerHandler, type WorkerRequest } from './markdownToBlocks';

const handle = createWorkerHandler();

self.onmessage = ({ data }: MessageEvent<WorkerRequest>) => {
  const reply = handle(data);
  if (reply) self.postMessage(reply);
};
