import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router';
import { NavigationRail } from './NavigationRail';

function renderRail() {
  render(
    <MemoryRouter>
      <Routes>
        <Route path="/" element={<NavigationRail />}>
          <Route index element={<p>home view</p>} />
          <Route path="settings" element={<p>settings view</p>} />
        </Route>
      </Routes>
    </MemoryRouter>,
  );
  return {
    menuButton: screen.getByRole('button'),
    rail: screen.getByRole('complementary'),
    scrim: () => screen.queryByTestId('rail-scrim'),
  };
}

describe('NavigationRail', () => {
  it('starts collapsed with labels as tooltips, and the menu button and scrim slide it in and out', async () => {
    const { menuButton, rail, scrim } = renderRail();
    expect(rail).toHaveClass('w-20', '-translate-x-full', 'md:translate-x-0');
    expect(screen.getAllByRole('tooltip').map((tip) => tip.textContent)).toEqual(['navbar.home', 'navbar.settings']);
    expect(scrim()).toBeNull();

    await userEvent.click(menuButton);
    expect(menuButton).toHaveAttribute('aria-expanded', 'true');
    expect(rail).toHaveClass('w-64', 'translate-x-0');
    expect(rail).not.toHaveClass('-translate-x-full');
    expect(screen.queryAllByRole('tooltip')).toEqual([]);
    expect(screen.getByText('navbar.settings')).toBeVisible();

    await userEvent.click(scrim()!);
    expect(menuButton).toHaveAttribute('aria-expanded', 'false');
    expect(rail).toHaveClass('w-20', '-translate-x-full');
    expect(scrim()).toBeNull();

    await userEvent.click(menuButton);
    await userEvent.click(menuButton);
    expect(rail).toHaveClass('w-20');
    expect(scrim()).toBeNull();
  });

  it('leaves the rail expanded when an item is chosen', async () => {
    const { menuButton, rail, scrim } = renderRail();
    expect(screen.getByText('home view')).toBeInTheDocument();

    await userEvent.click(menuButton);
    await userEvent.click(screen.getByRole('link', { name: 'navbar.settings' }));

    expect(screen.getByText('settings view')).toBeInTheDocument();
    expect(rail).toHaveClass('w-64');
    expect(scrim()).not.toBeNull();
  });
});
