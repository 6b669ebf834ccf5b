// The call log against the local service's simulated phone calls: arrival, live listening, the
// call's end, search, paging and urgent alerts.
import { AxeBuilder } from '@axe-core/playwright';
import { test, expect } from './fixtures';
import { callAccount, OPEN_ROW, ROW_TOGGLE, countPlayedBuffers, setPhoneSpeed } from './calls';

test.describe.configure({ timeout: 90_000 });

test('a new incoming call appears in the call log within one refresh', async ({ page, backend }) => {
  const account = await callAccount(page, backend);
  await page.goto('/app/calls');
  const calls = page.getByRole('region', { name: 'Calls' });
  await expect(calls.getByText('No calls yet.')).toBeVisible();
  await account.call('booking');
  await expect(calls.getByRole('list', { name: 'Calls' }).getByRole('listitem')).toHaveCount(1, { timeout: 16_000 });
  await expect(calls.locator(ROW_TOGGLE)).toContainText('Incoming');
});

test('listening to a live call plays its audio until the call ends', async ({ page, backend }) => {
  await countPlayedBuffers(page);
  const account = await callAccount(page, backend);
  await account.call('message');
  await page.goto('/app/calls');
  const row = page.locator('[data-call-id]').first();
  await row.locator(ROW_TOGGLE).click();
  const listen = row.getByRole('button', { name: 'Listen live' });
  // The call is answered after a couple of seconds; a manual refresh shows it connected.
  await expect(async () => {
    await page.getByRole('button', { name: 'Refresh call history' }).click();
    await expect(listen).toBeVisible({ timeout: 1000 });
  }).toPass({ timeout: 15_000 });
  await listen.click();
  await expect(row.getByRole('status').filter({ hasText: 'Listening live' })).toBeVisible({ timeout: 10_000 });
  await expect(row.getByRole('button', { name: 'Stop listening' })).toBeVisible();
  await expect
    .poll(() => page.evaluate(() => (window as unknown as { __playedBuffers: number }).__playedBuffers))
    .toBeGreaterThan(10);
  await expect(row.getByRole('status').filter({ hasText: 'Call ended.' })).toBeVisible({ timeout: 75_000 });
  await expect(row.getByRole('button', { name: 'Listen live' })).toBeVisible();
});

test('search finds a call by a word of its transcript', async ({ page, backend }) => {
  await setPhoneSpeed(backend, 100);
  const account = await callAccount(page, backend);
  await account.call('urgent-leak');
  await account.call('booking');
  await page.goto('/app/calls');
  const list = page.getByRole('list', { name: 'Calls' });
  await expect(async () => {
    await page.getByRole('button', { name: 'Refresh call history' }).click();
    await expect(list.locator(ROW_TOGGLE).filter({ hasText: 'completed' })).toHaveCount(2, { timeout: 1000 });
  }).toPass({ timeout: 20_000 });
  const searched = page.waitForRequest((request) => request.url().includes('q=ceiling'));
  await page.getByRole('searchbox', { name: 'Search calls' }).fill('ceiling');
  expect(new URL((await searched).url()).searchParams.get('agentId')).toBe('');
  await expect(list.getByRole('listitem')).toHaveCount(1);
  await list.locator(ROW_TOGGLE).click();
  await expect(list.getByText(/ceiling/i).first()).toBeVisible();

  // The finished call's recording downloads and plays from an object URL.
  await list.getByRole('button', { name: 'Load recording' }).click();
  const position = list.getByRole('slider', { name: 'Recording position' });
  await expect(position).toBeEnabled();
  expect(await list.locator('audio').getAttribute('src')).toMatch(/^blob:/);
  await expect(list.getByText(/^0:00 \/ \d+:\d\d$/)).toBeVisible();
  await list.getByRole('button', { name: 'Play recording' }).click();
  await expect(list.getByRole('button', { name: 'Pause recording' })).toBeVisible();
  await expect(list.getByRole('alert')).toHaveCount(0);
});

test('"Load earlier calls" appends the older page, and Tab walks the whole list', async ({ page, backend }) => {
  await setPhoneSpeed(backend, 100);
  const account = await callAccount(page, backend);
  for (let i = 0; i < 27; i++) await account.call(i % 2 ? 'wrong-number' : 'spam');
  await page.goto('/app/calls');
  // The list draws the rows near its view; each drawn row says how many the list holds.
  const items = page.getByRole('list', { name: 'Calls' }).getByRole('listitem');
  const earlier = page.getByRole('button', { name: 'Load earlier calls' });
  await expect(earlier).toBeVisible();
  const firstPage = Number(await items.first().getAttribute('aria-setsize'));
  expect(firstPage).toBeGreaterThan(0);
  expect(firstPage).toBeLessThan(27);
  await earlier.click();
  await expect(items.first()).toHaveAttribute('aria-setsize', '27');
  await expect(earlier).toHaveCount(0);

  // From the header, Tab reaches every call in order, the rows drawn as the focus moves on.
  await page.getByRole('button', { name: 'Refresh call history' }).focus();
  // The focus scrolled the header into view: the rows of the top of the list are drawn anew.
  await expect(items.first()).toHaveAttribute('aria-posinset', '1');
  for (let n = 1; n <= 27; n++) {
    await page.keyboard.press('Tab');
    await expect(items.filter({ has: page.locator(':focus') })).toHaveAttribute('aria-posinset', String(n));
  }
  await expect(page.locator(':focus')).toBeInViewport();
  await expect(items.last()).toHaveAttribute('aria-posinset', '27');
});

