// A walk through every screen, dialog, menu and popover of the workspace and the sign-in screens
// at the two window sizes, each scanned by axe-core as the user sees it. Where the narrow layout
// keeps a panel behind a button, the walk opens it. accessibility-summary.ts reports what the
// walks checked; the agent editor, the calls and the voice features are in
// accessibility-walk-phone.spec.ts.
import { expect } from './fixtures';
import { createAccount, signInFirst } from './accounts';
import { createFirstAgent, creationDialog, dismissAgentCreation } from './agents';
import { callAccount, setPhoneSpeed } from './calls';
import { fillRichConversation } from './thread';
import { closePanel, devPost, header, isCompact, isNarrow, openFromHeader, openSidebar, walkAtBothSizes } from './walk';

walkAtBothSizes('accessibility walk', [
  [
    'the sign-in screens',
    async (page, backend, walk) => {
      for (const [path, heading] of [
        ['/login', 'Sign in'],
        ['/register', 'Create account'],
        ['/forgot-password', 'Reset your password'],
        ['/reset-password', 'Choose a new password']
      ] as const) {
        await page.goto(path);
        await expect(page.getByRole('heading', { name: heading })).toBeVisible();
        await walk.screen(path);
      }
      const email = await createAccount(backend, 'Ada Lovelace', 'correct horse battery');
      await page.goto('/login');
      await page.getByLabel('Email').fill(email);
      await page.getByLabel('Password', { exact: true }).fill('not the password');
      await page.getByRole('button', { name: 'Sign in', exact: true }).click();
      await expect(page.getByRole('alert').first()).toBeVisible();
      await walk.screen('/login with an error');
      await page.goto('/forgot-password');
      await page.getByLabel('Email').fill(email);
      await page.getByRole('button', { name: 'Send reset link' }).click();
      await expect(page.getByText('If an account exists, a reset link has been sent.')).toBeVisible();
      await walk.screen('/forgot-password, link sent');
      await page.goto('/no-such-page');
      await expect(page).toHaveTitle('Error | Quorbell');
      await walk.screen('error page');
    }
  ],
  [
    'the workspace without agents, its menus and dialogs',
    async (page, backend, walk) => {
      await signInFirst(page, backend);
      await page.goto('/app/assistants');
      await expect(creationDialog(page)).toBeVisible();
      await walk.dialog('agent creation');
      await dismissAgentCreation(page);
      await expect(page.getByRole('heading', { name: 'Create your first agent' })).toBeVisible();
      await walk.screen('assistants without agents');

      await openSidebar(page);
      if (isNarrow(page)) await walk.dialog('navigation drawer');
      await page.getByRole('button', { name: 'Account menu' }).click();
      await expect(page.getByRole('menu', { name: 'Account menu' })).toBeVisible();
      await walk.dialog('account menu');
      await page.keyboard.press('Escape');
      await expect(page.getByRole('menu')).toHaveCount(0);

      await page.getByRole('button', { name: 'Browse templates' }).click();
      const library = page.getByRole('dialog', { name: 'Assistant library' });
      await expect(library).toBeVisible();
      await walk.dialog('template library');
      await library.getByRole('searchbox', { name: 'Search templates' }).fill('zebra');
      await expect(library.getByText('No templates found')).toBeVisible();
      await walk.dialog('template library without a match');
      await library.getByRole('button', { name: 'Clear search' }).click();
      await library.getByRole('button', { name: 'Preview Receptionist' }).click();
      await walk.dialog('template preview');
      await library.getByRole('button', { name: 'Use template' }).click();
      await expect(library).toHaveCount(0);
      await expect(creationDialog(page)).toBeVisible();
      await walk.dialog('agent creation from a template');
      await dismissAgentCreation(page);

      await page.keyboard.press('Escape');
      await page.keyboard.press('Control+k');
      const palette = page.getByRole('dialog', { name: 'Command palette' });
      await expect(palette).toBeVisible();
      await walk.dialog('command palette');
      await palette.getByRole('combobox').fill('set');
      await expect(palette.getByRole('option').first()).toBeVisible();
      await walk.dialog('command palette with matches');
      await page.keyboard.press('Escape');
      await expect(palette).toHaveCount(0);

      await page.evaluate(() =>
        window.dispatchEvent(new CustomEvent('quorbell-plan-limit', { detail: { feature: 'Custom voice' } }))
      );
      await expect(page.getByRole('dialog', { name: 'Free plan limit' })).toBeVisible();
      await walk.dialog('plan limit');
    }
  ],
  [
    'a conversation with every kind of reply',
    async (page, backend, walk) => {
      await signInFirst(page, backend);
      await page.goto('/app/assistants');
      await createFirstAgent(page, 'Reception');
      const editorClose = page.getByRole('button', { name: 'Close agent editor' });
      if (await editorClose.isVisible()) await editorClose.click();
      await walk.screen('conversation without messages');
      await fillRichConversation(page);
      await walk.screen('conversation with every kind of reply');
      const messages = page.getByRole('list', { name: 'Messages' });
      await messages.getByRole('button', { name: 'Female British', exact: true }).click();
      await expect(messages.locator('[aria-current="true"]')).toHaveCount(1, { timeout: 15_000 });
      await expect(page.getByText('Working…')).toHaveCount(0, { timeout: 15_000 });
      await walk.screen('conversation with an answered question');
    }
  ],
  [
    'the conversation header, its panels, menus and dialogs',
    async (page, backend, walk) => {
      await setPhoneSpeed(backend, 50);
      await callAccount(page, backend);
      await page.goto('/app/assistants');
      await expect(page.getByRole('textbox', { name: 'Message' })).toBeVisible();

      // The sidebar with the agent's conversation, searched (the narrow layout's drawer).
      await openSidebar(page);
      await page.getByRole('button', { name: 'Search conversations' }).click();
      await page.getByRole('searchbox', { name: 'Search conversations' }).fill('Rec');
      await walk.screen('sidebar with a searched conversation');
      if (isNarrow(page)) {
        await page.getByRole('button', { name: 'Dismiss navigation' }).click();
      } else {
        await page.getByRole('button', { name: 'Search conversations' }).click();
      }

      await header(page).getByRole('button', { name: 'Call options' }).click();
      await walk.dialog('call options menu');
      await page.getByRole('menuitem', { name: 'Simulate inbound call' }).click();
      const knowledgeFirst = page.getByRole('dialog', { name: 'Create knowledge first' });
      await expect(knowledgeFirst).toBeVisible();
      await walk.dialog('create knowledge first');
      await knowledgeFirst.getByRole('button', { name: 'Cancel' }).click();

      if (isCompact(page)) {
        await header(page).getByRole('button', { name: 'Conversation options' }).click();
        await walk.dialog('conversation options menu');
        await page.keyboard.press('Escape');
      }

      await openFromHeader(page, 'Files');
      const files = page.getByRole('dialog', { name: 'Files' });
      await expect(files).toBeVisible();
      await walk.dialog('files');
      await files
        .getByRole('button', { name: /^Close/ })
        .first()
        .click();
      await expect(files).toHaveCount(0);

      await openFromHeader(page, 'Knowledge');
      const knowledge = page.getByRole('complementary', { name: /knowledge/i });
      await expect(knowledge).toBeVisible();
      await walk.screen('agent knowledge panel');
      await closePanel(knowledge);

      // A call task that runs on the phone simulator, in the tasks panel.
      const message = page.getByRole('textbox', { name: 'Message' });
      await message.fill('call three plumbers for quotes in Oakland');
      await message.press('Enter');
      const proposals = page.getByRole('list', { name: 'Messages' }).getByRole('group', { name: 'Proposed actions' });
      await proposals.getByRole('button', { name: /^(Start task|Schedule calls)$/ }).click();
      await openFromHeader(page, 'Tasks');
      const tasks = page.getByRole('complementary', { name: 'Tasks for Reception' });
      const group = tasks.getByRole('button', { name: /plumber/i }).first();
      await expect(group).toBeVisible({ timeout: 15_000 });
      if ((await group.getAttribute('aria-expanded')) !== 'true') await group.click();
      await expect(tasks.getByRole('list', { name: 'Grouped task calls' }).getByRole('listitem')).toHaveCount(3);
      await walk.screen('tasks panel with a call task');
      await expect(group).toContainText('Completed', { timeout: 60_000 });
      await walk.screen('tasks panel with a completed call task');
      await closePanel(tasks);

      await header(page).getByRole('button', { name: 'Call log' }).click();
      const log = page.getByRole('complementary', { name: 'Call log for Reception' });
      await expect(log).toBeVisible();
      await expect(log.locator('[data-call-id]').first()).toBeVisible();
      await walk.screen('call log panel');
    }
  ],
  [
    'Contacts and Knowledge',
    async (page, backend, walk) => {
      await devPost(backend, '/dev/assistant', { stepDelayMs: 0 });
      await callAccount(page, backend);
      await page.goto('/app/contacts');
      await expect(page.getByRole('heading', { name: 'Make room for your people' })).toBeVisible();
      await walk.screen('contacts without contacts');
      await page.getByRole('button', { name: 'Add your first contact' }).click();
      let dialog = page.getByRole('dialog', { name: 'Add contact' });
      await dialog.getByLabel('Name').fill('Maya Chen');
      await dialog.getByLabel('Phone number').fill('555 01');
      await dialog.getByRole('button', { name: 'Save contact' }).click();
      await expect(dialog.getByRole('alert')).toBeVisible();
      await dialog.getByLabel('All day').uncheck();
      await walk.dialog('add contact');
      await dialog.getByLabel('Phone number').fill('+1 (415) 555-0142');
      await dialog.getByRole('button', { name: 'Save contact' }).click();
      await expect(dialog).toHaveCount(0);
      await walk.screen('contacts');
      await page.getByRole('searchbox', { name: 'Search contacts' }).fill('nobody here');
      await expect(page.getByRole('heading', { name: 'No contacts found' })).toBeVisible();
      await walk.screen('contacts without a match');
      await page.getByRole('searchbox', { name: 'Search contacts' }).fill('');
      await page.getByRole('button', { name: 'Edit Maya Chen' }).click();
      dialog = page.getByRole('dialog', { name: 'Edit contact' });
      await expect(dialog).toBeVisible();
      await walk.dialog('edit contact');
      await page.keyboard.press('Escape');

      await page.goto('/app/memory');
      await expect(page.getByRole('heading', { name: 'A place for the details' })).toBeVisible();
      await walk.screen('knowledge without items');
      await page.getByRole('textbox', { name: 'Context title' }).fill('Parking');
      await page.getByRole('textbox', { name: 'Text context' }).fill('Customers park behind the bakery on Elm Street.');
      await page.getByRole('button', { name: 'Save knowledge' }).click();
      await expect(page.getByRole('heading', { name: 'Parking' })).toBeVisible();
      await walk.screen('knowledge with an item');
      await page.goto('/app/assistants');
      await openFromHeader(page, 'Knowledge');
      const panel = page.getByRole('complementary', { name: /knowledge/i });
      await expect(panel.getByText('Parking').first()).toBeVisible();
      await walk.screen('agent knowledge panel with an item');
      await page.goto('/app/memory');
      await page.getByRole('searchbox', { name: 'Search context' }).fill('garage');
      await expect(page.getByRole('heading', { name: 'No matching context' })).toBeVisible();
      await walk.screen('knowledge without a match');
      await page.getByRole('searchbox', { name: 'Search context' }).fill('');
      await page.getByRole('radio', { name: 'File' }).click();
      await page
        .getByLabel('Upload context files')
        .setInputFiles([{ name: 'hours.txt', mimeType: 'text/plain', buffer: Buffer.from('Saturday 10 to 2') }]);
      await expect(page.getByRole('heading', { name: 'hours.txt' })).toBeVisible();
      await walk.screen('knowledge with a file');

      // A fact the assistant learns from the conversation, suggested on the Knowledge page.
      await page.goto('/app/assistants');
      const message = page.getByRole('textbox', { name: 'Message' });
      await message.fill("We're closed on Sundays.");
      await message.press('Enter');
      await expect(page.getByRole('list', { name: 'Messages' }).locator('.message.assistant').last()).toContainText(
        'Learned knowledge'
      );
      await openFromHeader(page, 'Files');
      const files = page.getByRole('dialog', { name: 'Files' });
      await expect(files.getByRole('button', { name: 'Download hours.txt' })).toBeVisible();
      await walk.dialog('files with a document');
      await files.getByRole('button', { name: 'Actions for hours.txt' }).click();
      await expect(page.getByRole('menuitem', { name: 'Delete file' })).toBeVisible();
      await walk.dialog('file actions menu');
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      await expect(files).toHaveCount(0);
      await page.goto('/app/memory');
      await expect(page.getByRole('region', { name: 'Learned knowledge' }).getByRole('listitem').first()).toBeVisible();
      await walk.screen('knowledge with a suggested fact');
    }
  ],
  [
    'every Settings tab, its dialogs and Subscription',
    async (page, backend, walk) => {
      await callAccount(page, backend);
      for (const [tab, label] of [
        ['account', 'Account'],
        ['connectors', 'Connectors'],
        ['usage', 'Usage'],
        ['billing', 'Billing'],
        ['ai', 'AI app connections'],
        ['data', 'Data controls']
      ] as const) {
        await page.goto(`/app/settings?tab=${tab}`);
        await expect(page.getByRole('tab', { name: label })).toHaveAttribute('aria-selected', 'true');
        if (tab === 'ai') {
          await page.getByRole('button', { name: 'Create connection token' }).click();
          await expect(page.getByRole('button', { name: 'Replace token' })).toBeVisible();
          await page.getByRole('button', { name: 'Show setup prompt' }).click();
        }
        await walk.screen(`settings: ${label}`);
        if (tab === 'account') {
          await page.getByRole('button', { name: 'Edit name' }).click();
          await walk.screen('settings: Account, editing the name');
          await page.keyboard.press('Escape');
        }
      }
      await page.getByRole('button', { name: 'Export', exact: true }).click();
      await expect(page.getByText('Workspace exported.').first()).toBeVisible();
      await walk.screen('settings: Data controls, exported');
      await page.getByRole('button', { name: 'Clear calls' }).click();
      await expect(page.getByRole('dialog', { name: 'Clear call data' })).toBeVisible();
      await walk.dialog('clear calls');
      await page.keyboard.press('Escape');
      await page.getByRole('button', { name: 'Delete account', exact: true }).click();
      await expect(page.getByRole('dialog', { name: 'Delete account' })).toBeVisible();
      await walk.dialog('delete account');
      await page.keyboard.press('Escape');

      await page.goto('/app/settings?calendar=1');
      await expect(page.getByRole('dialog', { name: 'Preview details' })).toContainText('Calendar');
      await walk.dialog('connector preview');

      await page.goto('/app/subscription');
      await expect(page.getByRole('region', { name: 'Current subscription' })).toBeVisible();
      await walk.screen('subscription');
      await page
        .getByRole('group', { name: 'Billing period' })
        .getByRole('button', { name: /Yearly/ })
        .click();
      await walk.screen('subscription, yearly');
    }
  ]
]);
