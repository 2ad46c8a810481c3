import { Columns2, Eye, FileOutput, FileText, Maximize, Minimize, Save, SquarePen, X, type LucideIcon } from 'lucide-react';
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
} from 'react';
import { useTranslation } from 'react-i18next';
import type { Note } from '../workspace/records';
import { EditorMode } from './editorMode';
import { ExportDialog } from './ExportDialog';
import { MarkdownPreview } from './MarkdownPreview';
import { createNoteSaver } from './noteSaver';
import { countWordsOnce, createNoteText, useBackgroundNoteText, type NoteText } from './noteText';
import { handlePreviewClick, preventSubmit } from './previewNavigation';
import { SyntaxThemeSelector } from './SyntaxThemeSelector';
import { useFullscreen } from './useFullscreen';
import type { SyntaxThemeName } from './syntaxThemes';
import { useSyntaxTheme } from './useSyntaxTheme';

declare global {
  interface Window {
    // Called by the host when the user closes the window; it waits for pending text to be saved.
    nimboFlushBeforeClose?: () => Promise<void>;
  }
}

export interface EditorPaneProps {
  activeNote: Note | null;
  // Rejects when the text could not be stored; the note then stays dirty.
  onSaveNote: (noteId: number, content: string) => Promise<void>;
  onCloseNote: () => void;
  // The open note's latest title, so a rename shows without reloading the text.
  activeNoteTitle?: string;
}

const MODE_BUTTONS: { mode: EditorMode; icon: LucideIcon; labelKey: string }[] = [
  { mode: EditorMode.EDIT, icon: SquarePen, labelKey: 'editor.edit' },
  { mode: EditorMode.SPLIT, icon: Columns2, labelKey: 'editor.split' },
  { mode: EditorMode.PREVIEW, icon: Eye, labelKey: 'editor.preview' },
];

const ICON_BUTTON = 'rounded-lg p-2 text-(--on-surface) hover:bg-(--surface-container-high)';
const PANE_BAR = 'flex items-center justify-between border-b border-(--outline-variant) bg-(--surface-container) p-2';
const PANE_LABEL = 'text-xs font-medium text-(--on-surface-variant) select-none';
const DISABLED_BUTTON = 'cursor-not-allowed bg-(--surface-container-high) text-(--on-surface-variant)';

function Placeholder() {
  const { t } = useTranslation();
  return (
    <div className="flex h-full items-center justify-center bg-(--surface-container-low)">
      <div className="max-w-[448px] p-8 text-center">
        <FileText size={48} strokeWidth={2} className="mx-auto text-(--primary)" />
        <h2 className="mt-4 text-2xl font-bold text-(--on-surface)">{t('editor.noNoteSelected')}</h2>
        <p className="mt-2 text-(--on-surface-variant)">{t('editor.selectNotePrompt')}</p>
      </div>
    </div>
  );
}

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

// Counted in the background, so a long note's count never holds up a keystroke.
function WordCount({ noteText, className }: { noteText: NoteText; className?: string }) {
  const { t } = useTranslation();
  return (
    <span className={className}>
      {countWordsOnce(useBackgroundNoteText(noteText))} {t('editor.words')}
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
      count.current!.textContent = String(noteText.get().length);
    };
    show();
    return noteText.subscribe(show);
  }, [noteText]);
  return (
    <span>
      <span ref={count} /> {t('editor.characters')}
    </span>
  );
}

function ExportButton({ noteText, onClick }: { noteText: NoteText; onClick: () => void }) {
  const { t } = useTranslation();
  // A flag, so typing re-renders the button only when the note turns blank or stops being blank.
  const hasText = useSyncExternalStore(noteText.subscribe, () => noteText.get().hasText());
  return (
    <button
      type="button"
      disabled={!hasText}
      onClick={onClick}
      className={`flex items-center gap-1.5 rounded-lg px-3 py-1 text-sm ${
        hasText
          ? 'bg-(--surface-variant) text-(--on-surface-variant) hover:bg-(--surface) hover:text-(--on-surface)'
          : DISABLED_BUTTON
      }`}
    >
      <FileOutput size={15} />
      {t('editor.export')}
    </button>
  );
}

