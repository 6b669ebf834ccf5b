// The signed-in workspace: sections, side panels, the shared dialog, the plan-limit dialog, the
// drawer of the narrow layout and signing out.
import type { Page } from '@playwright/test';
import { BUILT_SERVICE_URL, test, expect } from './fixtures';
import { signInFirst, TOKEN_KEY } from './accounts';
import { dismissAgentCreation } from './agents';
import type { Backend } from './servers';

const agent = (id: string, name: string, color: string) => ({
  id,
  name,
  color,
  shape: 'square',
  emotion: 0,
  language: 'Auto-detect',
  voice: 'Female American',
  speed: '1',
  notifications: true
});
const AGENTS = {
  agents: [
    agent('agent-reception', 'Reception', 'var(--color-chart-1)'),
    { ...agent('agent-team', 'Front team', 'var(--color-chart-5)'), members: ['agent-reception'] }
  ],
  active: 'agent-reception',
  editor: null,
  messages: {},
  model: 'Auto',
  permission: 'Ask before actions'
};

/** The workspace document the service holds, as the bootstrap hands it over. */
async function withWorkspaceDocument(page: Page, backend: Backend, value: object) {
  await page.route('**/app/bootstrap', async (route) => {
    const response = await route.fetch({ url: route.request().url().replace(BUILT_SERVICE_URL, backend.url) });
    const body = await response.json();
    body.dashboard.workspace = { value, version: 1 };
    await route.fulfill({ response, json: body });
  });
}

const storedToken = (page: Page) => page.evaluate((key) => localStorage.getItem(key), TOKEN_KEY);

