export { ThemeProvider } from './ThemeProvider';
export { useTheme } from './useTheme';
