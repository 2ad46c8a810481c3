import { StateField } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { attachmentReference, type StoredAttachment } from '../../markdown';
import { AttachmentRefused, storeAttachment } from '../../notes';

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
// files fell first. A refused file is reported and leaves the text as it was.
export function attachmentDrops(report: (refused: AttachmentRefused) => void, store: StoreFile = storeAttachment) {
  const attach = (view: EditorView, files: File[]) => {
    const note = view.state.field(openedNote);
    void Promise.allSettled(files.map((file) => store(file, nameOf(file)))).then((results) => {
      const references: string[] = [];
      results.forEach((result, index) => {
        if (result.status === 'fulfilled') references.push(attachmentReference(result.value));
        else report(result.reason instanceof AttachmentRefused ? result.reason : new AttachmentRefused('failed', nameOf(files[index])));
      });
      if (references.length === 0 || view.state.readOnly || view.state.field(openedNote, false) !== note) return;
      view.dispatch(view.state.replaceSelection(references.join(view.state.lineBreak)), {
        userEvent: 'input.paste',
        scrollIntoView: true,
      });
    });
  };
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
  return [openedNote, handlers];
}
