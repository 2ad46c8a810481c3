import { act, fireEvent, render, screen } from '@testing-library/react';
import { invoke } from '../bridge';
import { ExportDialog } from './ExportDialog';

vi.mock('../bridge/invoke', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

function renderDialog(isOpen = true, content = '# Draft\r\nnot saved') {
  const onClose = vi.fn();
  const view = render(<ExportDialog isOpen={isOpen} onClose={onClose} content={content} noteTitle="Draft: v2" />);
  return { onClose, view };
}

const choose = (label: string) => act(async () => fireEvent.click(screen.getByText(label).closest('button')!));

describe('ExportDialog', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    invokeMock.mockReset();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('asks about attachments only for a note that has some, and sends them beside a Markdown file only', async () => {
    invokeMock.mockResolvedValue(null);
    const withShot = `# Draft\n![shot.png](attachment:${'a'.repeat(64)})`;
    const sent = () => invokeMock.mock.lastCall?.[1]?.attachments;

    renderDialog(true, withShot);
    const include = screen.getByRole('checkbox', { name: /attachments.includeInExport/ });
    expect(include).toBeChecked();
    await choose('editor.exportMarkdown');
    expect(sent()).toBe(true);
    await choose('editor.exportText');
    expect(sent()).toBe(false);
    fireEvent.click(include);
    await choose('editor.exportMarkdown');
    expect(sent()).toBe(false);

    renderDialog(true, 'no references, only the word attachment:');
    expect(screen.getAllByRole('checkbox')).toHaveLength(1);
  });

  it('draws nothing while closed', () => {
    const { view } = renderDialog(false);
    expect(view.container).toBeEmptyDOMElement();
  });

  it('exports the text unchanged, closes and shows the success toast for 4 s', async () => {
    invokeMock.mockResolvedValue(null);
    const { onClose } = renderDialog();
    await choose('editor.exportMarkdown');
    expect(invokeMock).toHaveBeenCalledExactlyOnceWith('export_note', {
      content: '# Draft\r\nnot saved',
      format: 'md',
      fileName: 'Draft- v2.md',
      attachments: false,
    });
    expect(onClose).toHaveBeenCalledOnce();
    expect(screen.getByText('editor.exportSuccess').closest('.alert')).toHaveClass('alert-success');

    act(() => vi.advanceTimersByTime(3999));
    expect(screen.getByText('editor.exportSuccess')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText('editor.exportSuccess')).toBeNull();
  });

  it('keeps the dialog open and shows the error toast when the export fails', async () => {
    invokeMock.mockRejectedValue('Failed to write file: Permission denied');
    const { onClose } = renderDialog();
    await choose('editor.exportText');
    expect(invokeMock).toHaveBeenCalledWith('export_note', {
      content: '# Draft\r\nnot saved',
      format: 'txt',
      fileName: 'Draft- v2.txt',
      attachments: false,
    });
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    expect(screen.getByText('editor.exportFailed').closest('.alert')).toHaveClass('alert-error');
  });

  it('shows nothing when the save dialog is cancelled, and stays open', async () => {
    invokeMock.mockRejectedValue('No file selected');
    const { onClose } = renderDialog();
    await choose('editor.exportMarkdown');
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    expect(document.querySelector('.alert')).toBeNull();
  });

  it('hides the second of two failures 2 s apart when the first one times out', async () => {
    invokeMock.mockRejectedValue('Failed to write file: No space left on device');
    renderDialog();
    await choose('editor.exportMarkdown');
    act(() => vi.advanceTimersByTime(2000));
    await choose('editor.exportMarkdown');
    expect(screen.getByText('editor.exportFailed')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(2000));
    expect(screen.queryByText('editor.exportFailed')).toBeNull();
  });

  it('closes the toast from its button', async () => {
    invokeMock.mockRejectedValue('Failed to write file: disk full');
    renderDialog();
    await choose('editor.exportMarkdown');
    const alert = screen.getByText('editor.exportFailed').closest('.alert')!;
    fireEvent.click(alert.querySelector('button')!);
    expect(screen.queryByText('editor.exportFailed')).toBeNull();
  });

  it('closes by the cross, Cancel or Escape, not the backdrop, and keeps Tab inside', () => {
    const { onClose } = renderDialog();
    const dialog = screen.getByRole('dialog');
    fireEvent.click(dialog.parentElement!);
    expect(onClose).not.toHaveBeenCalled();

    // The focus starts on the first control, and Shift+Tab from there wraps to the last.
    expect(screen.getByRole('button', { name: 'common.close' })).toHaveFocus();
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(screen.getByRole('button', { name: 'common.cancel' })).toHaveFocus();

    fireEvent.keyDown(dialog, { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'common.close' }));
    fireEvent.click(screen.getByRole('button', { name: 'common.cancel' }));
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});
