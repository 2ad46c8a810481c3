import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { ThemeProvider } from './ThemeProvider';
import { useTheme } from './useTheme';

function ThemeConsumer() {
  const { theme, toggleTheme } = useTheme();
  return (
    <button type="button" onClick={toggleTheme}>
      {theme}
    </button>
  );
}

function renderWithStored(stored: string | null) {
  if (stored !== null) localStorage.setItem('theme', stored);
  render(
    <ThemeProvider>
      <ThemeConsumer />
    </ThemeProvider>,
  );
  return screen.getByRole('button');
}

describe('ThemeProvider', () => {
  beforeEach(() => {
    document.documentElement.className = 'stale other';
  });

  it.each([
    { stored: null, restored: 'light', afterToggles: ['dark', 'light'] },
    { stored: '', restored: 'light', afterToggles: ['dark', 'light'] },
    { stored: 'dark', restored: 'dark', afterToggles: ['light', 'dark'] },
    // An unknown value is kept, shows the light scheme, and the first toggle stores "light".
    { stored: 'purple', restored: 'purple', afterToggles: ['light', 'dark'] },
  ])('restores $stored as $restored and toggles through $afterToggles', async ({ stored, restored, afterToggles }) => {
    const consumer = renderWithStored(stored);

    expect(consumer).toHaveTextContent(restored);
    expect(document.documentElement.className).toBe(restored);
    expect(localStorage.getItem('theme')).toBe(stored);

    for (const next of afterToggles) {
      await userEvent.click(consumer);
      expect(consumer).toHaveTextContent(next);
      expect(document.documentElement.className).toBe(next);
      expect(localStorage.getItem('theme')).toBe(next);
    }
  });
});
