import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { AppRoot } from './AppRoot';

vi.mock('../workspace/WorkspacePage', () => ({ WorkspacePage: () => <p>workspace view</p> }));

describe('AppRoot', () => {
  // The settings page loads lazily; compiled once here, it arrives within a find's wait.
  beforeAll(() => import('../settings'));
  afterEach(() => window.history.replaceState(null, '', '/'));

  it.each([
    { path: '/', shows: 'workspace view' },
    { path: '/settings', shows: 'settings.header' },
  ])('shows the view of $path inside the rail', async ({ path, shows }) => {
    window.history.replaceState(null, '', path);
    render(<AppRoot />);
    expect(await screen.findByText(shows)).toBeInTheDocument();
    expect(screen.getByRole('complementary')).toBeInTheDocument();
  });

  it('draws nothing on a path without a route', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    window.history.replaceState(null, '', '/nowhere');
    const { container } = render(<AppRoot />);
    expect(container).toBeEmptyDOMElement();
    vi.restoreAllMocks();
  });

  it('pushes a history entry for a new view, replaces it without rebuilding the same view, and goes back', async () => {
    render(<AppRoot />);
    const entries = window.history.length;
    const settingsLink = screen.getByRole('link', { name: 'navbar.settings' });

    await userEvent.click(settingsLink);
    expect(window.location.pathname).toBe('/settings');
    expect(window.history.length).toBe(entries + 1);
    await userEvent.click(await screen.findByRole('tab', { name: 'settings.tabs.about' }));

    await userEvent.click(settingsLink);
    expect(window.history.length).toBe(entries + 1);
    expect(screen.getByRole('tab', { selected: true })).toHaveTextContent('settings.tabs.about');

    window.history.back();
    expect(await screen.findByText('workspace view')).toBeInTheDocument();
    expect(window.location.pathname).toBe('/');
  });
});
