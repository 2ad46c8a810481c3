import tsParser from '@typescript-eslint/parser';

// The page's feature folders, from the top down. A folder imports only the folders of the layers
// below its own, and only through their index.ts. The helpers in a folder's testing/ are open
// to tests.
const LAYERS = [
  ['shell'],
  ['workspace'],
  ['editor', 'settings', 'search', 'trash'],
  ['history', 'sync'],
  ['preview', 'notes'],
  ['markdown', 'ui', 'i18n', 'bridge', 'theme'],
];
const FEATURES = LAYERS.flat();

// Relative specifiers only, so that a package such as '@codemirror/search' is never taken for
// a folder of ours.
const folder = (name) => `^\\.{1,2}/(\\.\\./)*${name}`;

function restrictions(feature, { test }) {
  const others = FEATURES.filter((other) => other !== feature);
  const internal = test ? '/(?!testing/)' : '/';
  const patterns = others.map((other) => ({
    regex: `${folder(other)}${internal}`,
    message: `Import ${other}/ through its index.ts.`,
  }));
  const layer = LAYERS.findIndex((folders) => folders.includes(feature));
  if (layer !== -1) {
    for (const other of LAYERS.slice(0, layer + 1).flat().filter((name) => name !== feature))
      patterns.push({ regex: `${folder(other)}(/|$)`, message: `${feature}/ is below ${other}/ and may not import it.` });
  }
  return { 'no-restricted-imports': ['error', { patterns }] };
}

// Files at the top of src/ (the entry and the test set-up) belong to no folder.
const scopes = [
  ...FEATURES.map((feature) => ({ feature, files: [`src/${feature}/**`], tests: [`src/${feature}/**/*.test.{ts,tsx}`] })),
  { feature: null, files: ['src/*.{ts,tsx}'], tests: ['src/test-setup.ts'] },
];

export default [
  { ignores: ['dist/**', 'build*/**', 'node_modules/**'] },
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { parser: tsParser, parserOptions: { ecmaFeatures: { jsx: true } } },
    // Only the import rules below run; directives for other linters' rules are left alone.
    linterOptions: { reportUnusedDisableDirectives: 'off' },
  },
  ...scopes.flatMap(({ feature, files, tests }) => [
    { files, rules: restrictions(feature, { test: false }) },
    { files: tests, rules: restrictions(feature, { test: true }) },
  ]),
];
