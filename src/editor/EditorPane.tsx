import { Columns2, Eye, FileOutput, History, Maximize, Minimize, Save, SquarePen, X, type LucideIcon } from 'lucide-react';
import type { EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import {
  lazy,
  Suspense,
  useEffect,
  useEffectEvent,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type MouseEvent,
} from 'react';
import { useTranslation } from 'react-i18next';
import { keysReceived, keysTypedBeforeClick } from '../bridge';
import { AS_TEXT, ErrorBoundary } from '../ui';
import { ElsewhereDialog, HistoryDialog } from '../history';
import { clearChangedElsewhere, createNoteSaver, fromSqlTime, readSyncedNote, syncedTextTakenIn, type Note, type SqlDatabase } from '../notes';
import { onSynced } from '../sync';
import { EditorMode } from './editorMode';
import { NoNoteSelected } from './NoNoteSelected';
import { ExportDialog } from './ExportDialog';
import { MarkdownPreview, PREVIEW_TEXT_LENGTH, type SyntaxThemeName, useSyntaxTheme } from '../preview';
import { createNoteText, useBackgroundNoteText, type NoteText } from './noteText';
import { displayLocale, formatStatusDate } from './statusTexts';
import { SyncStatusLine } from './SyncStatusLine';
import { SyntaxThemeSelector } from './SyntaxThemeSelector';
import { replaceInPlace } from './textInPlace';
import { useFullscreen } from './useFullscreen';

declare global {
  interface Window {
    // Called by the host when the user closes the window, with the number of keys it had handed
    // to the page by then; it waits for them and for pending text to be saved.
    nimboFlushBeforeClose?: (keys?: number) => Promise<void>;
  }
}

export interface EditorPaneProps {
  activeNote: Note | null;
  // Rejects when the text could not be stored; the note then stays dirty. `keepVersion` asks
  // for the replaced text to be kept in the note's history.
  onSaveNote: (noteId: number, content: string, keepVersion: boolean) => Promise<void>;
  onCloseNote: () => void;
  // The open note's latest title, so a rename shows without reloading the text.
  activeNoteTitle?: string;
  // The view the note was last shown in, given when the workspace reopens it at start.
  restoredMode?: EditorMode;
  onModeChange?: (mode: EditorMode) => void;
  // The note's history, read from `db`, shows over the editor while `historyOpen`.
  db?: SqlDatabase | null;
  historyOpen?: boolean;
  onHistoryOpenChange?: (open: boolean) => void;
  // A tag's chip was clicked in the preview.
  onTagClick?: (tag: string) => void;
}

const MODE_BUTTONS: { mode: EditorMode; icon: LucideIcon; labelKey: string }[] = [
  { mode: EditorMode.EDIT, icon: SquarePen, labelKey: 'editor.edit' },
  { mode: EditorMode.SPLIT, icon: Columns2, labelKey: 'editor.split' },
  { mode: EditorMode.PREVIEW, icon: Eye, labelKey: 'editor.preview' },
];

const ICON_BUTTON = 'shrink-0 rounded-lg p-2 text-(--on-surface) hover:bg-(--surface-container-high) @max-[36rem]/editor:p-1.5';
const PANE_BAR = 'flex items-center justify-between border-b border-(--outline-variant) bg-(--surface-container) p-2';
const PANE_LABEL = 'text-xs font-medium text-(--on-surface-variant) select-none';
const DISABLED_BUTTON = 'cursor-not-allowed bg-(--surface-container-high) text-(--on-surface-variant)';

function SwitchToSplitButton({ onClick }: { onClick: () => void }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      aria-label={t('editor.switchToSplit')}
      title={t('editor.switchToSplit')}
      onClick={onClick}
      className="rounded p-1 text-(--on-surface-variant) hover:bg-(--surface-container)"
    >
      <Columns2 size={14} />
    </button>
  );
}

// The editor's code, CodeMirror and its Markdown language, is more than half as large as the
// rest of the page: it is loaded once the workspace is drawn, not before the first paint.
const loadSourceEditor = () => import('./source/SourceEditor');
const SourceEditor = lazy(() => loadSourceEditor().then(({ SourceEditor }) => ({ default: SourceEditor })));

