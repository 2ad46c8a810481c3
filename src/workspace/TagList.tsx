import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ChevronRight, Hash } from 'lucide-react';
import { NoteLinks } from './NoteLinks';
import { useTagChanges } from './tagChanges';
import { listTags, notesTagged, type Folder, type NotesByFolder, type NoteSummary, type SqlDatabase, type TagCount } from '../notes';

interface TagListProps {
  db: SqlDatabase | null;
  folders: Folder[];
  // A tag to show, from a chip in the preview.
  tagToShow: { tag: string } | null;
  // Changes when a note is moved, trashed or restored, which may change the counts.
  notesByFolder: NotesByFolder;
  onOpenNote: (note: NoteSummary) => void;
}

// The tags of live notes with their counts; choosing one lists its notes, across folders. Read
// while the list is open, again after each change; a tag shown from the preview opens it. The
// tag chosen is this list's own, so that choosing one draws nothing else.
export function TagList({ db, folders, tagToShow, notesByFolder, onOpenNote }: TagListProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [chosenTag, setChosenTag] = useState<string | null>(null);
  const tagsChanged = useTagChanges();
  const [tags, setTags] = useState<TagCount[] | null>(null);
  const [tagged, setTagged] = useState<{ tag: string; notes: NoteSummary[] } | null>(null);
  const section = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (tagToShow === null) return;
    setChosenTag(tagToShow.tag);
    setOpen(true);
    section.current?.scrollIntoView?.({ block: 'nearest' });
  }, [tagToShow]);

  useEffect(() => {
    if (!open) return;
    let current = true;
    listTags(db).then(
      (read) => current && setTags(read),
      () => current && setTags([]),
    );
    return () => {
      current = false;
    };
  }, [db, open, tagsChanged, notesByFolder]);

  useEffect(() => {
    if (!open || chosenTag === null) return;
    let current = true;
    notesTagged(db, chosenTag).then(
      (notes) => current && setTagged({ tag: chosenTag, notes }),
      () => current && setTagged({ tag: chosenTag, notes: [] }),
    );
    return () => {
      current = false;
    };
  }, [db, open, chosenTag, tagsChanged, notesByFolder]);

  const notes = tagged && tagged.tag === chosenTag ? tagged.notes : null;
  return (
    <div ref={section} className="mb-2 px-2">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className="flex w-full cursor-pointer items-center gap-2 rounded-lg px-2 py-2 text-left text-(--on-surface) hover:bg-(--surface-container-high)"
      >
        <ChevronRight size={16} className={`transition-transform ${open ? 'rotate-90' : ''}`} />
        <Hash size={16} />
        {t('tags.title')}
      </button>
      {open && tags && (
        <ul aria-label={t('tags.title')} className="ml-6 flex flex-col">
          {tags.length === 0 && <li className="px-2 py-1 text-sm text-(--on-surface-variant)">{t('tags.empty')}</li>}
          {tags.map(({ tag, count }) => (
            <li key={tag}>
              <button
                type="button"
                aria-pressed={tag === chosenTag}
                onClick={() => setChosenTag(tag === chosenTag ? null : tag)}
                className={`flex w-full cursor-pointer items-baseline gap-2 rounded px-2 py-1 text-left text-sm hover:bg-(--surface-container-high) ${
                  tag === chosenTag ? 'bg-(--secondary-container) text-(--on-secondary-container)' : 'text-(--on-surface)'
                }`}
              >
                <span className="min-w-0 truncate">#{tag}</span>
                <span data-testid="tag-count" className="ml-auto shrink-0 text-xs text-(--on-surface-variant)">
                  {count}
                </span>
              </button>
              {tag === chosenTag && notes && (
                <NoteLinks
                  label={t('tags.notesTagged', { tag })}
                  notes={notes}
                  folders={folders}
                  onOpenNote={onOpenNote}
                  className="ml-3 border-l border-(--outline-variant)"
                />
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
