import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// A button framed when a control inside it has the focus: the page's buttons hold no controls,
// and the web view re-checks this rule across the document on every keystroke in the editor.
const dropFocusWithinButtonRule = {
  postcssPlugin: 'drop-focus-within-button-rule',
  Rule(rule: { selectors: string[]; remove: () => void }) {
    const kept = rule.selectors.filter((selector) => selector !== '.btn:has(:focus-visible)');
    if (kept.length === rule.selectors.length) return;
    if (kept.length === 0) rule.remove();
    else rule.selectors = kept;
  },
};

export default defineConfig({
  plugins: [react(), tailwindcss()],
  css: { postcss: { plugins: [dropFocusWithinButtonRule] } },
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  resolve: {
    alias: {
      // The browser build of this Markdown dependency decodes entities through the document,
      // which the preview's worker does not have; its plain build carries its own table.
      'decode-named-character-reference': fileURLToPath(import.meta.resolve('decode-named-character-reference')),
    },
  },
  build: { outDir: 'dist', emptyOutDir: true, chunkSizeWarningLimit: 2000 },
  worker: { format: 'es' },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['src/test-setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
