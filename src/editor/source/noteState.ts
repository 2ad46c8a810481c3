import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { languages } from '@codemirror/language-data';
import { openSearchPanel, search, searchKeymap } from '@codemirror/search';
import { Compartment, EditorState, Transaction, type Extension } from '@codemirror/state';
import { drawSelection, EditorView, highlightSpecialChars, keymap, placeholder } from '@codemirror/view';
import { containersNestedTooDeep } from '../../markdown';
import { editorTheme } from './editorTheme';
import { indentationOf } from './indentation';
import { lineSeparatorOf } from './lineSeparator';

export interface EditorTexts {
  label: string;
  placeholder: string;
  // CodeMirror's own English phrases mapped to the interface language.
  phrases: Record<string, string>;
}

// The texts follow the interface language without touching the note or its history.
export const localised = new Compartment();

export function localisation({ label, placeholder: prompt, phrases }: EditorTexts): Extension {
  return [EditorState.phrases.of(phrases), placeholder(prompt), EditorView.contentAttributes.of({ 'aria-label': label })];
}

// Highlighting walks the Markdown tree by recursion, and quotes or lists nested thousands deep
// overflow the stack and hold the page for minutes. Such a note is edited as plain text.
const markdownHighlighting = new Compartment();
const markdownSupport = markdown({ base: markdownLanguage, codeLanguages: languages });
const PLAIN: Extension = [];
const highlightingFor = (text: string): Extension => (containersNestedTooDeep(text) ? PLAIN : markdownSupport);
// Typing cannot nest that deep between two checks; only a large insertion (a paste) can.
const LARGE_INSERTION = 1000;

const rescanAfterLargeInsertion = EditorState.transactionExtender.of((tr) => {
  if (!tr.docChanged) return null;
  let inserted = 0;
  tr.changes.iterChanges((_fromA, _toA, _fromB, _toB, text) => (inserted += text.length));
  if (inserted < LARGE_INSERTION) return null;
  const wanted = highlightingFor(tr.newDoc.toString());
  return wanted === markdownHighlighting.get(tr.startState) ? null : { effects: markdownHighlighting.reconfigure(wanted) };
});

// The system clipboard ends a text at its first NUL, so the text last copied or cut in the
// editor is kept here, and a paste of what the clipboard made of it inserts it whole.
let lastCopy: string | null = null;

function rememberCopy(text: string): string {
  lastCopy = text;
  return text;
}

function ownCopy(pasted: string): string | null {
  if (lastCopy === null) return null;
  return pasted === lastCopy || pasted === lastCopy.split('\0', 1)[0] ? lastCopy : null;
}

// A fresh state per opened note, so that undo never reaches into another note. Code in fenced
// blocks is highlighted by languages loaded on first use.
export function createNoteState(
  text: string,
  texts: EditorTexts,
  // `fromElsewhere`: the change came from a sync, or from a text already stored.
  onDocChange: (state: EditorState, fromElsewhere: boolean) => void,
  readOnly = false,
  attachments: Extension = [],
): EditorState {
  const separator = lineSeparatorOf(text);
  return EditorState.create({
    doc: text,
    extensions: [
      EditorState.lineSeparator.of(separator),
      EditorView.clipboardOutputFilter.of(rememberCopy),
      // The app's own copy comes back as it was copied; other pasted lines take the note's own
      // line break, as typed ones do.
      EditorView.clipboardInputFilter.of((pasted) => ownCopy(pasted) ?? pasted.replace(/\r\n?|\n/g, separator)),
      localised.of(localisation(texts)),
      history(),
      drawSelection(),
      highlightSpecialChars(),
      EditorView.lineWrapping,
      markdownHighlighting.of(highlightingFor(text)),
      rescanAfterLargeInsertion,
      search({ top: true }),
      indentationOf(text),
      keymap.of([...searchKeymap, { key: 'Mod-h', run: openSearchPanel, preventDefault: true }, ...historyKeymap, ...defaultKeymap]),
      editorTheme,
      attachments,
      EditorState.readOnly.of(readOnly),
      EditorView.editable.of(!readOnly),
      EditorView.updateListener.of((update) => {
        if (!update.docChanged) return;
        const fromElsewhere = update.transactions.every((tr) => !tr.docChanged || tr.annotation(Transaction.remote) === true);
        onDocChange(update.state, fromElsewhere);
      }),
    ],
  });
}
