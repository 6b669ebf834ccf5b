// The chaos walk's call and telephony screens: call detail with its transcript and recording,
// listening to and joining a live call, the call controls, the forwarding quote and order, the
// connection test, the caller ID, a business call, and the porting order with a document.
import type { Locator, Page } from '@playwright/test';
import { expect } from './fixtures';
import { latestMail } from './accounts';
import { BUSINESS, FRONT_DESK, PORTING_DESK, type WalkAccount } from './chaos-support';
import type { Backend } from './servers';
import type { Screen } from './chaos-screens';
import { nav, selectAgent } from './chaos-screens';

const editor = (page: Page) => page.getByRole('complementary', { name: 'Agent editor' });
const section = (page: Page, title: string) =>
  editor(page)
    .locator('details', { has: page.locator('summary', { hasText: title }) })
    .first();
const stateLine = (page: Page) => editor(page).locator('summary', { hasText: 'Phone connection' });
const calls = (page: Page) => page.getByRole('region', { name: 'Calls' });

/** Opens the agent's editor on a tab. */
async function openEditorTab(page: Page, agent: string, tab: 'Setup' | 'Calls') {
  await selectAgent(page, agent);
  if (!(await editor(page).isVisible()))
    await page
      .locator('header.conversation-header')
      .getByRole('button', { name: `Edit ${agent}` })
      .click();
  await editor(page)
    .getByRole('tab', { name: new RegExp(`^${tab}`) })
    .click();
}

/** Opens a collapsible section of the phone editor. */
async function open(card: Locator) {
  if ((await card.getAttribute('open')) === null) await card.locator('summary').first().click();
}

async function clock(backend: Backend, body: { advanceMs?: number; speed?: number }) {
  const answer = await fetch(`${backend.url}/dev/clock`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body)
  });
  expect(answer.ok).toBe(true);
}

/** Retries `step` while it fails, within the walk's patience. */
async function persist(step: () => Promise<void>, timeout: number) {
  await expect(step).toPass({ timeout, intervals: [250, 500, 1000] });
}

const liveRow = (page: Page) => calls(page).locator('[data-call-id]').first();
const finishedRow = (page: Page) =>
  calls(page)
    .locator('[data-call-id]', { has: page.locator('button[aria-expanded]', { hasText: 'completed' }) })
    .first();

async function expand(row: Locator) {
  const toggle = row.locator('button[aria-expanded]');
  if ((await toggle.getAttribute('aria-expanded')) !== 'true') await toggle.click();
}

interface Outgoing {
  calls: { direction: string; externalNumber: string }[];
}

