// Porting a business number against the local service: the porting order saved with a
// passcode, a document uploaded and downloaded, the carrier review prepared, its requirements
// fulfilled and the port submitted, until the completed port makes the line ready. The local
// carrier's time is moved with the service's clock.
import { readFile } from 'node:fs/promises';
import { AxeBuilder } from '@axe-core/playwright';
import type { Locator, Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { signInFirst } from './accounts';
import { createFirstAgent } from './agents';
import type { Backend } from './servers';

const editor = (page: Page) => page.getByRole('complementary', { name: 'Agent editor' });
const summary = (page: Page, title: string) => editor(page).locator('summary', { hasText: title });
const porting = (page: Page) =>
  editor(page)
    .locator('details', { has: page.locator('summary', { hasText: 'Porting details' }) })
    .first();

const LOA = Buffer.from('%PDF-1.4\n% signed letter of authorization\n%%EOF\n');

async function advance(backend: Backend, ms: number) {
  const moved = await fetch(`${backend.url}/dev/clock`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ advanceMs: ms })
  });
  expect(moved.status).toBe(200);
}

async function choose(page: Page, scope: Locator, select: string, option: string) {
  await scope.getByRole('button', { name: select, exact: true }).click();
  await page.getByRole('menuitemradio', { name: option, exact: true }).click();
}

/** Presses an action of the carrier review, lets the carrier answer and checks progress. */
async function carrierStep(page: Page, backend: Backend, card: Locator, button: string) {
  await card.getByRole('button', { name: button, exact: true }).click();
  await expect(card.getByRole('status').filter({ hasText: 'Waiting for carrier confirmation.' }).first()).toBeVisible();
  await advance(backend, 3000);
  await card.getByRole('button', { name: 'Check progress' }).click();
  await expect(card.getByRole('status').filter({ hasText: 'Carrier progress updated.' })).toBeVisible();
  await expect(card.getByText('Waiting for carrier confirmation.')).toHaveCount(0);
}

