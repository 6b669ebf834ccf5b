// The data and connection tabs of the Settings page against the local service: export and
// import of the workspace, clearing calls, connector statuses and plan limits, and connecting
// an AI app.
import { readFile } from 'node:fs/promises';
import { AxeBuilder } from '@axe-core/playwright';
import type { Page } from '@playwright/test';
import { test, expect, BUILT_SERVICE_URL } from './fixtures';
import { createAccount, signedInToken, storeTokenFirst } from './accounts';
import { dismissAgentCreation } from './agents';
import type { Backend } from './servers';

const PASSWORD = 'correct horse battery';

const contact = {
  id: 'c1',
  name: 'Maya Chen',
  phone: '+14155550101',
  rule: {
    action: 'Answer calls',
    allDay: true,
    assistant: 'Front desk',
    background: 'Default',
    callbacks: 'Default',
    days: ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'],
    end: '17:00',
    messages: 'Default',
    music: 'Default',
    recording: 'Don’t record',
    start: '09:00',
    timezone: 'Europe/London',
    transfer: 'Off',
    typing: 'Default',
    voicemail: 'Default'
  }
};

/** A signed-in page and a second session of the same account for the test's own requests. */
async function signedIn(page: Page, backend: Backend): Promise<string> {
  const email = await createAccount(backend, 'Ada Lovelace', PASSWORD);
  await storeTokenFirst(page, await signedInToken(backend, email, PASSWORD));
  return signedInToken(backend, email, PASSWORD);
}

async function putContacts(backend: Backend, session: string, value: unknown): Promise<void> {
  const headers = { Authorization: `Bearer ${session}`, 'Content-Type': 'application/json' };
  const { version } = (await (await fetch(`${backend.url}/app/data/contacts`, { headers })).json()) as {
    version: number;
  };
  const answer = await fetch(`${backend.url}/app/data/contacts`, {
    method: 'PUT',
    headers,
    body: JSON.stringify({ value, version })
  });
  expect(answer.status).toBe(200);
}

async function storedContacts(backend: Backend, session: string): Promise<{ id: string }[]> {
  const answer = await fetch(`${backend.url}/app/data/contacts`, { headers: { Authorization: `Bearer ${session}` } });
  return ((await answer.json()) as { value: { id: string }[] | null }).value ?? [];
}

const areaStatus = (page: Page, text: string) => page.getByRole('status').filter({ hasText: text });

