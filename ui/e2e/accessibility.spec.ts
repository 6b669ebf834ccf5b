// An automated accessibility scan of the sign-in screens, the workspace in its main states and a
// conversation holding every kind of reply.
import { BUILT_SERVICE_URL, test, expect } from './fixtures';
import { signInFirst } from './accounts';
import { createFirstAgent, creationDialog, dismissAgentCreation } from './agents';
import { fillRichConversation } from './thread';
import { violations } from './axe';

const agent = (id: string, name: string) => ({
  id,
  name,
  color: 'var(--color-chart-1)',
  shape: 'square',
  emotion: 0,
  language: 'Auto-detect',
  voice: 'Female American',
  speed: '1',
  notifications: true
});

test.describe('accessibility', () => {
  for (const [path, heading] of [
    ['/login', 'Sign in'],
    ['/register', 'Create account'],
    ['/forgot-password', 'Reset your password'],
    ['/reset-password', 'Choose a new password']
  ]) {
    test(`the sign-in screen ${path} has no violations`, async ({ page, backend }) => {
      void backend;
      await page.goto(path);
      await expect(page.getByRole('heading', { name: heading })).toBeVisible();
      expect(await violations(page)).toEqual([]);
    });
  }

  test('the workspace has no violations in its sections, panels, menus and dialogs', async ({ page, backend }) => {
    await signInFirst(page, backend);
    await page.goto('/app/assistants');
    await expect(creationDialog(page)).toBeVisible();
    expect(await violations(page)).toEqual([]);
    await dismissAgentCreation(page);
    await expect(page.getByRole('heading', { name: 'Create your first agent' })).toBeVisible();
    expect(await violations(page)).toEqual([]);

    await page.getByRole('button', { name: 'Browse templates' }).click();
    await page.getByRole('button', { name: 'Preview Receptionist' }).click();
    expect(await violations(page)).toEqual([]);
    await page.getByRole('button', { name: 'Close assistant library' }).click();

    await page.getByRole('button', { name: 'Calls' }).click();
    await expect(page).toHaveTitle('Calls | Quorbell');
    expect(await violations(page)).toEqual([]);

    await page.getByRole('button', { name: 'Account menu' }).click();
    await expect(page.getByRole('menu')).toBeVisible();
    expect(await violations(page)).toEqual([]);
    await page.keyboard.press('Escape');

    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent('quorbell-plan-limit', { detail: { feature: 'Custom voice' } }))
    );
    await expect(page.getByRole('dialog', { name: 'Free plan limit' })).toBeVisible();
    expect(await violations(page)).toEqual([]);
  });

  test('the conversation header and a side panel have no violations', async ({ page, backend }) => {
    await signInFirst(page, backend);
    await page.route('**/app/bootstrap', async (route) => {
      const response = await route.fetch({ url: route.request().url().replace(BUILT_SERVICE_URL, backend.url) });
      const body = await response.json();
      body.dashboard.workspace = {
        value: {
          agents: [agent('a1', 'Reception')],
          active: 'a1',
          editor: null,
          messages: {},
          model: 'Auto',
          permission: 'Ask before actions'
        },
        version: 1
      };
      await route.fulfill({ response, json: body });
    });
    await page.goto('/app/assistants');
    await page.getByRole('button', { name: 'Search conversations' }).click();
    await page.getByRole('button', { name: 'Tasks', exact: true }).click();
    await expect(page.getByRole('complementary', { name: 'Tasks for Reception' })).toBeVisible();
    expect(await violations(page)).toEqual([]);

    await page.locator('header.conversation-header').getByRole('button', { name: 'Edit Reception' }).click();
    await page
      .getByRole('complementary', { name: 'Agent editor' })
      .locator('summary', { hasText: 'Proactivity' })
      .click();
    expect(await violations(page)).toEqual([]);
    await page.getByRole('button', { name: 'Delete agent' }).click();
    await expect(page.getByRole('dialog', { name: 'Delete this agent?' })).toBeVisible();
    expect(await violations(page)).toEqual([]);
  });

  for (const viewport of [
    { width: 1280, height: 820 },
    { width: 400, height: 700 }
  ]) {
    test(`the conversation with rich replies, a question and cards has no violations at ${viewport.width}×${viewport.height}`, async ({
      page,
      backend
    }) => {
      test.setTimeout(60_000);
      await page.setViewportSize(viewport);
      await signInFirst(page, backend);
      await page.goto('/app/assistants');
      await createFirstAgent(page, 'Reception');
      const editorClose = page.getByRole('button', { name: 'Close agent editor' });
      if (await editorClose.isVisible()) await editorClose.click();
      await fillRichConversation(page);
      const messages = page.getByRole('list', { name: 'Messages' });
      // What the scan must meet: a code block, a table, two sources of one site, the cards and the question.
      await expect(messages.locator('pre code')).not.toHaveCount(0);
      await expect(messages.locator('table')).not.toHaveCount(0);
      await expect(messages.getByRole('link', { name: 'quorbell.example' })).toHaveCount(2);
      await expect(messages.getByRole('group', { name: 'Proposed actions' })).toBeVisible();
      await expect(messages.getByRole('button', { name: 'Listen: Female British' })).toBeVisible();
      expect(await violations(page)).toEqual([]);

      // Answered: the choices are disabled and the one taken is marked. (The answer brings a
      // second "Proposed actions" group, so the card is scanned on its own here.)
      await messages.getByRole('button', { name: 'Female British', exact: true }).click();
      await expect(messages.locator('[aria-current="true"]')).toHaveCount(1, { timeout: 15_000 });
      await expect(page.getByText('Working…')).toHaveCount(0, { timeout: 15_000 });
      expect(await violations(page, '.message.has-choices')).toEqual([]);
    });
  }

  test.describe('in the narrow layout', () => {
    test.use({ viewport: { width: 420, height: 760 } });

    test('the open drawer has no violations', async ({ page, backend }) => {
      await signInFirst(page, backend);
      await page.goto('/app/assistants');
      await dismissAgentCreation(page);
      await page.getByRole('button', { name: 'Open navigation' }).click();
      await expect(page.getByRole('button', { name: 'Dismiss navigation' })).toBeFocused();
      expect(await violations(page)).toEqual([]);
    });
  });
});
