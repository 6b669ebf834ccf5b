// The chaos walk: with the local service answering a share of requests with faults (500s, HTML
// pages, bodies that are not JSON, long delays, answers and streams cut in the middle), every
// main screen is visited and its main action performed. The page must never throw an uncaught
// error or go blank, nothing may be saved twice, and once the faults stop every screen works
// again without reloading the page.
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { signInFirst } from './accounts';
import { createFirstAgent } from './agents';
import type { Backend } from './servers';

const SEEDS = [3, 17, 2024];
const SHARE = 0.3;
const AGENT = 'Front desk';

interface ChaosStatus {
  enabled: boolean;
  requests: number;
  injected: number;
  byFault: Record<string, number>;
}

async function chaos(backend: Backend, body: { enabled?: boolean; seed?: number; share?: number }) {
  const answer = await fetch(`${backend.url}/dev/chaos`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body)
  });
  expect(answer.ok).toBe(true);
  return (await answer.json()) as ChaosStatus;
}

const nav = (page: Page, section: string) =>
  page.getByRole('navigation', { name: 'Workspace' }).getByRole('button', { name: section, exact: true }).click();
const editor = (page: Page) => page.getByRole('complementary', { name: 'Agent editor' });
const messages = (page: Page) => page.getByRole('list', { name: 'Messages' });

/** Closes whatever dialog or menu a failed action left open. */
async function settle(page: Page) {
  for (let i = 0; i < 2; i += 1) await page.keyboard.press('Escape');
}

/** Opens the assistants screen with the agent's conversation. */
async function openConversation(page: Page) {
  await nav(page, 'Assistants');
  await expect(page.locator('header.conversation-header').getByRole('button', { name: `Edit ${AGENT}` })).toBeVisible();
}

async function openEditor(page: Page) {
  await openConversation(page);
  if (!(await editor(page).isVisible()))
    await page
      .locator('header.conversation-header')
      .getByRole('button', { name: `Edit ${AGENT}` })
      .click();
  await expect(editor(page)).toBeVisible();
}

interface Screen {
  name: string;
  /** Opens the screen and performs its main action; `round` tells the chaos pass from the check. */
  act(page: Page, round: 'chaos' | 'check'): Promise<void>;
  /** Once the faults have stopped: the screen's own data is shown. */
  check(page: Page, email: string): Promise<void>;
}

