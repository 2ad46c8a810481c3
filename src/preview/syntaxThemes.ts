import type { CSSProperties } from 'react';
import {
  atomDark,
  darcula,
  gruvboxDark,
  materialDark,
  materialLight,
  nord,
  solarizedlight,
  tomorrow,
  vscDarkPlus,
} from 'react-syntax-highlighter/dist/esm/styles/prism';

// In selector order; `name` is also the value kept in local storage.
export const SYNTAX_THEMES = [
  { name: 'nord', display: 'Nord' },
  { name: 'atomDark', display: 'Atom Dark' },
  { name: 'darcula', display: 'Darcula' },
  { name: 'gruvboxDark', display: 'Gruvbox Dark' },
  { name: 'materialDark', display: 'Material Dark' },
  { name: 'materialLight', display: 'Material Light' },
  { name: 'solarizedlight', display: 'Solarized Light' },
  { name: 'tomorrow', display: 'Tomorrow' },
  { name: 'vscDarkPlus', display: 'VS Code Dark+' },
] as const;

export type SyntaxThemeName = (typeof SYNTAX_THEMES)[number]['name'];

export const DEFAULT_SYNTAX_THEME: SyntaxThemeName = 'nord';

export const SYNTAX_THEME_STYLES: Record<SyntaxThemeName, Record<string, CSSProperties>> = {
  nord,
  atomDark,
  darcula,
  gruvboxDark,
  materialDark,
  materialLight,
  solarizedlight,
  tomorrow,
  vscDarkPlus,
};

export function isSyntaxThemeName(value: unknown): value is SyntaxThemeName {
  return SYNTAX_THEMES.some((theme) => theme.name === value);
}
