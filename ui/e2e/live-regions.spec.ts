// What the interface announces lands in a live region that was on the page before the text: a
// region created together with its text, or shown only once it has one, is not read out.
import type { Route } from '@playwright/test';
import { test, expect } from './fixtures';
import { callAccount } from './calls';
import { expectAnnounced, watchLiveRegions } from './live-regions';
import { microphoneTest } from './microphone';

test.describe('live regions', () => {
  test.beforeEach(async ({ page }) => watchLiveRegions(page));

  test('the sign-in screens announce their errors and confirmations', async ({ page, backend }) => {
    void backend;
    await page.goto('/login');
    await page.getByRole('textbox', { name: 'Email' }).fill('nobody@example.com');
    await page.getByRole('textbox', { name: 'Password' }).fill('not the password');
    await page.getByRole('textbox', { name: 'Password' }).press('Enter');
    await expectAnnounced(page, 'sign-in error', 'Invalid email or password.');

    await page.goto('/forgot-password');
    await page.getByRole('textbox', { name: 'Email' }).fill('nobody@example.com');
    await page.getByRole('textbox', { name: 'Email' }).press('Enter');
    await expectAnnounced(page, 'reset link sent', 'If an account exists, a reset link has been sent.');
  });

  test('the workspace announces navigation, toasts, contacts and settings results', async ({
    page,
    backend,
    context
  }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await callAccount(page, backend);
    await page.goto('/app/assistants');
    await expect(page.locator('header.conversation-header')).toContainText('Reception');

    // A client-side navigation announces the new page's title.
    await page.getByRole('button', { name: 'Contacts', exact: true }).click();
    await expect(page).toHaveTitle('Contacts | Quorbell');
    await expectAnnounced(page, 'page title after navigation', 'Contacts | Quorbell');

    // The page notice, the form's error and the contact count.
    await page.getByRole('button', { name: 'SYNC WITH PHONE' }).click();
    await expectAnnounced(page, 'contacts notice', 'Device contact sync will be available');
    await page.getByRole('button', { name: 'Add contact' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add contact' });
    await dialog.getByRole('button', { name: 'Save contact' }).click();
    await expectAnnounced(page, 'contact form error', 'Enter a contact name.');
    await dialog.getByLabel('Name').fill('Maya Chen');
    await dialog.getByLabel('Phone number').fill('+1 415 555 0142');
    await dialog.getByRole('button', { name: 'Save contact' }).click();
    await expectAnnounced(page, 'contact count', '1 contact');

    // The settings area's status line and a copy status.
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByRole('tab', { name: 'Data controls' }).click();
    await page.getByRole('tabpanel', { name: 'Data controls' }).getByRole('button', { name: 'Export' }).click();
    await expectAnnounced(page, 'settings status line', 'Workspace exported.');
    await page.getByRole('tab', { name: 'AI app connections' }).click();
    await page.getByRole('button', { name: 'Copy URL' }).click();
    await expectAnnounced(page, 'copy status', 'Copied!');

    // A toast: exporting a conversation that has no messages.
    await page.getByRole('button', { name: 'Assistants', exact: true }).click();
    await page.locator('header.conversation-header').getByRole('button', { name: 'Edit Reception' }).click();
    await page
      .getByRole('complementary', { name: 'Agent editor' })
      .getByRole('button', { name: 'Export conversation' })
      .click();
    await expectAnnounced(page, 'toast', 'There are no conversations to export.');

    // The phone editor's status line.
    await page.getByRole('tab', { name: 'Setup' }).click();
    await page.getByRole('button', { name: 'Save phone settings' }).click();
    await expectAnnounced(page, 'phone settings status line', 'Phone settings saved.');
  });

  test('the call log announces loading and the listening status', async ({ page, backend }) => {
    test.setTimeout(60_000);
    const account = await callAccount(page, backend);
    await account.call('message');
    await page.goto('/app/calls');
    const row = page.locator('[data-call-id]').first();
    await expect(row).toBeVisible();
    // A slow answer, so that the loading line is there long enough to be seen.
    const listing = /\/app\/telephony\/calls\?/;
    const slow = async (route: Route) => {
      await new Promise((done) => setTimeout(done, 600));
      await route.fallback();
    };
    await page.route(listing, slow);
    await page.getByRole('button', { name: 'Refresh call history' }).click();
    await expectAnnounced(page, 'call history loading', 'Loading call history…');
    await page.unroute(listing, slow);

    await row.locator('button[aria-expanded]').click();
    const listen = row.getByRole('button', { name: 'Listen live' });
    await expect(async () => {
      await page.getByRole('button', { name: 'Refresh call history' }).click();
      await expect(listen).toBeVisible({ timeout: 1000 });
    }).toPass({ timeout: 15_000 });
    await listen.click();
    await expectAnnounced(page, 'call status', 'Listening live');
  });

  test('an urgent live call is announced in the assistants section', async ({ page, backend }) => {
    test.setTimeout(60_000);
    const account = await callAccount(page, backend);
    await page.goto('/app/assistants');
    await expect(page.locator('header.conversation-header')).toContainText('Reception');
    await account.call('urgent-leak', true);
    await expect(page.getByText(/^Urgent call · /)).toBeVisible({ timeout: 45_000 });
    await expectAnnounced(page, 'urgent live calls', 'Urgent call ·');
  });

  test('a proposed action announces its decision', async ({ page, backend }) => {
    await callAccount(page, backend);
    await page.goto('/app/assistants');
    const field = page.getByRole('textbox', { name: 'Message' });
    await field.fill('add contact Maya Chen +1 415 555 0142');
    await field.press('Enter');
    const card = page.getByRole('list', { name: 'Messages' }).getByRole('group', { name: 'Proposed actions' });
    await card.getByRole('button', { name: 'Add contact' }).click();
    await expect(card).toContainText('Contact added', { timeout: 15_000 });
    await expectAnnounced(page, 'proposed action status', 'Contact added');
  });
});

microphoneTest.describe('live regions with a microphone', () => {
  microphoneTest.beforeEach(async ({ page }) => watchLiveRegions(page));

  microphoneTest('dictation announces listening and transcribing', async ({ page, backend }) => {
    await callAccount(page, backend);
    await page.goto('/app/assistants');
    // A slow transcription, so that its state is there long enough to be seen.
    await page.route('**/app/chat/transcribe', async (route) => {
      await new Promise((done) => setTimeout(done, 800));
      await route.fallback();
    });
    await page.getByRole('button', { name: 'Voice input' }).click();
    await expectAnnounced(page, 'dictation listening', 'Listening. Recording stops after a pause.');
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await expectAnnounced(page, 'dictation transcribing', 'Transcribing audio');
  });
});
