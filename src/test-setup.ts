import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import { afterEach, vi } from 'vitest';
import { InThreadWorker } from './preview/testing/inThreadWorker';

// Components under test see catalogue keys as their texts: no catalogue is loaded here.
void i18n.use(initReactI18next).init({ lng: 'en', resources: {}, initAsync: false, react: { useSuspense: false } });

afterEach(() => {
  cleanup();
  localStorage.clear();
});

// jsdom has no workers.
vi.stubGlobal('Worker', InThreadWorker);

// jsdom lays nothing out, so nothing is ever resized.
vi.stubGlobal(
  'ResizeObserver',
  class {
    observe() {}
    unobserve() {}
    disconnect() {}
  },
);
