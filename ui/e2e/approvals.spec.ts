// Proposed actions against the local service: a contact proposal drawn under its request,
// approved (the service adds the contact and the workspace takes in the changed documents once)
// or rejected (nothing changes); a refused decision shows its failure below the conversation.
import type { Page, Route } from '@playwright/test';
import { test, expect } from './fixtures';
import { signInFirst, signedInToken } from './accounts';
import { createFirstAgent } from './agents';
import type { Backend } from './servers';

const PASSWORD = 'correct horse battery';
const REFRESHED_KEYS = ['workspace', 'contacts', 'recurring', 'memories'];

const message = (page: Page) => page.getByRole('textbox', { name: 'Message' });
const messages = (page: Page) => page.getByRole('list', { name: 'Messages' });
const proposals = (page: Page) => messages(page).getByRole('group', { name: 'Proposed actions' });

async function contactsOf(backend: Backend, token: string): Promise<unknown> {
  const answer = await fetch(`${backend.url}/app/data/contacts`, { headers: { Authorization: `Bearer ${token}` } });
  expect(answer.ok).toBe(true);
  return ((await answer.json()) as { value: unknown }).value;
}

/** Document reads the page makes from now on, by key. */
function documentReads(page: Page): Record<string, number> {
  const reads: Record<string, number> = {};
  page.on('request', (request) => {
    const match = /^\/app\/data\/([^/]+)$/.exec(new URL(request.url()).pathname);
    if (request.method() === 'GET' && match) reads[match[1]] = (reads[match[1]] ?? 0) + 1;
  });
  return reads;
}

/** When the page asks for the conversation listing, against when its last document refresh ended. */
function conversationListings(page: Page) {
  const asked: number[] = [];
  let refreshed = 0;
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (request.method() === 'GET' && url.pathname === '/app/chat' && url.searchParams.has('agent'))
      asked.push(Date.now());
  });
  page.on('requestfinished', (request) => {
    if (request.method() === 'GET' && /^\/app\/data\/[^/]+$/.test(new URL(request.url()).pathname))
      refreshed = Date.now();
  });
  return {
    /** Whether a listing was asked for within `ms` after the last refresh. */
    afterRefresh: (ms: number) => refreshed > 0 && asked.some((at) => at >= refreshed - 50 && at - refreshed < ms)
  };
}

/** Signs in, creates an agent and asks for a contact; answers a token for reading the data. */
async function proposeContact(page: Page, backend: Backend): Promise<string> {
  const email = await signInFirst(page, backend, 'Ada Lovelace', PASSWORD);
  await page.goto('/app/assistants');
  await createFirstAgent(page, 'Reception');
  await message(page).fill('add contact Maya Chen +1 415 555 0142');
  await message(page).press('Enter');
  await expect(page.getByText('Working…')).toHaveCount(0);
  return signedInToken(backend, email, PASSWORD);
}

test.describe('proposed actions', () => {
  test('approving a contact proposal adds the contact and reloads the workspace once', async ({ page, backend }) => {
    const token = await proposeContact(page, backend);
    const before = await contactsOf(backend, token);
    expect(JSON.stringify(before ?? null)).not.toContain('Maya Chen');

    // The card sits in the message list, with the request's reply.
    const card = proposals(page);
    await expect(card).toHaveCount(1);
    await expect(card.locator('xpath=ancestor::li[1]')).toHaveClass(/assistant/);
    await expect(card).toContainText('Add this contact?');
    await expect(card).toContainText('Maya Chen');

    const reads = documentReads(page);
    const listings = conversationListings(page);
    await card.getByRole('button', { name: 'Add contact' }).click();
    await expect(card).toContainText('Contact added', { timeout: 15_000 });
    await expect.poll(async () => JSON.stringify(await contactsOf(backend, token))).toContain('Maya Chen');
    await expect.poll(() => REFRESHED_KEYS.map((key) => reads[key] ?? 0)).toEqual([1, 1, 1, 1]);
    // The conversation is loaded again straight after the documents, not at its next idle poll.
    await expect.poll(() => listings.afterRefresh(400), { timeout: 2_000 }).toBe(true);
    // Later polls see the same completed action and reload nothing more.
    await page.waitForTimeout(4500);
    expect(REFRESHED_KEYS.map((key) => reads[key] ?? 0)).toEqual([1, 1, 1, 1]);
    await expect(page.getByRole('alert')).toHaveCount(0);
  });

  test('an approved rename shows in the workspace without reloading the page', async ({ page, backend }) => {
    await signInFirst(page, backend, 'Ada Lovelace', PASSWORD);
    await page.goto('/app/assistants');
    await createFirstAgent(page, 'Reception');
    await message(page).fill('rename yourself to Ava');
    await message(page).press('Enter');
    const card = proposals(page);
    await expect(card).toContainText('Name: Reception → Ava');
    const header = page.locator('header.conversation-header');
    await expect(header).toContainText('Reception');
    await card.getByRole('button', { name: 'Approve changes' }).click();
    await expect(card).toContainText('Agent updated', { timeout: 15_000 });
    await expect(header).toContainText('Ava');
    await expect(header).not.toContainText('Reception');
  });

  test('rejecting a contact proposal leaves the data unchanged', async ({ page, backend }) => {
    const token = await proposeContact(page, backend);
    const before = await contactsOf(backend, token);
    const card = proposals(page);
    const reads = documentReads(page);
    await card.getByRole('button', { name: 'Cancel' }).click();
    await expect(card).toContainText('Contacts unchanged');
    await expect(card.getByRole('button', { name: /^(Add contact|Cancel)$/ })).toHaveCount(0);
    // Two more polls bring the service's status and no reload.
    await page.waitForTimeout(4500);
    await expect(card).toContainText('Contacts unchanged');
    expect(await contactsOf(backend, token)).toEqual(before);
    expect(REFRESHED_KEYS.map((key) => reads[key] ?? 0)).toEqual([0, 0, 0, 0]);
  });

  test('a refused decision shows its failure below the conversation and can be retried', async ({ page, backend }) => {
    const token = await proposeContact(page, backend);
    const decisions = (url: URL) => url.pathname === '/app/agent-jobs';
    const refuse = (route: Route) =>
      route.request().method() === 'POST'
        ? route.fulfill({ status: 409, json: { code: 'CONFLICT', message: 'No.' } })
        : route.fallback();
    await page.route(decisions, refuse);
    const card = proposals(page);
    await card.getByRole('button', { name: 'Add contact' }).click();
    const alert = page.locator('.thread').getByRole('alert');
    await expect(alert).toHaveText('Action could not be updated. Please retry.');
    // Below the messages, not inside a card.
    expect(
      await messages(page).evaluate(
        (list, shown) =>
          !list.contains(shown) && !!(list.compareDocumentPosition(shown!) & Node.DOCUMENT_POSITION_FOLLOWING),
        await alert.elementHandle()
      )
    ).toBe(true);
    await expect(card.getByRole('button', { name: 'Add contact' })).toBeEnabled();

    await page.unroute(decisions, refuse);
    await card.getByRole('button', { name: 'Add contact' }).click();
    await expect(alert).toHaveCount(0);
    await expect(card).toContainText('Contact added', { timeout: 15_000 });
    await expect.poll(async () => JSON.stringify(await contactsOf(backend, token))).toContain('Maya Chen');
  });
});
