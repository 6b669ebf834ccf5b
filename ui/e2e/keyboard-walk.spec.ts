// A keyboard-only walk of every screen: Tab reaches every control with a visible focus and no
// trap, the main control of each screen works from the keyboard, and dialogs keep focus inside
// while open and give it back when they close.
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { walk, type WalkResult } from './keyboard';
import { callAccount, OPEN_ROW, ROW_TOGGLE, setPhoneSpeed } from './calls';
import { say } from './thread';

function expectClean(result: WalkResult) {
  expect.soft(result.withoutFocus, `${result.screen}: stops without a visible focus`).toEqual([]);
  expect.soft(result.unreachable, `${result.screen}: controls no key reaches`).toEqual([]);
  expect.soft(result.traps, `${result.screen}: traps`).toEqual([]);
  expect(result.stops, `${result.screen}: tab stops`).toBeGreaterThan(0);
}

async function walkScreen(page: Page, screen: string, within?: string): Promise<WalkResult> {
  const result = await walk(page, screen, { within });
  expectClean(result);
  return result;
}

test.describe('keyboard walk', () => {
  test('the sign-in screens', async ({ page, backend }) => {
    void backend;
    for (const [path, heading] of [
      ['/login', 'Sign in'],
      ['/register', 'Create account'],
      ['/forgot-password', 'Reset your password'],
      ['/reset-password', 'Choose a new password']
    ]) {
      await page.goto(path);
      await expect(page.getByRole('heading', { name: heading })).toBeVisible();
      await walkScreen(page, path);
    }
  });

  test('the assistants screen with a conversation, and the agent editor on each of its tabs', async ({
    page,
    backend
  }) => {
    test.setTimeout(90_000);
    await callAccount(page, backend);
    await page.goto('/app/assistants');
    await say(page, 'hello');
    await walkScreen(page, 'assistants');

    const edit = page.locator('header.conversation-header').getByRole('button', { name: 'Edit Reception' });
    await edit.focus();
    await page.keyboard.press('Enter');
    const editor = page.getByRole('complementary', { name: 'Agent editor' });
    const tabs = editor.getByRole('tablist', { name: 'Agent editor' });
    await expect(tabs).toBeVisible();
    for (const tab of ['Profile', 'Setup', 'Calls', 'Follow-ups']) {
      const button = tabs.getByRole('tab', { name: tab });
      if ((await button.getAttribute('aria-selected')) !== 'true') {
        await tabs.getByRole('tab', { selected: true }).focus();
        await page.keyboard.press('ArrowRight');
      }
      await expect(button).toHaveAttribute('aria-selected', 'true');
      await walkScreen(page, `agent editor: ${tab}`);
    }
  });

  test('the calls page and a call with its detail open', async ({ page, backend }) => {
    test.setTimeout(90_000);
    await setPhoneSpeed(backend, 100);
    const account = await callAccount(page, backend);
    await account.call('booking');
    await page.goto('/app/calls');
    const list = page.getByRole('list', { name: 'Calls' });
    await expect(async () => {
      await page.getByRole('button', { name: 'Refresh call history' }).click();
      await expect(list.locator(ROW_TOGGLE).filter({ hasText: 'completed' })).toHaveCount(1, { timeout: 1000 });
    }).toPass({ timeout: 20_000 });
    await walkScreen(page, 'calls');
    await list.locator(ROW_TOGGLE).focus();
    await page.keyboard.press('Enter');
    await expect(page.locator(OPEN_ROW)).toHaveCount(1);
    await walkScreen(page, 'call detail');
  });

  test('contacts, knowledge and the subscription', async ({ page, backend }) => {
    await callAccount(page, backend);
    for (const [path, title] of [
      ['/app/contacts', 'Contacts | Quorbell'],
      ['/app/memory', 'Knowledge | Quorbell'],
      ['/app/subscription', 'Subscription | Quorbell']
    ]) {
      await page.goto(path);
      await expect(page).toHaveTitle(title);
      await walkScreen(page, path);
    }
  });

  test('every settings tab', async ({ page, backend }) => {
    await callAccount(page, backend);
    for (const tab of ['account', 'connectors', 'usage', 'billing', 'ai', 'data']) {
      await page.goto(`/app/settings?tab=${tab}`);
      await expect(page.getByRole('tab', { selected: true })).toBeVisible();
      await walkScreen(page, `settings: ${tab}`);
    }
  });
});
