// A keyboard-only walk of every screen: Tab reaches every control with a visible focus and no
// trap, the main control of each screen works from the keyboard, and dialogs keep focus inside
// while open and give it back when they close.
import type { Locator, Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { walk, type WalkResult } from './keyboard';
import { callAccount, OPEN_ROW, ROW_TOGGLE, setPhoneSpeed } from './calls';
import { say } from './thread';
import { freshEmail, createAccount } from './accounts';
import { creationDialog } from './agents';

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

/** Focus as a readable name: what the walk needs to say where it is. */
function focusedName(page: Page): Promise<string> {
  return page.evaluate(() => {
    const element = document.activeElement;
    if (!element || element === document.body) return 'body';
    return element.getAttribute('aria-label') ?? (element as HTMLElement).innerText?.trim() ?? element.tagName;
  });
}

/** Presses `key` on `control` and expects `opened` to appear with the focus inside it. */
async function openWith(page: Page, control: Locator, opened: Locator, key = 'Enter') {
  await control.focus();
  await page.keyboard.press(key);
  await expect(opened).toBeVisible();
  await expect.poll(() => opened.evaluate((element) => element.contains(document.activeElement))).toBe(true);
}

/** Escape closes `opened` and gives the focus back to `control`. */
async function closeWithEscape(page: Page, control: Locator, opened: Locator) {
  await page.keyboard.press('Escape');
  await expect(opened).toHaveCount(0);
  await expect(control).toBeFocused();
}

test.describe('keyboard walk', () => {
  test('the walk itself notices a missing focus ring, a widget without arrow keys, a pressable text and a trap', async ({
    page
  }) => {
    await page.setContent(`
      <style>.bare:focus { outline: none; } button:focus-visible { outline: 2px solid blue; }</style>
      <button>Ringed</button>
      <button class="bare">Bare</button>
      <div role="tablist" id="good">
        <button role="tab" tabindex="0">One</button><button role="tab" tabindex="-1">Two</button>
      </div>
      <div role="tablist"><button role="tab" tabindex="0">Three</button><button role="tab" tabindex="-1">Four</button></div>
      <div id="pressable">Press me</div>
      <input aria-label="Trap" id="trap">
      <script>
        const tabs = [...document.querySelectorAll('#good [role=tab]')];
        document.getElementById('good').addEventListener('keydown', (event) => {
          const next = tabs[(tabs.indexOf(document.activeElement) + 1) % tabs.length];
          if (event.key === 'ArrowRight') next.focus();
        });
        document.getElementById('pressable')[Symbol('events')] = { click() {} };
        document.getElementById('trap').addEventListener('keydown', (event) => {
          if (event.key === 'Tab') event.preventDefault();
        });
      </script>`);
    const result = await walk(page, 'fixture', { record: false });
    expect(result.stops).toBe(5);
    expect(result.withoutFocus).toEqual(['button "Bare" looks the same focused and unfocused']);
    expect(result.unreachable).toEqual(['tab "Four"', 'div "Press me"']);
    expect(result.traps).toEqual(['Tab stays on input "Trap"']);
  });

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

  test('the side panels and dialogs of the assistants screen', async ({ page, backend }) => {
    test.setTimeout(60_000);
    await callAccount(page, backend);
    await page.goto('/app/assistants');
    const header = page.locator('header.conversation-header');
    await expect(header).toContainText('Reception');
    for (const [button, panel] of [
      ['Agent knowledge', 'Agent knowledge'],
      ['Tasks', 'Tasks for Reception'],
      ['Call log', 'Call log for Reception']
    ]) {
      await header.getByRole('button', { name: button, exact: true }).focus();
      await page.keyboard.press('Enter');
      await expect(page.getByRole('complementary', { name: panel })).toBeVisible();
      await walkScreen(page, `${panel} panel`);
    }

    const files = header.getByRole('button', { name: 'Files', exact: true });
    await openWith(page, files, page.getByRole('dialog', { name: 'Files' }));
    await walkScreen(page, 'files dialog', 'dialog[open]');
    await closeWithEscape(page, files, page.getByRole('dialog', { name: 'Files' }));

    const browse = page.getByRole('button', { name: 'Browse templates' });
    const library = page.getByRole('dialog', { name: 'Assistant library' });
    await openWith(page, browse, library);
    await walkScreen(page, 'assistant library', 'dialog[open]');
    await closeWithEscape(page, browse, library);

    // The command palette: Ctrl+K from wherever the focus is, Escape gives it back.
    await browse.focus();
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Command palette' });
    await expect(palette).toBeVisible();
    await walkScreen(page, 'command palette', 'dialog[open]');
    await closeWithEscape(page, browse, palette);
  });

  test('signing in and creating the first agent, from the keyboard only', async ({ page, backend }) => {
    const email = await createAccount(backend, 'Ada Lovelace', 'correct horse battery', freshEmail());
    await page.goto('/login');
    await page.getByRole('textbox', { name: 'Email' }).focus();
    await page.keyboard.type(email);
    await page.keyboard.press('Tab');
    await page.keyboard.type('correct horse battery');
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(/\/app\/assistants/);

    // The creation dialog opens by itself, holds the focus and keeps Tab inside.
    const dialog = creationDialog(page);
    await expect(dialog).toBeVisible();
    await expect.poll(() => dialog.evaluate((element) => element.contains(document.activeElement))).toBe(true);
    await walkScreen(page, 'agent creation dialog', 'dialog[open]');
    await dialog.getByPlaceholder('What should we call your agent?').focus();
    await page.keyboard.type('Reception');
    await page.keyboard.press('Enter');
    await expect(dialog).toHaveCount(0);
    await expect(page.locator('header.conversation-header')).toContainText('Reception');
    expect(await focusedName(page)).not.toBe('body');
  });

  test('menus and dialogs of the workspace keep focus inside and give it back', async ({ page, backend }) => {
    test.setTimeout(60_000);
    await callAccount(page, backend);
    await page.goto('/app/assistants');
    await expect(page.locator('header.conversation-header')).toContainText('Reception');

    // The account menu: opened with Enter, moved with the arrows, closed by Escape.
    const trigger = page.getByRole('button', { name: 'Account menu' });
    const menu = page.getByRole('menu', { name: 'Account menu' });
    await openWith(page, trigger, menu);
    const first = await focusedName(page);
    await page.keyboard.press('ArrowDown');
    expect(await focusedName(page)).not.toBe(first);
    await page.keyboard.press('End');
    await page.keyboard.press('Home');
    expect(await focusedName(page)).toBe(first);
    await closeWithEscape(page, trigger, menu);

    // Every other menu of the screen answers the same keys.
    const triggers = page.locator('[aria-haspopup=menu]:visible');
    expect(await triggers.count()).toBeGreaterThan(1);
    for (const other of await triggers.all()) {
      const name = (await other.getAttribute('aria-label')) ?? '';
      await openWith(page, other, page.getByRole('menu', { name }));
      await closeWithEscape(page, other, page.getByRole('menu', { name }));
    }

    // The agent deletion dialog, opened from the editor: Tab stays inside, Escape gives focus back.
    const edit = page.locator('header.conversation-header').getByRole('button', { name: 'Edit Reception' });
    await edit.focus();
    await page.keyboard.press('Enter');
    const remove = page
      .getByRole('complementary', { name: 'Agent editor' })
      .getByRole('button', { name: 'Delete agent' });
    const confirmation = page.getByRole('dialog', { name: 'Delete this agent?' });
    await openWith(page, remove, confirmation);
    await walkScreen(page, 'agent deletion dialog', 'dialog[open]');
    await closeWithEscape(page, remove, confirmation);

    // Deleting it for real: the focus lands on the page, not on nothing.
    await openWith(page, remove, confirmation);
    await confirmation.getByRole('button', { name: 'Delete agent' }).focus();
    await page.keyboard.press('Enter');
    await expect(confirmation).toHaveCount(0);
    await expect(page.getByRole('heading', { name: 'Create your first agent' })).toBeVisible();
    expect(await focusedName(page)).not.toBe('body');
  });

  test('a contact is added, edited and deleted from the keyboard', async ({ page, backend }) => {
    await callAccount(page, backend);
    await page.goto('/app/contacts');

    const add = page.getByRole('button', { name: 'Add contact' });
    const dialog = page.getByRole('dialog', { name: 'Add contact' });
    await openWith(page, add, dialog);
    await walkScreen(page, 'contact dialog', 'dialog[open]');
    await closeWithEscape(page, add, dialog);

    await openWith(page, add, dialog);
    await dialog.getByRole('textbox', { name: 'Name' }).focus();
    await page.keyboard.type('Maya Chen');
    await page.keyboard.press('Tab');
    await page.keyboard.type('+1 415 555 0142');
    await page.keyboard.press('Enter');
    await expect(dialog).toHaveCount(0);
    await expect(add).toBeFocused();
    await walkScreen(page, 'contacts with a contact');

    const row = page.getByRole('button', { name: 'Edit Maya Chen' });
    const editing = page.getByRole('dialog', { name: 'Edit contact' });
    await openWith(page, row, editing);
    await editing.getByRole('button', { name: 'Delete contact' }).focus();
    await page.keyboard.press('Enter');
    await expect(editing).toHaveCount(0);
    await expect(row).toHaveCount(0);
    // The row that opened the dialog is gone: the focus goes to the page's first control.
    await expect(add).toBeFocused();
  });

  test('a knowledge note is saved and removed from the keyboard', async ({ page, backend }) => {
    await callAccount(page, backend);
    await page.goto('/app/memory');
    await page.getByRole('textbox', { name: 'Context title' }).focus();
    await page.keyboard.type('Parking');
    await page.keyboard.press('Tab');
    await page.keyboard.type('Customers park behind the bakery on Elm Street.');
    await page.getByRole('button', { name: 'Save knowledge' }).focus();
    await page.keyboard.press('Enter');
    await expect(page.getByRole('heading', { name: 'Parking' })).toBeVisible();
    await walkScreen(page, 'knowledge with a note');

    await page.getByRole('button', { name: 'Remove Parking' }).focus();
    await page.keyboard.press('Enter');
    await expect(page.getByRole('heading', { name: 'A place for the details' })).toBeVisible();
    expect(await focusedName(page)).not.toBe('body');
  });

  test('a shared file is deleted from its menu without losing the focus', async ({ page, backend }) => {
    await callAccount(page, backend);
    await page.goto('/app/memory');
    await page.getByRole('radio', { name: 'File' }).click();
    await page
      .getByLabel('Upload context files')
      .setInputFiles([{ name: 'hours.txt', mimeType: 'text/plain', buffer: Buffer.from('Saturday 10 to 2') }]);
    await expect(page.getByRole('heading', { name: 'hours.txt' })).toBeVisible();
    await page.getByRole('button', { name: 'Assistants', exact: true }).click();

    const files = page.getByRole('button', { name: 'Files', exact: true });
    const dialog = page.getByRole('dialog', { name: 'Files' });
    await openWith(page, files, dialog);
    await expect(dialog.getByText('TXT · 16 B')).toBeVisible();
    await walkScreen(page, 'files dialog with a file', 'dialog[open]');
    const actions = dialog.getByRole('button', { name: 'Actions for hours.txt' });
    await openWith(page, actions, page.getByRole('menu', { name: 'Actions for hours.txt' }));
    await page.keyboard.press('End');
    await expect(page.getByRole('menuitem', { name: 'Delete file' })).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(dialog.getByRole('heading', { name: 'No documents shared yet' })).toBeVisible();
    await expect.poll(() => dialog.evaluate((element) => element.contains(document.activeElement))).toBe(true);
  });

  test.describe('in the narrow layout', () => {
    test.use({ viewport: { width: 400, height: 700 } });

    test('the navigation drawer keeps Tab inside and gives focus back on Escape', async ({ page, backend }) => {
      await callAccount(page, backend);
      await page.goto('/app/assistants');
      const open = page.getByRole('button', { name: 'Open navigation' });
      const drawer = page.getByRole('dialog', { name: 'Conversations' });
      await openWith(page, open, drawer);
      await walkScreen(page, 'navigation drawer', '.sidebar');
      await drawer.getByRole('button', { name: 'Dismiss navigation' }).focus();
      await closeWithEscape(page, open, drawer);
      await expect(page.locator('.sidebar')).toBeHidden();
      await walkScreen(page, 'assistants, narrow');
    });

    test('the sections in the narrow layout', async ({ page, backend }) => {
      test.setTimeout(60_000);
      await callAccount(page, backend);
      for (const [path, title] of [
        ['/app/calls', 'Calls | Quorbell'],
        ['/app/contacts', 'Contacts | Quorbell'],
        ['/app/memory', 'Knowledge | Quorbell'],
        ['/app/subscription', 'Subscription | Quorbell'],
        ['/app/settings?tab=account', 'Settings | Quorbell'],
        ['/app/settings?tab=data', 'Settings | Quorbell']
      ]) {
        await page.goto(path);
        await expect(page).toHaveTitle(title);
        await walkScreen(page, `${path}, narrow`);
      }
    });
  });
});
