import { StrictMode, Suspense } from 'react';
import { createRoot } from 'react-dom/client';
import { startLocalisation } from './i18n/i18n';
import { AppRoot } from './shell/AppRoot';
import './index.css';

void startLocalisation();

// No fallback: until the first catalogue arrives the window shows only the page background.
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Suspense fallback={null}>
      <AppRoot />
    </Suspense>
  </StrictMode>,
);
