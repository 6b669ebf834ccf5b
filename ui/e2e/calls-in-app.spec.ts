// An in-app call: Chromium's stand-in microphone, encoded by the worklet and sent to the call.
import { test, expect } from './fixtures';
import { callAccount, ROW_TOGGLE, keepSentFrames } from './calls';

test.use({
  launchOptions: {
    executablePath: process.env.QUORBELL_CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--use-fake-device-for-media-stream',
      '--use-fake-ui-for-media-stream'
    ]
  },
  permissions: ['microphone']
});
test.describe.configure({ timeout: 90_000 });

test('an in-app call sends 20 ms microphone packets once the call’s audio arrives, until left', async ({
  page,
  backend
}) => {
  await keepSentFrames(page);
  const account = await callAccount(page, backend);
  await account.call('message');
  await page.goto('/app/calls');
  const row = page.locator('[data-call-id]').first();
  await row.locator(ROW_TOGGLE).click();
  const join = row.getByRole('button', { name: 'In-app call' });
  await expect(async () => {
    await page.getByRole('button', { name: 'Refresh call history' }).click();
    await expect(join).toBeVisible({ timeout: 1000 });
  }).toPass({ timeout: 15_000 });
  await join.click();
  await expect(row.getByRole('status').filter({ hasText: 'In-app call connected' })).toBeVisible({ timeout: 10_000 });
  const sent = () => page.evaluate(() => (window as unknown as { __sentFrames: string[] }).__sentFrames);
  await expect.poll(async () => (await sent()).length).toBeGreaterThan(25);
  const frames = await sent();
  expect(frames.every((frame) => frame.length === 216 && atob(frame).length === 160)).toBe(true);

  await row.getByRole('button', { name: 'Leave in-app call' }).click();
  await expect(row.getByRole('button', { name: 'Listen live' })).toBeVisible();
  const left = (await sent()).length;
  await page.waitForTimeout(500);
  expect((await sent()).length).toBe(left);
});
