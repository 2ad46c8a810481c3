import { createInstance, type i18n } from 'i18next';
import { startLocalisation } from './i18n';

const ENTRY_DOCUMENT = '<!doctype html><html lang="en"><body><div id="root"></div></body></html>';

// Stands in for the host: known catalogues as JSON, any other path answered with the entry document.
function serveCatalogues(catalogues: Record<string, object>) {
  const requested: string[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      requested.push(url);
      const catalogue = catalogues[url];
      return catalogue
        ? new Response(JSON.stringify(catalogue), { headers: { 'Content-Type': 'application/json' } })
        : new Response(ENTRY_DOCUMENT, { headers: { 'Content-Type': 'text/html' } });
    }),
  );
  return requested;
}

const CATALOGUES = {
  '/locales/en/translation.json': { navbar: { home: 'Home', settings: 'Settings' } },
  '/locales/fr/translation.json': { navbar: { home: 'Accueil' } },
  '/locales/de/translation.json': { navbar: { home: 'Startseite', settings: 'Einstellungen' } },
};

function preferLanguages(languages: string[]) {
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(languages);
  vi.spyOn(navigator, 'language', 'get').mockReturnValue(languages[0]);
}

async function start(): Promise<i18n> {
  const instance = createInstance();
  await startLocalisation(instance);
  return instance;
}

describe('localisation', () => {
  beforeEach(() => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });

  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    window.history.replaceState(null, '', '/');
  });

  it('resolves fr-FR through fr to en, stores the code and shows missing keys as they are', async () => {
    const requested = serveCatalogues(CATALOGUES);
    preferLanguages(['fr-FR', 'en-US']);

    const localisation = await start();

    expect(localisation.language).toBe('fr-FR');
    expect(localStorage.getItem('i18nextLng')).toBe('fr-FR');
    expect([...requested].sort()).toEqual([
      '/locales/en/translation.json',
      '/locales/fr-FR/translation.json',
      '/locales/fr/translation.json',
    ]);
    // The regional catalogue answered HTML and failed, yet French still shows, then English.
    expect(localisation.t('navbar.home')).toBe('Accueil');
    expect(localisation.t('navbar.settings')).toBe('Settings');
    expect(localisation.t('panel.noSuchKey')).toBe('panel.noSuchKey');
    expect(console.warn).toHaveBeenCalledWith(expect.stringContaining('fr-FR'), expect.anything());
  });

  it.each([
    { source: 'a stored code over the preferred languages', query: '', stored: 'de', language: 'de', home: 'Startseite' },
    { source: 'the query over the stored code, in canonical case', query: '?lng=fr-fr', stored: 'de', language: 'fr-FR', home: 'Accueil' },
    { source: 'the preferred language when the stored one looks like script', query: '', stored: '<script>alert(1)</script>', language: 'fr-FR', home: 'Accueil' },
    { source: 'English texts for a language that does not ship', query: '?lng=es', stored: null, language: 'es', home: 'Home' },
  ])('takes $source', async ({ query, stored, language, home }) => {
    serveCatalogues(CATALOGUES);
    preferLanguages(['fr-FR']);
    window.history.replaceState(null, '', `/${query}`);
    if (stored) localStorage.setItem('i18nextLng', stored);

    const localisation = await start();

    expect(localisation.language).toBe(language);
    expect(localisation.t('navbar.home')).toBe(home);
  });

  it('stores a chosen language at once and shows its texts once loaded', async () => {
    serveCatalogues(CATALOGUES);
    preferLanguages(['en-US']);
    const localisation = await start();
    expect(localisation.t('navbar.settings')).toBe('Settings');

    const changed = localisation.changeLanguage('de');
    expect(localStorage.getItem('i18nextLng')).toBe('de');
    await changed;

    expect(localisation.language).toBe('de');
    expect(localisation.t('navbar.settings')).toBe('Einstellungen');
  });
});
