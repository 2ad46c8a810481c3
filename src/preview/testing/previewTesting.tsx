import { render, waitFor } from '@testing-library/react';
import { MarkdownPreview } from '../MarkdownPreview';
import { NOTE_SCOPE_CLASS, PREVIEW_HOST_CLASS } from '../render/noteScope';
import type { SyntaxThemeName } from '../syntaxThemes';

// The preview draws its text once it is parsed: waits until it shows its current text. The
// first parse also loads the parser, which takes seconds on a loaded machine.
export async function previewDrawn(container: HTMLElement = document.body) {
  await waitFor(() => expect(container.querySelector('[aria-busy="false"]')).not.toBeNull(), { timeout: 30_000 });
}

// The note's root inside the preview's shadow root, which queries from the document do not enter.
export function previewRoot(container: HTMLElement = document.body): HTMLElement {
  const root = container.querySelector(`.${PREVIEW_HOST_CLASS}`)?.shadowRoot?.querySelector<HTMLElement>(`.${NOTE_SCOPE_CLASS}`);
  if (!root) throw new Error('no preview is drawn');
  return root;
}

// Resolves to the note's root once the text is drawn.
export async function renderPreview(content: string, syntaxTheme: SyntaxThemeName = 'nord'): Promise<HTMLElement> {
  const { container } = render(<MarkdownPreview content={content} syntaxTheme={syntaxTheme} />);
  await previewDrawn(container);
  return previewRoot(container);
}
