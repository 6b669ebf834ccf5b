// Knowledge against the local service: a text note on the Knowledge page listed, searched, used
// in the agent's reply and removed; uploaded files processed, listed in the Files dialog,
// downloaded and deleted, with an oversized file stopping the batch; a suggested fact confirmed.
import { readFileSync } from 'node:fs';
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { signInFirst, signedInToken } from './accounts';
import { createFirstAgent } from './agents';
import type { Backend } from './servers';

const nav = (page: Page, section: string) =>
  page.getByRole('navigation', { name: 'Workspace' }).getByRole('button', { name: section, exact: true }).click();
const reply = (page: Page) => page.getByRole('list', { name: 'Messages' }).locator('.message.assistant').last();

async function ask(page: Page, text: string) {
  await page.getByRole('textbox', { name: 'Message' }).fill(text);
  await page.getByRole('button', { name: 'Send message' }).click();
  await expect(page.getByRole('list', { name: 'Messages' }).locator('.message.user').last()).toContainText(text);
}

async function devPost(backend: Backend, path: string, body: unknown) {
  const answer = await fetch(`${backend.url}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body)
  });
  expect(answer.ok).toBe(true);
}

async function openWorkspace(page: Page, backend: Backend) {
  await devPost(backend, '/dev/assistant', { stepDelayMs: 0 });
  await signInFirst(page, backend);
  await page.goto('/app/assistants');
  await createFirstAgent(page, 'Front desk');
}

test('a text note is listed, searched, used in the reply and removed', async ({ page, backend }) => {
  await openWorkspace(page, backend);
  await nav(page, 'Knowledge');
  await expect(page.getByRole('heading', { name: 'A place for the details' })).toBeVisible();
  await expect(page.getByRole('combobox', { name: 'Context agent' })).toHaveValue(/.+/);

  const save = page.getByRole('button', { name: 'Save knowledge' });
  await expect(save).toBeDisabled();
  await page.getByRole('textbox', { name: 'Context title' }).fill('Parking');
  await page.getByRole('textbox', { name: 'Text context' }).fill('Customers park behind the bakery on Elm Street.');
  await save.click();
  await expect(page.getByRole('heading', { name: 'Parking' })).toBeVisible();
  await expect(page.getByText('1 items')).toBeVisible();
  await expect(page.getByRole('textbox', { name: 'Context title' })).toHaveValue('');

  const search = page.getByRole('searchbox', { name: 'Search context' });
  await search.fill('BAKERY');
  await expect(page.getByText('1 of 1')).toBeVisible();
  await search.fill('garage');
  await expect(page.getByRole('heading', { name: 'No matching context' })).toBeVisible();
  await search.fill('');

  await nav(page, 'Assistants');
  await ask(page, 'Where can customers park?');
  await expect(reply(page)).toContainText('behind the bakery');

  await nav(page, 'Knowledge');
  await page.getByRole('button', { name: 'Remove Parking' }).click();
  await expect(page.getByRole('heading', { name: 'A place for the details' })).toBeVisible();
});

test('uploads stop at an oversized file; the Files dialog shows processing, downloads and deletes', async ({
  page,
  backend
}) => {
  await openWorkspace(page, backend);
  const uploads: string[] = [];
  page.on('request', (request) => {
    if (request.method() === 'PUT' && new URL(request.url()).pathname.startsWith('/app/files/'))
      uploads.push(request.headers()['x-file-name'] ?? '');
  });
  await devPost(backend, '/dev/files', { hold: true });
  await nav(page, 'Knowledge');
  await page.getByRole('radio', { name: 'File' }).click();
  await page.getByLabel('Upload context files').setInputFiles([
    { name: 'hours.txt', mimeType: 'text/plain', buffer: Buffer.from('Saturday 10 to 2') },
    { name: 'big.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(11 * 1024 * 1024, 32) },
    { name: 'later.txt', mimeType: 'text/plain', buffer: Buffer.from('never sent') }
  ]);
  await expect(page.getByRole('alert')).toHaveText('Choose a non-empty file up to 10 MB.');
  expect(uploads).toEqual(['hours.txt']);
  await expect(page.getByRole('heading', { name: 'hours.txt' })).toBeVisible();

  await nav(page, 'Assistants');
  await page.getByRole('button', { name: 'Files', exact: true }).click();
  let dialog = page.getByRole('dialog', { name: 'Files' });
  await expect(dialog.getByText('Shared with Front desk')).toBeVisible();
  await expect(dialog.getByText('Processing…')).toBeVisible();
  await expect(dialog.getByText('TXT · 16 B')).toBeVisible();
  await dialog.getByRole('radio', { name: 'Media' }).click();
  await expect(dialog.getByRole('heading', { name: 'No media shared yet' })).toBeVisible();
  await dialog.getByRole('radio', { name: 'Document' }).click();

  await devPost(backend, '/dev/files', { hold: false });
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Files', exact: true }).click();
  dialog = page.getByRole('dialog', { name: 'Files' });
  await expect(dialog.getByText('TXT · 16 B')).toBeVisible();
  await expect(dialog.getByText('Processing…')).toHaveCount(0);

  const downloaded = page.waitForEvent('download');
  await dialog.getByRole('button', { name: 'Download hours.txt' }).click();
  const download = await downloaded;
  expect(download.suggestedFilename()).toBe('hours.txt');
  expect(readFileSync(await download.path()).toString()).toBe('Saturday 10 to 2');

  await dialog.getByRole('button', { name: 'Actions for hours.txt' }).click();
  await page.getByRole('menuitem', { name: 'Delete file' }).click();
  await expect(dialog.getByRole('heading', { name: 'No documents shared yet' })).toBeVisible();
  await expect(
    dialog.getByText('Attachments shared with Front desk stay here when you clear the conversation.')
  ).toBeVisible();
});

test('a fact suggested from the conversation is confirmed and then known', async ({ page, backend }) => {
  await openWorkspace(page, backend);
  await ask(page, "We're closed on Sundays.");
  await expect(reply(page)).toContainText('Learned knowledge');

  await nav(page, 'Knowledge');
  const learned = page.getByRole('region', { name: 'Learned knowledge' });
  const item = learned.getByRole('listitem').filter({ hasText: "We're closed on Sundays." });
  await expect(item.getByText('Front desk · Suggested')).toBeVisible();
  await expect(
    item.getByRole('checkbox', { name: 'Allow the assistant to use this knowledge on calls' })
  ).not.toBeChecked();
  await item.getByRole('button', { name: 'Save knowledge' }).click();
  await expect(item.getByText('Front desk · Confirmed')).toBeVisible();

  await nav(page, 'Assistants');
  await ask(page, 'Are you closed on any day?');
  await expect(reply(page)).toContainText("We're closed on Sundays.");
});

test('the knowledge panel deletes the file of the item it removes', async ({ page, backend }) => {
  await devPost(backend, '/dev/assistant', { stepDelayMs: 0 });
  const email = await signInFirst(page, backend);
  await page.goto('/app/assistants');
  await createFirstAgent(page, 'Front desk');
  await nav(page, 'Knowledge');
  await page.getByRole('radio', { name: 'File' }).click();
  await page
    .getByLabel('Upload context files')
    .setInputFiles([{ name: 'menu.md', mimeType: 'text/markdown', buffer: Buffer.from('# Menu') }]);
  await expect(page.getByRole('heading', { name: 'menu.md' })).toBeVisible();

  await nav(page, 'Assistants');
  await page.getByRole('button', { name: 'Agent knowledge' }).click();
  const panel = page.getByRole('complementary', { name: 'Agent knowledge' });
  await expect(panel.getByText('Saved knowledge · Front desk')).toBeVisible();
  await panel.getByRole('button', { name: /menu\.md/ }).click();
  await expect(panel.getByRole('button', { name: 'Download' })).toBeVisible();
  await panel.getByRole('button', { name: 'Delete knowledge' }).click();
  await expect(panel.getByText('No saved knowledge')).toBeVisible();
  await expect(panel.getByRole('heading', { name: 'Knowledge' })).toBeFocused();

  const token = await signedInToken(backend, email, 'correct horse battery');
  const workspace = await (
    await fetch(`${backend.url}/app/data/workspace`, { headers: { Authorization: `Bearer ${token}` } })
  ).json();
  const agentId = workspace.value.agents[0].id;
  const files = await (
    await fetch(`${backend.url}/app/files?agent=${agentId}`, { headers: { Authorization: `Bearer ${token}` } })
  ).json();
  expect(files).toEqual([]);
});
