import { fireEvent, render, screen } from '@testing-library/react';
import { ErrorBoundary } from './ErrorBoundary';

function Broken({ text }: { text: string | null }): string {
  // What a note's null content did to the editor: a property of null read while drawing.
  return `${text!.length}`;
}

describe('ErrorBoundary', () => {
  it('shows a failing view’s error in words with Reload, logs it, and tries again for a new key', () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const reload = vi.fn();
    vi.stubGlobal('location', { ...window.location, reload });
    try {
      const { rerender } = render(
        <div>
          <p>beside</p>
          <ErrorBoundary view="editor" resetKey={1}>
            <Broken text={null} />
          </ErrorBoundary>
        </div>,
      );
      expect(screen.getByRole('alert')).toHaveTextContent('common.viewFailed');
      expect(screen.getByRole('alert')).toHaveTextContent(/null/);
      expect(screen.getByText('beside')).toBeInTheDocument();
      expect(errors).toHaveBeenCalledWith('The editor view failed:', expect.any(TypeError), expect.any(String));
      fireEvent.click(screen.getByRole('button', { name: 'common.reload' }));
      expect(reload).toHaveBeenCalledOnce();

      rerender(
        <div>
          <p>beside</p>
          <ErrorBoundary view="editor" resetKey={2}>
            <Broken text="fine" />
          </ErrorBoundary>
        </div>,
      );
      expect(screen.queryByRole('alert')).toBeNull();
      expect(screen.getByText('4')).toBeInTheDocument();
    } finally {
      vi.unstubAllGlobals();
      errors.mockRestore();
    }
  });
});
