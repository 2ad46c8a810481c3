export { EditorPane } from './EditorPane';
export { EditorMode } from './editorMode';
