import { render, waitFor } from '@testing-library/react';
import { MarkdownPreview } from '../MarkdownPreview';
import type { SyntaxThemeName } from '../syntaxThemes';

// The preview draws its text once it is parsed: waits until it shows its current text. The
// first parse also loads the parser, which takes seconds on a loaded machine.
export async function previewDrawn(container: HTMLElement = document.body) {
  await waitFor(() => expect(container.querySelector('[aria-busy="false"]')).not.toBeNull(), { timeout: 30_000 });
}

export async function renderPreview(content: string, syntaxTheme: SyntaxThemeName = 'nord'): Promise<HTMLElement> {
  const { container } = render(<MarkdownPreview content={content} syntaxTheme={syntaxTheme} />);
  await previewDrawn(container);
  return container;
}