// Typing never waits for the preview: it catches up with the text in a background render.
function NotePreview({ noteText, syntaxTheme }: { noteText: NoteText; syntaxTheme: SyntaxThemeName }) {
  return <MarkdownPreview content={useBackgroundNoteText(noteText)} syntaxTheme={syntaxTheme} />;
}

export function EditorPane({ activeNote, onSaveNote, onCloseNote, activeNoteTitle }: EditorPaneProps) {
  const { t } = useTranslation();
  const [noteText] = useState(createNoteText);
  const latestSave = useRef(onSaveNote);
  useLayoutEffect(() => {
    latestSave.current = onSaveNote;
  });
  const [saver] = useState(() => createNoteSaver((noteId, text) => latestSave.current(noteId, text)));
  const isDirty = useSyncExternalStore(saver.subscribe, saver.isDirty);
  const [mode, setMode] = useState<EditorMode>(EditorMode.EDIT);
  const [syntaxTheme, setSyntaxTheme] = useSyntaxTheme();
  const { isFullscreen, toggleFullscreen } = useFullscreen();
  const [showExportDialog, setShowExportDialog] = useState(false);

  // A note's own text is loaded only when another note is opened; until then, what it was
  // given to save is newer than its record.
  const noteId = activeNote?.id ?? null;
  const textToLoad = activeNote ? (saver.unsavedText(activeNote.id) ?? activeNote.content) : '';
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
  const handleDocChange = useMemo(
    () => (state: EditorState) => {
      noteText.set(state);
      saver.edited();
    },
    [noteText, saver],
  );

  const handleOpen = useMemo(
    () => (openedId: number, view: EditorView) => {
      shownNoteId.current = openedId;
      noteText.set(view.state);
      saver.open(openedId, () => view.state.sliceDoc());
    },
    [noteText, saver],
  );

  // Before another note, or none, is shown, the text typed so far is saved with the id it
  // belongs to.
  useLayoutEffect(() => {
    if (noteId === null) {
      shownNoteId.current = null;
      noteText.set(null);
      return;
    }
    return () => {
      void saver.save();
      saver.open(null);
    };
  }, [noteId, noteText, saver]);

  useEffect(() => {
    window.nimboFlushBeforeClose = saver.save;
    return () => {
      delete window.nimboFlushBeforeClose;
      saver.dispose();
    };
  }, [saver]);

  const saveActiveNote = () => void saver.save();

  const closeNote = () => {
    void saver.save();
    onCloseNote();
  };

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
    return <Placeholder />;
  }

  const title = activeNoteTitle ?? activeNote.title;
  console.log('Rendering editor with active note:', title);

  return (
    <div
      className={`flex h-full flex-col bg-(--surface-container-low) ${isFullscreen ? 'fixed inset-0 z-50' : ''}`}
    >
      <header className="flex items-center justify-between border-b border-(--outline-variant) bg-(--surface) p-4">
        <div className="flex min-w-0 items-center gap-2">
          <button type="button" aria-label={t('editor.closeNote')} onClick={closeNote} className={ICON_BUTTON}>
            <X size={16} />
          </button>
          <h1 className="max-w-[320px] truncate text-lg font-semibold text-(--on-surface) md:max-w-[448px]">
            {title || t('editor.defaultNoteTitle')}
          </h1>
        </div>
        <div className="flex items-center gap-2">
          <WordCount noteText={noteText} className="text-sm text-(--on-surface-variant)" />
          <ExportButton noteText={noteText} onClick={openExportDialog} />
          <button
            type="button"
            aria-label={t(isFullscreen ? 'editor.exitFullscreen' : 'editor.enterFullscreen')}
            title={t(isFullscreen ? 'editor.exitFullscreen' : 'editor.enterFullscreen')}
            onClick={toggleFullscreen}
            className={ICON_BUTTON}
          >
            {isFullscreen ? <Minimize size={14} /> : <Maximize size={14} />}
          </button>
          <SyntaxThemeSelector selectedTheme={syntaxTheme} onThemeChange={setSyntaxTheme} />
          <div className="flex rounded-lg bg-(--surface-container-high) p-1">
            {MODE_BUTTONS.map(({ mode: buttonMode, icon: Icon, labelKey }) => (
              <button
                key={buttonMode}
                type="button"
                title={t(labelKey)}
                aria-pressed={mode === buttonMode}
                onClick={() => setMode(buttonMode)}
                className={`flex items-center gap-1.5 rounded-md px-3 py-1 text-sm ${
                  mode === buttonMode
                    ? 'bg-(--primary-container) text-(--on-primary-container)'
                    : 'text-(--on-surface-variant)'
                }`}
              >
                <Icon size={12} />
                {t(labelKey)}
              </button>
            ))}
          </div>
          <button
            type="button"
            disabled={!isDirty}
            onClick={saveActiveNote}
            className={`flex items-center gap-2 rounded-lg px-4 py-2 text-sm ${
              isDirty
                ? 'bg-(--primary) text-(--on-primary) hover:bg-(--primary-container) hover:text-(--on-primary-container)'
                : DISABLED_BUTTON
            }`}
          >
            <Save size={14} />
            {t('editor.save')}
          </button>
        </div>
      </header>

      <div className="flex min-h-0 flex-1 select-text">
        {/* Hidden rather than unmounted in preview mode, so the editor keeps its text and caret. */}
        <section
          hidden={mode === EditorMode.PREVIEW}
          className="flex min-w-0 flex-1 flex-col border-r border-(--outline-variant)"
        >
          <div className={PANE_BAR}>
            <span className={PANE_LABEL}>{t('editor.markdown')}</span>
            {mode === EditorMode.EDIT && <SwitchToSplitButton onClick={() => setMode(EditorMode.SPLIT)} />}
          </div>
          <Suspense fallback={<div className="min-h-0 flex-1 bg-(--surface-container-high)" />}>
            <SourceEditor noteId={activeNote.id} text={textToLoad} onOpen={handleOpen} onDocChange={handleDocChange} />
          </Suspense>
        </section>
        {mode !== EditorMode.EDIT && (
          <section className="flex min-w-0 flex-1 flex-col">
            <div className={PANE_BAR}>
              <span className={PANE_LABEL}>{t('editor.preview')}</span>
              {mode === EditorMode.PREVIEW && <SwitchToSplitButton onClick={() => setMode(EditorMode.SPLIT)} />}
            </div>
            <div
              className="flex-1 overflow-y-auto bg-(--surface-container-high) p-6"
              onClick={handlePreviewClick}
              onSubmit={preventSubmit}
            >
              <NotePreview noteText={noteText} syntaxTheme={syntaxTheme} />
            </div>
          </section>
        )}
      </div>

      <footer className="flex items-center justify-between border-t border-(--outline-variant) bg-(--surface-container-high) px-4 py-2 text-xs text-(--on-surface-variant)">
        <span className="max-w-[320px] truncate">{title}</span>
        <div className="flex items-center gap-4">
          <span>{new Date().toLocaleDateString()}</span>
          <WordCount noteText={noteText} />
          <CharacterCount noteText={noteText} />
          <span>{t(isDirty ? 'editor.unsaved' : 'editor.saved')}</span>
          <span className="capitalize">
            {mode} {t('editor.mode')}
          </span>
          {isFullscreen && <span className="font-medium text-(--primary)">{t('editor.fullscreen')}</span>}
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
    </div>
  );
}
