// The Google Calendar connector and the business tools, against the local service: the calendar
// connected on the simulated consent page and seen by the dialog's 2000 ms poll, then activated;
// the business tools card's rows saved with the phone record and read back.
import { AxeBuilder } from '@axe-core/playwright';
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { signInFirst, TOKEN_KEY } from './accounts';
import { createFirstAgent, dismissAgentCreation } from './agents';
import type { Backend } from './servers';

const GOOGLE_ACCOUNT = 'avery.quinn@example.com';

async function violations(page: Page, selector: string): Promise<string[]> {
  const { violations } = await new AxeBuilder({ page }).disableRules(['meta-viewport']).include(selector).analyze();
  return violations.map(({ id, nodes }) => `${id}: ${nodes.map((node) => node.target.join(' ')).join(', ')}`);
}

async function token(page: Page): Promise<string> {
  return page.evaluate((key) => localStorage.getItem(key) ?? '', TOKEN_KEY);
}

async function api(backend: Backend, bearer: string, path: string, init: RequestInit = {}): Promise<Response> {
  return fetch(`${backend.url}${path}`, {
    ...init,
    headers: { Authorization: `Bearer ${bearer}`, 'Content-Type': 'application/json', ...(init.headers ?? {}) }
  });
}

/** The consent a user gives on the simulated Google page, made without a browser. */
async function connectCalendar(backend: Backend, bearer: string): Promise<void> {
  const started = await api(backend, bearer, '/app/connectors/calendar', {
    method: 'POST',
    body: JSON.stringify({ native: true })
  });
  const { url } = (await started.json()) as { url: string };
  const form = new URLSearchParams(new URL(url).search);
  form.set('email', GOOGLE_ACCOUNT);
  form.set('name', 'Avery Quinn');
  const chosen = await fetch(`${backend.url}/sim/google/o/oauth2/v2/auth`, {
    method: 'POST',
    body: form,
    redirect: 'manual'
  });
  const back = await fetch(chosen.headers.get('location') ?? '');
  expect(back.ok).toBe(true);
}

