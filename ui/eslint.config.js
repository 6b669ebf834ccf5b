// Lint rules for the interface: ESLint's and typescript-eslint's recommended rules and the
// Svelte plugin's, over TypeScript, Svelte components and the few plain scripts.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import svelte from 'eslint-plugin-svelte';
import globals from 'globals';
import ts from 'typescript-eslint';

import svelteConfig from './svelte.config.js';

export default defineConfig(
  { ignores: ['build/', '.svelte-kit/', 'node_modules/', 'test-results/', 'playwright-report/'] },
  js.configs.recommended,
  ts.configs.recommended,
  svelte.configs.recommended,
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } }
  },
  {
    files: ['**/*.svelte', '**/*.svelte.ts'],
    languageOptions: {
      parserOptions: { parser: ts.parser, extraFileExtensions: ['.svelte'], svelteConfig }
    }
  },
  {
    rules: {
      // The type checker already reports undefined names, knowing the ambient types.
      'no-undef': 'off',
      // A leading underscore marks a value left out on purpose (`{ dropped: _dropped, ...rest }`).
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', ignoreRestSiblings: true }
      ],
      // The interface is served from the root with no base path, so resolve() changes no link,
      // and links to other sites are not routes at all.
      'svelte/no-navigation-without-resolve': 'off',
      // It flags every Set, Map and Date in a .svelte.ts module, also the listener sets and memos
      // that are meant not to be reactive; views that fail to update are caught by their tests.
      'svelte/prefer-svelte-reactivity': 'off'
    }
  },
  {
    // Test fixtures edit loosely typed documents.
    files: ['**/*.test.ts'],
    rules: { '@typescript-eslint/no-explicit-any': 'off' }
  },
  {
    // Playwright fixtures that use no other fixture take an empty pattern.
    files: ['e2e/**'],
    rules: { 'no-empty-pattern': 'off' }
  }
);