const SCREENS: Screen[] = [
  {
    name: 'conversation',
    async act(page, round) {
      await openConversation(page);
      const text = round === 'chaos' ? 'what can you do' : 'what can you do now';
      await page.getByRole('textbox', { name: 'Message' }).fill(text);
      await page.getByRole('button', { name: 'Send message' }).click();
      await expect(messages(page).locator('.message.user').last()).toContainText(text);
    },
    async check(page) {
      await expect(messages(page).locator('.message.assistant').last()).not.toBeEmpty({ timeout: 15_000 });
      await expect(page.getByText('Working…')).toHaveCount(0, { timeout: 15_000 });
    }
  },
  ...['Profile', 'Setup', 'Calls', 'Follow-ups'].map((tab): Screen => ({
    name: `agent editor: ${tab}`,
    async act(page, round) {
      await openEditor(page);
      await editor(page)
        .getByRole('tab', { name: new RegExp(`^${tab}`) })
        .click();
      if (tab === 'Profile') {
        await editor(page)
          .getByRole('button', { name: round === 'chaos' ? 'Teal avatar' : 'Violet avatar' })
          .click();
      }
    },
    async check(page) {
      await expect(editor(page).getByRole('tab', { name: new RegExp(`^${tab}`) })).toHaveAttribute(
        'aria-selected',
        'true'
      );
      await expect(editor(page).getByRole('tabpanel')).toBeVisible();
      if (tab === 'Profile') {
        await expect(editor(page).getByLabel('Name', { exact: true })).toHaveValue(AGENT);
        await expect(editor(page).getByRole('button', { name: 'Violet avatar' })).toHaveAttribute(
          'aria-pressed',
          'true'
        );
      }
      await editor(page).getByRole('button', { name: 'Close agent editor' }).click();
    }
  })),
  {
    name: 'tasks panel',
    async act(page) {
      await openConversation(page);
      await page.getByRole('button', { name: 'Tasks', exact: true }).click();
    },
    async check(page) {
      const panel = page.getByRole('complementary', { name: `Tasks for ${AGENT}` });
      await expect(panel.getByRole('heading', { name: 'Tasks' })).toBeVisible();
      await page.getByRole('button', { name: 'Tasks', exact: true }).click();
    }
  },
  {
    name: 'calls',
    async act(page) {
      await nav(page, 'Calls');
      await page.getByRole('button', { name: 'Refresh call history' }).click();
    },
    async check(page) {
      await expect(page.getByRole('region', { name: 'Calls' }).getByText('No calls yet.')).toBeVisible();
    }
  },
  {
    name: 'knowledge',
    async act(page, round) {
      await nav(page, 'Knowledge');
      await page.getByRole('textbox', { name: 'Context title' }).fill(round === 'chaos' ? 'Parking' : 'Opening hours');
      await page.getByRole('textbox', { name: 'Text context' }).fill('Customers park behind the bakery.');
      await page.getByRole('button', { name: 'Save knowledge' }).click();
    },
    async check(page) {
      await expect(page.getByRole('heading', { name: 'Opening hours' })).toHaveCount(1);
      // A save that met a fault was made once or not at all.
      expect(await page.getByRole('heading', { name: 'Parking' }).count()).toBeLessThanOrEqual(1);
    }
  },
  {
    name: 'contacts',
    async act(page, round) {
      await nav(page, 'Contacts');
      await page.getByRole('button', { name: 'Add contact', exact: true }).click();
      const dialog = page.getByRole('dialog', { name: 'Add contact' });
      await dialog.getByLabel('Name').fill(round === 'chaos' ? 'Maya Chen' : 'Zoë Adams');
      await dialog.getByLabel('Phone number').fill(round === 'chaos' ? '+1 415 555 0142' : '+44 20 7946 0123');
      await dialog.getByRole('button', { name: 'Save contact' }).click();
      await expect(dialog).toHaveCount(0);
    },
    async check(page) {
      const contact = (name: string) => page.getByRole('main').getByRole('button', { name: `Edit ${name}` });
      await expect(contact('Zoë Adams')).toHaveCount(1);
      expect(await contact('Maya Chen').count()).toBeLessThanOrEqual(1);
    }
  },
  ...['Account', 'Connectors', 'Usage', 'Billing', 'AI app connections', 'Data controls'].map((tab): Screen => ({
    name: `settings: ${tab}`,
    async act(page) {
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await page.getByRole('tab', { name: tab }).click();
    },
    async check(page, email) {
      await expect(page.getByRole('tab', { name: tab })).toHaveAttribute('aria-selected', 'true');
      await expect(page.getByRole('tabpanel', { name: tab })).toBeVisible();
      await expect(page.getByRole('tabpanel', { name: tab })).not.toBeEmpty();
      if (tab === 'Account') await expect(page.getByRole('main').getByText(email).first()).toBeVisible();
    }
  }))
];

/** The page shows something: not a blank document. */
async function expectContent(page: Page, screen: string) {
  const text = await page.evaluate(() => document.body.innerText.trim());
  expect(text.length, `the page is blank after ${screen}`).toBeGreaterThan(20);
}

for (const seed of SEEDS) {
  test.describe(`chaos seed ${seed}`, () => {
    test.use({ backendArgs: ['--chaos', String(seed)] });

    test('every screen survives the faults and works again once they stop', async ({ page, backend }) => {
      test.setTimeout(120_000);
      const errors: string[] = [];
      page.on('pageerror', (error) => errors.push(`${error.name}: ${error.message}`));

      // The account and its agent are made without faults.
      await chaos(backend, { enabled: false });
      const answer = await fetch(`${backend.url}/dev/assistant`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ stepDelayMs: 0 })
      });
      expect(answer.ok).toBe(true);
      const email = await signInFirst(page, backend);
      await page.goto('/app/assistants');
      await createFirstAgent(page, AGENT);

      await chaos(backend, { enabled: true, seed, share: SHARE });
      page.setDefaultTimeout(6_000);
      for (const screen of SCREENS) {
        try {
          await screen.act(page, 'chaos');
        } catch {
          // A fault may stop an action; what matters is how the page takes it.
        }
        await expectContent(page, screen.name);
        await settle(page);
      }
      const during = await chaos(backend, { enabled: false });

      // Without faults, every screen loads its data again, in the same document.
      page.setDefaultTimeout(10_000);
      let checked = 0;
      for (const screen of SCREENS) {
        await settle(page);
        await test.step(screen.name, async () => {
          await screen.act(page, 'check');
          await screen.check(page, email);
        });
        await expectContent(page, screen.name);
        checked += 1;
      }
      expect(errors).toEqual([]);
      console.log(
        `chaos seed ${seed}: ${during.injected} faults in ${during.requests} requests ` +
          `(${JSON.stringify(during.byFault)}), ${checked} screens checked`
      );
      expect(during.injected).toBeGreaterThan(0);
    });
  });
}
