import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import type { NoteSummary } from '../notes';

// Above this many notes a folder draws only the rows near the panel's visible part: ten thousand
// rows took seconds to draw. Shorter lists are drawn whole.
export const WINDOWED_FROM = 200;

// A row with its gap to the next one; rows can wrap onto several lines, so each is measured.
const ESTIMATED_ROW = 48;

interface NoteListProps {
  notes: NoteSummary[];
  selectedId: number | null;
  // The panel's scrolling element, which scrolls the folders and their notes together.
  scrollRef: RefObject<HTMLElement | null>;
  children: (note: NoteSummary) => ReactNode;
}

const LIST = 'ml-6 flex flex-col gap-1 border-l-2 border-(--outline-variant) pl-2';

export function NoteList({ notes, selectedId, scrollRef, children }: NoteListProps) {
  if (notes.length < WINDOWED_FROM) return <div className={LIST}>{notes.map((note) => children(note))}</div>;
  return (
    <WindowedNoteList notes={notes} selectedId={selectedId} scrollRef={scrollRef}>
      {children}
    </WindowedNoteList>
  );
}

function WindowedNoteList({ notes, selectedId, scrollRef, children }: NoteListProps) {
  const listRef = useRef<HTMLDivElement>(null);
  // Where the list starts inside the scrolling content; folders above it may open or close.
  const [offset, setOffset] = useState(0);
  useLayoutEffect(() => {
    const list = listRef.current;
    const scroller = scrollRef.current;
    if (!list || !scroller) return;
    const measure = () =>
      setOffset(list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop);
    measure();
    const observer = new ResizeObserver(measure);
    // The panel's content grows or shrinks when a folder or the recent notes above open or close.
    observer.observe(list.closest('[data-panel-content]') ?? scroller);
    return () => observer.disconnect();
  }, [scrollRef]);

  const virtualizer = useVirtualizer({
    count: notes.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ESTIMATED_ROW,
    getItemKey: (index) => notes[index].id,
    scrollMargin: offset,
    overscan: 8,
  });

  // A note opened from the search may sit far down the list, where no row is drawn yet.
  const selectedIndex = selectedId === null ? -1 : notes.findIndex((note) => note.id === selectedId);
  useLayoutEffect(() => {
    if (selectedIndex >= 0) virtualizer.scrollToIndex(selectedIndex, { align: 'auto' });
  }, [selectedIndex, virtualizer]);

  const rows = virtualizer.getVirtualItems();
  return (
    <div ref={listRef} className={LIST}>
      <div className="relative" style={{ height: virtualizer.getTotalSize() }}>
        {rows.map((row) => (
          <div
            key={row.key}
            ref={virtualizer.measureElement}
            data-index={row.index}
            className="absolute top-0 left-0 flex w-full flex-col pb-1"
            style={{ transform: `translateY(${row.start - virtualizer.options.scrollMargin}px)` }}
          >
            {children(notes[row.index])}
          </div>
        ))}
      </div>
    </div>
  );
}
