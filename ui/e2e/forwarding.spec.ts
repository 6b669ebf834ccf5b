// A forwarded business line against the local service: a routing number quoted, ordered and
// provisioned, the carrier guide, a test call through the development phone and its
// confirmation; the caller ID verified with the text code from the outbox; and a business call
// whose retry after a lost answer reuses its request id.
import { AxeBuilder } from '@axe-core/playwright';
import type { Page } from '@playwright/test';
import { test, expect, BUILT_SERVICE_URL } from './fixtures';
import { createAccount, latestMail, signedInToken, storeTokenFirst } from './accounts';
import type { Backend } from './servers';

const AGENT_ID = 'agent-front-desk';
const BUSINESS = '+12025550123';

const PHONE = {
  version: 1,
  businessNumber: BUSINESS,
  handoffNumber: '',
  country: 'US',
  numberType: 'mobile',
  carrier: 'Verizon',
  method: 'forwarding',
  makingCalls: 'Always',
  incoming: 'Answer missed calls',
  fallback: 'reject',
  transfer: 'Ask before connecting',
  urgentOnly: true,
  blockSpam: true,
  quietHours: false,
  quietStart: '22:00',
  quietEnd: '07:00',
  timezone: 'UTC',
  introduceQuorbell: false,
  leaveVoicemail: true,
  callbacks: true,
  typingSounds: false,
  backgroundAudio: 'None',
  calendarAccess: false
};

interface LineAccount {
  email: string;
  /** A JSON request to the test's service with the account's session. */
  api(path: string, body?: unknown): Promise<Response>;
}

/** A signed-in account whose one agent has a saved forwarding number; the page starts with its session. */
async function lineAccount(page: Page, backend: Backend): Promise<LineAccount> {
  const password = 'correct horse battery';
  const email = await createAccount(backend, 'Ada Lovelace', password);
  const token = await signedInToken(backend, email, password);
  const headers = { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };
  const api = (path: string, body?: unknown) =>
    fetch(
      `${backend.url}${path}`,
      body === undefined ? { headers } : { method: 'POST', headers, body: JSON.stringify(body) }
    );
  const agent = {
    id: AGENT_ID,
    name: 'Front desk',
    color: 'var(--color-chart-1)',
    shape: 'square',
    emotion: 0,
    language: 'Auto-detect',
    voice: 'Female American',
    speed: '1',
    notifications: true,
    phone: PHONE
  };
  const workspace = {
    agents: [agent],
    active: AGENT_ID,
    editor: null,
    messages: {},
    model: 'Auto',
    permission: 'Ask before actions'
  };
  const saved = await fetch(`${backend.url}/app/data/workspace`, {
    method: 'PUT',
    headers,
    body: JSON.stringify({ value: workspace, version: 0 })
  });
  expect(saved.ok).toBe(true);
  await storeTokenFirst(page, token);
  return { email, api };
}

async function moveClock(backend: Backend, body: { advanceMs?: number; speed?: number }): Promise<void> {
  const answer = await fetch(`${backend.url}/dev/clock`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body)
  });
  expect(answer.ok).toBe(true);
}

/** The six-digit code of the newest caller-ID text to the account. */
async function textCode(backend: Backend, email: string): Promise<string> {
  const mail = (await latestMail(backend, email, 'caller-id-text')) as unknown as { text: string };
  const code = /code is (\d{6})/.exec(mail.text)?.[1];
  expect(code).toBeDefined();
  return code!;
}

const editor = (page: Page) => page.getByRole('complementary', { name: 'Agent editor' });
const section = (page: Page, title: string) =>
  editor(page).locator('details', { has: page.locator('summary', { hasText: title }) });
const stateLine = (page: Page) => editor(page).locator('summary', { hasText: 'Phone connection' });

