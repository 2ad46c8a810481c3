import { lazy, Suspense } from 'react';
import { BrowserRouter, Route, Routes } from 'react-router';
import { ThemeProvider } from '../theme';
import { ErrorBoundary } from '../ui';
import { WorkspacePage } from '../workspace';
import { NavigationRail } from './NavigationRail';

// Loaded when first shown: the start draws the workspace only.
const SettingsPage = lazy(() => import('../settings').then(({ SettingsPage }) => ({ default: SettingsPage })));

// No catch-all route: any other path draws nothing, and the host answers every path with the entry document.
export function AppRoot() {
  return (
    <ThemeProvider>
      <BrowserRouter>
        <Routes>
          <Route path="/" element={<NavigationRail />}>
            <Route
              index
              element={
                <ErrorBoundary view="workspace">
                  <WorkspacePage />
                </ErrorBoundary>
              }
            />
            <Route
              path="settings"
              element={
                <ErrorBoundary view="settings">
                  <Suspense fallback={null}>
                    <SettingsPage />
                  </Suspense>
                </ErrorBoundary>
              }
            />
          </Route>
        </Routes>
      </BrowserRouter>
    </ThemeProvider>
  );
}
