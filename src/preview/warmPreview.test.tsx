import { previewDrawn, previewRoot } from './testing/previewTesting';
import { render } from '@testing-library/react';
import { MarkdownPreview } from './MarkdownPreview';
import { InThreadWorker } from './testing/inThreadWorker';
import { warmPreview } from './useMarkdownBlocks';
import type { WorkerRequest } from './render/protocol';

vi.setConfig({ testTimeout: 40_000 });

it('stops warming the worker once the preview asks for a text, and draws that text alone', async () => {
  const texts: string[] = [];
  const post = InThreadWorker.prototype.postMessage;
  vi.spyOn(InThreadWorker.prototype, 'postMessage').mockImplementation(function (this: InThreadWorker, request: WorkerRequest) {
    if ('markdown' in request) texts.push(request.markdown);
    post.call(this, request);
  });
  warmPreview();
  const { container } = render(<MarkdownPreview content={'# Mine\n\nMy own text.\n'} syntaxTheme="nord" />);
  await previewDrawn(container);
  await new Promise((resolve) => setTimeout(resolve, 100));
  // One sample was under way when the note's text came; none went after it.
  expect(texts).toHaveLength(2);
  expect(texts[0]).toContain('## Step 0');
  expect(texts[1]).toBe('# Mine\n\nMy own text.\n');
  expect(previewRoot(container).textContent).toBe('Mine\nMy own text.');
});
