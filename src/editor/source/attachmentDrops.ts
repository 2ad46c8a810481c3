import { StateField } from '@codemirror/state';
import { EditorView, ViewPlugin } from '@codemirror/view';
import { attachmentReference, type StoredAttachment } from '../../markdown';
import { AttachmentRefused, type AttachmentProblem, storeAttachment } from '../../notes';

// A file dropped from another program, as the host stored or refused it.
export type HostDroppedFile = StoredAttachment | { name: string; error: string };

declare global {
  interface Window {
    // The host asks whether a file dropped at this point of the window goes into the text; if so
    // the caret goes there, and the files follow once stored.
    nimboDropTarget?: (x: number, y: number) => boolean;
    nimboDroppedFiles?: (files: HostDroppedFile[]) => void;
  }
}

const HOST_PROBLEMS = new Set<string>(['too-large', 'empty', 'not-that-image']);

export type StoreFile = (file: Blob, name: string) => Promise<StoredAttachment>;

// A clipboard image has no name of its own worth keeping ("image.png"); it is named by its type.
function nameOf(file: File): string {
  return file.name || `pasted.${file.type.split('/')[1]?.split('+')[0] ?? 'bin'}`;
}

// The same object through every transaction of one opened note, and a new one for the next note:
// a file that finishes storing after the note was switched is not put into the other one.
const openedNote = StateField.define<object>({ create: () => ({}), update: (value) => value });

const CLIPBOARD_IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/gif', 'image/webp', 'image/svg+xml'];

// WebKitGTK hands the paste event nothing at all when the clipboard holds an image alone (a
// screenshot): the image is read from the clipboard itself, which the paste's key allows.
async function imagesOnClipboard(): Promise<File[]> {
  const files: File[] = [];
  for (const item of await navigator.clipboard.read()) {
    const type = CLIPBOARD_IMAGE_TYPES.find((candidate) => item.types.includes(candidate));
    if (type) files.push(new File([await item.getType(type)], '', { type }));
  }
  return files;
}

// Files pasted or dropped into the text are stored by the host, and their references go in at
// the caret in one transaction, so one Undo takes them out. A drop puts the caret where the
// files fell first. A refused file is reported and leaves the text as it was. A file dropped
// from another program reaches the page with no bytes (WebKitGTK hands it none): the host reads
// and stores it, and hands over the outcome instead (window.nimboDropTarget, nimboDroppedFiles).
export function attachmentDrops(report: (refused: AttachmentRefused) => void, store: StoreFile = storeAttachment) {
  // At the caret, or at `at` for a drop from another program.
  const insert = (view: EditorView, note: object, results: (StoredAttachment | AttachmentRefused)[], at?: number) => {
    const references: string[] = [];
    for (const result of results) {
      if (result instanceof AttachmentRefused) report(result);
      else references.push(attachmentReference(result));
    }
    if (references.length === 0 || view.state.readOnly || view.state.field(openedNote, false) !== note) return;
    const text = references.join(view.state.lineBreak);
    const change =
      at === undefined ? view.state.replaceSelection(text) : { changes: { from: at, insert: text }, selection: { anchor: at + text.length } };
    view.dispatch(change, { userEvent: 'input.paste', scrollIntoView: true });
  };
  const attach = (view: EditorView, files: File[]) => {
    const note = view.state.field(openedNote);
    void Promise.allSettled(files.map((file) => store(file, nameOf(file)))).then((results) =>
      insert(
        view,
        note,
        results.map((result, index) =>
          result.status === 'fulfilled'
            ? result.value
            : result.reason instanceof AttachmentRefused
              ? result.reason
              : new AttachmentRefused('failed', nameOf(files[index])),
        ),
      ),
    );
  };
  // The point a drop fell on is kept, through edits made while the files are stored: the caret
  // put there may move before they arrive (the window gaining focus resets it).
  const hostDrops = ViewPlugin.define((view) => {
    let drop: { note: object; at: number } | null = null;
    const target = (x: number, y: number) => {
      const under = document.elementFromPoint(x, y);
      if (view.state.readOnly || !under || !view.contentDOM.contains(under)) return false;
      // The nearest position: an empty line has no text to hit.
      const at = view.posAtCoords({ x, y }, false);
      view.dispatch({ selection: { anchor: at } });
      view.focus();
      drop = { note: view.state.field(openedNote), at };
      return true;
    };
    const dropped = (files: HostDroppedFile[]) => {
      const taken = drop;
      drop = null;
      if (!taken) return;
      insert(
        view,
        taken.note,
        files.map((file) =>
          'id' in file ? file : new AttachmentRefused(HOST_PROBLEMS.has(file.error) ? (file.error as AttachmentProblem) : 'failed', file.name),
        ),
        taken.at,
      );
    };
    window.nimboDropTarget = target;
    window.nimboDroppedFiles = dropped;
    return {
      update(update) {
        if (drop && update.docChanged) drop = { ...drop, at: update.changes.mapPos(drop.at) };
      },
      destroy() {
        if (window.nimboDropTarget === target) delete window.nimboDropTarget;
        if (window.nimboDroppedFiles === dropped) delete window.nimboDroppedFiles;
      },
    };
  });
  const handlers = EditorView.domEventHandlers({
    paste(event, view) {
      const data = event.clipboardData;
      if (!data || view.state.readOnly) return false;
      const files = Array.from(data.files);
      if (files.length > 0) {
        event.preventDefault();
        attach(view, files);
        return true;
      }
      if (data.types.length > 0 || !navigator.clipboard?.read) return false;
      event.preventDefault();
      imagesOnClipboard().then(
        (images) => images.length > 0 && attach(view, images),
        () => {},
      );
      return true;
    },
    drop(event, view) {
      const files = Array.from(event.dataTransfer?.files ?? []);
      if (files.length === 0 || view.state.readOnly) return false;
      event.preventDefault();
      const at = view.posAtCoords({ x: event.clientX, y: event.clientY });
      if (at !== null) view.dispatch({ selection: { anchor: at } });
      attach(view, files);
      return true;
    },
  });
  return [openedNote, handlers, hostDrops];
}