export function callScreens(account: WalkAccount, backend: Backend): Screen[] {
  const recipients = { chaos: '+14155550142', check: '+14155550199' };
  let portingVersion = 0;
  const portingOrder = () =>
    account.read<{ version: number; form: Record<string, unknown>; documents?: { name: string }[] }>(
      `/app/telephony/${PORTING_DESK}/porting`
    );
  return [
    {
      name: 'call detail',
      kind: 'screen',
      async act(page) {
        await nav(page, 'Calls');
        await page.getByRole('button', { name: 'Refresh call history' }).click();
        await expand(finishedRow(page));
      },
      async check(page) {
        await expect(finishedRow(page).getByText('Loading transcript…')).toHaveCount(0);
        await expect(finishedRow(page).getByRole('button', { name: 'Load recording' })).toBeVisible();
      }
    },
    {
      name: 'call recording',
      kind: 'screen',
      async act(page) {
        await finishedRow(page)
          .getByRole('button', { name: /^(Load|Retry) recording$/ })
          .click();
      },
      async check(page) {
        await expect(finishedRow(page).getByRole('slider', { name: 'Recording position' })).toBeEnabled();
      }
    },
    {
      name: 'listening to a live call',
      kind: 'screen',
      async act(page) {
        await account.call('complaint');
        await nav(page, 'Calls');
        await persist(async () => {
          await page.getByRole('button', { name: 'Refresh call history' }).click();
          await expand(liveRow(page));
          await expect(liveRow(page).getByRole('button', { name: 'Listen live' })).toBeVisible({ timeout: 1000 });
        }, 15_000);
        await liveRow(page).getByRole('button', { name: 'Listen live' }).click();
      },
      async check(page) {
        await expect(liveRow(page).getByRole('status').filter({ hasText: 'Listening live' })).toBeVisible();
        await liveRow(page).getByRole('button', { name: 'Stop listening' }).click();
      }
    },
    {
      name: 'joining a live call',
      kind: 'screen',
      async act(page) {
        await liveRow(page).getByRole('button', { name: 'In-app call' }).click();
      },
      async check(page) {
        await expect(liveRow(page).getByRole('status').filter({ hasText: 'In-app call connected' })).toBeVisible();
        await liveRow(page).getByRole('button', { name: 'Leave in-app call' }).click();
      }
    },
    {
      name: 'call controls',
      kind: 'screen',
      async act(page) {
        await liveRow(page).getByRole('button', { name: 'Hang up' }).click();
      },
      async check(page) {
        await expect(liveRow(page).getByText('Live step-in controls')).toHaveCount(0);
      }
    },
    {
      name: 'forwarding quote and order',
      kind: 'screen',
      async act(page) {
        await openEditorTab(page, 'Front desk', 'Setup');
        const incoming = section(page, 'Set up incoming calls');
        await open(incoming);
        const quote = incoming.getByRole('button', { name: 'Get automatic routing quote' });
        const authorize = incoming.getByLabel('I authorize purchasing an automatically assigned routing number');
        if (await quote.isVisible()) await quote.click();
        // An order that went through under the faults is not made again.
        else if (!(await authorize.isVisible())) return;
        await authorize.check();
        await incoming.getByRole('button', { name: 'Approve charges & assign number' }).click();
      },
      async check(page) {
        await expect(stateLine(page)).toContainText(/Preparing connection|Set up forwarding|Test in progress/);
        const summary = await account.read<{ connection: { routingNumber?: string } }>(
          `/app/telephony?agentId=${FRONT_DESK}`
        );
        expect(summary.connection.routingNumber).toMatch(/^\+1\d{10}$/);
      }
    },
    {
      name: 'connection test',
      kind: 'screen',
      async act(page) {
        await clock(backend, { advanceMs: 6000 });
        const incoming = section(page, 'Set up incoming calls');
        await open(incoming);
        const refresh = incoming.getByRole('button', { name: 'Refresh connection' });
        if (await refresh.isVisible()) await refresh.click();
        if ((await stateLine(page).textContent())?.includes('Test in progress')) return;
        await incoming.getByRole('button', { name: 'Test business number' }).click();
      },
      async check(page) {
        await expect(stateLine(page)).toContainText('Test in progress');
        await expect(section(page, 'Set up incoming calls')).toContainText(`dial your business number ${BUSINESS}`);
      }
    },
    {
      name: 'caller ID',
      kind: 'screen',
      async act(page) {
        const callerId = section(page, 'Business caller ID');
        await open(callerId);
        if ((await callerId.locator('summary').textContent())?.includes('Verified')) return;
        const code = callerId.getByLabel('Verification code');
        if (!(await code.isVisible())) await callerId.getByRole('button', { name: 'Send text code' }).click();
        await expect(code).toBeVisible();
        const mail = (await latestMail(backend, account.email, 'caller-id-text')) as unknown as { text: string };
        await code.fill(/code is (\d{6})/.exec(mail.text)?.[1] ?? '');
        await callerId.getByRole('button', { name: 'Verify business number' }).click();
      },
      async check(page) {
        await expect(section(page, 'Business caller ID').locator('summary')).toContainText('Verified');
      }
    },
    {
      name: 'business call',
      kind: 'screen',
      async act(page, round) {
        await editor(page)
          .getByRole('tab', { name: /^Calls/ })
          .click();
        const card = section(page, 'Make a business call');
        await open(card);
        const callNow = card.getByRole('button', { name: 'Call now' });
        if (!(await callNow.isVisible())) return;
        await card.getByLabel('Recipient number').fill(recipients[round]);
        await card.getByLabel('Call purpose').fill('Confirm tomorrow’s delivery window');
        await callNow.click();
        // A failed start may be retried: the retry is the same request.
        await expect(card.getByRole('button', { name: 'Starting call…' })).toHaveCount(0, { timeout: 8000 });
        if (await card.getByRole('alert').isVisible()) await callNow.click();
      },
      async check(page) {
        await expect(section(page, 'Make a business call').getByRole('button', { name: 'Starting call…' })).toHaveCount(
          0
        );
        await expect(section(page, 'Make a business call').getByRole('status')).toHaveText(
          'Call requested. Follow its progress in call history.'
        );
        // Each recipient was called once at most, whatever was retried.
        const outgoing = async () => {
          const { calls: made } = await account.read<Outgoing>(`/app/telephony/calls?agentId=${FRONT_DESK}`);
          return made.filter((call) => call.direction === 'outgoing').map((call) => call.externalNumber);
        };
        await expect.poll(async () => (await outgoing()).length).toBeGreaterThanOrEqual(1);
        const numbers = await outgoing();
        for (const to of Object.values(recipients))
          expect(numbers.filter((n) => n === to).length).toBeLessThanOrEqual(1);
        await editor(page)
          .getByRole('tab', { name: /^Setup/ })
          .click();
      }
    },
    {
      name: 'porting order',
      kind: 'screen',
      async act(page, round) {
        await editor(page)
          .getByRole('button', { name: 'Close agent editor' })
          .click()
          .catch(() => undefined);
        await openEditorTab(page, 'Porting desk', 'Setup');
        const card = section(page, 'Porting details');
        await open(card);
        if (round === 'check') portingVersion = (await portingOrder()).version;
        await card
          .getByLabel('Account holder', { exact: true })
          .fill(round === 'chaos' ? 'Ada Fenwick' : 'Ada Fenwick-Roe');
        await card.getByRole('button', { name: 'Save draft' }).click();
      },
      async check(page) {
        const card = section(page, 'Porting details');
        await expect(card.getByRole('status').filter({ hasText: 'Draft saved.' })).toBeVisible();
        // One save, one version.
        const order = await portingOrder();
        expect(order.version).toBe(portingVersion + 1);
        expect(JSON.stringify(order.form)).toContain('Ada Fenwick-Roe');
      }
    },
    {
      name: 'porting document upload',
      kind: 'screen',
      async act(page, round) {
        const card = section(page, 'Porting details');
        await expect(card.getByRole('button', { name: 'Upload document' })).toBeEnabled();
        await card.locator('input[type="file"]').setInputFiles({
          name: `bill-${round}.pdf`,
          mimeType: 'application/pdf',
          buffer: Buffer.from(`%PDF-1.4\n% ${round}\n%%EOF\n`)
        });
      },
      async check(page) {
        const card = section(page, 'Porting details');
        await expect(card.getByRole('button', { name: 'Download bill-check.pdf' })).toHaveCount(1);
        expect(await card.getByRole('button', { name: 'Download bill-chaos.pdf' }).count()).toBeLessThanOrEqual(1);
        await editor(page).getByRole('button', { name: 'Close agent editor' }).click();
      }
    }
  ];
}
