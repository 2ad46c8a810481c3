import type { MockInstance } from 'vitest';
import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { invoke } from '../bridge';
import { deferred, HostFailure, installFakeHost } from '../notes/testing/fakeHost';
import { SqlDatabase } from '../notes';
import { SearchPalette } from './SearchPalette';
import { buildSearchQuery, type SearchResult } from './searchQuery';

vi.mock('../bridge/invoke', () => ({ invoke: vi.fn() }));
vi.setConfig({ testTimeout: 20000 });

const TRIGRAM = buildSearchQuery('abc')!.query;
const SCAN = buildSearchQuery('a')!.query;

const result = (id: number, title: string, excerpt = ''): SearchResult => ({ id, title, folder_id: 1, folder_name: 'Snippets', excerpt });

let errors: MockInstance<typeof console.error>;

beforeEach(() => {
  vi.mocked(invoke).mockReset();
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

function renderPalette() {
  const onOpen = vi.fn();
  const onClose = vi.fn();
  const user = userEvent.setup();
  render(<SearchPalette db={new SqlDatabase('sqlite:app.db')} onOpen={onOpen} onClose={onClose} />);
  return { user, onOpen, onClose, input: screen.getByPlaceholderText('search.placeholder') };
}

const shownTitles = () => screen.queryAllByRole('option').map((option) => option.firstElementChild!.firstElementChild!.textContent);

describe('SearchPalette', () => {
  it('shows title, folder and the excerpt’s line with the match marked', async () => {
    installFakeHost({ [TRIGRAM]: [result(1, 'Math', 'intro\ndef compute_Zephyrine(x):\n    pass')] });
    const { user, input } = renderPalette();
    expect(input).toHaveFocus();
    await user.keyboard('PHYRIN');
    const option = await screen.findByRole('option');
    expect(option).toHaveTextContent('MathSnippetsdef compute_Zephyrine(x):');
    expect(within(option).getByText('phyrin', { selector: 'mark' })).toBeInTheDocument();
    expect(vi.mocked(invoke)).toHaveBeenLastCalledWith('plugin:sql|select', { db: 'sqlite:app.db', query: TRIGRAM, values: ['"PHYRIN"', 'PHYRIN'] });
  });

  it('says when nothing matches, when there are more than it shows, and looks for nothing in white space', async () => {
    const many = Array.from({ length: 51 }, (_, i) => result(i + 1, `Note ${i + 1}`));
    installFakeHost({ [SCAN]: ([pattern]: [string]) => (pattern === '%x%' ? [] : many) });
    const { user } = renderPalette();
    await user.keyboard('x');
    expect(await screen.findByText('search.noResults')).toBeInTheDocument();

    await user.keyboard('{Backspace}y');
    await screen.findByText('search.more');
    expect(screen.getAllByRole('option')).toHaveLength(50);

    await user.keyboard('{Backspace} ');
    await vi.waitFor(() => expect(screen.queryByRole('option')).not.toBeInTheDocument());
    expect(screen.queryByText('search.noResults')).not.toBeInTheDocument();
  });

  it('runs one query at a time, then only the latest text, and draws that answer alone', async () => {
    const first = deferred<SearchResult[]>();
    installFakeHost({
      [SCAN]: ([pattern]: [string]) => (pattern === '%a%' ? first.promise : [result(2, 'Second')]),
      [TRIGRAM]: [result(3, 'Third')],
    });
    const { user } = renderPalette();
    await user.keyboard('abc');
    await act(async () => first.resolve([result(1, 'First')]));
    await vi.waitFor(() => expect(shownTitles()).toEqual(['Third']));
    // "ab" was overtaken while "a" ran, so it never went to the host.
    const asked = vi.mocked(invoke).mock.calls.map(([, args]) => (args as { values: string[] }).values[0]);
    expect(asked).toEqual(['%a%', '"abc"']);
  });

  it('moves with Up and Down and opens with Enter or a click', async () => {
    installFakeHost({ [TRIGRAM]: [result(1, 'One'), result(2, 'Two'), result(3, '')] });
    const { user, onOpen, onClose } = renderPalette();
    await user.keyboard('abc');
    await screen.findAllByRole('option');
    const selected = () => screen.getAllByRole('option').findIndex((option) => option.getAttribute('aria-selected') === 'true');
    expect(selected()).toBe(0);
    await user.keyboard('{ArrowDown}{ArrowDown}{ArrowDown}');
    expect(selected()).toBe(2);
    expect(screen.getAllByRole('option')[2]).toHaveTextContent('panel.untitledNote');
    await user.keyboard('{ArrowUp}{Enter}');
    expect(onOpen).toHaveBeenLastCalledWith(result(2, 'Two'));

    await user.click(screen.getByText('One'));
    expect(onOpen).toHaveBeenLastCalledWith(result(1, 'One'));
    expect(onClose).not.toHaveBeenCalled();
  });

  it('keeps Tab in the palette and hands the focus back to where it was on Escape', async () => {
    installFakeHost();
    const user = userEvent.setup();
    const before = <button type="button">before</button>;
    const { rerender } = render(before);
    screen.getByRole('button').focus();
    // Closing takes the palette away, as the workspace does.
    const onClose = vi.fn(() => rerender(before));
    rerender(
      <>
        {before}
        <SearchPalette db={new SqlDatabase('sqlite:app.db')} onOpen={vi.fn()} onClose={onClose} />
      </>,
    );
    expect(screen.getByPlaceholderText('search.placeholder')).toHaveFocus();
    await user.tab();
    expect(screen.getByPlaceholderText('search.placeholder')).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: 'before' })).toHaveFocus();
  });

  it('shows a failed search and logs it', async () => {
    installFakeHost({ [TRIGRAM]: new HostFailure('database is locked') });
    const { user } = renderPalette();
    await user.keyboard('abc');
    expect(await screen.findByText('search.failed')).toBeInTheDocument();
    expect(errors).toHaveBeenCalledWith('Failed to search notes:', 'database is locked');
  });

  it('lists folders whose name matches before the notes, and opens one as it opens a note', async () => {
    const folder: SearchResult = { id: 1, title: 'Snippets', folder_id: 1, folder_name: '', excerpt: null, kind: 'folder' };
    installFakeHost({ [TRIGRAM]: [folder, { ...result(1, 'Snip list'), kind: 'note' }] });
    const { user, onOpen } = renderPalette();
    await user.keyboard('nip');
    const [folderOption, noteOption] = await screen.findAllByRole('option');
    expect(folderOption).toHaveTextContent('Snippetstags.folder');
    expect(noteOption).toHaveTextContent('Snip listSnippets');
    expect(within(folderOption).getByText('nip', { selector: 'mark' })).toBeInTheDocument();
    await user.keyboard('{Enter}');
    expect(onOpen).toHaveBeenLastCalledWith(folder);
  });

  it('finds notes by a tag’s start, their tags as the excerpt', async () => {
    const TAGGED = buildSearchQuery('#ru')!.query;
    installFakeHost({ [TAGGED]: [{ ...result(4, 'Ownership', '#rust #rusty'), kind: 'note' }] });
    const { user } = renderPalette();
    await user.keyboard('#ru');
    const option = await screen.findByRole('option');
    expect(option).toHaveTextContent('OwnershipSnippets#rust #rusty');
    expect(vi.mocked(invoke)).toHaveBeenLastCalledWith('plugin:sql|select', { db: 'sqlite:app.db', query: TAGGED, values: ['ru'] });
  });
});