test('a number is ported from a saved draft through the carrier review to a ready line', async ({ page, backend }) => {
  test.setTimeout(90_000);
  await signInFirst(page, backend);
  await page.goto('/app/assistants');
  await createFirstAgent(page, 'Reception');
  await page.goto('/app/assistants?phone=setup');

  // The card follows the saved record: porting a saved UK number.
  await summary(page, 'Phone connection').click();
  await editor(page).getByLabel('Business number', { exact: true }).fill('+44 20 7946 0123');
  await choose(page, editor(page), 'Country', 'United Kingdom');
  await choose(page, editor(page), 'Connection method', 'Porting');
  await expect(summary(page, 'Porting details')).toHaveCount(0);
  await editor(page).getByRole('button', { name: 'Save phone settings' }).click();
  await expect(editor(page).getByRole('status').filter({ hasText: 'Phone settings saved.' })).toBeVisible();

  const card = porting(page);
  await expect(summary(page, 'Porting details')).toContainText('draft');
  await summary(page, 'Porting details').click();
  await card.getByRole('button', { name: 'Check portability' }).click();
  await expect(card).toContainText('Portability confirmed · GB / geographic');
  await expect(card.getByRole('button', { name: 'Upload document' })).toBeDisabled();

  await card.getByLabel('Account holder', { exact: true }).fill('Ada Fenwick');
  await card.getByLabel('Service address', { exact: true }).fill('12 Mill Lane');
  await card.getByLabel('Current carrier', { exact: true }).fill('Northern Telecom');
  await card.getByLabel('Account number', { exact: true }).fill('ACC-99120');
  await card.getByLabel('Transfer PIN', { exact: true }).fill('4821');
  await card.locator('summary', { hasText: 'Ranges & associated numbers' }).click();
  await card.getByLabel('Associated numbers', { exact: true }).fill('+442079460124, +442079460125');
  await card.getByRole('button', { name: 'Save draft' }).click();
  await expect(card.getByRole('status').filter({ hasText: 'Draft saved.' })).toBeVisible();
  await expect(card).toContainText('Passcodes saved');
  await expect(card.getByLabel('Transfer PIN', { exact: true })).toHaveValue('');
  await expect(card.getByLabel('Associated numbers', { exact: true })).toHaveValue('+442079460124\n+442079460125');

  // A document uploaded and downloaded through its link.
  await expect(card.getByRole('button', { name: 'Upload document' })).toBeEnabled();
  await card
    .locator('input[type="file"]')
    .setInputFiles({ name: 'signed-loa.pdf', mimeType: 'application/pdf', buffer: LOA });
  const download = card.getByRole('button', { name: 'Download signed-loa.pdf' });
  await expect(download).toBeVisible();
  const saving = page.waitForEvent('download');
  await download.click();
  const saved = await saving;
  expect(saved.suggestedFilename()).toBe('signed-loa.pdf');
  expect(await readFile(await saved.path())).toEqual(LOA);

  // The carrier review: prepared, every requirement met, then submitted.
  await carrierStep(page, backend, card, 'Prepare carrier draft');
  await expect(card.getByRole('button', { name: 'Update draft' })).toBeVisible();
  await expect(card).toContainText('Missing');
  const { violations } = await new AxeBuilder({ page }).disableRules(['meta-viewport']).include('aside').analyze();
  expect(violations.map(({ id, nodes }) => `${id}: ${nodes.map((n) => n.target.join(' ')).join(', ')}`)).toEqual([]);
  const submit = card.getByRole('button', { name: 'Submit port request' });
  await card.getByRole('checkbox').check();
  await expect(submit).toBeDisabled();

  const letter = page.waitForEvent('download');
  await card.getByRole('button', { name: 'Download authorization' }).click();
  expect((await letter).suggestedFilename()).toBe('carrier-letter-of-authorization.pdf');
  // Every action unticks the attestation.
  await card.getByRole('button', { name: 'Check progress' }).click();
  await expect(card.getByRole('status').filter({ hasText: 'Carrier progress updated.' })).toBeVisible();
  await expect(card.getByRole('checkbox')).not.toBeChecked();

  await choose(page, card, 'Document', 'signed-loa.pdf');
  await carrierStep(page, backend, card, 'Send document to carrier');
  for (const purpose of ['Recent bill', 'Customer service record']) {
    await choose(page, card, 'Send as', purpose);
    await carrierStep(page, backend, card, 'Send document to carrier');
  }
  await choose(page, card, 'Requirement', 'Account transfer PIN');
  await choose(page, card, 'Value source', 'Saved PIN');
  await carrierStep(page, backend, card, 'Send requirement');
  await choose(page, card, 'Requirement', 'Service type');
  await choose(page, card, 'Value source', 'Enter value');
  const sendRequirement = card.getByRole('button', { name: 'Send requirement' });
  await expect(sendRequirement).toBeDisabled();
  await card.getByLabel('Requested value', { exact: true }).fill('business');
  await carrierStep(page, backend, card, 'Send requirement');
  await expect(card.getByLabel('Requested value', { exact: true })).toHaveValue('');
  await expect(card).not.toContainText('Missing');

  await card.getByRole('checkbox').check();
  await expect(submit).toBeEnabled();
  await carrierStep(page, backend, card, 'Submit port request');
  await expect(card).toContainText('Carrier: submitted');
  await expect(card).toContainText(/Reference: LOCAL-[0-9A-F]{8}/);
  await expect(card).toContainText('Losing carrier confirmation: pending');
  await expect(card).toContainText('Carrier or assisted review required.');

  const pack = page.waitForEvent('download');
  await card.getByRole('button', { name: 'Download review package' }).click();
  expect((await pack).suggestedFilename()).toBe('private-porting-review.zip');

  // The carrier dates the port, then completes it: the line is ready.
  await advance(backend, 60_000);
  await card.getByRole('button', { name: 'Check progress' }).click();
  await expect(card).toContainText(/Carrier: foc date confirmed · \d{4}-\d\d-\d\d \d\d:\d\d UTC/);
  await expect(summary(page, 'Porting details')).toContainText('scheduled');
  await advance(backend, 24 * 3600_000);
  await card.getByRole('button', { name: 'Check progress' }).click();
  await expect(card).toContainText('Carrier: ported');
  await page.reload();
  await page.goto('/app/assistants?phone=setup');
  await expect(summary(page, 'Phone connection')).toContainText('Ready');
  await expect(summary(page, 'Porting details')).toContainText('completed');
});

