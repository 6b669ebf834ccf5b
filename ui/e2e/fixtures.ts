// Test fixtures: every test gets its own local service, and the page's requests to the
// service address the interface was built with are sent to that service instead.
import { test as base, expect } from '@playwright/test';
import { serveInterface, startBackend, type Backend, type Running } from './servers';

export const BUILT_SERVICE_URL = process.env.VITE_QUORBELL_SERVICE_URL ?? 'http://127.0.0.1:8731';

interface Fixtures {
  backend: Backend;
  /** More arguments for the test's local service, e.g. `['--chaos', '7']`. */
  backendArgs: string[];
}
interface WorkerFixtures {
  app: Running;
}

export const test = base.extend<Fixtures, WorkerFixtures>({
  app: [
    async ({}, use) => {
      const app = await serveInterface();
      await use(app);
      await app.stop();
    },
    { scope: 'worker' }
  ],
  backendArgs: [[], { option: true }],
  backend: async ({ page, backendArgs }, use) => {
    const backend = await startBackend(backendArgs);
    await page.route(`${BUILT_SERVICE_URL}/**`, (route) => {
      const url = route.request().url().replace(BUILT_SERVICE_URL, backend.url);
      return route.continue({ url });
    });
    await use(backend);
    await backend.stop();
  },
  baseURL: async ({ app }, use) => use(app.url)
});

export { expect };
