import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';

// WebDriver tests of the real shell window (shell/tests/webdriver), run under Xvfb by ./dev test.
export default defineConfig({
  resolve: {
    alias: { 'selenium-webdriver': resolve(import.meta.dirname, 'node_modules/selenium-webdriver') }
  },
  test: {
    root: resolve(import.meta.dirname, '../shell/tests/webdriver'),
    include: ['**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // Each test drives a real window; in CI one that fails gets a second run (reported as such).
    retry: process.env.CI ? 1 : 0
  }
});
