// For a catalogue text with values such as a title or a date: React escapes what it draws, so
// i18next's own HTML escaping would show "a/b" as "a&#x2F;b".
export const AS_TEXT = { interpolation: { escapeValue: false } } as const;
