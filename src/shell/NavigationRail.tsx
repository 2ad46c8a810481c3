import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, Outlet } from 'react-router';
import { House, Menu, Settings, type LucideIcon } from 'lucide-react';

interface RailItem {
  nameKey: string;
  icon: LucideIcon;
  path: string;
}

const RAIL_ITEMS: readonly RailItem[] = [
  { nameKey: 'navbar.home', icon: House, path: '/' },
  { nameKey: 'navbar.settings', icon: Settings, path: '/settings' },
];

/**
 * The layout of every route. Below the md breakpoint (768 px) the rail stays off screen until the menu
 * button slides it in; from md up it is always shown and the button and scrim are not drawn.
 * Only width and position are animated: the height must follow a window resize at once, and the colours
 * must switch with the theme at once.
 */
export function NavigationRail() {
  const { t } = useTranslation();
  const [railExpanded, setRailExpanded] = useState(false);

  return (
    <>
      <button
        type="button"
        aria-expanded={railExpanded}
        onClick={() => setRailExpanded((expanded) => !expanded)}
        className="fixed bottom-4 left-4 z-50 cursor-pointer rounded-full bg-(--primary) p-3 text-(--on-primary) shadow-lg md:hidden"
      >
        <Menu size={24} />
      </button>

      {/* Above the folder panel, which shares the left edge: its tooltips and, on narrow
          windows, the expanded rail must not disappear under the panel. */}
      <aside
        className={`fixed top-0 left-0 z-50 h-screen border-r border-(--outline-variant) bg-(--surface-container-lowest) transition-[width,translate] duration-300 ease-in-out ${
          railExpanded ? 'w-64 translate-x-0' : 'w-20 -translate-x-full md:translate-x-0'
        }`}
      >
        {/* Expanded on a narrow window, its items start below the workspace's floating panel
            button, which would otherwise sit on the first one. */}
        <nav className={`flex h-full flex-col pt-6 ${railExpanded ? 'max-md:pt-20' : ''}`}>
          <ul className="flex flex-col gap-6 px-2">
            {RAIL_ITEMS.map(({ nameKey, icon: Icon, path }) => (
              <li key={path}>
                <Link
                  to={path}
                  className="group relative flex cursor-pointer items-center rounded-lg p-3 transition-colors duration-150 hover:bg-(--surface-container-high)"
                >
                  <Icon size={24} className="shrink-0 text-(--on-surface-variant) group-hover:text-(--on-surface)" />
                  {railExpanded ? (
                    <span className="ml-4 font-medium whitespace-nowrap text-(--on-surface)">{t(nameKey)}</span>
                  ) : (
                    <span
                      role="tooltip"
                      className="pointer-events-none absolute top-1/2 left-full ml-4 -translate-y-1/2 rounded-lg bg-(--surface-container-high) px-3 py-2 text-sm font-medium whitespace-nowrap text-(--on-surface) opacity-0 shadow-md transition-opacity duration-150 group-hover:opacity-100"
                    >
                      {t(nameKey)}
                    </span>
                  )}
                </Link>
              </li>
            ))}
          </ul>
        </nav>
      </aside>

      {railExpanded && (
        <div
          data-testid="rail-scrim"
          onClick={() => setRailExpanded(false)}
          className="fixed inset-0 z-30 bg-black/50 md:hidden"
        />
      )}

      <main>
        <Outlet />
      </main>
    </>
  );
}