test.describe('calendar connector', () => {
  test('connected on the simulated consent page, seen by the dialog’s poll and then activated', async ({
    page,
    backend,
    context
  }) => {
    await signInFirst(page, backend);
    await page.goto('/app/settings?tab=connectors');
    await dismissAgentCreation(page);
    const rows = page.getByRole('tabpanel', { name: 'Connectors' }).getByRole('listitem');
    const calendarRow = rows.filter({ hasText: 'Calendar' });
    await expect(calendarRow).toContainText('Not connected · Free');
    await calendarRow.getByRole('button', { name: 'Manage' }).click();

    const preview = page.getByRole('dialog', { name: 'Preview details' });
    await expect(preview).toContainText('Connect your Google account to authorize Calendar access.');
    await expect(preview.getByRole('switch', { name: 'Activate Calendar' })).toBeDisabled();

    const consentPage = context.waitForEvent('page');
    await preview.getByRole('button', { name: 'Connect Calendar' }).click();
    const consent = await consentPage;
    await expect(consent.getByText('local test Google')).toBeVisible();
    await expect(consent.getByText(/Google Calendar/).first()).toBeVisible();
    await consent.getByRole('button', { name: /Avery Quinn/ }).click();
    await expect(consent.getByText(`Google Calendar is connected for ${GOOGLE_ACCOUNT}`)).toBeVisible();
    await consent.close();

    // Nothing is pressed in the app: the dialog's poll brings the connection in.
    await expect(preview).toContainText(`Connected to ${GOOGLE_ACCOUNT}`, { timeout: 6000 });
    await expect(preview.getByRole('button', { name: 'Reconnect Calendar' })).toBeEnabled();
    const activate = preview.getByRole('switch', { name: 'Activate Calendar' });
    await expect(activate).toBeEnabled();
    await expect(activate).toHaveAttribute('aria-checked', 'false');
    await activate.click();
    await expect(activate).toHaveAttribute('aria-checked', 'true');
    expect(await violations(page, 'dialog')).toEqual([]);
    await preview.getByRole('button', { name: 'Close preview' }).click();
    await expect(calendarRow).toContainText('Active');
  });

  test('the calendar conversation waits for a connected and activated calendar', async ({ page, backend }) => {
    await signInFirst(page, backend);
    await page.goto('/app/assistants');
    await createFirstAgent(page, 'Reception');
    const thread = page.locator('.thread');
    await thread.getByRole('button', { name: 'Show more suggestions' }).click();
    await thread.getByRole('button', { name: 'Edit calendar' }).click();
    await expect(page).toHaveURL(/\/app\/settings\?tab=connectors$/);
    await expect(page.getByRole('tab', { name: 'Connectors' })).toHaveAttribute('aria-selected', 'true');
  });

  test('an address with calendar=cancelled opens the Calendar preview with the note', async ({ page, backend }) => {
    await signInFirst(page, backend);
    await page.goto('/app/settings?calendar=cancelled');
    await dismissAgentCreation(page);
    await expect(page.getByRole('tab', { name: 'Connectors' })).toHaveAttribute('aria-selected', 'true');
    const preview = page.getByRole('dialog', { name: 'Preview details' });
    await expect(preview).toContainText('Calendar authorization was cancelled. You can try again.');
    await expect(preview).toContainText('Connect your Google account to authorize Calendar access.');
  });

  test('business tools are saved with the phone record', async ({ page, backend }) => {
    await signInFirst(page, backend);
    await page.goto('/app/assistants');
    await createFirstAgent(page, 'Reception');
    const bearer = await token(page);
    await connectCalendar(backend, bearer);
    const workspace = (await (await api(backend, bearer, '/app/data/workspace')).json()) as {
      value: { agents: { id: string }[] };
    };
    const agentId = workspace.value.agents[0].id;
    const memories = (await (await api(backend, bearer, '/app/data/memories')).json()) as { version: number };
    const items = [
      { id: 'hours', agentId, kind: 'Text', title: 'Opening hours', content: 'We open at nine.', shareWithCalls: true },
      { id: 'prices', agentId, kind: 'Text', title: 'Prices', content: 'A cut is 30 dollars.' }
    ];
    const put = await api(backend, bearer, '/app/data/memories', {
      method: 'PUT',
      body: JSON.stringify({ value: items, version: memories.version })
    });
    expect(put.ok).toBe(true);
    const resources = (await (await api(backend, bearer, `/app/telephony/${agentId}/resources`)).json()) as {
      calendars: { id: string; name: string }[];
    };
    const second = resources.calendars[1];

    await page.goto('/app/assistants?phone=setup');
    const editor = page.getByRole('complementary', { name: 'Agent editor' });
    await editor.locator('summary', { hasText: 'Business tools' }).click();
    const access = editor.getByRole('switch', { name: 'Calendar availability' });
    await expect(access).toBeEnabled();
    await expect(editor.getByRole('button', { name: 'Connect calendar' })).toHaveCount(0);
    await access.click();
    await editor.getByRole('button', { name: 'Calendar', exact: true }).click();
    await page.getByRole('menuitemradio', { name: second.name }).click();
    await editor.getByRole('button', { name: 'Appointment length' }).click();
    await page.getByRole('menuitemradio', { name: '45 min' }).click();
    await editor.getByRole('switch', { name: 'Customer bookings' }).click();
    // "Opening hours" is shared on calls by its own choice until the selection changes here.
    const hours = editor.getByRole('switch', { name: 'Share Opening hours on calls' });
    await expect(hours).toBeChecked();
    await hours.click();
    await editor.getByRole('switch', { name: 'Share Prices on calls' }).click();
    expect(await violations(page, 'aside')).toEqual([]);

    await editor.getByRole('button', { name: 'Save phone settings' }).click();
    await expect(editor.getByRole('status').filter({ hasText: 'Phone settings saved.' })).toBeVisible();

    const stored = (await (await api(backend, bearer, '/app/data/workspace')).json()) as {
      value: { agents: { phone: Record<string, unknown> }[] };
    };
    const phone = stored.value.agents[0].phone;
    expect(phone).toMatchObject({
      calendarAccess: true,
      calendarBooking: true,
      calendarId: second.id,
      appointmentMinutes: 45,
      knowledgeIds: ['prices']
    });
    expect(phone.knowledgeSelectionRevision).toMatch(/^[0-9a-f-]{36}$/);

    await page.reload();
    await page.goto('/app/assistants?phone=setup');
    await editor.locator('summary', { hasText: 'Business tools' }).click();
    await expect(editor.getByRole('switch', { name: 'Share Prices on calls' })).toBeChecked();
    await expect(editor.getByRole('switch', { name: 'Share Opening hours on calls' })).not.toBeChecked();
    await expect(editor.getByRole('button', { name: 'Calendar', exact: true })).toContainText(second.name);
    await expect(editor.getByRole('button', { name: 'Appointment length' })).toContainText('45 min');
    // Switching availability off switches bookings off too.
    await editor.getByRole('switch', { name: 'Calendar availability' }).click();
    await expect(editor.getByRole('switch', { name: 'Customer bookings' })).toHaveCount(0);
    await editor.getByRole('switch', { name: 'Calendar availability' }).click();
    await expect(editor.getByRole('switch', { name: 'Customer bookings' })).not.toBeChecked();
  });
});
