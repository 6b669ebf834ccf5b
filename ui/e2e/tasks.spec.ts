// The tasks panel against the local service: an approved call task runs on the phone simulator,
// call by call, until its quotes are compared; its live call can be stepped into.
import { type Page } from '@playwright/test';
import { test, expect } from './fixtures';
import type { Backend } from './servers';
import { signInFirst } from './accounts';
import { createFirstAgent } from './agents';

/** Signs in with an agent "Reception" whose line has a business number, runs the phone simulator
 *  at `speed`, approves a call task for three plumbers and opens the Tasks panel on it. */
async function startPlumberTask(page: Page, backend: Backend, speed: number) {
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
  expect(
    (
      await fetch(`${backend.url}/dev/clock`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ speed })
      })
    ).ok
  ).toBe(true);

  const message = page.getByRole('textbox', { name: 'Message' });
  await message.fill('call three plumbers for quotes in Oakland');
  await message.press('Enter');
  const proposals = page.getByRole('list', { name: 'Messages' }).getByRole('group', { name: 'Proposed actions' });
  await proposals.getByRole('button', { name: /^(Start task|Schedule calls)$/ }).click();

  await page.getByRole('button', { name: 'Tasks', exact: true }).click();
  const panel = page.getByRole('complementary', { name: 'Tasks for Reception' });
  await expect(panel.getByRole('heading', { name: 'Tasks' })).toBeFocused();
  const group = panel.getByRole('button', { name: /plumber/i }).first();
  await expect(group).toBeVisible({ timeout: 15_000 });
  // The running group opens by itself on the panel's first load, or once it is expanded.
  if ((await group.getAttribute('aria-expanded')) !== 'true') await group.click();
  return { panel, group };
}

test('an approved call task runs to completion with a quote comparison', async ({ page, backend }) => {
  test.setTimeout(90_000);
  // The simulated calls run fifty times faster than real time.
  const { panel, group } = await startPlumberTask(page, backend, 50);
  const calls = panel.getByRole('list', { name: 'Grouped task calls' });
  await expect(calls.getByRole('listitem')).toHaveCount(3);

  await expect(group).toContainText('Completed', { timeout: 60_000 });
  await expect(group).toContainText('3/3 targets processed');
  await expect(panel.getByRole('heading', { name: 'Quote comparison' })).toBeVisible();
  await expect(panel.getByText(/^Lowest quoted price · /)).toBeVisible();
  await expect(panel.getByRole('button', { name: 'Remove task' })).toBeEnabled();
});

test('stepping in to hold and resume a task’s live call changes its live banner', async ({ page, backend }) => {
  test.setTimeout(120_000);
  // Real time: each call lasts long enough to be stepped into.
  const { panel } = await startPlumberTask(page, backend, 1);
  const live = panel.getByRole('region', { name: 'Live call' });
  const controls = live.getByRole('group', { name: 'Live call controls' });
  const hold = controls.getByRole('button', { name: 'Wait on hold' });
  const resume = controls.getByRole('button', { name: 'Resume AI' });
  await expect(live.getByRole('heading', { name: /^Calling / })).toBeVisible({ timeout: 30_000 });
  await expect(live.getByText(/^Step \d of 3: /)).toBeVisible();

  const posted: { kind?: string; action?: string }[] = [];
  page.on('request', (request) => {
    if (request.method() === 'POST' && request.url().endsWith('/app/telephony/tasks'))
      posted.push(request.postDataJSON());
  });
  // A call that still rings, or that the business has put on hold itself, cannot take it yet.
  const waiting = live.getByRole('heading', { name: /^Waiting on hold · / });
  await expect(async () => {
    await expect(hold).toBeVisible({ timeout: 1000 });
    await hold.click();
    await expect(waiting).toBeVisible({ timeout: 3000 });
  }).toPass({ timeout: 60_000 });
  const contact = (await waiting.textContent())!.replace('Waiting on hold · ', '');
  await expect(live.getByText('AI speech is paused while on hold. Phone charges still apply.')).toBeVisible();
  await expect(hold).toHaveCount(0);

  await resume.click();
  // The banner may only change at the panel's next 5 s poll, when the call reports it is back.
  await expect(live.getByRole('heading', { name: `Calling ${contact}` })).toBeVisible({ timeout: 15_000 });
  await expect(live.getByText(/^Step \d of 3: /)).toBeVisible();
  await expect(hold).toBeVisible();
  await expect(resume).toHaveCount(0);
  expect(posted.map(({ action }) => action)).toContain('step-in-hold');
  expect(posted.at(-1)).toMatchObject({ kind: 'group', action: 'step-in-resume' });
});