test('a removed document is gone, an expired link asks for a refresh, and a stale draft is refused', async ({
  page,
  backend
}) => {
  await signInFirst(page, backend);
  await page.goto('/app/assistants');
  await createFirstAgent(page, 'Reception');
  await page.goto('/app/assistants?phone=setup');
  await summary(page, 'Phone connection').click();
  await editor(page).getByLabel('Business number', { exact: true }).fill('+1 202 555 0123');
  await choose(page, editor(page), 'Connection method', 'Porting');
  await editor(page).getByRole('button', { name: 'Save phone settings' }).click();
  await expect(editor(page).getByRole('status').filter({ hasText: 'Phone settings saved.' })).toBeVisible();

  const card = porting(page);
  await summary(page, 'Porting details').click();
  await card.getByLabel('Account holder', { exact: true }).fill('Ada Fenwick');
  await card.getByRole('button', { name: 'Save draft' }).click();
  await expect(card.getByRole('status').filter({ hasText: 'Draft saved.' })).toBeVisible();
  await card
    .locator('input[type="file"]')
    .setInputFiles({ name: 'bill.pdf', mimeType: 'application/pdf', buffer: LOA });
  await expect(card.getByRole('button', { name: 'Download bill.pdf' })).toBeVisible();

  await advance(backend, 10 * 60_000 + 1000);
  await card.getByRole('button', { name: 'Download bill.pdf' }).click();
  await expect(card.getByRole('alert')).toHaveText('Document link expired. Refresh the draft before downloading.');
  await card.getByRole('button', { name: 'Refresh' }).click();
  const saving = page.waitForEvent('download');
  await card.getByRole('button', { name: 'Download bill.pdf' }).click();
  expect((await saving).suggestedFilename()).toBe('bill.pdf');

  // The same order saved elsewhere meanwhile: this copy's version is stale until a refresh.
  const token = await page.evaluate(() => localStorage.getItem('quorbell_auth_token'));
  const auth = { Authorization: `Bearer ${token}` };
  const workspace = (await (await fetch(`${backend.url}/app/data/workspace`, { headers: auth })).json()) as {
    value: { agents: { id: string }[] };
  };
  const orderPath = `${backend.url}/app/telephony/${workspace.value.agents[0]!.id}/porting`;
  const order = (await (await fetch(orderPath, { headers: auth })).json()) as {
    id: string;
    version: number;
    form: object;
  };
  const elsewhere = await fetch(orderPath, {
    method: 'PUT',
    headers: { ...auth, 'Content-Type': 'application/json' },
    body: JSON.stringify({ id: order.id, version: order.version, form: { ...order.form, city: 'York' } })
  });
  expect(elsewhere.status).toBe(200);
  await card.getByRole('button', { name: 'Save draft' }).click();
  await expect(card.getByRole('alert')).toHaveText(
    'This porting order changed since it was loaded. Refresh the draft and try again.'
  );
  await card.getByRole('button', { name: 'Refresh' }).click();
  await expect(card.getByLabel('City', { exact: true })).toHaveValue('York');
  await card.getByRole('button', { name: 'Save draft' }).click();
  await expect(card.getByRole('status').filter({ hasText: 'Draft saved.' })).toBeVisible();

  await card.getByRole('button', { name: 'Remove bill.pdf' }).click();
  await expect(card.getByRole('button', { name: 'Download bill.pdf' })).toHaveCount(0);
});
