// The phone editor inside the agent editor, against the local service: the business number
// typed, saved and read back after a reload, a switch row saved, previous phone settings given
// to the agent, and the agent's follow-ups with the route's follow-up focused.
import { AxeBuilder } from '@axe-core/playwright';
import type { Page } from '@playwright/test';
import { test, expect, BUILT_SERVICE_URL } from './fixtures';
import { signInFirst } from './accounts';
import { createFirstAgent } from './agents';

const editor = (page: Page) => page.getByRole('complementary', { name: 'Agent editor' });
const phoneConnection = (page: Page) => editor(page).locator('summary', { hasText: 'Phone connection' });

async function agentWithEditorOpen(page: Page, backend: Parameters<typeof signInFirst>[1]): Promise<string> {
  const email = await signInFirst(page, backend);
  await page.goto('/app/assistants');
  await createFirstAgent(page, 'Reception');
  return email;
}

async function savePhoneSettings(page: Page) {
  await editor(page).getByRole('button', { name: 'Save phone settings' }).click();
  await expect(editor(page).getByRole('status').filter({ hasText: 'Phone settings saved.' })).toBeVisible();
}

async function violations(page: Page): Promise<string[]> {
  const { violations } = await new AxeBuilder({ page }).disableRules(['meta-viewport']).include('aside').analyze();
  return violations.map(
    ({ id, impact, nodes }) => `${id} (${impact}): ${nodes.map((node) => node.target.join(' ')).join(', ')}`
  );
}

