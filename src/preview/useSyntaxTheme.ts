import { useEffect, useState } from 'react';
import { DEFAULT_SYNTAX_THEME, isSyntaxThemeName, type SyntaxThemeName } from './syntaxThemes';

const STORAGE_KEY = 'syntaxTheme';

function readStoredTheme(): SyntaxThemeName {
  const stored = localStorage.getItem(STORAGE_KEY);
  return isSyntaxThemeName(stored) ? stored : DEFAULT_SYNTAX_THEME;
}

// The highlighting theme survives restarts; an unknown stored value is replaced on the first mount.
export function useSyntaxTheme() {
  const [syntaxTheme, setSyntaxTheme] = useState(readStoredTheme);

  useEffect(() => {
    localStorage.setItem(STORAGE_KEY, syntaxTheme);
  }, [syntaxTheme]);

  return [syntaxTheme, setSyntaxTheme] as const;
}
