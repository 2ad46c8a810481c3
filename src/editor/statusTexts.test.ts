import { createInstance } from 'i18next';
import { displayLocale, formatStatusDate } from './statusTexts';

const files = import.meta.glob<string>('/public/locales/*/translation.json', { query: '?raw', import: 'default', eager: true });
const catalogue = (code: string) => JSON.parse(files[`/public/locales/${code}/translation.json`]);

async function translator(lng: string) {
  const instance = createInstance();
  await instance.init({ lng, resources: { [lng]: { translation: catalogue(lng) } }, initAsync: false });
  return instance.t;
}

describe('plural forms of the counts', () => {
  // French puts 0 with 1, and a million in its own "many" form.
  it.each([
    ['en', 0, '0 words', '0 characters'],
    ['en', 1, '1 word', '1 character'],
    ['en', 2, '2 words', '2 characters'],
    ['en', 12345, '12345 words', '12345 characters'],
    ['en', 1000000, '1000000 words', '1000000 characters'],
    ['fr', 0, '0 mot', '0 caractère'],
    ['fr', 1, '1 mot', '1 caractère'],
    ['fr', 2, '2 mots', '2 caractères'],
    ['fr', 12345, '12345 mots', '12345 caractères'],
    ['fr', 1000000, '1000000 mots', '1000000 caractères'],
    ['de', 0, '0 Wörter', '0 Zeichen'],
    ['de', 1, '1 Wort', '1 Zeichen'],
    ['de', 2, '2 Wörter', '2 Zeichen'],
    ['de', 12345, '12345 Wörter', '12345 Zeichen'],
    ['de', 1000000, '1000000 Wörter', '1000000 Zeichen'],
  ])('%s, %i: "%s", "%s"', async (lng, count, words, characters) => {
    const t = await translator(lng);
    expect(t('editor.wordCount', { count })).toBe(words);
    expect(t('editor.characterCount', { count })).toBe(characters);
  });
});

describe('the status bar date', () => {
  const day = new Date(2026, 11, 16);

  it.each([
    ['en', 'en', '12/16/2026'],
    ['en-US', 'en', '12/16/2026'],
    ['en-GB', 'en', '16/12/2026'],
    ['fr', 'fr', '16/12/2026'],
    ['fr-FR', 'fr', '16/12/2026'],
    ['fr-CA', 'fr', '2026-12-16'],
    ['de', 'de', '16.12.2026'],
    ['de-DE', 'de', '16.12.2026'],
    // Texts fell back to English: the date follows them, not the undelivered language.
    ['es-ES', 'en', '12/16/2026'],
    // Nothing resolved yet.
    ['de', undefined, '16.12.2026'],
  ])('detected %s shown as %s: %s', (language, resolvedLanguage, expected) => {
    expect(formatStatusDate(day, displayLocale({ language, resolvedLanguage }))).toBe(expected);
  });

  it('falls back to English for a tag Intl refuses', () => {
    expect(formatStatusDate(day, 'en_US')).toBe('12/16/2026');
  });
});
