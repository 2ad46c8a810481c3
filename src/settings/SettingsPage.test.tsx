import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { ThemeProvider } from '../theme';
import { SettingsPage } from './SettingsPage';

// Whole click sequences take seconds on a loaded machine.
vi.setConfig({ testTimeout: 20000 });

function renderSettings() {
  return render(
    <ThemeProvider>
      <SettingsPage />
    </ThemeProvider>,
  );
}

const selectedTab = () => screen.getByRole('tab', { selected: true });
const panel = () => screen.getByRole('tabpanel');

describe('SettingsPage', () => {
  it('opens on Appearance on every visit, whichever tab was shown last', async () => {
    const firstVisit = renderSettings();
    await userEvent.click(screen.getByRole('tab', { name: 'settings.tabs.about' }));
    expect(selectedTab()).toHaveTextContent('settings.tabs.about');
    expect(within(panel()).getByRole('heading', { level: 2 })).toHaveTextContent('settings.about.title');

    firstVisit.unmount();
    renderSettings();

    expect(selectedTab()).toHaveTextContent('settings.tabs.appearance');
    expect(within(panel()).getByRole('heading', { level: 2 })).toHaveTextContent('settings.appearance.title');
  });

  it('lists each shortcut the app has with its keycaps', async () => {
    renderSettings();
    await userEvent.click(screen.getByRole('tab', { name: 'settings.tabs.keyboard' }));

    const shown = within(panel())
      .getAllByRole('heading', { level: 3 })
      .map((heading) => [heading.textContent, [...heading.parentElement!.querySelectorAll('kbd')].map((key) => key.textContent).join('+')]);
    expect(shown).toEqual([
      ['settings.keyboard.saveNote', 'Ctrl+S'],
      ['settings.keyboard.newNote', 'Ctrl+N'],
      ['settings.keyboard.searchNotes', 'Ctrl+K'],
      ['settings.keyboard.findInNote', 'Ctrl+F'],
      ['settings.keyboard.replaceInNote', 'Ctrl+H'],
      ['settings.keyboard.findNext', 'Ctrl+G'],
      ['settings.keyboard.goToLine', 'Ctrl+Alt+G'],
      ['settings.keyboard.undo', 'Ctrl+Z'],
      ['settings.keyboard.redo', 'Ctrl+Y'],
      ['settings.keyboard.fullscreen', 'F11'],
      ['settings.keyboard.closeDialog', 'Esc'],
    ]);
  });

  it('shows the logo, version and repository address on About', async () => {
    renderSettings();
    await userEvent.click(screen.getByRole('tab', { name: 'settings.tabs.about' }));

    expect(screen.getByRole('img', { name: 'logo' })).toHaveAttribute('src', '/logo.svg');
    expect(screen.getByText('Version 1.3.0')).toBeInTheDocument();
    const address = screen.getByText('https://github.com/nimbo-notes/nimbo');
    // Plain text, so a click selects it rather than navigating.
    expect(address.closest('a')).toBeNull();
  });

  it.each([
    { stored: null, ticked: false, afterFlip: 'dark' },
    { stored: 'dark', ticked: true, afterFlip: 'light' },
    // The first flip from an unknown value stores "light", so the switch stays off.
    { stored: 'purple', ticked: false, afterFlip: 'light' },
  ])('ticks the dark-mode switch for a stored $stored only when dark, and flips to $afterFlip', async ({ stored, ticked, afterFlip }) => {
    if (stored) localStorage.setItem('theme', stored);
    renderSettings();
    const darkMode = screen.getByRole('checkbox', { name: 'settings.appearance.darkMode' });
    expect(darkMode).toHaveProperty('checked', ticked);

    await userEvent.click(darkMode);

    expect(document.documentElement.className).toBe(afterFlip);
    expect(localStorage.getItem('theme')).toBe(afterFlip);
    expect(darkMode).toHaveProperty('checked', afterFlip === 'dark');
  });

  describe('remote images in notes', () => {
    afterEach(() => {
      delete window.__NIMBO__;
      vi.restoreAllMocks();
    });

    it('is off by default; turning it on stores the choice and tells the host', async () => {
      const invoke = vi.fn().mockResolvedValue(null);
      window.__NIMBO__ = { invoke };
      renderSettings();
      const remoteImages = screen.getByRole('checkbox', { name: 'settings.appearance.remoteImages' });
      expect(remoteImages).not.toBeChecked();

      await userEvent.click(remoteImages);
      expect(remoteImages).toBeChecked();
      expect(localStorage.getItem('remoteImages')).toBe('true');
      expect(invoke).toHaveBeenLastCalledWith('set_remote_images', { allow: true });

      await userEvent.click(remoteImages);
      expect(localStorage.getItem('remoteImages')).toBe('false');
      expect(invoke).toHaveBeenLastCalledWith('set_remote_images', { allow: false });
    });

    it('keeps the choice when the host does not know the command, and logs the refusal', async () => {
      const refusal = 'unknown command: set_remote_images';
      window.__NIMBO__ = { invoke: vi.fn().mockRejectedValue(refusal) };
      const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
      renderSettings();
      const remoteImages = screen.getByRole('checkbox', { name: 'settings.appearance.remoteImages' });
      await userEvent.click(remoteImages);
      await waitFor(() => expect(consoleError).toHaveBeenCalledWith('Failed to set remote images:', refusal));
      expect(remoteImages).toBeChecked();
    });
  });
});
