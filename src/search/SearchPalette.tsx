import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Folder, Search } from 'lucide-react';
import type { SqlDatabase } from '../notes';
import { Modal } from '../ui';
import { highlight } from './highlight';
import { buildSearchQuery, SHOWN_RESULTS, type SearchResult } from './searchQuery';

interface SearchPaletteProps {
  db: SqlDatabase;
  onOpen: (result: SearchResult) => void;
  onClose: () => void;
}

interface Found {
  text: string;
  results: SearchResult[];
  more: boolean;
  failed: boolean;
}

function Marked({ text, query }: { text: string; query: string }) {
  const { before, match, after } = highlight(text, query);
  return (
    <>
      {before}
      {match && <mark className="rounded-sm bg-(--primary-container) text-(--on-primary-container)">{match}</mark>}
      {after}
    </>
  );
}

const resultId = (result: SearchResult) => (result.kind === 'folder' ? `search-result-folder-${result.id}` : `search-result-${result.id}`);

// Finds notes by any part of their title or content, folders by name, and notes by tag, as the user types. Queries run while the
// user keeps typing; only the answer to the latest text is drawn.
export function SearchPalette({ db, onOpen, onClose }: SearchPaletteProps) {
  const { t } = useTranslation();
  const [text, setText] = useState('');
  const [found, setFound] = useState<Found | null>(null);
  const [active, setActive] = useState(0);
  const listRef = useRef<HTMLUListElement>(null);
  // Escape hands the focus back to where it was when the palette opened.
  const [focusedBefore] = useState(() => document.activeElement);

  const results = found?.results ?? [];

  useEffect(() => {
    listRef.current?.children[active]?.scrollIntoView?.({ block: 'nearest' });
  }, [active, found]);

  // One query runs at a time. Texts typed meanwhile wait, and only the latest of them runs next,
  // so a burst of keys costs two queries, not one per key, and no stale answer is drawn.
  const running = useRef(false);
  const waiting = useRef<string | null>(null);

  const runWaiting = async () => {
    running.current = true;
    for (let value = waiting.current; value !== null; value = waiting.current) {
      waiting.current = null;
      const built = buildSearchQuery(value);
      if (!built) {
        setFound(null);
        continue;
      }
      let rows: SearchResult[] = [];
      let failed = false;
      try {
        rows = await db.select<SearchResult>(built.query, built.values);
      } catch (error) {
        console.error('Failed to search notes:', error);
        failed = true;
      }
      if (waiting.current !== null) continue;
      const folders = rows.filter((row) => row.kind === 'folder');
      const notes = rows.filter((row) => row.kind !== 'folder');
      setFound({ text: value, results: [...folders, ...notes.slice(0, SHOWN_RESULTS)], more: notes.length > SHOWN_RESULTS, failed });
      setActive(0);
    }
    running.current = false;
  };

  const search = (value: string) => {
    setText(value);
    waiting.current = value;
    if (!running.current) void runWaiting();
  };

  const close = () => {
    onClose();
    if (focusedBefore instanceof HTMLElement) focusedBefore.focus();
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setActive((current) => Math.min(Math.max(current + step, 0), Math.max(results.length - 1, 0)));
    } else if (event.key === 'Enter' && results[active]) {
      event.preventDefault();
      onOpen(results[active]);
    }
  };

  return (
    // Tab stays in the palette; Escape is handled by the input itself below.
    <Modal
      label={t('search.placeholder')}
      onEscape={close}
      onOverlayPress={close}
      overlayClassName="items-start bg-black/50 pt-[12vh]"
      cardClassName="w-[640px] max-w-[calc(100vw-32px)] overflow-hidden rounded-lg border border-(--outline-variant) bg-(--surface) text-(--on-surface) shadow-lg"
    >
      <div className="flex items-center gap-3 border-b border-(--outline-variant) px-4 py-3">
        <Search size={20} className="shrink-0 text-(--on-surface-variant)" />
        <input
          autoFocus
          role="combobox"
          aria-expanded={results.length > 0}
          aria-controls="search-results"
          aria-activedescendant={results[active] ? resultId(results[active]) : undefined}
          value={text}
          placeholder={t('search.placeholder')}
          className="min-w-0 flex-1 bg-transparent text-base outline-none placeholder:text-(--on-surface-variant)"
          onChange={(event) => search(event.target.value)}
          onKeyDown={onKeyDown}
        />
      </div>
      {found && (
        <>
          {results.length > 0 && (
            <ul id="search-results" ref={listRef} role="listbox" className="max-h-[60vh] overflow-y-auto p-2">
              {results.map((result, position) => (
                <li
                  key={resultId(result)}
                  id={resultId(result)}
                  role="option"
                  aria-selected={position === active}
                  className={`cursor-pointer rounded px-3 py-2 ${position === active ? 'bg-(--surface-container-high)' : ''}`}
                  onMouseMove={() => setActive(position)}
                  onClick={() => onOpen(result)}
                >
                  {result.kind === 'folder' ? (
                    <div className="flex items-center gap-2">
                      <Folder size={16} className="shrink-0 text-(--primary)" />
                      <span className="truncate font-medium">
                        <Marked text={result.title} query={found.text} />
                      </span>
                      <span className="ml-auto shrink-0 text-xs text-(--on-surface-variant)">{t('tags.folder')}</span>
                    </div>
                  ) : (
                    <>
                      <div className="flex items-baseline justify-between gap-4">
                        <span className="truncate font-medium">
                          {result.title ? <Marked text={result.title} query={found.text} /> : t('panel.untitledNote')}
                        </span>
                        <span className="shrink-0 text-xs text-(--on-surface-variant)">{result.folder_name}</span>
                      </div>
                      <div className="truncate font-mono text-xs text-(--on-surface-variant)">
                        <Marked text={result.excerpt ?? ''} query={found.text} />
                      </div>
                    </>
                  )}
                </li>
              ))}
            </ul>
          )}
          {found.failed ? (
            <p className="px-4 py-3 text-sm text-(--error)">{t('search.failed')}</p>
          ) : (
            results.length === 0 && <p className="px-4 py-3 text-sm text-(--on-surface-variant)">{t('search.noResults')}</p>
          )}
          {found.more && (
            <p className="border-t border-(--outline-variant) px-4 py-2 text-xs text-(--on-surface-variant)">
              {t('search.more', { shown: SHOWN_RESULTS })}
            </p>
          )}
        </>
      )}
    </Modal>
  );
}
