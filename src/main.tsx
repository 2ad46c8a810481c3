import { StrictMode, Suspense } from 'react';
import { createRoot } from 'react-dom/client';
import { startLocalisation } from './i18n';
import { AppRoot } from './shell';
import { startWorkspaceLoad } from './workspace';
import './index.css';

// The workspace's first read goes out with the catalogues' requests, instead of after them.
if (window.location.pathname === '/') startWorkspaceLoad();

// The first render waits for the starting language's catalogues instead of suspending on them:
// React holds back the reveal of a suspended tree for a fixed delay, which every start would pay.
// No fallback: until then the window shows only the page background.
void startLocalisation().finally(() => {
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <Suspense fallback={null}>
        <AppRoot />
      </Suspense>
    </StrictMode>,
  );
});
