import type { i18n } from 'i18next';

// The locale for dates and numbers: the detected one (with its region, so en-GB writes
// 16/12/2026) while its texts are the ones shown, else the language the texts fell back to.
export function displayLocale({ language, resolvedLanguage }: Pick<i18n, 'language' | 'resolvedLanguage'>): string {
  const shown = resolvedLanguage ?? language;
  return language.toLowerCase().split('-')[0] === shown.toLowerCase().split('-')[0] ? language : shown;
}

export function formatStatusDate(date: Date, locale: string): string {
  try {
    return date.toLocaleDateString(locale);
  } catch {
    // A detected code that Intl refuses as a language tag.
    return date.toLocaleDateString('en');
  }
}
