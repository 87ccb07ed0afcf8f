import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['node_modules/**', 'www/vendor/**', 'build/**', 'build-*/**'] },
  js.configs.recommended,
  {
    files: ['www/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.browser, ...globals.worker },
    },
  },
  {
    files: ['test/**/*.{js,mjs}', 'tools/**/*.{js,mjs}', 'bench/**/*.{js,mjs}', 'launcher/**/*.{js,mjs}', 'eslint.config.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.node },
    },
  },
  {
    // page scripts handed to the browser by Playwright run in the page
    files: ['test/browser/**/*.{js,mjs}', 'test/support/client.js', 'tools/screenshots.js', 'bench/**/*.{js,mjs}'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
