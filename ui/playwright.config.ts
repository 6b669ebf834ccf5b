import { availableParallelism } from 'node:os';
import { defineConfig } from '@playwright/test';

// Several flows time debounces and polls; on a small machine (2 cores) parallel browsers make
// them late, so CI runs one browser per two cores, at most four.
const ciWorkers = Math.max(1, Math.min(4, Math.floor(availableParallelism() / 2)));

// Flows in Debian's Chromium against the built interface and a local service that each test
// starts on a free loopback port with a fresh data folder (see e2e/fixtures.ts).
export default defineConfig({
  testDir: 'e2e',
  timeout: 30_000,
  fullyParallel: true,
  workers: process.env.CI ? ciWorkers : undefined,
  // A flow that fails once and then passes is reported as flaky in the list; in CI it gets one
  // second run so that a machine busy with other work does not fail the whole suite.
  retries: process.env.CI ? 1 : 0,
  // The accessibility and keyboard walks' summary lines follow the list of tests.
  reporter: [['list'], ['./e2e/accessibility-summary.ts'], ['./e2e/keyboard-reporter.ts']],
  use: {
    browserName: 'chromium',
    launchOptions: {
      executablePath: process.env.QUORBELL_CHROMIUM ?? '/usr/bin/chromium',
      args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
    },
    trace: 'off'
  }
});