// Counted in the background; a keystroke recounts only the lines around it.
function WordCount({ noteText, className }: { noteText: NoteText; className?: string }) {
  const { t } = useTranslation();
  return (
    <span className={`whitespace-nowrap ${className ?? ''}`}>
      {t('editor.wordCount', { count: useBackgroundNoteText(noteText).words() })}
    </span>
  );
}

// Written straight into the page on each keystroke: the count is the one thing a keystroke
// changes on screen besides the text, and this way typing needs no render at all.
function CharacterCount({ noteText }: { noteText: NoteText }) {
  const { t } = useTranslation();
  const count = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const show = () => {
      count.current!.textContent = t('editor.characterCount', { count: noteText.get().length });
    };
    show();
    return noteText.subscribe(show);
  }, [noteText, t]);
  return <span ref={count} className="whitespace-nowrap" />;
}

function ExportButton({ noteText, onClick, label }: { noteText: NoteText; onClick: () => void; label: string }) {
  const { t } = useTranslation();
  // A flag, so typing re-renders the button only when the note turns blank or stops being blank.
  const hasText = useSyncExternalStore(noteText.subscribe, () => noteText.get().hasText());
  return (
    <button
      type="button"
      disabled={!hasText}
      onClick={onClick}
      title={t('editor.export')}
      className={`flex shrink-0 items-center gap-1.5 rounded-lg px-3 py-1 text-sm @max-[36rem]/editor:px-1.5 ${
        hasText
          ? 'bg-(--surface-variant) text-(--on-surface-variant) hover:bg-(--surface) hover:text-(--on-surface)'
          : DISABLED_BUTTON
      }`}
    >
      <FileOutput size={15} />
      <span className={label}>{t('editor.export')}</span>
    </button>
  );
}

// Header widths below which the buttons show their icons alone, one per interface language:
// with labels the title would be left less than 10rem. Measured in the app with each language's
// labels and a five-digit word count (the rest of the header takes 761, 852 and 920 px); a
// language without texts of its own shows the English ones.
const LABELS_HIDDEN_BELOW: Record<string, string> = {
  en: '@max-[58rem]/editor:sr-only',
  fr: '@max-[64rem]/editor:sr-only',
  de: '@max-[68rem]/editor:sr-only',
};

// The web view may hand the page a click ahead of keys typed just before it. A header button
// that took the focus then would swallow those keys (a space presses it): a press on one leaves
// the focus in the text. The buttons still work by click and by keyboard.
function keepFocusInText(event: MouseEvent) {
  if (event.target instanceof Element && event.target.closest('button')) event.preventDefault();
}

// Shown over the text, never in front of it, so that typing goes on while the disk is full; it
// stays until a save succeeds, by itself or by Retry.
function SaveFailure({ onRetry }: { onRetry: () => void }) {
  const { t } = useTranslation();
  return (
    <div
      role="alert"
      onMouseDown={keepFocusInText}
      className="flex items-center justify-between gap-4 border-b border-(--error) bg-(--error-container) px-4 py-2 text-sm text-(--on-error-container)"
    >
      <span>Failed to save note</span>
      <button type="button" onClick={onRetry} className="shrink-0 rounded-lg border border-(--error) px-3 py-1 font-medium hover:bg-(--surface-container-high)">
        {t('editor.retrySave')}
      </button>
    </div>
  );
}

// When the note was made and when its text last changed; a note without its dates (a record not
// read from the database) shows today's date.
function NoteDates({ note, edited }: { note: Note; edited: boolean }) {
  const { t, i18n } = useTranslation();
  const locale = displayLocale(i18n);
  const date = (time: string | undefined) => formatStatusDate(time ? fromSqlTime(time) : new Date(), locale);
  if (!note.date_created) return <span className="whitespace-nowrap">{date(undefined)}</span>;
  return (
    <>
      <span className="whitespace-nowrap">{t('organise.created', { date: date(note.date_created), ...AS_TEXT })}</span>
      <span className="whitespace-nowrap">{t('organise.changed', { date: date(edited ? undefined : note.date_modified), ...AS_TEXT })}</span>
    </>
  );
}