test('a refresh keeps the rows in view in place, also when a new call arrives above them', async ({
  page,
  backend
}) => {
  await setPhoneSpeed(backend, 100);
  const account = await callAccount(page, backend);
  for (let i = 0; i < 18; i++) await account.call('wrong-number');
  await page.goto('/app/calls');
  const list = page.getByRole('list', { name: 'Calls' });
  await expect(list.getByRole('listitem').first()).toHaveAttribute('aria-setsize', '18');
  const row = (n: number) => list.locator(`li[aria-posinset="${n}"]`);
  const top = async (n: number) => (await row(n).boundingBox())!.y;
  // The last rows in view, away from the top of the list.
  await row(16).scrollIntoViewIfNeeded();
  const name = await row(12).locator('button[aria-expanded]').textContent();
  const before = await top(12);

  // Pressed where it is, as the 15 s refresh would run: a click would scroll the button into view.
  const refresh = page.getByRole('button', { name: 'Refresh call history' });
  await refresh.dispatchEvent('click');
  await expect(page.getByText('Loading call history…')).toHaveCount(0);
  expect(Math.abs((await top(12)) - before)).toBeLessThan(2);

  await account.call('spam');
  await expect(async () => {
    await refresh.dispatchEvent('click');
    await expect(list.getByRole('listitem').first()).toHaveAttribute('aria-setsize', '19', { timeout: 1000 });
  }).toPass({ timeout: 10_000 });
  await expect(row(13).locator('button[aria-expanded]')).toHaveText(name!);
  expect(Math.abs((await top(13)) - before)).toBeLessThan(2);
});

test('an urgent live call raises the banner and "Open call" opens it', async ({ page, backend }) => {
  const account = await callAccount(page, backend);
  await page.goto('/app/assistants');
  const banner = page.getByRole('region', { name: 'Urgent live calls' });
  const id = await account.call('urgent-leak', true);
  // The agent raises the alert once the caller has explained; the next check shows it.
  await expect(banner.getByText(/^Urgent call · /)).toBeVisible({ timeout: 45_000 });
  await banner.getByRole('button', { name: 'Open call' }).click();
  const panel = page.getByRole('complementary', { name: 'Call log for Reception' });
  await expect(panel).toBeVisible();
  await expect(panel.locator(OPEN_ROW)).toHaveCount(1);
  await expect(panel.locator(OPEN_ROW).getByText('Live step-in controls')).toBeVisible();
  await expect(panel.locator(OPEN_ROW).getByRole('button', { name: 'Hang up' })).toBeVisible();
  const hungUp = page.waitForRequest(
    (request) => request.method() === 'POST' && request.postDataJSON()?.sessionId === id
  );
  await panel.getByRole('button', { name: 'Hang up' }).click();
  expect((await hungUp).postDataJSON()).toEqual({ sessionId: id, action: 'hang-up' });
  await expect(panel.locator(OPEN_ROW).getByText('Live step-in controls')).toHaveCount(0, { timeout: 10_000 });
});

test('the call log with a running call expanded has no accessibility violations', async ({ page, backend }) => {
  const account = await callAccount(page, backend);
  await account.call('urgent-leak', true);
  await page.goto('/app/calls');
  const rows = page.locator('[data-call-id]');
  await expect(rows).toHaveCount(1);
  await rows.first().locator(ROW_TOGGLE).click();
  await expect(async () => {
    await page.getByRole('button', { name: 'Refresh call history' }).click();
    await expect(rows.first().getByRole('button', { name: 'Listen live' })).toBeVisible({ timeout: 1000 });
  }).toPass({ timeout: 15_000 });
  await expect(rows.first().getByText('Loading transcript…')).toHaveCount(0);
  // The desktop client fixes the page scale on purpose (its zoom lock); every other rule applies.
  const { violations } = await new AxeBuilder({ page }).disableRules(['meta-viewport']).analyze();
  expect(violations.map(({ id, nodes }) => `${id}: ${nodes.map((node) => node.target.join(' ')).join(', ')}`)).toEqual(
    []
  );
});