test.describe('phone editor', () => {
  test('its panels, rows and help popovers have no accessibility violations', async ({ page, backend }) => {
    await agentWithEditorOpen(page, backend);
    await page.goto('/app/assistants?phone=setup');
    await phoneConnection(page).click();
    await editor(page).getByRole('button', { name: 'About connect with' }).click();
    await expect(page.getByRole('dialog', { name: 'Connect with help' })).toBeVisible();
    expect(await violations(page)).toEqual([]);
    // A pinned popover stays open after the pointer leaves; Escape closes it.
    await page.mouse.move(0, 0);
    await page.waitForTimeout(300);
    await expect(page.getByRole('dialog', { name: 'Connect with help' })).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(page.getByRole('dialog', { name: 'Connect with help' })).toHaveCount(0);

    await editor(page).getByRole('tab', { name: 'Calls' }).click();
    await editor(page).locator('summary', { hasText: 'Call handling' }).click();
    await editor(page).locator('summary', { hasText: 'In-call experience' }).click();
    await editor(page).getByRole('switch', { name: 'Quiet hours' }).click();
    await expect(editor(page).getByLabel('Quiet hours start')).toHaveValue('22:00');
    expect(await violations(page)).toEqual([]);

    await editor(page).getByRole('tab', { name: 'Follow-ups' }).click();
    await expect(editor(page)).toContainText('No customer follow-ups yet.');
    expect(await violations(page)).toEqual([]);
  });

  test('a typed business number is formatted, saved in E.164 form and shown again after a reload', async ({
    page,
    backend
  }) => {
    await agentWithEditorOpen(page, backend);
    await page.goto('/app/assistants?phone=setup');
    await expect(editor(page).getByRole('tab', { name: 'Setup' })).toHaveAttribute('aria-selected', 'true');
    await expect(phoneConnection(page)).toContainText('Not connected');
    await phoneConnection(page).click();

    const business = editor(page).getByLabel('Business number', { exact: true });
    await expect(business).toHaveAttribute('placeholder', '+1 202 555 0123');
    await business.pressSequentially('2025550123');
    await expect(business).toHaveValue('(202) 555-0123');
    // Backspace right after the space deletes the digit before it as well.
    await business.press('End');
    for (let i = 0; i < 4; i += 1) await business.press('ArrowLeft');
    await business.press('Backspace');
    await expect(business).toHaveValue('(202) 550-123');
    await business.fill('');
    await business.pressSequentially('2025550123');

    await editor(page).getByRole('button', { name: 'About business number' }).hover();
    await expect(page.getByRole('dialog', { name: 'Business number help' })).toContainText(
      'Saving it does not verify ownership'
    );

    await savePhoneSettings(page);
    await expect(business).toHaveValue('+1 202 555 0123');

    await page.reload();
    await page.goto('/app/assistants?phone=setup');
    await phoneConnection(page).click();
    await expect(editor(page).getByLabel('Business number', { exact: true })).toHaveValue('+1 202 555 0123');
  });

  test('equal business and handoff numbers refuse the save; a switch row saves', async ({ page, backend }) => {
    await agentWithEditorOpen(page, backend);
    await page.goto('/app/assistants?phone=setup');
    await phoneConnection(page).click();
    await editor(page).getByLabel('Business number', { exact: true }).fill('+1 202 555 0123');
    await editor(page).getByLabel('Human handoff number', { exact: true }).fill('2025550123');
    await editor(page).getByRole('button', { name: 'Save phone settings' }).click();
    await expect(
      editor(page).getByRole('alert').filter({ hasText: 'Business and handoff numbers must be different.' })
    ).toBeVisible();
    await editor(page).getByLabel('Human handoff number', { exact: true }).fill('');

    await editor(page).getByRole('tab', { name: 'Calls' }).click();
    await editor(page).locator('summary', { hasText: 'Call handling' }).click();
    const spam = editor(page).getByRole('switch', { name: 'Spam screening' });
    await expect(spam).toBeChecked();
    await spam.click();
    await expect(spam).not.toBeChecked();
    await editor(page).getByRole('button', { name: 'Timezone', exact: true }).click();
    await page.getByRole('menuitemradio', { name: /\) Asia\/Tokyo$/ }).click();
    await expect(editor(page).getByRole('button', { name: 'Timezone', exact: true })).toContainText(
      '(GMT+9) Asia/Tokyo'
    );
    await savePhoneSettings(page);

    await page.reload();
    await page.goto('/app/assistants?phone=setup');
    await editor(page).getByRole('tab', { name: 'Calls' }).click();
    await editor(page).locator('summary', { hasText: 'Call handling' }).click();
    await expect(editor(page).getByRole('switch', { name: 'Spam screening' })).not.toBeChecked();
    await expect(editor(page).getByRole('button', { name: 'Timezone', exact: true })).toContainText('Asia/Tokyo');
  });

  test('a locked number cannot be edited nor its connection method changed, but the handoff number can', async ({
    page,
    backend
  }) => {
    await agentWithEditorOpen(page, backend);
    // The local service does not connect lines yet: the summary of a forwarded line is answered here.
    await page.route(`${BUILT_SERVICE_URL}/app/telephony?**`, (route) =>
      route.fulfill({ json: { connection: { status: 'awaiting-forwarding', routingNumber: '+12025550199' } } })
    );
    await page.goto('/app/assistants?phone=setup');
    await expect(phoneConnection(page)).toContainText('Set up forwarding');
    await phoneConnection(page).click();
    const business = editor(page).getByLabel('Business number', { exact: true });
    await expect(business).toHaveAttribute('readonly', '');
    await business.pressSequentially('202', { timeout: 2000 }).catch(() => {});
    await expect(business).toHaveValue('');
    await expect(editor(page).getByRole('button', { name: 'Connection method' })).toBeDisabled();
    const handoff = editor(page).getByLabel('Human handoff number', { exact: true });
    await handoff.pressSequentially('2025550124');
    await expect(handoff).toHaveValue('(202) 555-0124');
  });

  test('previous phone settings can be given to an agent without any', async ({ page, backend }) => {
    const email = await agentWithEditorOpen(page, backend);
    const phone = {
      version: 1,
      businessNumber: '+442079460123',
      handoffNumber: '',
      country: 'GB',
      numberType: 'local',
      carrier: 'Old carrier',
      method: 'forwarding',
      makingCalls: 'Always',
      incoming: 'Answer missed calls',
      fallback: 'reject',
      transfer: 'Ask before connecting',
      urgentOnly: true,
      blockSpam: true,
      quietHours: false,
      quietStart: '22:00',
      quietEnd: '07:00',
      timezone: 'Europe/London',
      introduceQuorbell: false,
      leaveVoicemail: true,
      callbacks: true,
      typingSounds: false,
      backgroundAudio: 'None',
      calendarAccess: false
    };
    const seeded = await fetch(`${backend.url}/dev/telephony/previous-settings`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email, phone })
    });
    expect(seeded.status).toBe(200);

    await page.goto('/app/assistants?phone=setup');
    await phoneConnection(page).click();
    await expect(editor(page)).toContainText('Assign your previous phone settings to an agent.');
    await editor(page).getByRole('button', { name: 'Use previous settings' }).click();
    await expect(editor(page).getByLabel('Business number', { exact: true })).toHaveValue('+44 20 7946 0123');
    await expect(editor(page).getByLabel('Current carrier')).toHaveValue('Old carrier');
    await expect(editor(page)).not.toContainText('Assign your previous phone settings to an agent.');
  });

  test('the follow-ups tab lists the agent’s follow-ups, focuses the route’s one and acts on it', async ({
    page,
    backend
  }) => {
    // The tasks endpoints are answered here until the local service serves them.
    const actions: unknown[] = [];
    let tasks = [
      {
        id: 't1',
        version: 1,
        category: 'booking-review',
        status: 'open',
        actionStatus: 'outcome-unknown',
        urgentFlagged: false,
        externalNumber: '+14155550142'
      },
      {
        id: 't2',
        version: 4,
        category: 'callback',
        status: 'open',
        actionStatus: 'waiting',
        urgentFlagged: true,
        contactName: 'Ann Lee',
        externalNumber: '+14155550100'
      }
    ];
    await page.route(`${BUILT_SERVICE_URL}/app/telephony/tasks**`, async (route) => {
      const request = route.request();
      if (request.method() === 'POST') {
        actions.push(request.postDataJSON());
        tasks = tasks.map((task) => (task.id === 't2' ? { ...task, status: 'completed', version: 5 } : task));
        return route.fulfill({ json: { ok: true } });
      }
      return route.fulfill({ json: { tasks, taskGroups: [] } });
    });

    await agentWithEditorOpen(page, backend);
    await page.goto('/app/assistants?phone=setup');
    await phoneConnection(page).click();
    await savePhoneSettings(page);

    await page.goto('/app/assistants?phone=setup&task=t2');
    await expect(editor(page).getByRole('tab', { name: 'Follow-ups (2)' })).toHaveAttribute('aria-selected', 'true');
    const callback = page.locator('#phone-task-t2');
    await expect(callback).toBeFocused();
    await expect(callback).toContainText('Callback request · Urgent');
    await expect(callback).toContainText('Ann Lee · +14155550100');
    const review = page.locator('#phone-task-t1');
    await expect(review).toContainText('Booking outcome unconfirmed. Check before taking another action.');
    await expect(review.getByRole('button')).toHaveText(['Check booking outcome']);

    await callback.getByRole('button', { name: 'Mark completed' }).click();
    await expect(callback.getByRole('button')).toHaveCount(0);
    expect(actions).toEqual([{ id: 't2', version: 4, action: 'complete' }]);
    await expect(editor(page).getByRole('tab', { name: 'Follow-ups (1)' })).toBeVisible();
  });
});
