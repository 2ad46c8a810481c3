import { createContext, useContext } from 'react';

export interface ThemeContextValue {
  /** "light" or "dark"; an unknown stored value is kept as it is until the first toggle. */
  theme: string;
  toggleTheme: () => void;
}

export const ThemeContext = createContext<ThemeContextValue | null>(null);

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error('useTheme must be used inside ThemeProvider');
  return value;
}
