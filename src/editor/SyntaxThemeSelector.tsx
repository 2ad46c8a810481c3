import { Palette } from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useMenuDismiss } from '../ui';
import { SYNTAX_THEMES, type SyntaxThemeName } from '../preview';

export interface SyntaxThemeSelectorProps {
  selectedTheme: SyntaxThemeName;
  onThemeChange: (name: SyntaxThemeName) => void;
  // Lets the header hide the label where it has no room; the name and tooltip stay.
  labelClassName?: string;
  buttonClassName?: string;
}

// The list closes by its own button, a choice, Escape (the focus goes back to the button) or a
// press anywhere outside it.
export function SyntaxThemeSelector({ selectedTheme, onThemeChange, labelClassName = '', buttonClassName = '' }: SyntaxThemeSelectorProps) {
  const { t } = useTranslation();
  const [isOpen, setIsOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);

  useMenuDismiss(root, () => setIsOpen(false), { enabled: isOpen, trigger: button });

  return (
    <div ref={root} className="relative shrink-0">
      <button
        ref={button}
        type="button"
        aria-label={t('editor.selectTheme')}
        title={t('editor.selectTheme')}
        aria-expanded={isOpen}
        onClick={() => setIsOpen((open) => !open)}
        className={`flex items-center gap-1.5 rounded-md bg-(--surface-container-high) px-3 py-1 text-sm text-(--on-surface-variant) hover:bg-(--surface-container) ${buttonClassName}`}
      >
        <Palette size={14} />
        <span className={labelClassName}>{t('editor.theme')}</span>
      </button>
      {isOpen && (
        <ul className="absolute top-full right-0 z-50 mt-1 max-h-60 w-48 overflow-y-auto rounded-md border border-(--outline-variant) bg-(--surface) py-1 shadow-lg">
          {SYNTAX_THEMES.map(({ name, display }) => (
            <li key={name}>
              <button
                type="button"
                aria-pressed={name === selectedTheme}
                onClick={() => {
                  onThemeChange(name);
                  setIsOpen(false);
                }}
                className={`w-full px-4 py-2 text-left text-sm ${
                  name === selectedTheme
                    ? 'bg-(--primary-container) text-(--on-primary-container)'
                    : 'text-(--on-surface) hover:bg-(--surface-container-high)'
                }`}
              >
                {display}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
