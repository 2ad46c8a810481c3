import { useRef } from 'react';
import { render, screen } from '@testing-library/react';
import { NoteList, WINDOWED_FROM } from './NoteList';
import type { NoteSummary } from '../notes';

const notes = (count: number): NoteSummary[] => Array.from({ length: count }, (_, i) => ({ id: i + 1, title: `Note ${i + 1}`, folder_id: 1 }));

function Panel({ count }: { count: number }) {
  const scrollRef = useRef<HTMLDivElement>(null);
  return (
    <div ref={scrollRef} style={{ height: 600, overflowY: 'auto' }}>
      <NoteList notes={notes(count)} selectedId={null} scrollRef={scrollRef}>
        {(note) => <div key={note.id} role="listitem">{note.title}</div>}
      </NoteList>
    </div>
  );
}

describe('NoteList', () => {
  it('draws a short list whole, in order', () => {
    render(<Panel count={WINDOWED_FROM - 1} />);
    const rows = screen.getAllByRole('listitem');
    expect(rows).toHaveLength(WINDOWED_FROM - 1);
    expect(rows.at(-1)).toHaveTextContent(`Note ${WINDOWED_FROM - 1}`);
  });

  it('draws only the rows near the view of a long list, with room for all of them', () => {
    const { container } = render(<Panel count={10000} />);
    expect(screen.queryAllByRole('listitem').length).toBeLessThan(100);
    // Room for every row, so that each can be scrolled to (48 px a row until measured).
    expect(container.querySelector<HTMLElement>('.relative')!.style.height).toBe('480000px');
  });
});
