// The accessibility walk through the agent editor's phone settings, the Calls page and the voice
// features, at the two window sizes (see accessibility-walk.spec.ts).
import { expect } from './fixtures';
import { createAccount, latestMail, signInFirst, signedInToken, storeTokenFirst } from './accounts';
import { createFirstAgent } from './agents';
import { AxeWalk, SIZES } from './axe';
import { callAccount, OPEN_ROW, ROW_TOGGLE, setPhoneSpeed } from './calls';
import { WORKSPACE } from './call-workspace';
import { routeCallSockets } from './call-sockets';
import { microphoneTest } from './microphone';
import {
  chooseScanned,
  connectCalendar,
  devPost,
  editor,
  expand,
  header,
  helpPopover,
  section,
  summary,
  walkAtBothSizes
} from './walk';

walkAtBothSizes('accessibility walk of the phone settings and calls', [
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
  ]
]);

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
