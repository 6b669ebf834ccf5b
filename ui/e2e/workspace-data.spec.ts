// The workspace document against the local service: opening the workspace writes nothing (in
// one window or two), so the next edit of either saves without a conflict; an approval leaves no
// unsaved edits behind for the next sign-in; and a workspace that cannot be read is never written.
import type { Page } from '@playwright/test';
import { test, expect, BUILT_SERVICE_URL } from './fixtures';
import { createAccount, signedInToken, storeTokenFirst } from './accounts';
import { createFirstAgent } from './agents';
import type { Backend } from './servers';

const PASSWORD = 'correct horse battery';
const RELOAD_AFTER_SAVING = 'Approved changes are saved. Reload after saving your current edits.';
const CONFLICT = 'Data changed in another tab. Reload before saving.';

const agent = {
  id: 'a1',
  name: 'Reception',
  instructions: '',
  color: 'var(--color-logo-gold)',
  shape: 'square',
  emotion: 0,
  language: 'Auto-detect',
  voice: 'Female American',
  speed: '1',
  notifications: true,
  proactivity: 'Standard'
};
const stored = {
  agents: [agent],
  active: 'a1',
  customVoices: [],
  editor: null,
  messages: {},
  model: 'Auto',
  permission: 'Ask before actions'
};

async function documentOf(
  backend: Backend,
  token: string,
  key = 'workspace'
): Promise<{ value: unknown; version: number }> {
  const answer = await fetch(`${backend.url}/app/data/${key}`, { headers: { Authorization: `Bearer ${token}` } });
  expect(answer.ok).toBe(true);
  return (await answer.json()) as { value: unknown; version: number };
}

/** A verified account whose workspace holds one agent at version 1; answers a token for the API. */
async function accountWithAgent(backend: Backend): Promise<string> {
  const email = await createAccount(backend, 'Ada Lovelace', PASSWORD);
  const token = await signedInToken(backend, email, PASSWORD);
  const put = await fetch(`${backend.url}/app/data/workspace`, {
    method: 'PUT',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ value: stored, version: 0 })
  });
  expect(put.ok).toBe(true);
  expect((await documentOf(backend, token)).version).toBe(1);
  return token;
}

/** Another window of the test's browser, whose service requests reach the test's service. */
async function otherWindow(page: Page, backend: Backend): Promise<Page> {
  const other = await page.context().newPage();
  await other.route(`${BUILT_SERVICE_URL}/**`, (route) =>
    route.continue({ url: route.request().url().replace(BUILT_SERVICE_URL, backend.url) })
  );
  return other;
}

/** Opens the workspace signed in with `token`. */
async function openWorkspace(page: Page, token: string): Promise<void> {
  await storeTokenFirst(page, token);
  await page.goto('/app/assistants');
  await expect(page.locator('header.conversation-header')).toContainText('Reception');
}

function workspacePuts(page: Page): string[] {
  const puts: string[] = [];
  page.on('request', (request) => {
    if (request.method() === 'PUT' && request.url().endsWith('/app/data/workspace'))
      puts.push(request.postData() ?? '');
  });
  return puts;
}

test.describe('the workspace document', () => {
  test('opening the workspace in two windows writes nothing, and an edit in the first still saves', async ({
    page,
    backend
  }) => {
    const token = await accountWithAgent(backend);
    const firstPuts = workspacePuts(page);
    await openWorkspace(page, token);
    const second = await otherWindow(page, backend);
    const secondPuts = workspacePuts(second);
    await openWorkspace(second, token);
    await page.waitForTimeout(1500);
    expect([firstPuts, secondPuts]).toEqual([[], []]);
    expect((await documentOf(backend, token)).version).toBe(1);

    // The first window's edit is based on version 1, which is still the stored one.
    await page.locator('header.conversation-header').getByRole('button', { name: 'Edit Reception' }).click();
    await page
      .getByRole('complementary', { name: 'Agent editor' })
      .getByLabel('Name', { exact: true })
      .fill('Front desk');
    await expect.poll(() => firstPuts.length).toBe(1);
    await expect.poll(async () => (await documentOf(backend, token)).version).toBe(2);
    expect(JSON.stringify((await documentOf(backend, token)).value)).toContain('Front desk');
    await expect(page.getByText(CONFLICT)).toHaveCount(0);

    // Nothing is left to save, so signing out is not held up.
    await page.getByRole('button', { name: 'Account menu' }).click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await expect(page).toHaveURL(/\/login$/);
    await second.close();
  });

  test('after an approval, the next sign-in shows no unsaved-edits toast and writes nothing', async ({
    page,
    backend
  }) => {
    const email = await createAccount(backend, 'Ada Lovelace', PASSWORD);
    const token = await signedInToken(backend, email, PASSWORD);
    await storeTokenFirst(page, await signedInToken(backend, email, PASSWORD));
    await page.goto('/app/assistants');
    await createFirstAgent(page, 'Reception');
    const message = page.getByRole('textbox', { name: 'Message' });
    await message.fill('rename yourself to Ava');
    await message.press('Enter');
    const card = page.getByRole('list', { name: 'Messages' }).getByRole('group', { name: 'Proposed actions' });
    await card.getByRole('button', { name: 'Approve changes' }).click();
    await expect(card).toContainText('Agent updated', { timeout: 15_000 });
    await page.waitForTimeout(1000);
    const { version } = await documentOf(backend, token);

    const puts = workspacePuts(page);
    await page.reload();
    await expect(page.locator('header.conversation-header')).toContainText('Ava');
    // The proposed-actions poll sees the completed approval again after the reload.
    await page.waitForTimeout(4500);
    await expect(page.getByText(RELOAD_AFTER_SAVING)).toHaveCount(0);
    expect(puts).toEqual([]);
    expect((await documentOf(backend, token)).version).toBe(version);
  });

  test('a workspace that cannot be read offers no creation and is never written', async ({ page, backend }) => {
    const token = await accountWithAgent(backend);
    // The bootstrap delivers a document this client cannot read.
    await page.route(`${BUILT_SERVICE_URL}/app/bootstrap`, async (route) => {
      const answer = await route.fetch({ url: route.request().url().replace(BUILT_SERVICE_URL, backend.url) });
      const body = await answer.json();
      body.dashboard.workspace.value = { ...stored, agents: [{ ...agent, speed: '2' }] };
      await route.fulfill({ response: answer, json: body });
    });
    const puts = workspacePuts(page);
    await storeTokenFirst(page, token);
    await page.goto('/app/assistants');
    await expect(page.getByText('Saved data could not be read. Reload before making changes.').first()).toBeVisible();

    await page.getByRole('button', { name: 'Create agent' }).first().click();
    await expect(page.getByRole('dialog', { name: 'Create your first agent' })).toHaveCount(0);
    await page.getByRole('button', { name: 'Browse templates' }).click();
    const library = page.getByRole('dialog', { name: 'Assistant library' });
    await library.getByRole('button', { name: 'Preview Receptionist' }).click();
    await library.getByRole('button', { name: 'Use template' }).click();
    await expect(page.getByRole('dialog', { name: 'Create your first agent' })).toHaveCount(0);
    await page.waitForTimeout(1000);
    expect(puts).toEqual([]);
    expect(await documentOf(backend, token)).toEqual({ value: stored, version: 1 });
  });
});
