// The tasks panel against the local service: an approved call task runs on the phone simulator,
// call by call, until its quotes are compared.
import { test, expect } from './fixtures';
import { signInFirst } from './accounts';
import { createFirstAgent } from './agents';

test('an approved call task runs to completion with a quote comparison', async ({ page, backend }) => {
  test.setTimeout(90_000);
  await signInFirst(page, backend);
  await page.goto('/app/assistants');
  await createFirstAgent(page, 'Reception');
  // Calls are placed from the agent's business number.
  await page.goto('/app/assistants?phone=setup');
  const editor = page.getByRole('complementary', { name: 'Agent editor' });
  await editor.locator('summary', { hasText: 'Phone connection' }).click();
  await editor.getByLabel('Business number', { exact: true }).fill('+1 202 555 0123');
  await editor.getByRole('button', { name: 'Save phone settings' }).click();
  await expect(editor.getByRole('status').filter({ hasText: 'Phone settings saved.' })).toBeVisible();
  await editor.getByRole('button', { name: 'Close agent editor' }).click();
  // The simulated calls run fifty times faster than real time.
  expect(
    (
      await fetch(`${backend.url}/dev/clock`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ speed: 50 })
      })
    ).ok
  ).toBe(true);

  const message = page.getByRole('textbox', { name: 'Message' });
  await message.fill('call three plumbers for quotes in Oakland');
  await message.press('Enter');
  const proposals = page.getByRole('list', { name: 'Messages' }).getByRole('region', { name: 'Proposed actions' });
  await proposals.getByRole('button', { name: /^(Start task|Schedule calls)$/ }).click();

  await page.getByRole('button', { name: 'Tasks', exact: true }).click();
  const panel = page.getByRole('complementary', { name: 'Tasks for Reception' });
  await expect(panel.getByRole('heading', { name: 'Tasks' })).toBeFocused();
  const group = panel.getByRole('button', { name: /plumber/i }).first();
  await expect(group).toBeVisible({ timeout: 15_000 });
  // The running group opens by itself on the panel's first load, or once it is expanded.
  if ((await group.getAttribute('aria-expanded')) !== 'true') await group.click();
  const calls = panel.getByRole('list', { name: 'Grouped task calls' });
  await expect(calls.getByRole('listitem')).toHaveCount(3);

  await expect(group).toContainText('Completed', { timeout: 60_000 });
  await expect(group).toContainText('3/3 targets processed');
  await expect(panel.getByRole('heading', { name: 'Quote comparison' })).toBeVisible();
  await expect(panel.getByText(/^Lowest quoted price · /)).toBeVisible();
  await expect(panel.getByRole('button', { name: 'Remove task' })).toBeEnabled();
});