test.describe('Settings data', () => {
  test('an exported workspace imports back after the data changed, and a stale import is refused', async ({
    page,
    backend
  }) => {
    const session = await signedIn(page, backend);
    await putContacts(backend, session, [contact]);
    await page.goto('/app/settings?tab=data');
    await dismissAgentCreation(page);

    const downloading = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Export', exact: true }).click();
    const download = await downloading;
    expect(download.suggestedFilename()).toBe(`quorbell-workspace-${new Date().toISOString().slice(0, 10)}.json`);
    await expect(areaStatus(page, 'Workspace exported.')).toBeVisible();
    const backupPath = await download.path();
    const backup = JSON.parse(await readFile(backupPath, 'utf8')) as { documents: { contacts: { value: unknown } } };
    expect(backup.documents.contacts.value).toEqual([contact]);

    // Another device empties the contacts: this page's versions are now stale.
    await putContacts(backend, session, []);
    const chooser = page.getByLabel('Import workspace data');
    await chooser.setInputFiles(backupPath);
    await expect(areaStatus(page, 'Data changed in another tab. Reload before importing.')).toBeVisible();
    expect(await storedContacts(backend, session)).toEqual([]);

    await page.reload();
    await dismissAgentCreation(page);
    const reloaded = page.waitForEvent('load');
    await page.getByLabel('Import workspace data').setInputFiles(backupPath);
    await reloaded;
    await expect.poll(() => storedContacts(backend, session)).toEqual([contact]);
    await page.goto('/app/contacts');
    await expect(page.getByText('Maya Chen').first()).toBeVisible();
  });

  test('clearing calls asks first and reports the result', async ({ page, backend }) => {
    await signedIn(page, backend);
    await page.goto('/app/settings?tab=data');
    await dismissAgentCreation(page);
    await page.getByRole('button', { name: 'Clear calls' }).click();
    const dialog = page.getByRole('dialog', { name: 'Clear call data' });
    await expect(dialog.getByRole('heading', { name: 'Clear calls?' })).toBeVisible();
    await dialog.getByRole('button', { name: 'Confirm clear call data' }).click();
    await expect(dialog).toHaveCount(0);
    await expect(areaStatus(page, 'Call data cleared.')).toBeVisible();
  });

  test('connectors show their states, the browser switch is saved, and others announce the plan limit', async ({
    page,
    backend
  }) => {
    await signedIn(page, backend);
    await page.goto('/app/settings?tab=connectors');
    await dismissAgentCreation(page);
    const panel = page.getByRole('tabpanel', { name: 'Connectors' });
    const rows = panel.getByRole('listitem');
    const search = panel.getByRole('searchbox', { name: 'Search connectors' });

    await search.fill('mail');
    await expect(rows).toHaveCount(1);
    await expect(rows).toContainText('Gmail');
    await search.fill('GOOGLE');
    await expect(rows).toHaveText([/Google My Business/]);
    await search.fill('fax');
    await expect(panel.getByText('No connectors match your search.')).toBeVisible();
    await search.fill('');
    await expect(rows.filter({ hasText: 'Calendar' })).toContainText('Not connected · Free');
    await expect(rows.filter({ hasText: 'Phone' })).toContainText('Set up per agent');

    await rows.filter({ hasText: 'WhatsApp' }).getByRole('button', { name: 'Manage' }).click();
    const limit = page.getByRole('dialog', { name: 'Free plan limit' });
    await expect(limit).toContainText('Your Free plan does not include WhatsApp connection.');
    await limit.getByRole('button', { name: 'Close' }).first().click();

    const browser = rows.filter({ hasText: 'Browser' });
    await expect(browser).toContainText('Inactive · Free');
    await browser.getByRole('button', { name: 'Manage' }).click();
    const preview = page.getByRole('dialog', { name: 'Preview details' });
    const saved = page.waitForResponse(
      (response) => response.url().endsWith('/app/data/product') && response.request().method() === 'PUT'
    );
    await preview.getByRole('switch', { name: 'Activate Browser' }).click();
    await expect(preview.getByRole('switch', { name: 'Activate Browser' })).toHaveAttribute('aria-checked', 'true');
    expect((await saved).status()).toBe(200);
    await preview.getByRole('button', { name: 'Close preview' }).click();
    await expect(browser).toContainText('Active');

    await page.reload();
    await dismissAgentCreation(page);
    await expect(
      page.getByRole('tabpanel', { name: 'Connectors' }).getByRole('listitem').filter({ hasText: 'Browser' })
    ).toContainText('Active');
  });

  test('the AI app connection is copied, its prompt shown, and a connection token works', async ({
    page,
    backend,
    context
  }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await signedIn(page, backend);
    await page.goto('/app/settings?tab=ai');
    await dismissAgentCreation(page);
    const panel = page.getByRole('tabpanel', { name: 'AI app connections' });
    const endpoint = `${BUILT_SERVICE_URL}/api/mcp`;
    await expect(panel.getByRole('textbox', { name: 'MCP server URL' })).toHaveValue(endpoint);

    await panel.getByRole('button', { name: 'Copy URL' }).click();
    await expect(panel.getByRole('button', { name: 'Copied!' }).first()).toBeVisible();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(endpoint);
    await expect(panel.getByRole('button', { name: 'Copy URL' })).toBeVisible({ timeout: 4000 });

    await panel.getByRole('button', { name: 'Show setup prompt' }).click();
    const prompt = panel.getByRole('textbox', { name: 'Connection setup prompt' });
    await expect(prompt).toHaveValue(
      new RegExp(
        `^Help me connect Quorbell to this AI app using its remote MCP server: ${endpoint.replace(/[.]/g, '\\.')}\n`
      )
    );
    await panel.getByRole('button', { name: 'Copy text prompt' }).click();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(await prompt.inputValue());
    await expect(panel.getByRole('button', { name: 'Hide setup prompt' })).toHaveAttribute('aria-expanded', 'true');

    await panel.getByRole('button', { name: 'Create connection token' }).click();
    const token = await panel.getByLabel('New connection token').inputValue();
    expect(token).toMatch(/^qbmcp_/);
    await expect(panel.getByText(`A token ending in ${token.slice(-4)}`)).toBeVisible();
    const ping = await fetch(`${backend.url}/api/mcp`, {
      method: 'POST',
      headers: {
        Authorization: `Bearer ${token}`,
        'Content-Type': 'application/json',
        Accept: 'application/json, text/event-stream'
      },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' })
    });
    expect(ping.status).toBe(200);
    await panel.getByRole('button', { name: 'Revoke token' }).click();
    await expect(panel.getByText('No connection token yet.')).toBeVisible();
  });

  test('the subscription page shows the current plan, yearly prices and leads to usage', async ({ page, backend }) => {
    await signedIn(page, backend);
    await page.goto('/app/subscription');
    await dismissAgentCreation(page);
    const summary = page.getByRole('region', { name: 'Current subscription' });
    await expect(summary).toContainText('Free forever · No card needed · 2½ hours in your first 30 days');
    const plus = page.getByRole('listitem').filter({ has: page.getByRole('heading', { name: 'Plus' }) });
    await expect(plus).toContainText('Recommended');
    await expect(plus).toContainText('£39 / month');
    await page
      .getByRole('group', { name: 'Billing period' })
      .getByRole('button', { name: /Yearly/ })
      .click();
    await expect(plus).toContainText('£390 / year');
    await expect(plus).toContainText('2 months free · billed annually');
    await expect(page.getByRole('button', { name: 'Current plan' })).toBeDisabled();
    await expect(page.getByRole('table', { name: 'Quorbell plan comparison' }).getByRole('row')).toHaveCount(10);
    await summary.getByRole('button', { name: 'Usage' }).click();
    await expect(page).toHaveURL(/\/app\/settings\?tab=usage$/);
    await expect(page.getByRole('tab', { name: 'Usage' })).toHaveAttribute('aria-selected', 'true');
    await expect(page.getByRole('progressbar', { name: 'Call minutes used' })).toBeVisible();
  });

  test('the tabs, the subscription page and the dialogs pass an accessibility scan', async ({ page, backend }) => {
    // Seven scans of whole pages: slow on a small machine.
    test.setTimeout(90_000);
    await signedIn(page, backend);
    const violations = async () => {
      const { violations } = await new AxeBuilder({ page }).disableRules(['meta-viewport']).analyze();
      return violations.map(({ id, nodes }) => `${id}: ${nodes.map((node) => node.target.join(' ')).join(', ')}`);
    };
    for (const tab of ['connectors', 'usage', 'billing', 'ai', 'data']) {
      await page.goto(`/app/settings?tab=${tab}`);
      await dismissAgentCreation(page);
      await expect(page.getByRole('tab', { selected: true })).toBeVisible();
      if (tab === 'ai') await page.getByRole('button', { name: 'Show setup prompt' }).click();
      expect(await violations(), tab).toEqual([]);
    }
    await page.getByRole('button', { name: 'Clear calls' }).click();
    expect(await violations(), 'clear dialog').toEqual([]);
    await page.goto('/app/settings?calendar=1');
    await dismissAgentCreation(page);
    await expect(page.getByRole('dialog', { name: 'Preview details' })).toContainText('Calendar');
    expect(await violations(), 'calendar preview').toEqual([]);
    await page.goto('/app/subscription');
    await dismissAgentCreation(page);
    await expect(page.getByRole('region', { name: 'Current subscription' })).toBeVisible();
    expect(await violations(), 'subscription').toEqual([]);
  });
});
