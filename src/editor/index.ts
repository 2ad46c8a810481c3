export { LazyEditorPane as EditorPane } from './LazyEditorPane';
export { EditorMode } from './editorMode';