// Typing never waits for the preview: it catches up with the text in a background render.
function NotePreview({ noteText, syntaxTheme, onTagClick }: { noteText: NoteText; syntaxTheme: SyntaxThemeName; onTagClick?: (tag: string) => void }) {
  const snapshot = useBackgroundNoteText(noteText);
  return <MarkdownPreview content={snapshot.text(PREVIEW_TEXT_LENGTH)} noteKey={snapshot.opening} syntaxTheme={syntaxTheme} onTagClick={onTagClick} />;
}

export function EditorPane({
  activeNote,
  onSaveNote,
  onCloseNote,
  activeNoteTitle,
  restoredMode,
  onModeChange,
  db = null,
  historyOpen = false,
  onHistoryOpenChange,
  onTagClick,
}: EditorPaneProps) {
  const { t, i18n } = useTranslation();
  const [noteText] = useState(createNoteText);
  const latestSave = useRef(onSaveNote);
  useLayoutEffect(() => {
    latestSave.current = onSaveNote;
  });
  const [saver] = useState(() => createNoteSaver((noteId, text, keepVersion) => latestSave.current(noteId, text, keepVersion)));
  const isDirty = useSyncExternalStore(saver.subscribe, saver.isDirty);
  const saveFailed = useSyncExternalStore(saver.subscribe, saver.hasFailed);
  const [mode, setMode] = useState<EditorMode>(EditorMode.EDIT);
  useEffect(() => {
    if (restoredMode) setMode(restoredMode);
  }, [restoredMode]);
  const changeMode = (next: EditorMode) => {
    setMode(next);
    onModeChange?.(next);
  };
  const [syntaxTheme, setSyntaxTheme] = useSyntaxTheme();
  const { isFullscreen, toggleFullscreen } = useFullscreen();
  const [showExportDialog, setShowExportDialog] = useState(false);

  // A note's own text is loaded only when another note is opened; until then, what it was
  // given to save is newer than its record.
  const noteId = activeNote?.id ?? null;
  // A text restored from the history replaces the open note's text: the editor loads it again.
  const restored = useRef<{ noteId: number; text: string } | null>(null);
  const [revision, setRevision] = useState(0);
  const restoredText = restored.current?.noteId === noteId ? restored.current.text : undefined;
  const loaded = activeNote ? (restoredText ?? saver.unsavedText(activeNote.id) ?? activeNote.content) : '';
  // Bytes that are not text are shown as nothing and never written over: the editor is read-only.
  const unreadable = loaded === null;
  const textToLoad = loaded ?? '';
  const shownNoteId = useRef<number | null>(null);
  const contentLength = shownNoteId.current === noteId ? noteText.get().length : textToLoad.length;
  console.log('EditorComponent render - activeNote:', activeNote, 'inputText length:', contentLength);

  useEffect(() => {
    console.log('activeNote changed:', activeNote);
  }, [activeNote]);

  useEffect(() => {
    void loadSourceEditor();
  }, []);

  // A keystroke renders nothing here: the counts and the preview follow the shared text, and
  // the dirty flag changes only on the first edit after a save.
  // Whether the open note's text changed since it was opened: its last change is then today.
  const editedSinceOpen = useRef(false);
  const handleDocChange = useMemo(
    () => (state: EditorState, fromElsewhere: boolean) => {
      noteText.set(state);
      if (fromElsewhere) return;
      editedSinceOpen.current = true;
      saver.edited();
    },
    [noteText, saver],
  );

  // A note opened, or created, is there to be typed in: the caret goes into its text, also when
  // the editor's code arrives after the note.
  const editorView = useRef<EditorView | null>(null);
  const handleOpen = useMemo(
    () => (openedId: number, view: EditorView) => {
      shownNoteId.current = openedId;
      editedSinceOpen.current = false;
      editorView.current = view;
      noteText.open(view.state);
      saver.open(openedId, () => view.state.sliceDoc());
      view.focus();
    },
    [noteText, saver],
  );

  // Opening the note already shown reads a fresh record of it: the caret goes back to its text.
  useEffect(() => {
    if (activeNote) editorView.current?.focus();
  }, [activeNote]);

  // Before another note, or none, is shown, the text typed so far is saved with the id it
  // belongs to.
  useLayoutEffect(() => {
    if (noteId === null) {
      shownNoteId.current = null;
      noteText.open(null);
      return;
    }
    return () => {
      void saver.save();
      saver.open(null);
      restored.current = null;
    };
  }, [noteId, noteText, saver]);

  useEffect(() => {
    window.nimboFlushBeforeClose = async (keys) => {
      if (typeof keys === 'number') await keysReceived(keys);
      await saver.save();
    };
    return () => {
      delete window.nimboFlushBeforeClose;
      saver.dispose();
    };
  }, [saver]);

  const saveActiveNote = () => void saver.save();

  // The open note when it is marked changed on another machine; read when it opens and after syncs.
  const [markedNote, setMarkedNote] = useState<number | null>(null);
  const [comparing, setComparing] = useState(false);
  const showMark = useEffectEvent((id: number, marked: boolean) => {
    if (shownNoteId.current === id || noteId === id) setMarkedNote(marked ? id : null);
  });
  useEffect(() => {
    if (noteId === null || !db) return;
    readSyncedNote(db, noteId).then(
      (note) => showMark(noteId, note?.changedElsewhere ?? false),
      (error: unknown) => console.error('Failed to read the sync mark:', error),
    );
  }, [db, noteId]);

  // After a sync that changed notes: a synced text of the open note comes into the editor in
  // place, unless text typed since the last save is there; that text is then saved over it,
  // which keeps the synced text as a version and marks the note. A note the other machine put
  // in the Trash, or deleted, closes here too.
  const takeSyncedText = useEffectEvent(async () => {
    const id = shownNoteId.current;
    const view = editorView.current;
    if (id === null || !view || !db) return;
    for (;;) {
      await saver.save();
      if (saver.hasFailed()) return;
      const synced = await readSyncedNote(db, id);
      if (shownNoteId.current !== id) return;
      if (!synced || synced.trashed) {
        if (!saver.isDirty()) onCloseNote();
        return;
      }
      if (synced.unseen && synced.content !== null) {
        if (saver.isDirty()) continue;
        replaceInPlace(view, synced.content);
        await syncedTextTakenIn(db, id);
      }
      showMark(id, synced.changedElsewhere);
      return;
    }
  });
  useEffect(
    () =>
      onSynced(() =>
        takeSyncedText().catch((error: unknown) => console.error('Failed to take in the synced text:', error)),
      ),
    [],
  );

  // The text chosen in the comparison becomes the note's, the one it replaces kept as a version;
  // Undo in the editor takes it back.
  const resolveChangedElsewhere = async (text: string) => {
    const view = editorView.current;
    if (noteId === null || !view) return;
    await saver.save();
    await latestSave.current(noteId, text, true);
    replaceInPlace(view, text);
    await clearChangedElsewhere(db, noteId);
    setMarkedNote(null);
  };

  // What was typed is stored first, so the text the restore replaces is kept as a version.
  const restoreText = async (text: string) => {
    if (noteId === null) return;
    await saver.save();
    await latestSave.current(noteId, text, true);
    restored.current = { noteId, text };
    setRevision((latest) => latest + 1);
  };

  // Keys typed just before the press on × may still be on their way to the text.
  const closeNote = () =>
    void keysTypedBeforeClick().then(() => {
      void saver.save();
      onCloseNote();
    });

  // The web view's own Ctrl+S is suppressed even when there is nothing to save. With Shift or
  // Caps Lock the key value is "S", which is left alone.
  const handleEditorKeyDown = useEffectEvent((event: KeyboardEvent) => {
    if ((event.ctrlKey || event.metaKey) && event.key === 's') {
      event.preventDefault();
      saveActiveNote();
    }
    if (event.key === 'F11') {
      event.preventDefault();
      toggleFullscreen();
    }
  });

  // Installed once; the effect event always sees the current note, text and flags.
  useEffect(() => {
    console.log('EditorComponent mounted, activeNote:', activeNote);
    window.addEventListener('keydown', handleEditorKeyDown);
    return () => window.removeEventListener('keydown', handleEditorKeyDown);
  }, []);

  const openExportDialog = () => {
    const current = noteText.get();
    console.log('Export clicked, content length:', current.length);
    if (current.hasText()) setShowExportDialog(true);
  };

  if (!activeNote) {
    console.log('No active note, showing placeholder');
    return <NoNoteSelected />;
  }

  const title = activeNoteTitle ?? activeNote.title;
  console.log('Rendering editor with active note:', title);
  const shownTitle = title || t('editor.defaultNoteTitle');
  const label = LABELS_HIDDEN_BELOW[i18n.resolvedLanguage ?? ''] ?? LABELS_HIDDEN_BELOW.en;

  return (
    <div
      className={`@container/editor flex h-full flex-col bg-(--surface-container-low) ${isFullscreen ? 'fixed inset-0 z-50' : ''}`}
    >
      {/* One row at every width: the title takes what the controls leave, and on narrow windows
          the left padding keeps the close button clear of the panel's floating menu button. */}
      <header onMouseDown={keepFocusInText} className="flex items-center gap-2 border-b border-(--outline-variant) bg-(--surface) p-4 max-md:pl-16 @max-[36rem]/editor:gap-1 @max-[36rem]/editor:pr-3 md:@max-[36rem]/editor:pl-3">
        <button type="button" aria-label={t('editor.closeNote')} title={t('editor.closeNote')} onClick={closeNote} className={ICON_BUTTON}>
          <X size={16} />
        </button>
        <h1 title={shownTitle} className="min-w-0 flex-1 truncate text-lg font-semibold text-(--on-surface)">
          {shownTitle}
        </h1>
        {/* On a narrow pane the count is left to the status bar, so the title keeps some room. */}
        <WordCount noteText={noteText} className="shrink-0 text-sm text-(--on-surface-variant) @max-[36rem]/editor:hidden" />
        <ExportButton noteText={noteText} onClick={openExportDialog} label={label} />
        {onHistoryOpenChange && (
          <button
            type="button"
            aria-label={t('history.open')}
            title={t('history.open')}
            onClick={() => void saver.save().then(() => onHistoryOpenChange(true))}
            className={ICON_BUTTON}
          >
            <History size={16} />
          </button>
        )}
        <button
          type="button"
          aria-label={t(isFullscreen ? 'editor.exitFullscreen' : 'editor.enterFullscreen')}
          title={t(isFullscreen ? 'editor.exitFullscreen' : 'editor.enterFullscreen')}
          onClick={toggleFullscreen}
          className={ICON_BUTTON}
        >
          {isFullscreen ? <Minimize size={14} /> : <Maximize size={14} />}
        </button>
        <SyntaxThemeSelector
          selectedTheme={syntaxTheme}
          onThemeChange={setSyntaxTheme}
          labelClassName={label}
          buttonClassName="@max-[36rem]/editor:px-1.5"
        />
        <div className="flex shrink-0 rounded-lg bg-(--surface-container-high) p-1 @max-[36rem]/editor:p-0.5">
          {MODE_BUTTONS.map(({ mode: buttonMode, icon: Icon, labelKey }) => (
            <button
              key={buttonMode}
              type="button"
              title={t(labelKey)}
              aria-pressed={mode === buttonMode}
              onClick={() => changeMode(buttonMode)}
              className={`flex items-center gap-1.5 rounded-md px-3 py-1 text-sm @max-[36rem]/editor:px-1.5 ${
                mode === buttonMode
                  ? 'bg-(--primary-container) text-(--on-primary-container)'
                  : 'text-(--on-surface-variant)'
              }`}
            >
              <Icon size={12} />
              <span className={label}>{t(labelKey)}</span>
            </button>
          ))}
        </div>
        <button
          type="button"
          disabled={!isDirty}
          onClick={saveActiveNote}
          title={t('editor.save')}
          className={`flex shrink-0 items-center gap-2 rounded-lg px-4 py-2 text-sm @max-[36rem]/editor:px-1.5 ${
            isDirty
              ? 'bg-(--primary) text-(--on-primary) hover:bg-(--primary-container) hover:text-(--on-primary-container)'
              : DISABLED_BUTTON
          }`}
        >
          <Save size={14} />
          <span className={label}>{t('editor.save')}</span>
        </button>
      </header>

      {saveFailed && <SaveFailure onRetry={() => void saver.retry()} />}
      {markedNote === noteId && (
        <div
          role="status"
          onMouseDown={keepFocusInText}
          className="flex items-center justify-between gap-4 border-b border-(--outline-variant) bg-(--tertiary-container) px-4 py-2 text-sm text-(--on-tertiary-container)"
        >
          <span>{t('sync.changedElsewhere')}</span>
          <button
            type="button"
            onClick={() => void saver.save().then(() => setComparing(true))}
            className="shrink-0 rounded-lg border border-(--outline) px-3 py-1 font-medium hover:bg-(--surface-container-high)"
          >
            {t('sync.compare')}
          </button>
        </div>
      )}
      {unreadable && (
        <p role="alert" className="border-b border-(--error) bg-(--error-container) px-4 py-2 text-sm text-(--on-error-container)">
          {t('editor.unreadable')}
        </p>
      )}

      <div className="flex min-h-0 flex-1 select-text">
        {/* Hidden rather than unmounted in preview mode, so the editor keeps its text and caret. */}
        <section
          hidden={mode === EditorMode.PREVIEW}
          className="flex min-w-0 flex-1 flex-col border-r border-(--outline-variant)"
        >
          <div className={PANE_BAR}>
            <span className={PANE_LABEL}>{t('editor.markdown')}</span>
            {mode === EditorMode.EDIT && <SwitchToSplitButton onClick={() => changeMode(EditorMode.SPLIT)} />}
          </div>
          <Suspense fallback={<div className="min-h-0 flex-1 bg-(--surface-container-high)" />}>
            <SourceEditor
              noteId={activeNote.id}
              text={textToLoad}
              readOnly={unreadable}
              revision={revision}
              onOpen={handleOpen}
              onDocChange={handleDocChange}
            />
          </Suspense>
        </section>
        {mode !== EditorMode.EDIT && (
          <section className="flex min-w-0 flex-1 flex-col">
            <div className={PANE_BAR}>
              <span className={PANE_LABEL}>{t('editor.preview')}</span>
              {mode === EditorMode.PREVIEW && <SwitchToSplitButton onClick={() => changeMode(EditorMode.SPLIT)} />}
            </div>
            <div className="flex-1 overflow-y-auto bg-(--surface-container-high) p-6">
              <ErrorBoundary view="preview" resetKey={activeNote.id}>
                <NotePreview noteText={noteText} syntaxTheme={syntaxTheme} onTagClick={onTagClick} />
              </ErrorBoundary>
            </div>
          </section>
        )}
      </div>

      {/* The title gives way first; on a narrow pane the items go onto a second line rather
          than be cut, and the left padding keeps them clear of the rail's floating button. */}
      <footer className="flex items-center gap-4 border-t border-(--outline-variant) bg-(--surface-container-high) px-4 py-2 text-xs text-(--on-surface-variant) max-md:pl-16">
        <span title={title} className="min-w-0 flex-1 truncate">
          {title}
        </span>
        <div className="flex min-w-0 flex-wrap items-center justify-end gap-x-4">
          <NoteDates note={activeNote} edited={editedSinceOpen.current || isDirty} />
          <WordCount noteText={noteText} />
          <CharacterCount noteText={noteText} />
          <span className="whitespace-nowrap">{t(isDirty ? 'editor.unsaved' : 'editor.saved')}</span>
          <span className="whitespace-nowrap capitalize">
            {mode} {t('editor.mode')}
          </span>
          {isFullscreen && <span className="font-medium whitespace-nowrap text-(--primary)">{t('editor.fullscreen')}</span>}
          <SyncStatusLine />
        </div>
      </footer>

      {/* The text is joined only while the dialog is open, not on the pane's every render (the
          first keystroke after a load or a save renders the pane). */}
      <ExportDialog
        isOpen={showExportDialog}
        onClose={() => setShowExportDialog(false)}
        content={showExportDialog ? noteText.get().text() : ''}
        noteTitle={title}
      />
      {comparing && markedNote === activeNote.id && (
        <ElsewhereDialog
          db={db}
          noteId={activeNote.id}
          currentText={noteText.get().text()}
          onResolve={resolveChangedElsewhere}
          onClose={() => setComparing(false)}
        />
      )}
      {historyOpen && onHistoryOpenChange && (
        <HistoryDialog
          db={db}
          noteId={activeNote.id}
          noteTitle={shownTitle}
          currentText={noteText.get().text()}
          onRestore={restoreText}
          onClose={() => onHistoryOpenChange(false)}
        />
      )}
    </div>
  );
}