test.describe('the workspace', () => {
  test('opens on Assistants and navigates between the sections', async ({ page, backend }) => {
    const email = await signInFirst(page, backend);
    await page.goto('/app/assistants');
    await dismissAgentCreation(page);
    await expect(page).toHaveTitle('Assistants | Quorbell');
    await expect(page.locator('meta[name="robots"]')).toHaveAttribute('content', 'noindex,nofollow');
    const workspace = page.getByRole('navigation', { name: 'Workspace' });
    await expect(workspace.getByRole('button', { name: 'Assistants' })).toHaveAttribute('aria-current', 'page');
    await expect(page.getByRole('heading', { name: 'Create your first agent' })).toBeVisible();
    await expect(page.getByText('Set a name and instructions. Your Free plan includes one agent.')).toBeVisible();
    await expect(page.getByRole('button', { name: 'Account menu' })).toContainText(email);

    for (const [section, path] of [
      ['Calls', '/app/calls'],
      ['Contacts', '/app/contacts'],
      ['Knowledge', '/app/memory'],
      ['Subscription', '/app/subscription']
    ]) {
      await workspace.getByRole('button', { name: section }).click();
      await expect(page).toHaveURL(new RegExp(`${path}$`));
      await expect(page).toHaveTitle(`${section} | Quorbell`);
      await expect(page.getByRole('heading', { level: 1 })).toHaveText(section);
      await expect(workspace.getByRole('button', { name: section })).toHaveAttribute('aria-current', 'page');
    }

    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await expect(page).toHaveTitle('Settings | Quorbell');
    await page.getByRole('button', { name: 'Account menu' }).click();
    await page.getByRole('menuitem', { name: 'Subscription' }).click();
    await expect(page).toHaveURL(/\/app\/subscription$/);
    await expect(page.getByRole('menu')).toHaveCount(0);
  });

  test('lists the agents, searches them and opens one side panel at a time', async ({ page, backend }) => {
    await signInFirst(page, backend);
    await withWorkspaceDocument(page, backend, AGENTS);
    await page.goto('/app/assistants');

    const conversations = page.getByRole('complementary', { name: 'Conversations' });
    await expect(conversations.getByRole('button', { name: /Reception/ })).toHaveAttribute('aria-current', 'true');
    await expect(conversations.getByRole('button', { name: /Reception/ })).toContainText('Edit agent configuration');
    await conversations.getByRole('button', { name: 'Search conversations' }).click();
    await expect(page.getByRole('searchbox', { name: 'Search conversations' })).toBeFocused();
    await page.keyboard.type('TEAM');
    await expect(conversations.getByRole('listitem')).toHaveCount(1);
    await conversations.getByRole('button', { name: /Front team/ }).click();
    await expect(
      page.locator('header.conversation-header').getByRole('button', { name: 'Edit Front team' })
    ).toBeVisible();

    const tasks = page.getByRole('button', { name: 'Tasks', exact: true });
    const callLog = page.getByRole('button', { name: 'Call log', exact: true });
    await tasks.click();
    await expect(page.getByRole('complementary', { name: 'Tasks for Front team' })).toBeVisible();
    await expect(tasks).toHaveAttribute('aria-expanded', 'true');

    await callLog.click();
    await expect(page.getByRole('complementary', { name: 'Call log for Front team' })).toBeVisible();
    await expect(page.getByRole('complementary', { name: 'Tasks for Front team' })).toHaveCount(0);
    await expect(tasks).toHaveAttribute('aria-expanded', 'false');

    await page.locator('header.conversation-header').getByRole('button', { name: 'Edit Front team' }).click();
    await expect(page.getByRole('complementary', { name: 'Agent editor' })).toBeVisible();
    await expect(page.getByRole('complementary', { name: /^Call log for/ })).toHaveCount(0);
    await page.getByRole('button', { name: 'Close agent editor' }).click();
    await expect(
      page.locator('header.conversation-header').getByRole('button', { name: 'Edit Front team' })
    ).toBeFocused();

    await page.getByRole('button', { name: 'Agent knowledge' }).click();
    await expect(page.getByRole('heading', { name: 'Knowledge' })).toBeFocused();
    await page.getByRole('button', { name: 'Close agent knowledge' }).click();
    await expect(page.getByRole('button', { name: 'Agent knowledge' })).toBeFocused();
  });

  test('"?phone=setup" opens the named agent’s editor', async ({ page, backend }) => {
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await signInFirst(page, backend);
    await withWorkspaceDocument(page, backend, AGENTS);
    await page.goto('/app/assistants?phone=setup&agent=agent-team&task=f1');
    const editor = page.getByRole('complementary', { name: 'Agent editor' });
    await expect(editor.getByRole('heading', { name: 'Front team' })).toBeVisible();
    await expect(
      page.locator('header.conversation-header').getByRole('button', { name: 'Edit Front team' })
    ).toHaveAttribute('aria-expanded', 'true');
    // The link opened the editor once; from here the tabs and the close button are the user's.
    await editor.getByRole('tab', { name: 'Profile' }).click();
    await expect(editor.getByRole('tab', { name: 'Profile' })).toHaveAttribute('aria-selected', 'true');
    await page.getByRole('button', { name: 'Close agent editor' }).click();
    await expect(editor).toHaveCount(0);
    expect(errors).toEqual([]);
  });

  test('Escape closes only the dialog', async ({ page, backend }) => {
    await signInFirst(page, backend);
    await withWorkspaceDocument(page, backend, AGENTS);
    await page.goto('/app/assistants');
    await page.getByRole('button', { name: 'Tasks', exact: true }).click();
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Files' });
    await expect(dialog).toBeVisible();

    await page.keyboard.press('Escape');
    await expect(dialog).toHaveCount(0);
    await expect(page.getByRole('complementary', { name: 'Tasks for Reception' })).toBeVisible();
    await expect(page.getByRole('button', { name: 'Files', exact: true })).toBeFocused();

    await page.getByRole('button', { name: 'Files', exact: true }).click();
    await page.getByRole('button', { name: 'Close dialog' }).click();
    await expect(dialog).toHaveCount(0);
  });

  test('a plan-limit event opens the limit dialog, whose "View plans" goes to the subscription', async ({
    page,
    backend
  }) => {
    await signInFirst(page, backend);
    await page.goto('/app/calls');
    await expect(page).toHaveTitle('Calls | Quorbell');
    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent('quorbell-plan-limit', { detail: { feature: 'Custom voice' } }))
    );
    const dialog = page.getByRole('dialog', { name: 'Free plan limit' });
    await expect(dialog).toHaveText(
      /Your Free plan does not include Custom voice\. Free includes one agent and preset voices\. Paid plan changes are not available yet\./
    );
    await dialog.getByRole('button', { name: 'Close', exact: true }).click();
    await expect(dialog).toHaveCount(0);

    await page.evaluate(() => window.dispatchEvent(new CustomEvent('quorbell-plan-limit', { detail: {} })));
    await expect(dialog).toContainText('Your Free plan does not include this feature.');
    await dialog.getByRole('button', { name: 'View plans' }).click();
    await expect(page).toHaveURL(/\/app\/subscription$/);
    await expect(dialog).toHaveCount(0);
  });

  test('"Create agent" with an agent already there names the plan limit', async ({ page, backend }) => {
    await signInFirst(page, backend);
    await withWorkspaceDocument(page, backend, AGENTS);
    await page.goto('/app/assistants');
    await page.getByRole('button', { name: 'Create agent' }).click();
    await expect(page.getByRole('dialog', { name: 'Free plan limit' })).toContainText(
      'does not include additional agents.'
    );
  });

  test('the account menu opens upwards, moves by keys and type-ahead, and Escape returns to its trigger', async ({
    page,
    backend
  }) => {
    await signInFirst(page, backend);
    await page.goto('/app/assistants');
    await dismissAgentCreation(page);
    const trigger = page.getByRole('button', { name: 'Account menu' });
    await trigger.focus();
    await page.keyboard.press('ArrowUp');
    const menu = page.getByRole('menu', { name: 'Account menu' });
    await expect(menu).toBeVisible();
    await expect(page.getByText('Free plan', { exact: true })).toBeVisible();
    await expect(menu.getByRole('menuitem', { name: 'Sign out' })).toBeFocused();
    await page.keyboard.press('ArrowDown');
    await expect(menu.getByRole('menuitem', { name: 'Settings' })).toBeFocused();
    await page.keyboard.type('su');
    await expect(menu.getByRole('menuitem', { name: 'Subscription' })).toBeFocused();

    const [menuBox, triggerBox] = [await page.locator('[data-menu-popup]').boundingBox(), await trigger.boundingBox()];
    expect(menuBox!.y + menuBox!.height).toBeLessThanOrEqual(triggerBox!.y);
    expect(Math.round(menuBox!.width)).toBe(Math.round(triggerBox!.width));

    await page.keyboard.press('Escape');
    await expect(menu).toHaveCount(0);
    await expect(trigger).toBeFocused();

    await trigger.click();
    await expect(menu).toBeVisible();
    await page.getByRole('heading', { name: 'Create your first agent' }).click();
    await expect(menu).toHaveCount(0);
  });

  test('signing out returns to "/login"; a refused sign-out keeps the user signed in', async ({ page, backend }) => {
    await signInFirst(page, backend);
    await page.goto('/app/assistants');
    await dismissAgentCreation(page);

    await page.route('**/api/auth/sign-out', (route) => route.abort('connectionrefused'));
    await page.getByRole('button', { name: 'Account menu' }).click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await expect(page.getByRole('alert')).toHaveText('Unable to connect. Please try again.');
    await expect(page).toHaveURL(/\/app\/assistants$/);
    expect(await storedToken(page)).not.toBeNull();

    await page.unroute('**/api/auth/sign-out');
    await page.getByRole('button', { name: 'Account menu' }).click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await expect(page).toHaveURL(/\/login$/);
    expect(await storedToken(page)).toBeNull();
  });
});

