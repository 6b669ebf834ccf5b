// The command palette from the keyboard: Ctrl+K opens it over the workspace, typing filters,
// the arrows and Enter choose, Escape gives the focus back; a call is found through the
// service's full-text search. The open palette passes an accessibility scan.
import { AxeBuilder } from '@axe-core/playwright';
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { callAccount, setPhoneSpeed } from './calls';
import type { Backend } from './servers';
import { defaultRule } from '../settings/contacts/contact-record.ts';

const palette = (page: Page) => page.getByRole('dialog', { name: 'Command palette' });
const combobox = (page: Page) => palette(page).getByRole('combobox');
const options = (page: Page) => palette(page).getByRole('option');

async function completedCall(backend: Backend, token: string, id: string): Promise<void> {
  await expect
    .poll(
      async () => {
        const answer = await fetch(`${backend.url}/app/telephony/calls?agentId=&q=&call=${id}`, {
          headers: { Authorization: `Bearer ${token}` }
        });
        const body = (await answer.json()) as { calls: { id: string; status: string }[] };
        return body.calls.find((call) => call.id === id)?.status;
      },
      { timeout: 20_000 }
    )
    .toBe('completed');
}

test.describe('command palette', () => {
  test('opens with Ctrl+K, filters, moves with the arrows, chooses with Enter and gives the focus back', async ({
    page,
    backend
  }) => {
    await callAccount(page, backend);
    await page.goto('/app/assistants');
    const message = page.getByRole('textbox', { name: 'Message' });
    await message.click();

    await page.keyboard.press('Control+k');
    await expect(palette(page)).toBeVisible();
    await expect(combobox(page)).toBeFocused();
    await expect(combobox(page)).toHaveAttribute('aria-expanded', 'true');
    // Before anything is typed the actions come first.
    await expect(options(page).first()).toContainText('Create agent');
    await expect(options(page).first()).toHaveAttribute('aria-selected', 'true');

    // Escape closes it and the focus is back in the message field.
    await page.keyboard.press('Escape');
    await expect(palette(page)).toHaveCount(0);
    await expect(message).toBeFocused();

    // The sidebar's button opens it too; typing filters fuzzily.
    await page.getByRole('button', { name: 'Command palette' }).click();
    await combobox(page).pressSequentially('dat ctl');
    await expect(options(page)).toHaveCount(1);
    await expect(options(page).first()).toContainText('Data controls');
    await combobox(page).fill('data');
    await expect(options(page).nth(1)).toContainText('Export data');
    await page.keyboard.press('ArrowDown');
    const second = options(page).nth(1);
    await expect(second).toHaveAttribute('aria-selected', 'true');
    await expect(combobox(page)).toHaveAttribute('aria-activedescendant', (await second.getAttribute('id'))!);
    await page.keyboard.press('ArrowUp');
    await expect(options(page).first()).toHaveAttribute('aria-selected', 'true');
    await page.keyboard.press('Enter');
    await expect(palette(page)).toHaveCount(0);
    await expect(page).toHaveURL(/\/app\/settings\?tab=data$/);
    await expect(page.getByRole('tab', { name: 'Data controls' })).toHaveAttribute('aria-selected', 'true');

    // An agent is chosen by name and its conversation shown.
    await page.keyboard.press('Control+k');
    await combobox(page).fill('recep');
    await expect(options(page).first()).toContainText('Reception');
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(/\/app\/assistants$/);
    await expect(page.getByRole('textbox', { name: 'Message' })).toBeVisible();
  });

  test('"Connect calendar" opens the calendar connector, as the agent\'s Business tools do', async ({
    page,
    backend
  }) => {
    await callAccount(page, backend);
    await page.goto('/app/assistants');
    const message = page.getByRole('textbox', { name: 'Message' });
    await message.click();

    await page.keyboard.press('Control+k');
    await combobox(page).fill('connect cal');
    await expect(options(page).first()).toContainText('Connect calendar');
    await expect(options(page).first()).toContainText('Action');
    await page.keyboard.press('Enter');
    await expect(palette(page)).toHaveCount(0);
    await expect(page).toHaveURL(/\/app\/settings\?tab=connectors$/);
    await expect(page.getByRole('tab', { name: 'Connectors' })).toHaveAttribute('aria-selected', 'true');
    const calendarRow = page
      .getByRole('tabpanel', { name: 'Connectors' })
      .getByRole('listitem')
      .filter({ hasText: 'Calendar' });
    await expect(calendarRow).toContainText('Not connected · Free');
    await calendarRow.getByRole('button', { name: 'Manage' }).click();
    await expect(page.getByRole('dialog', { name: 'Preview details' })).toContainText(
      'Connect your Google account to authorize Calendar access.'
    );
  });

  test('finds a call by a word of its transcript', async ({ page, backend }) => {
    await setPhoneSpeed(backend, 100);
    const account = await callAccount(page, backend);
    const id = await account.call('urgent-leak');
    await completedCall(backend, account.token, id);
    await page.goto('/app/assistants');
    await expect(page.getByRole('textbox', { name: 'Message' })).toBeVisible();

    await page.keyboard.press('Control+k');
    const searched = page.waitForRequest((request) => request.url().includes('q=ceiling'));
    await combobox(page).fill('ceiling');
    await searched;
    const found = options(page).filter({ hasText: 'Call' });
    await expect(found).toHaveCount(1);
    await expect(found).toHaveAttribute('aria-selected', 'true');
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(new RegExp(`/app/calls\\?call=${id}$`));
  });

  test('opens a knowledge note for editing', async ({ page, backend }) => {
    const account = await callAccount(page, backend);
    const headers = { Authorization: `Bearer ${account.token}`, 'Content-Type': 'application/json' };
    const stored = (await (await fetch(`${backend.url}/app/data/memories`, { headers })).json()) as { version: number };
    const note = {
      id: 'hours',
      agentId: 'agent-reception',
      kind: 'Text',
      title: 'Opening hours',
      content: 'Mon to Fri'
    };
    const saved = await fetch(`${backend.url}/app/data/memories`, {
      method: 'PUT',
      headers,
      body: JSON.stringify({ value: [note], version: stored.version })
    });
    expect(saved.ok).toBe(true);
    await page.goto('/app/assistants');
    await expect(page.getByRole('textbox', { name: 'Message' })).toBeVisible();

    await page.keyboard.press('Control+k');
    await combobox(page).fill('opn hrs');
    await expect(options(page).first()).toContainText('Opening hours');
    await expect(options(page).first()).toContainText('Knowledge');
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(/\/app\/memory\?item=hours$/);
    await expect(page.getByRole('button', { name: 'Save changes' })).toBeVisible();
    await expect(page.getByText('Mon to Fri').first()).toBeVisible();
  });

  test('opens a contact chosen by a digit of its number', async ({ page, backend }) => {
    const account = await callAccount(page, backend);
    const headers = { Authorization: `Bearer ${account.token}`, 'Content-Type': 'application/json' };
    const stored = (await (await fetch(`${backend.url}/app/data/contacts`, { headers })).json()) as { version: number };
    const contact = {
      id: 'maya',
      name: 'Maya Chen',
      phone: '+1 415 555 0142',
      rule: defaultRule(['Reception'], 'UTC')
    };
    const saved = await fetch(`${backend.url}/app/data/contacts`, {
      method: 'PUT',
      headers,
      body: JSON.stringify({ value: [contact], version: stored.version })
    });
    expect(saved.ok, await saved.clone().text()).toBe(true);
    await page.goto('/app/assistants');
    await expect(page.getByRole('textbox', { name: 'Message' })).toBeVisible();

    await page.keyboard.press('Control+k');
    await combobox(page).fill('0142');
    await expect(options(page).first()).toContainText('Maya Chen');
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(/\/app\/contacts\?contact=maya$/);
    await expect(page.getByRole('dialog').getByRole('textbox').first()).toHaveValue('Maya Chen');
  });

  test('has no accessibility violations while open, wide and narrow', async ({ page, backend }) => {
    await callAccount(page, backend);
    for (const size of [
      { width: 1280, height: 820 },
      { width: 400, height: 700 }
    ]) {
      await page.setViewportSize(size);
      await page.goto('/app/assistants');
      await expect(page.getByRole('textbox', { name: 'Message' })).toBeVisible();
      await page.keyboard.press('Control+k');
      await combobox(page).fill('a');
      await expect(options(page).first()).toBeVisible();
      const { violations } = await new AxeBuilder({ page })
        .disableRules(['meta-viewport'])
        .include('dialog[aria-label="Command palette"]')
        .analyze();
      expect(
        violations.map(({ id, nodes }) => `${id}: ${nodes.map((node) => node.target.join(' ')).join(', ')}`),
        `at ${size.width}×${size.height}`
      ).toEqual([]);
    }
  });
});
