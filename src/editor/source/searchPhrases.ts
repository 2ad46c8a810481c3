import type { TFunction } from 'i18next';

// CodeMirror's search panel and its announcements name their texts by these English phrases.
const PHRASE_KEYS: [string, string][] = [
  ['Find', 'editor.search.find'],
  ['Replace', 'editor.search.replace'],
  ['next', 'editor.search.next'],
  ['previous', 'editor.search.previous'],
  ['all', 'editor.search.all'],
  ['match case', 'editor.search.matchCase'],
  ['regexp', 'editor.search.regexp'],
  ['by word', 'editor.search.byWord'],
  ['replace', 'editor.search.replaceOne'],
  ['replace all', 'editor.search.replaceAll'],
  ['close', 'editor.search.close'],
  ['current match', 'editor.search.currentMatch'],
  ['on line', 'editor.search.onLine'],
  ['replaced match on line $', 'editor.search.replacedMatchOnLine'],
  ['replaced $ matches', 'editor.search.replacedMatches'],
  ['Go to line', 'editor.search.goToLine'],
  ['go', 'editor.search.go'],
];

export function searchPhrases(t: TFunction): Record<string, string> {
  return Object.fromEntries(PHRASE_KEYS.map(([phrase, key]) => [phrase, t(key)]));
}
