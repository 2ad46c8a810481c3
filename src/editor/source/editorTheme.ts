import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { tags } from '@lezer/highlight';

// Colours come from the palette's variables only, so one theme serves light and dark.
const look = EditorView.theme({
  '&': {
    height: '100%',
    backgroundColor: 'var(--surface-container-high)',
    color: 'var(--on-surface)',
    fontSize: '14px',
  },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': {
    fontFamily: 'ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, "Liberation Mono", "Courier New", monospace',
    lineHeight: '1.5',
  },
  '.cm-content': { padding: '24px', caretColor: 'var(--on-surface)' },
  '.cm-line': { padding: '0' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--on-surface)' },
  '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, ::selection': {
    backgroundColor: 'var(--primary-container)',
  },
  '.cm-placeholder': { color: 'var(--on-surface-variant)' },
  '.cm-searchMatch': { backgroundColor: 'var(--tertiary-container)', outline: '1px solid var(--tertiary)' },
  '.cm-searchMatch-selected': { backgroundColor: 'var(--secondary-container)' },
  '.cm-panels': { backgroundColor: 'var(--surface-container)', color: 'var(--on-surface)' },
  '.cm-panels-top': { borderBottom: '1px solid var(--outline-variant)' },
  '.cm-panels-bottom': { borderTop: '1px solid var(--outline-variant)' },
  '.cm-panel input, .cm-panel button': {
    backgroundColor: 'var(--surface-container-high)',
    color: 'var(--on-surface)',
    border: '1px solid var(--outline-variant)',
    borderRadius: '4px',
  },
  '.cm-panel input[type=checkbox]': { accentColor: 'var(--primary)' },
  '.cm-panel button[name=close]': { border: 'none', backgroundColor: 'transparent' },
});

const highlight = HighlightStyle.define([
  { tag: tags.heading, color: 'var(--primary)', fontWeight: 'bold' },
  { tag: tags.strong, fontWeight: 'bold' },
  { tag: tags.emphasis, fontStyle: 'italic' },
  { tag: tags.strikethrough, textDecoration: 'line-through' },
  { tag: [tags.link, tags.url], color: 'var(--tertiary)', textDecoration: 'underline' },
  { tag: tags.quote, color: 'var(--on-surface-variant)', fontStyle: 'italic' },
  { tag: tags.monospace, color: 'var(--secondary)' },
  { tag: [tags.processingInstruction, tags.contentSeparator], color: 'var(--outline)' },
  { tag: [tags.keyword, tags.modifier, tags.operatorKeyword, tags.controlKeyword], color: 'var(--primary)' },
  { tag: [tags.string, tags.special(tags.string), tags.regexp], color: 'var(--tertiary)' },
  { tag: [tags.number, tags.bool, tags.null, tags.atom], color: 'var(--secondary)' },
  { tag: tags.comment, color: 'var(--outline)', fontStyle: 'italic' },
  { tag: [tags.function(tags.variableName), tags.function(tags.propertyName)], color: 'var(--on-primary-container)' },
  { tag: [tags.typeName, tags.className, tags.namespace], color: 'var(--on-secondary-container)' },
  { tag: [tags.tagName, tags.attributeName], color: 'var(--on-tertiary-container)' },
  { tag: tags.invalid, color: 'var(--error)' },
]);

export const editorTheme = [look, syntaxHighlighting(highlight)];
