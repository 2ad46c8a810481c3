import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

export const LANGUAGES = [
  { language: 'English', code: 'en', flag: '🇬🇧' },
  { language: 'Français', code: 'fr', flag: '🇫🇷' },
  { language: 'Deutsch', code: 'de', flag: '🇩🇪' },
] as const;

export function LanguageSwitcher() {
  const { i18n } = useTranslation();
  // Taken unchanged, so a regional code such as "fr-FR" highlights no flag until one is chosen.
  const [currentLanguage, setCurrentLanguage] = useState(i18n.language);

  useEffect(() => {
    document.body.dir = i18n.dir(i18n.language);
  }, [i18n, i18n.language]);

  const choose = (code: string) => {
    setCurrentLanguage(code);
    // Not awaited: the highlight moves at once and the texts follow when the catalogue is in.
    void i18n.changeLanguage(code);
  };

  return (
    <div className="inline-flex w-fit gap-1 rounded-full border border-(--outline-variant) bg-(--surface-container-high) p-1">
      {LANGUAGES.map(({ language, code, flag }) => {
        const chosen = code === currentLanguage;
        return (
          <button
            key={code}
            type="button"
            title={language}
            aria-label={`Switch to ${language}`}
            aria-pressed={chosen}
            onClick={() => choose(code)}
            className={`flex size-10 cursor-pointer items-center justify-center rounded-full font-mono text-sm transition-all duration-200 ${
              chosen
                ? 'scale-105 bg-(--primary) text-(--on-primary) shadow-md'
                : 'bg-transparent text-(--on-surface-variant) hover:bg-(--surface-container)'
            }`}
          >
            <span className="text-[20px] leading-none">{flag}</span>
          </button>
        );
      })}
    </div>
  );
}
