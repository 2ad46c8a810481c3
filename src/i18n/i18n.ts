import i18next, { type i18n, type InitOptions } from 'i18next';
import LanguageDetector from 'i18next-browser-languagedetector';
import HttpBackend from 'i18next-http-backend';
import { initReactI18next } from 'react-i18next';

/*
 * Everything not set here stays at the libraries' defaults, which the page relies on: catalogues fetched
 * from /locales/{{lng}}/{{ns}}.json with five retries on 5xx or network failures; one namespace,
 * "translation"; no list of supported languages, so any detected code is taken (hyphenated codes put into
 * canonical case, markup-like candidates dropped); every level of a code loaded; asynchronous start.
 * The detector's default order is querystring, cookie, localStorage, sessionStorage, navigator, htmlTag,
 * and it leaves the cookie out where document.cookie cannot be read; it remembers the language under
 * localStorage "i18nextLng".
 */
export const LOCALISATION_OPTIONS: InitOptions = {
  fallbackLng: 'en',
  debug: true,
  returnObjects: true,
  ns: 'translation',
  defaultNS: 'translation',
  detection: { caches: ['localStorage'] },
};

/** Starts loading the catalogues; settles once those of the starting language have loaded or failed. */
export function startLocalisation(instance: i18n = i18next): Promise<unknown> {
  return instance.use(LanguageDetector).use(HttpBackend).use(initReactI18next).init(LOCALISATION_OPTIONS);
}
