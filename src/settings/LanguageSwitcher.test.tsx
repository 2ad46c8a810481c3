import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createInstance } from 'i18next';
import { I18nextProvider } from 'react-i18next';
import { LanguageSwitcher } from './LanguageSwitcher';

async function renderSwitcher(language: string) {
  const localisation = createInstance();
  await localisation.init({ lng: language, resources: {}, react: { useSuspense: false } });
  vi.spyOn(localisation, 'changeLanguage');
  render(
    <I18nextProvider i18n={localisation}>
      <LanguageSwitcher />
    </I18nextProvider>,
  );
  return localisation;
}

const pressedFlags = () =>
  screen.getAllByRole('button').filter((button) => button.getAttribute('aria-pressed') === 'true');

describe('LanguageSwitcher', () => {
  it.each([
    { language: 'fr', highlighted: ['Switch to Français'] },
    // A regional code detected from the system matches none of the three.
    { language: 'fr-FR', highlighted: [] },
  ])('highlights the flag of exactly $language', async ({ language, highlighted }) => {
    await renderSwitcher(language);
    expect(screen.getAllByRole('button').map((button) => button.getAttribute('aria-label'))).toEqual([
      'Switch to English',
      'Switch to Français',
      'Switch to Deutsch',
    ]);
    expect(pressedFlags().map((button) => button.getAttribute('aria-label'))).toEqual(highlighted);
  });

  it('moves the highlight at once and asks for the language without waiting', async () => {
    const localisation = await renderSwitcher('fr-FR');
    // A catalogue that never arrives must not hold the highlight back.
    vi.mocked(localisation.changeLanguage).mockReturnValue(new Promise(() => {}));

    await userEvent.click(screen.getByRole('button', { name: 'Switch to Deutsch' }));

    expect(localisation.changeLanguage).toHaveBeenCalledWith('de');
    expect(pressedFlags()).toEqual([screen.getByRole('button', { name: 'Switch to Deutsch' })]);
    expect(screen.getByRole('button', { name: 'Switch to Deutsch' })).toHaveAttribute('title', 'Deutsch');
  });

  it('copies the writing direction of the current language to the body', async () => {
    const localisation = await renderSwitcher('ar');
    expect(document.body.dir).toBe('rtl');

    await userEvent.click(screen.getByRole('button', { name: 'Switch to English' }));

    expect(localisation.language).toBe('en');
    expect(document.body.dir).toBe('ltr');
  });
});
