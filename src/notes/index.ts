export { AUTOSAVE_DELAY_MS, createNoteSaver, type NoteSaver } from './noteSaver';
export {
  createFolder,
  createNote,
  deleteFolder,
  deleteNote,
  loadNote,
  loadWorkspace,
  moveNote,
  renameFolder,
  renameNote,
  repairNoteText,
  saveNoteContent,
} from './operations';
export type { Folder, Note, NoteSummary, NotesByFolder } from './records';
export { SqlDatabase } from './sqlDatabase';
