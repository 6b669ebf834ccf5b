// The chaos walk: with the local service answering a share of requests with faults (500s, HTML
// pages, bodies that are not JSON, long delays, answers, event streams and sockets cut in the
// middle), every screen and dialog is visited and its main action performed. The page must
// never throw an uncaught error or go blank, every failure must be told in the operation's own
// words, nothing may be saved twice, and once the faults stop every screen works again without
// reloading the page.
import type { Page } from '@playwright/test';
import { BUILT_SERVICE_URL, test, expect } from './fixtures';
import { routeCallSockets } from './call-sockets';
import { callScreens } from './chaos-call-screens';
import { workspaceScreens, type Screen } from './chaos-screens';
import {
  chaos,
  expectContent,
  faultCounts,
  FRONT_DESK,
  recordAlerts,
  takeAlerts,
  unexpectedAlert,
  walkAccount,
  type WalkAccount
} from './chaos-support';
import type { Backend } from './servers';

const SEEDS = [3, 17, 2024];
const SHARE = 0.3;

/** Closes whatever dialog or menu a failed action left open. */
async function settle(page: Page) {
  for (let i = 0; i < 2; i += 1) await page.keyboard.press('Escape');
}

/**
 * The page only knows the service address it was built with: the sockets it opens there (a
 * voice call's) are relayed to the test's service, and a listen answer's socket path is made
 * absolute on it. Both stay faithful to what the service sent, faults included.
 */
async function routeSockets(page: Page, backend: Backend) {
  await routeCallSockets(page, backend);
  const served = backend.url.replace(/^http/, 'ws');
  await page.route(/\/app\/telephony\/calls\/[^/]+\/listen/, async (route) => {
    const url = route.request().url().replace(BUILT_SERVICE_URL, backend.url);
    const response = await route.fetch({ url }).catch(() => null);
    const text = response && (await response.text().catch(() => null));
    if (!response || text === null) return route.abort('connectionreset');
    let body: { path?: unknown };
    try {
      body = JSON.parse(text) as { path?: unknown };
    } catch {
      return route.fulfill({ response, body: text });
    }
    if (typeof body.path === 'string') body.path = new URL(body.path, served).href;
    return route.fulfill({ response, json: body });
  });
}

/** One finished call in the log, made at a hundred times real speed. */
async function finishedCall(account: WalkAccount, backend: Backend) {
  const clock = (speed: number) =>
    fetch(`${backend.url}/dev/clock`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ speed })
    });
  expect((await clock(100)).ok).toBe(true);
  const id = await account.call('booking');
  await expect
    .poll(
      async () => {
        const { calls } = await account.read<{ calls: { id: string; status: string }[] }>(
          `/app/telephony/calls?agentId=${FRONT_DESK}`
        );
        return calls.find((call) => call.id === id)?.status;
      },
      { timeout: 20_000 }
    )
    .toBe('completed');
  expect((await clock(1)).ok).toBe(true);
}

/** The contact the walk edits, added before the faults start. */
async function addContact(page: Page) {
  await page
    .getByRole('navigation', { name: 'Workspace' })
    .getByRole('button', { name: 'Contacts', exact: true })
    .click();
  await page.getByRole('button', { name: 'Add your first contact' }).click();
  const dialog = page.getByRole('dialog', { name: 'Add contact' });
  await dialog.getByLabel('Name').fill('Ravi Patel');
  await dialog.getByLabel('Phone number').fill('+1 415 555 0177');
  await dialog.getByRole('button', { name: 'Save contact' }).click();
  await expect(dialog).toHaveCount(0);
}

test.use({ screenshot: 'only-on-failure' });
// A fake microphone for joining a live call and for the simulated voice call.
test.use({
  launchOptions: async ({ launchOptions }, use) =>
    use({
      ...launchOptions,
      args: [
        ...(launchOptions.args ?? []),
        '--use-fake-ui-for-media-stream',
        '--use-fake-device-for-media-stream',
        '--autoplay-policy=no-user-gesture-required'
      ]
    })
});

for (const seed of SEEDS) {
  test.describe(`chaos seed ${seed}`, () => {
    test.use({ backendArgs: ['--chaos', String(seed)] });

    test('every screen and dialog survives the faults and works again once they stop', async ({ page, backend }) => {
      test.setTimeout(240_000);
      const errors: string[] = [];
      let at = 'setup';
      page.on('pageerror', (error) => errors.push(`${at}: ${error.name}: ${error.message}`));

      // The account, its agents, a finished call and a contact are made without faults.
      await chaos(backend, { enabled: false });
      const answer = await fetch(`${backend.url}/dev/assistant`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ stepDelayMs: 0 })
      });
      expect(answer.ok).toBe(true);
      await recordAlerts(page);
      await routeSockets(page, backend);
      const account = await walkAccount(page, backend);
      await finishedCall(account, backend);
      await page.goto('/app/assistants');
      await expect(
        page.locator('header.conversation-header').getByRole('button', { name: 'Edit Front desk' })
      ).toBeVisible();
      await addContact(page);
      await takeAlerts(page);

      const screens: Screen[] = [...workspaceScreens(account), ...callScreens(account, backend)];
      const wrongTexts: string[] = [];
      const noteAlerts = async (screen: string) => {
        for (const text of await takeAlerts(page))
          if (unexpectedAlert(text) && !wrongTexts.some((wrong) => wrong.endsWith(`: ${text}`)))
            wrongTexts.push(`${screen}: ${text}`);
      };

      await chaos(backend, { enabled: true, seed, share: SHARE });
      page.setDefaultTimeout(5_000);
      for (const screen of screens) {
        at = `${screen.name} (faults)`;
        try {
          await screen.act(page, 'chaos');
        } catch {
          // A fault may stop an action; what matters is how the page takes it.
        }
        await expectContent(page, screen.name);
        await noteAlerts(screen.name);
        await settle(page);
      }
      const during = await chaos(backend, { enabled: false });

      // Without faults, every screen loads its data again, in the same document.
      page.setDefaultTimeout(10_000);
      const checked = { screen: 0, dialog: 0 };
      for (const screen of screens) {
        at = screen.name;
        await settle(page);
        await test.step(screen.name, async () => {
          await screen.act(page, 'check');
          await screen.check(page, account.email);
        });
        await expectContent(page, screen.name);
        await noteAlerts(screen.name);
        checked[screen.kind] += 1;
      }
      expect(errors).toEqual([]);
      expect(wrongTexts).toEqual([]);
      console.log(
        `chaos seed ${seed}: ${during.requests} requests, ${during.injected} faults injected ` +
          `(${faultCounts(during.byFault)}), ${checked.screen} screens and ${checked.dialog} dialogs checked`
      );
      expect(during.injected).toBeGreaterThan(0);
    });
  });
}
