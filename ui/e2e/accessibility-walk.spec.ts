// A walk through every screen, dialog, menu and popover of the interface at the two window sizes,
// each scanned by axe-core as the user sees it. Where the narrow layout keeps a panel behind a
// button, the walk opens it. accessibility-summary.ts reports what the walk checked.
import type { Locator, Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { createAccount, latestMail, signInFirst, signedInToken, storeTokenFirst } from './accounts';
import { createFirstAgent, creationDialog, dismissAgentCreation } from './agents';
import { AxeWalk, SIZES } from './axe';
import { callAccount, OPEN_ROW, ROW_TOGGLE, setPhoneSpeed } from './calls';
import { WORKSPACE } from './call-workspace';
import { routeCallSockets } from './call-sockets';
import { microphoneTest } from './microphone';
import type { Backend } from './servers';
import { fillRichConversation } from './thread';

const editor = (page: Page) => page.getByRole('complementary', { name: 'Agent editor' });
const summary = (page: Page, title: string) => editor(page).locator('summary', { hasText: title }).first();
const section = (page: Page, title: string) =>
  editor(page)
    .locator('details', { has: page.locator('summary', { hasText: title }) })
    .first();
const header = (page: Page) => page.locator('header.conversation-header');

/** Opens a disclosure section unless it is open already (some open by themselves). */
async function expand(details: Locator): Promise<void> {
  await expect(details).toBeVisible();
  if ((await details.getAttribute('open')) === null) await details.locator('summary').first().click();
  await expect(details).toHaveAttribute('open', '');
}

async function devPost(backend: Backend, path: string, body: unknown): Promise<void> {
  const answer = await fetch(`${backend.url}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body)
  });
  expect(answer.ok, await answer.clone().text()).toBe(true);
}

// The layouts of the two sizes: below 768 px the sidebar is a drawer, below 1200 px the header
// gathers its panels in "Conversation options".
const isNarrow = (page: Page) => (page.viewportSize()?.width ?? 0) < 768;
const isCompact = (page: Page) => (page.viewportSize()?.width ?? 0) < 1200;

/** The sidebar: opened as the drawer in the narrow layout, where it hides behind a button. */
async function openSidebar(page: Page): Promise<void> {
  if (!isNarrow(page)) return;
  await page.getByRole('button', { name: 'Open navigation' }).click();
  await expect(page.getByRole('button', { name: 'Dismiss navigation' })).toBeVisible();
}

/** A side panel or the Files dialog, from its header button or, in the compact layout, the options menu. */
async function openFromHeader(page: Page, entry: 'Knowledge' | 'Tasks' | 'Files'): Promise<void> {
  if (isCompact(page)) {
    await header(page).getByRole('button', { name: 'Conversation options' }).click();
    await page.getByRole('menuitem', { name: entry, exact: true }).click();
  } else {
    const name = entry === 'Knowledge' ? 'Agent knowledge' : entry;
    await header(page).getByRole('button', { name, exact: true }).click();
  }
}

async function closePanel(panel: Locator): Promise<void> {
  await panel
    .getByRole('button', { name: /^Close / })
    .first()
    .click();
  await expect(panel).toHaveCount(0);
}

/** Opens a select row's menu, scans it and chooses `option`. */
async function chooseScanned(walk: AxeWalk, page: Page, scope: Locator, select: string, option: string, name: string) {
  await scope.getByRole('button', { name: select, exact: true }).click();
  await expect(page.getByRole('menuitemradio', { name: option, exact: true })).toBeVisible();
  await walk.dialog(name);
  await page.getByRole('menuitemradio', { name: option, exact: true }).click();
}

/** Opens a help popover by its button, scans it and closes it with Escape. */
async function helpPopover(walk: AxeWalk, page: Page, label: string): Promise<void> {
  await editor(page)
    .getByRole('button', { name: `About ${label}` })
    .click();
  const popover = page.getByRole('dialog', { name: `${label} help` });
  await expect(popover).toBeVisible();
  await walk.dialog(`${label} help popover`);
  await page.keyboard.press('Escape');
  await expect(popover).toHaveCount(0);
}

/** Connects the account's calendar through the simulated consent page, without a browser. */
async function connectCalendar(backend: Backend, bearer: string): Promise<void> {
  const started = await fetch(`${backend.url}/app/connectors/calendar`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${bearer}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ native: true })
  });
  const form = new URLSearchParams(new URL(((await started.json()) as { url: string }).url).search);
  form.set('email', 'avery.quinn@example.com');
  form.set('name', 'Avery Quinn');
  const chosen = await fetch(`${backend.url}/sim/google/o/oauth2/v2/auth`, {
    method: 'POST',
    body: form,
    redirect: 'manual'
  });
  expect((await fetch(chosen.headers.get('location') ?? '')).ok).toBe(true);
}

type Step = (page: Page, backend: Backend, walk: AxeWalk) => Promise<void>;

const WALKS: [string, Step][] = [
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
      const proposals = page.getByRole('list', { name: 'Messages' }).getByRole('region', { name: 'Proposed actions' });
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
    'the agent editor: profile, calls and follow-ups',
    async (page, backend, walk) => {
      await callAccount(page, backend);
      await page.goto('/app/assistants');
      await header(page).getByRole('button', { name: 'Edit Reception' }).click();
      await expect(editor(page)).toBeVisible();
      await walk.screen('agent editor: Profile');
      await expand(section(page, 'Proactivity'));
      await walk.screen('agent editor: Profile with proactivity');

      await editor(page).getByRole('tab', { name: 'Calls' }).click();
      await expand(section(page, 'Call handling'));
      await expand(section(page, 'In-call experience'));
      await editor(page).getByRole('switch', { name: 'Quiet hours' }).click();
      await walk.screen('agent editor: Calls');
      await chooseScanned(walk, page, editor(page), 'Background audio', 'None', 'select menu');

      await editor(page)
        .getByRole('tab', { name: /^Follow-ups/ })
        .click();
      await expect(editor(page)).toContainText('No customer follow-ups yet.');
      await walk.screen('agent editor: Follow-ups');

      await editor(page).getByRole('tab', { name: 'Profile' }).click();
      await editor(page).getByRole('button', { name: 'Delete agent' }).click();
      await expect(page.getByRole('dialog', { name: 'Delete this agent?' })).toBeVisible();
      await walk.dialog('delete agent');
    }
  ],
  [
    'the agent editor: a forwarded line, its caller ID and business tools',
    async (page, backend, walk) => {
      const account = await callAccount(page, backend);
      await page.goto('/app/assistants?phone=setup');
      await expect(editor(page).getByRole('tab', { name: 'Setup' })).toHaveAttribute('aria-selected', 'true');
      await walk.screen('agent editor: Setup');
      await expand(section(page, 'Phone connection'));
      await walk.screen('phone connection');
      await helpPopover(walk, page, 'connect with');

      const incoming = section(page, 'Set up incoming calls');
      await expand(incoming);
      await incoming.getByRole('button', { name: 'Get automatic routing quote' }).click();
      await expect(incoming).toContainText(/Routing number charges/);
      await walk.screen('routing number quote');
      await incoming.getByLabel('I authorize purchasing an automatically assigned routing number').check();
      await incoming.getByRole('button', { name: 'Approve charges & assign number' }).click();
      await expect(incoming.getByRole('status')).toHaveText('Awaiting carrier confirmation or regulatory review.');
      await walk.screen('routing number provisioning');
      await devPost(backend, '/dev/clock', { advanceMs: 6000 });
      await incoming.getByRole('button', { name: 'Refresh connection' }).click();
      await expect(summary(page, 'Phone connection')).toContainText('Set up forwarding');
      await chooseScanned(walk, page, incoming, 'Carrier service', 'US · Verizon mobile', 'carrier service menu');
      await expect(incoming.getByRole('region', { name: 'Carrier instructions' })).toBeVisible();
      await walk.screen('carrier instructions');
      await incoming.getByRole('button', { name: 'Test business number' }).click();
      await expect(summary(page, 'Phone connection')).toContainText('Test in progress');
      await incoming.getByLabel('I dialed my business number from another phone').check();
      await walk.screen('connection test');

      const callerId = section(page, 'Business caller ID');
      await expand(callerId);
      await callerId.getByRole('button', { name: 'Send text code' }).click();
      const code = callerId.getByLabel('Verification code');
      await code.fill('00000');
      await callerId.getByRole('button', { name: 'Verify business number' }).click();
      await expect(callerId.getByRole('alert')).toBeVisible();
      await walk.screen('caller ID verification with an error');
      const mail = (await latestMail(backend, account.email, 'caller-id-text')) as unknown as { text: string };
      await code.fill(/code is (\d{6})/.exec(mail.text)![1]!);
      await callerId.getByRole('button', { name: 'Verify business number' }).click();
      await expect(callerId.locator('summary')).toContainText('Verified');
      await walk.screen('caller ID verified');

      await expand(section(page, 'Business tools'));
      await walk.screen('business tools');
      await helpPopover(walk, page, 'Call knowledge');

      // With a connected calendar, the agent offers its availability on calls.
      await connectCalendar(backend, account.token);
      await page.reload();
      await expand(section(page, 'Business tools'));
      const availability = editor(page).getByRole('switch', { name: 'Calendar availability' });
      await expect(availability).toBeEnabled();
      await availability.click();
      await expect(editor(page).getByRole('button', { name: 'Calendar', exact: true })).toBeVisible();
      await walk.screen('business tools with a calendar');
      await page.goto('/app/settings?tab=connectors');
      await page
        .getByRole('tabpanel', { name: 'Connectors' })
        .getByRole('listitem')
        .filter({ hasText: 'Calendar' })
        .getByRole('button', { name: 'Manage' })
        .click();
      await expect(page.getByRole('dialog', { name: 'Preview details' })).toContainText('Connected to');
      await walk.dialog('connector preview, connected');
      await page.goto('/app/assistants?phone=setup');

      await editor(page).getByRole('tab', { name: 'Calls' }).click();
      const business = section(page, 'Make a business call');
      await expand(business);
      await business.getByLabel('Recipient number').fill('+1 (415) 555-0142');
      await business.getByLabel('Call purpose').fill('Confirm tomorrow’s delivery window');
      await walk.screen('business call');
    }
  ],
  [
    'the agent editor: a ported number and its carrier review',
    async (page, backend, walk) => {
      await signInFirst(page, backend);
      await page.goto('/app/assistants');
      await createFirstAgent(page, 'Reception');
      await page.goto('/app/assistants?phone=setup');
      await expand(section(page, 'Phone connection'));
      await editor(page).getByLabel('Business number', { exact: true }).fill('+44 20 7946 0123');
      await chooseScanned(walk, page, editor(page), 'Country', 'United Kingdom', 'country menu');
      await editor(page).getByRole('button', { name: 'Connection method', exact: true }).click();
      await page.getByRole('menuitemradio', { name: 'Porting', exact: true }).click();
      await editor(page).getByRole('button', { name: 'Save phone settings' }).click();
      await expect(editor(page).getByRole('status').filter({ hasText: 'Phone settings saved.' })).toBeVisible();

      const card = section(page, 'Porting details');
      await expand(section(page, 'Porting details'));
      await card.getByRole('button', { name: 'Check portability' }).click();
      await expect(card).toContainText('Portability confirmed');
      await walk.screen('porting details');
      await helpPopover(walk, page, 'Portability');
      await card.getByLabel('Account holder', { exact: true }).fill('Ada Fenwick');
      await card.getByLabel('Service address', { exact: true }).fill('12 Mill Lane');
      await card.getByLabel('Current carrier', { exact: true }).fill('Northern Telecom');
      await card.getByLabel('Account number', { exact: true }).fill('ACC-99120');
      await card.getByLabel('Transfer PIN', { exact: true }).fill('4821');
      await expand(
        card.locator('details', { has: page.locator('summary', { hasText: 'Ranges & associated numbers' }) })
      );
      await card.getByRole('button', { name: 'Save draft' }).click();
      await expect(card.getByRole('status').filter({ hasText: 'Draft saved.' })).toBeVisible();
      await card.locator('input[type="file"]').setInputFiles({
        name: 'signed-loa.pdf',
        mimeType: 'application/pdf',
        buffer: Buffer.from('%PDF-1.4\n% signed letter of authorization\n%%EOF\n')
      });
      await expect(card.getByRole('button', { name: 'Download signed-loa.pdf' })).toBeVisible();
      await walk.screen('porting draft with a document');

      await card.getByRole('button', { name: 'Prepare carrier draft', exact: true }).click();
      await expect(
        card.getByRole('status').filter({ hasText: 'Waiting for carrier confirmation.' }).first()
      ).toBeVisible();
      await walk.screen('carrier review waiting');
      await devPost(backend, '/dev/clock', { advanceMs: 3000 });
      await card.getByRole('button', { name: 'Check progress' }).click();
      await expect(card.getByRole('status').filter({ hasText: 'Carrier progress updated.' })).toBeVisible();
      await walk.screen('carrier review');
      await helpPopover(walk, page, 'Carrier review');
      await chooseScanned(walk, page, card, 'Requirement', 'Service type', 'requirement menu');
    }
  ],
  [
    'the Calls page with the call list, a call detail and a live call',
    async (page, backend, walk) => {
      await setPhoneSpeed(backend, 100);
      const account = await callAccount(page, backend);
      await page.goto('/app/calls');
      await expect(page.getByRole('region', { name: 'Calls' }).getByText('No calls yet.')).toBeVisible();
      await walk.screen('calls without calls');
      await account.call('booking');
      await account.call('message');
      const rows = page.locator('[data-call-id]');
      await expect(async () => {
        await page.getByRole('button', { name: 'Refresh call history' }).click();
        await expect(rows.locator(ROW_TOGGLE).filter({ hasText: 'completed' })).toHaveCount(2, { timeout: 1000 });
      }).toPass({ timeout: 20_000 });
      await walk.screen('call list');
      await page.getByRole('searchbox', { name: 'Search calls' }).fill('zebra');
      await expect(page.getByText('No calls yet.')).toBeVisible();
      await walk.screen('call search without a match');
      await page.getByRole('searchbox', { name: 'Search calls' }).fill('');
      await expect(rows).toHaveCount(2);
      await rows.first().locator(ROW_TOGGLE).click();
      await expect(page.locator(OPEN_ROW)).toHaveCount(1);
      await expect(page.locator(OPEN_ROW).getByText('Loading transcript…')).toHaveCount(0);
      await walk.screen('call detail');

      await setPhoneSpeed(backend, 1);
      await account.call('urgent-leak', true);
      await expect(async () => {
        await page.getByRole('button', { name: 'Refresh call history' }).click();
        await expect(rows).toHaveCount(3, { timeout: 1000 });
      }).toPass({ timeout: 15_000 });
      await rows.first().locator(ROW_TOGGLE).click();
      const live = page.locator(OPEN_ROW);
      await expect(async () => {
        await page.getByRole('button', { name: 'Refresh call history' }).click();
        await expect(live.getByRole('button', { name: 'Listen live' })).toBeVisible({ timeout: 1000 });
      }).toPass({ timeout: 15_000 });
      await walk.screen('live call');
      await live.getByRole('button', { name: 'Listen live' }).click();
      await expect(live.getByRole('status').filter({ hasText: 'Listening live' })).toBeVisible({ timeout: 10_000 });
      await walk.screen('live call while listening');
      await live.getByRole('button', { name: 'Stop listening' }).click();
      await page.goto('/app/assistants');
      await expect(page.getByRole('region', { name: 'Urgent live calls' })).toBeVisible({ timeout: 45_000 });
      await walk.screen('conversation with an urgent call banner');
      await page.getByRole('region', { name: 'Urgent live calls' }).getByRole('button', { name: 'Open call' }).click();
      const panel = page.getByRole('complementary', { name: 'Call log for Reception' });
      await expect(panel.locator(OPEN_ROW).getByText('Live step-in controls')).toBeVisible();
      await walk.screen('live call step-in controls');

      // The follow-ups the finished calls left, in the agent editor.
      await page.goto('/app/assistants?phone=setup');
      await editor(page)
        .getByRole('tab', { name: /^Follow-ups/ })
        .click();
      await expect(editor(page).getByRole('tab', { name: /^Follow-ups \(\d+\)$/ })).toBeVisible();
      await walk.screen('agent editor: Follow-ups with follow-ups');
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
];

test.describe('accessibility walk', () => {
  test.describe.configure({ timeout: 120_000 });
  for (const size of SIZES) {
    for (const [title, steps] of WALKS) {
      test(`${title} at ${size.width}×${size.height}`, async ({ page, backend }, info) => {
        await page.setViewportSize(size);
        await steps(page, backend, new AxeWalk(page, info));
      });
    }
  }
});

// The voice features need Chromium's fake microphone.
microphoneTest.describe('accessibility walk with a microphone', () => {
  microphoneTest.describe.configure({ timeout: 120_000 });
  for (const size of SIZES) {
    microphoneTest(`dictation and voice calls at ${size.width}×${size.height}`, async ({ page, backend }, info) => {
      await page.setViewportSize(size);
      const walk = new AxeWalk(page, info);
      await routeCallSockets(page, backend);
      await devPost(backend, '/dev/assistant', { stepDelayMs: 0 });
      const password = 'correct horse battery';
      const email = await createAccount(backend, 'Ada Lovelace', password);
      const token = await signedInToken(backend, email, password);
      await fetch(`${backend.url}/app/data/workspace`, {
        method: 'PUT',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ value: WORKSPACE, version: 0 })
      });
      await storeTokenFirst(page, token);
      await page.goto('/app/assistants');
      const voice = page.getByRole('button', { name: 'Voice input' });
      await voice.click();
      await expect(
        page.getByRole('status').filter({ hasText: 'Listening. Recording stops after a pause.' })
      ).toBeVisible();
      await walk.screen('dictation while listening');
      await expect(page.getByRole('textbox', { name: 'Message' })).not.toHaveValue('', { timeout: 30_000 });
      await walk.screen('dictation transcribed');
      // A recording the service cannot transcribe ends with the composer's alert.
      await page.route('**/app/chat/transcribe', (route) => route.fulfill({ status: 500, json: {} }));
      await page.getByRole('textbox', { name: 'Message' }).fill('');
      await voice.click();
      await expect(page.getByRole('alert').filter({ hasText: 'could not be transcribed' })).toBeVisible({
        timeout: 30_000
      });
      await walk.screen('dictation failed');
      await page.unroute('**/app/chat/transcribe');

      await page.goto('/app/memory');
      await page.getByRole('textbox', { name: 'Context title' }).fill('Parking');
      await page.getByRole('textbox', { name: 'Text context' }).fill('Customers park behind the bakery on Elm Street.');
      await page.getByRole('checkbox', { name: 'Allow the assistant to use this knowledge on calls' }).check();
      await page.getByRole('button', { name: 'Save knowledge' }).click();
      await expect(page.getByRole('heading', { name: 'Parking' })).toBeVisible();
      await page.goto('/app/assistants');
      await header(page).getByRole('button', { name: 'Call options' }).click();
      await page.getByRole('menuitem', { name: 'Simulate outbound call' }).click();
      const form = page.getByRole('dialog', { name: 'Simulate outbound call' });
      await expect(form).toBeVisible();
      await walk.dialog('simulate outbound call');
      await form.getByRole('button', { name: 'Cancel' }).click();

      await header(page).getByRole('button', { name: 'Call options' }).click();
      await page.getByRole('menuitem', { name: 'Simulate inbound call' }).click();
      const call = page.getByRole('dialog', { name: 'Simulated inbound call' });
      await expect(call.getByRole('button', { name: 'Mute microphone' })).toBeVisible({ timeout: 20_000 });
      await walk.dialog('voice call');
      await call.getByRole('button', { name: 'End call' }).click();
      await expect(call).toHaveCount(0);

      // Joining a live phone call from the call list, in the app.
      const placed = await fetch(`${backend.url}/dev/calls`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ agentId: WORKSPACE.active, scenario: 'message' })
      });
      expect(placed.ok).toBe(true);
      await page.goto('/app/calls');
      const row = page.locator('[data-call-id]').first();
      await row.locator(ROW_TOGGLE).click();
      const join = row.getByRole('button', { name: 'In-app call' });
      await expect(async () => {
        await page.getByRole('button', { name: 'Refresh call history' }).click();
        await expect(join).toBeVisible({ timeout: 1000 });
      }).toPass({ timeout: 15_000 });
      await join.click();
      await expect(row.getByRole('status').filter({ hasText: 'In-app call connected' })).toBeVisible({
        timeout: 10_000
      });
      await walk.screen('in-app call');
      await row.getByRole('button', { name: 'Leave in-app call' }).click();
    });
  }
});
