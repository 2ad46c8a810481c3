/// <reference lib="webworker" />
import type { WorkerRequest } from './markdownProtocol';
import { createWorkerHandler } from './markdownToBlocks';

const handle = createWorkerHandler();

self.onmessage = ({ data }: MessageEvent<WorkerRequest>) => {
  const reply = handle(data);
  if (reply) self.postMessage(reply);
};