test.describe('a forwarded line', () => {
  test('goes from a quote to a ready line through the carrier guide and a test call', async ({ page, backend }) => {
    const account = await lineAccount(page, backend);
    await page.goto('/app/assistants?phone=setup');
    await expect(stateLine(page)).toContainText('Not connected');
    await stateLine(page).click();
    await expect(section(page, 'Phone connection')).toContainText('Not assigned');

    const incoming = section(page, 'Set up incoming calls');
    await incoming.locator('summary').click();
    await incoming.getByRole('button', { name: 'Get automatic routing quote' }).click();
    await expect(incoming).toContainText(/Routing number charges: USD \d+\.\d\d upfront \+ \d+\.\d\d\/month\./);
    const approve = incoming.getByRole('button', { name: 'Approve charges & assign number' });
    await expect(approve).toBeDisabled();
    await incoming.getByLabel('I authorize purchasing an automatically assigned routing number').check();
    await approve.click();

    // Provisioning: the number is bought, the carrier confirms shortly after.
    await expect(stateLine(page)).toContainText('Preparing connection');
    await expect(incoming.getByRole('status')).toHaveText('Awaiting carrier confirmation or regulatory review.');
    await expect(incoming.getByRole('button', { name: 'Test business number' })).toHaveCount(0);
    await moveClock(backend, { advanceMs: 6000 });
    await incoming.getByRole('button', { name: 'Refresh connection' }).click();
    await expect(stateLine(page)).toContainText('Set up forwarding');
    const summary = (await (await account.api(`/app/telephony?agentId=${AGENT_ID}`)).json()) as {
      connection: { routingNumber: string };
    };
    const routing = summary.connection.routingNumber;
    expect(routing).toMatch(/^\+1202555\d{4}$/);
    await expect(section(page, 'Phone connection')).toContainText(routing);

    // The carrier guide for the chosen service and condition.
    await incoming.getByRole('button', { name: 'Carrier service' }).click();
    await page.getByRole('menuitemradio', { name: 'US · Verizon mobile' }).click();
    const instructions = incoming.getByRole('region', { name: 'Carrier instructions' });
    await expect(instructions).toContainText(`dial *72${routing.slice(2)} and wait for the confirmation tones.`);
    // The carrier's article opens outside the app: here the local service's stand-in page.
    await page
      .context()
      .route(`${BUILT_SERVICE_URL}/carrier-guides/**`, (route) =>
        route.continue({ url: route.request().url().replace(BUILT_SERVICE_URL, backend.url) })
      );
    const popup = page.waitForEvent('popup');
    await instructions.getByRole('link', { name: 'Carrier guide' }).click();
    const guide = await popup;
    await expect(guide.getByRole('heading', { name: 'Verizon mobile: call forwarding' })).toBeVisible();
    await expect(guide.getByText('Served by your local Quorbell service.')).toBeVisible();
    await guide.close();
    await expect(incoming).toContainText('All-call forwarding bypasses staff.');
    await incoming.getByRole('button', { name: 'Forward calls', exact: true }).click();
    await page.getByRole('menuitemradio', { name: 'Unanswered & busy' }).click();
    await expect(instructions).toContainText(`dial *71${routing.slice(2)}`);
    await expect(incoming).not.toContainText('All-call forwarding bypasses staff.');

    // The test: a call from another phone reaches the agent, the user confirms it.
    await incoming.getByRole('button', { name: 'Test business number' }).click();
    await expect(stateLine(page)).toContainText('Test in progress');
    await expect(incoming).toContainText(`dial your business number ${BUSINESS} and talk to the agent`);
    await expect(incoming).toContainText('No matching call has reached the agent’s audio connection yet.');
    const confirm = incoming.getByRole('button', { name: 'Confirm business-number test' });
    await incoming.getByLabel('I dialed my business number from another phone').check();
    await expect(confirm).toBeDisabled();
    const { violations } = await new AxeBuilder({ page }).disableRules(['meta-viewport']).include('aside').analyze();
    expect(
      violations.map(({ id, nodes }) => `${id}: ${nodes.map((node) => node.target.join(' ')).join(', ')}`)
    ).toEqual([]);

    await moveClock(backend, { speed: 10 });
    const placed = await account.api('/dev/calls', { agentId: AGENT_ID, scenario: 'message' });
    expect(placed.ok).toBe(true);
    const testCall = incoming.getByRole('radio');
    await expect(async () => {
      await incoming.getByRole('button', { name: 'Refresh test calls' }).click();
      await expect(testCall).toHaveCount(1, { timeout: 1000 });
    }).toPass();
    await testCall.check();
    await confirm.click();
    await expect(stateLine(page)).toContainText('Ready');
    await expect(incoming.getByRole('button', { name: 'Retest business number' })).toBeVisible();
    await expect(incoming.getByRole('button', { name: 'Pause connection' })).toBeVisible();
    // The number is locked while the line exists.
    await expect(editor(page).getByLabel('Business number', { exact: true })).toHaveAttribute('readonly', '');
  });

  test('verifies the business caller ID with the text code and then offers business calls', async ({
    page,
    backend
  }) => {
    const account = await lineAccount(page, backend);
    await page.goto('/app/assistants?phone=setup');
    const callerId = section(page, 'Business caller ID');
    await expect(callerId.locator('summary')).toContainText('Verification needed');
    await expect(callerId).toContainText(`Use ${BUSINESS} for outgoing calls and human handoffs.`);
    await editor(page).getByRole('tab', { name: 'Calls' }).click();
    await expect(editor(page).getByText('Make a business call')).toHaveCount(0);
    await editor(page).getByRole('tab', { name: 'Setup' }).click();

    await callerId.getByRole('button', { name: 'Send text code' }).click();
    const code = callerId.getByLabel('Verification code');
    await expect(code).toBeVisible();
    await expect(callerId.getByRole('button', { name: 'Call with code' })).toBeEnabled();
    const verify = callerId.getByRole('button', { name: 'Verify business number' });
    await expect(verify).toBeDisabled();
    await code.fill('00000');
    await verify.click();
    await expect(callerId.getByRole('alert')).toHaveText('That code is not right. Check it and try again.');
    await expect(code).toHaveValue('');

    await code.fill(await textCode(backend, account.email));
    await verify.click();
    await expect(callerId.locator('summary')).toContainText('Verified');
    await expect(callerId).toContainText('You can use this number for outgoing calls.');
    await expect(stateLine(page)).toContainText('Caller ID verified');

    await editor(page).getByRole('tab', { name: 'Calls' }).click();
    await expect(editor(page).locator('summary', { hasText: 'Make a business call' })).toBeVisible();
  });

  test('retries a business call after a lost answer with the same request id and places one call', async ({
    page,
    backend
  }) => {
    const account = await lineAccount(page, backend);
    expect((await account.api(`/app/telephony/${AGENT_ID}/identity`, { action: 'request', method: 'sms' })).ok).toBe(
      true
    );
    const code = await textCode(backend, account.email);
    expect((await account.api(`/app/telephony/${AGENT_ID}/identity`, { action: 'confirm', code })).ok).toBe(true);

    const sent: { id: string; to: string; purpose: string }[] = [];
    let lose = true;
    await page.route(/\/app\/telephony\/[^/]+\/outbound$/, async (route) => {
      sent.push(route.request().postDataJSON() as { id: string; to: string; purpose: string });
      const url = route.request().url().replace(BUILT_SERVICE_URL, backend.url);
      if (lose) {
        // The service takes the request, but its answer never arrives.
        lose = false;
        await route.fetch({ url });
        await route.abort('connectionreset');
      } else {
        await route.continue({ url });
      }
    });

    await page.goto('/app/assistants?phone=setup');
    await editor(page).getByRole('tab', { name: 'Calls' }).click();
    const card = section(page, 'Make a business call');
    await card.locator('summary').click();
    await expect(card).toContainText(`Call from ${BUSINESS} using this agent’s voice`);
    await card.getByLabel('Recipient number').fill('+1 (415) 555-0142');
    await card.getByLabel('Call purpose').fill('Confirm tomorrow’s delivery window');
    await card.getByRole('button', { name: 'Call now' }).click();
    await expect(card.getByRole('alert')).toHaveText('The outgoing call could not start.');
    await card.getByRole('button', { name: 'Call now' }).click();
    await expect(card.getByRole('status')).toHaveText('Call requested. Follow its progress in call history.');
    await expect(card.getByRole('button', { name: 'Call now' })).toHaveCount(0);

    expect(sent).toHaveLength(2);
    expect(sent[1]).toEqual(sent[0]);
    expect(sent[0]).toMatchObject({ to: '+14155550142', purpose: 'Confirm tomorrow’s delivery window' });
    await expect
      .poll(async () => {
        const { calls } = (await (await account.api(`/app/telephony/calls?agentId=${AGENT_ID}`)).json()) as {
          calls: { direction: string; externalNumber: string }[];
        };
        return calls.filter((call) => call.direction === 'outgoing').map((call) => call.externalNumber);
      })
      .toEqual(['+14155550142']);
  });
});