test.describe('the narrow layout', () => {
  test.use({ viewport: { width: 420, height: 760 } });

  test('the drawer keeps focus inside, makes the main area inert and gives focus back', async ({ page, backend }) => {
    await signInFirst(page, backend);
    await withWorkspaceDocument(page, backend, AGENTS);
    await page.goto('/app/assistants');

    const open = page.getByRole('button', { name: 'Open navigation' });
    await open.click();
    const drawer = page.getByRole('dialog', { name: 'Conversations' });
    await expect(drawer).toBeVisible();
    await expect(page.getByRole('button', { name: 'Dismiss navigation' })).toBeFocused();
    await expect(page.locator('main')).toHaveAttribute('inert', '');

    const visited = new Set<string>();
    for (let i = 0; i < 20; i += 1) {
      await page.keyboard.press('Tab');
      const inside = await page.evaluate(() => !!document.activeElement?.closest('[aria-label="Conversations"]'));
      expect(inside).toBe(true);
      visited.add(
        await page.evaluate(
          () => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent?.trim() ?? ''
        )
      );
    }
    expect(visited).toContain('Dismiss navigation');
    expect(visited).toContain('Account menu');
    await page.keyboard.press('Shift+Tab');
    expect(await page.evaluate(() => !!document.activeElement?.closest('[aria-label="Conversations"]'))).toBe(true);

    await page.keyboard.press('Escape');
    await expect(drawer).toHaveCount(0);
    await expect(open).toBeFocused();
    await expect(page.locator('main')).not.toHaveAttribute('inert', '');

    await open.click();
    await page.getByRole('button', { name: 'Close navigation' }).click({ position: { x: 400, y: 380 } });
    await expect(drawer).toHaveCount(0);

    await open.click();
    await page.getByRole('navigation', { name: 'Workspace' }).getByRole('button', { name: 'Calls' }).click();
    await expect(page).toHaveTitle('Calls | Quorbell');
    await expect(drawer).toHaveCount(0);
  });
});
