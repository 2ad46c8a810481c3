export { AUTOSAVE_DELAY_MS, createNoteSaver, notesHeldInEditors, saveAllPending, type NoteSaver } from './noteSaver';
export {
  createFolder,
  createNote,
  loadNote,
  loadWorkspace,
  type LoadedWorkspace,
  moveFolder,
  moveNote,
  pinNote,
  readWorkspace,
  recentNotes,
  renameFolder,
  renameNote,
  repairNoteText,
  restoreVersion,
  saveNoteContent,
  trashFolder,
  trashNote,
} from './operations';
export { countTrashedNotes, deleteForever, emptyTrash, listTrash, restoreFromTrash, TRASH_DAYS, type TrashItem } from './trashItems';
export { listVersions, loadVersionText, type NoteVersion } from './versions';
export type { Folder, Note, NoteSummary, NotesByFolder } from './records';
export { ancestorIds, folderMoveProblem, folderPath, foldersByParent, folderWithDescendants } from './folderTree';
export { SqlDatabase } from './sqlDatabase';
export { fromSqlTime, sqlTime } from './sqlTime';
export { AttachmentRefused, storeAttachment, type AttachmentProblem } from './attachments';
export { listTags, notesTagged, type TagCount } from './tagLists';
export { clearChangedElsewhere, otherMachineText, readSyncedNote, settleSyncedNotes, syncedTextTakenIn, type SyncedNote } from './syncMarks';
