import { BrowserRouter, Route, Routes } from 'react-router';
import { ThemeProvider } from '../theme';
import { SettingsPage } from '../settings';
import { ErrorBoundary } from '../ui';
import { WorkspacePage } from '../workspace';
import { NavigationRail } from './NavigationRail';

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
                  <SettingsPage />
                </ErrorBoundary>
              }
            />
          </Route>
        </Routes>
      </BrowserRouter>
    </ThemeProvider>
  );
}
