// The conversation against the local service: a reply that streams in and completes, stopping a
// running reply, answering a question with exactly the chosen text, and attachments.
import { readFileSync } from 'node:fs';
import type { Page, Request } from '@playwright/test';
import { BUILT_SERVICE_URL, test, expect } from './fixtures';
import { rewriteConversationListing } from './thread';
import { signInFirst } from './accounts';
import { createFirstAgent } from './agents';
import type { Backend } from './servers';

const message = (page: Page) => page.getByRole('textbox', { name: 'Message' });
const messages = (page: Page) => page.getByRole('list', { name: 'Messages' });
const working = (page: Page) => page.getByText('Working…');

async function assistantControls(backend: Backend, body: { stepDelayMs?: number; failNext?: string | boolean }) {
  const answer = await fetch(`${backend.url}/dev/assistant`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body)
  });
  expect(answer.ok).toBe(true);
}

async function openConversation(page: Page, backend: Backend) {
  await signInFirst(page, backend);
  await page.goto('/app/assistants');
  await createFirstAgent(page, 'Reception');
}

/** The bodies of the messages posted from now on. */
function postedMessages(page: Page) {
  const texts: string[] = [];
  page.on('request', (request: Request) => {
    if (request.method() === 'POST' && new URL(request.url()).pathname === '/app/chat')
      texts.push(request.postDataJSON().text);
  });
  return texts;
}

test.describe('conversation', () => {
  test('a reply streams in while working and completes', async ({ page, backend }) => {
    await assistantControls(backend, { stepDelayMs: 300 });
    await openConversation(page, backend);
    await expect(page.getByText('What can we work on?')).toBeVisible();
    await message(page).fill('what can you do');
    await message(page).press('Enter');

    await expect(messages(page).locator('.message.user')).toContainText(['what can you do']);
    await expect(working(page)).toBeVisible();
    const reply = messages(page).locator('.message.assistant');
    // Part of the reply is shown before the request completes.
    await expect(reply).toHaveCount(1);
    await expect(working(page)).toBeVisible();
    await expect(reply.locator('table')).toBeVisible();
    await expect(working(page)).toHaveCount(0);
    await expect(message(page)).toHaveValue('');
    // The sidebar previews the reply instead of inviting to configure the agent.
    const listed = page
      .getByRole('complementary', { name: 'Conversations' })
      .getByRole('button', { name: /Reception/ });
    await expect(listed).not.toContainText('Edit agent configuration');
  });

  test('Shift+Enter breaks the line and stopping ends a running reply', async ({ page, backend }) => {
    await assistantControls(backend, { stepDelayMs: 3000 });
    await openConversation(page, backend);
    await message(page).press('a');
    await message(page).press('Shift+Enter');
    await message(page).press('b');
    await expect(message(page)).toHaveValue('a\nb');
    const height = () => message(page).evaluate((field) => field.getBoundingClientRect().height);
    const twoLines = await height();
    // The field grows with its text up to nine lines, then scrolls.
    const nineLines = await message(page).evaluate((field) => {
      const style = getComputedStyle(field);
      const border = parseFloat(style.borderTopWidth) + parseFloat(style.borderBottomWidth);
      return parseFloat(style.lineHeight) * 9 + parseFloat(style.paddingTop) + parseFloat(style.paddingBottom) + border;
    });
    await message(page).fill(Array.from({ length: 20 }, (_, n) => `line ${n}`).join('\n'));
    expect(Math.abs((await height()) - nineLines)).toBeLessThan(2);
    await message(page).fill('a\nb');
    expect(await height()).toBe(twoLines);
    await page.getByRole('button', { name: 'Send message' }).click();
    // The request is active once its message is listed (stopping before that does nothing).
    await expect(messages(page).locator('.message.user')).toContainText(['a\nb']);
    await expect(working(page)).toBeVisible();
    await page.getByRole('button', { name: 'Stop response' }).click();
    await expect(working(page)).toHaveCount(0);
    await expect(page.getByRole('alert')).toHaveCount(0);
  });

  test("a question's choice sends exactly its text", async ({ page, backend }) => {
    await openConversation(page, backend);
    const posted = postedMessages(page);
    await message(page).fill('how fast do you talk');
    await message(page).press('Enter');
    const fast = page.getByRole('button', { name: 'Fast', exact: true });
    await expect(fast).toBeEnabled();
    await message(page).fill('unsent draft');
    await fast.click();
    await expect(messages(page).locator('.message.user').last()).toContainText('Fast');
    await expect.poll(() => posted).toEqual(['how fast do you talk', 'Fast']);
    await expect(message(page)).toHaveValue('unsent draft');
    // Only the last message's choices can be pressed.
    await expect(working(page)).toHaveCount(0);
    await expect(page.getByRole('button', { name: 'Slow', exact: true })).toBeDisabled();
  });

  test('attachments alone are sent for review, and nine files are refused before any upload', async ({
    page,
    backend
  }) => {
    await openConversation(page, backend);
    const posted = postedMessages(page);
    const uploads: string[] = [];
    page.on('request', (request) => {
      const { pathname } = new URL(request.url());
      if (request.method() === 'PUT' && pathname.startsWith('/app/files/')) uploads.push(pathname);
    });
    const chooser = page.getByTestId('attachment-chooser');
    const file = (name: string) => ({ name, mimeType: 'text/plain', buffer: Buffer.from(`contents of ${name}`) });

    await chooser.setInputFiles([file('archive.zip'), file('setup.exe')]);
    await expect(page.getByRole('alert')).toHaveText(
      'Unsupported file: archive.zip, setup.exe. Choose an image, document, text, spreadsheet, or data file.'
    );
    await chooser.setInputFiles(Array.from({ length: 9 }, (_, n) => file(`note-${n}.txt`)));
    await expect(page.getByRole('button', { name: 'Remove note-8.txt' })).toBeVisible();
    await page.getByRole('button', { name: 'Send message' }).click();
    await expect(page.getByRole('alert')).toHaveText('Attach at most 8 files per message.');
    expect(uploads).toEqual([]);
    expect(posted).toEqual([]);

    for (let n = 8; n >= 1; n--) await page.getByRole('button', { name: `Remove note-${n}.txt` }).click();
    await expect(page.getByText('Allow the assistant to use these files on calls')).toBeVisible();
    await page.getByRole('button', { name: 'Send message' }).click();
    await expect(messages(page).locator('.message.user')).toContainText(['Please review the attached files.']);
    await expect(messages(page).getByRole('list', { name: 'Attached files' })).toHaveText('note-0.txt');
    expect(uploads).toHaveLength(1);
    expect(posted).toEqual(['Please review the attached files.']);
    await expect(page.getByRole('button', { name: 'Remove note-0.txt' })).toHaveCount(0);

    // Pressing the chip downloads the stored file.
    const downloaded = page.waitForEvent('download');
    await messages(page).getByRole('button', { name: 'note-0.txt' }).click();
    const download = await downloaded;
    expect(download.suggestedFilename()).toBe('note-0.txt');
    expect(readFileSync(await download.path())).toEqual(Buffer.from('contents of note-0.txt'));
  });

  test('a fast reply frees the composer as soon as it is in', async ({ page, backend }) => {
    await assistantControls(backend, { stepDelayMs: 0 });
    await openConversation(page, backend);
    // The send's answer comes once the reply is complete, as from a service quicker than the page.
    await page.route(
      (url) => url.pathname === '/app/chat',
      async (route) => {
        if (route.request().method() !== 'POST') return route.fallback();
        // Routes registered later come first: this one sends to the test's service itself.
        const answer = await route.fetch({ url: route.request().url().replace(BUILT_SERVICE_URL, backend.url) });
        await new Promise((resolve) => setTimeout(resolve, 800));
        return route.fulfill({ response: answer });
      }
    );
    await message(page).fill('hello');
    await message(page).press('Enter');
    await expect(messages(page).locator('.message.assistant')).toHaveCount(1);
    // Well before the idle poll (5 s) would look again.
    await expect(working(page)).toHaveCount(0, { timeout: 2_000 });
    await message(page).fill('and again');
    await message(page).press('Enter');
    await expect(messages(page).locator('.message.assistant')).toHaveCount(2);
    await expect(working(page)).toHaveCount(0, { timeout: 2_000 });
  });

  test('a reply that cites a source twice leaves the thread drawn after a reload', async ({ page, backend }) => {
    await openConversation(page, backend);
    await message(page).fill('hello');
    await message(page).press('Enter');
    await expect(working(page)).toHaveCount(0);
    await rewriteConversationListing(page, backend, (listed) => [
      ...listed.map((request) => ({ ...request, sources: ['https://www.example.com/a', 'https://www.example.com/a'] })),
      ...listed
    ]);
    await page.reload();
    await expect(messages(page).locator('.message.user')).toContainText(['hello']);
    const reply = messages(page).locator('.message.assistant');
    await expect(reply).toHaveCount(1);
    await expect(reply.getByRole('link', { name: 'example.com' })).toHaveCount(1);
  });

  test('a reply with a task carries a Task badge that opens the tasks panel', async ({ page, backend }) => {
    await openConversation(page, backend);
    await message(page).fill('hello');
    await message(page).press('Enter');
    await expect(working(page)).toHaveCount(0);
    const badge = messages(page).getByRole('button', { name: 'Task', exact: true });
    await expect(badge).toHaveCount(0);
    // The listing as the service gives it once an approved call task is linked to the request.
    await rewriteConversationListing(page, backend, (listed) =>
      listed.map((request) => ({ ...request, taskId: 'group-1' }))
    );
    await page.reload();
    await badge.click();
    await expect(page.getByRole('complementary', { name: 'Tasks for Reception' })).toBeVisible();
  });

  test('debug mode sends the flag and shows the progress of the running request', async ({ page, backend }) => {
    await assistantControls(backend, { stepDelayMs: 400 });
    await openConversation(page, backend);
    await page.goto('/app/assistants?debug=true');
    const sent = page.waitForRequest(
      (request) => request.method() === 'POST' && new URL(request.url()).pathname === '/app/chat'
    );
    await message(page).fill('what can you do');
    await message(page).press('Enter');
    expect((await sent).postDataJSON()).toMatchObject({ text: 'what can you do', debug: true });
    const status = page
      .locator('.thread')
      .getByRole('status')
      .filter({ hasNotText: /^(Submitting your message…|Waiting for the assistant…)$/ });
    await expect(status.filter({ hasText: /\S/ })).toBeVisible();
    await expect(working(page)).toHaveCount(0, { timeout: 15000 });
  });

  test('a failed request shows its error until the next message', async ({ page, backend }) => {
    await assistantControls(backend, { failNext: 'The assistant is unavailable.' });
    await openConversation(page, backend);
    await message(page).fill('hello');
    await message(page).press('Enter');
    await expect(page.getByRole('alert')).toHaveText('The assistant is unavailable.');
    await page.reload();
    await expect(page.getByRole('alert')).toHaveText('The assistant is unavailable.');
    await message(page).fill('what can you do');
    await message(page).press('Enter');
    await expect(messages(page).locator('table')).toBeVisible();
    await expect(page.getByRole('alert')).toHaveCount(0);
  });

  test('a suggestion sets a chat intent that goes with the next message, and clearing empties the conversation', async ({
    page,
    backend
  }) => {
    await openConversation(page, backend);
    const thread = page.locator('.thread');
    await expect(thread.getByRole('button', { name: 'Add contact' })).toHaveCount(0);
    await thread.getByRole('button', { name: 'Show more suggestions' }).click();
    // A calendar status that cannot be read stops the calendar intent.
    await page.route(`${BUILT_SERVICE_URL}/app/connectors/calendar`, (route) =>
      route.fulfill({ status: 503, json: { message: 'Unavailable' } })
    );
    await thread.getByRole('button', { name: 'Edit calendar' }).click();
    await expect(page.getByText('Calendar status could not be checked. Please try again.')).toBeVisible();
    await expect(thread.getByRole('button', { name: 'Cancel chat action' })).toHaveCount(0);
    await thread.getByRole('button', { name: 'Add contact' }).click();
    await expect(message(page)).toBeFocused();
    await expect(message(page)).toHaveAttribute('placeholder', 'Which contact should I add, edit, or delete?');
    await thread.getByRole('button', { name: 'Cancel chat action' }).click();
    await expect(message(page)).toHaveAttribute('placeholder', 'Hi, what do you need today?');

    await thread.getByRole('button', { name: 'Edit agent' }).click();
    await expect(thread.getByRole('button', { name: 'Cancel chat action' })).toBeVisible();
    const sent = page.waitForRequest(
      (request) => request.method() === 'POST' && new URL(request.url()).pathname === '/app/chat'
    );
    await message(page).fill('rename yourself to Ava');
    await message(page).press('Enter');
    expect((await sent).postDataJSON().intent).toMatchObject({ intent: { type: 'agent' } });
    await expect(thread.getByRole('button', { name: 'Cancel chat action' })).toHaveCount(0);
    await expect(working(page)).toHaveCount(0);

    await page.locator('header.conversation-header').getByRole('button', { name: 'Edit Reception' }).click();
    const downloading = page.waitForEvent('download');
    await page
      .getByRole('complementary', { name: 'Agent editor' })
      .getByRole('button', { name: 'Export conversation' })
      .click();
    const download = await downloading;
    expect(download.suggestedFilename()).toBe('quorbell-conversation.txt');
    const exported = await (await download.createReadStream()).toArray();
    expect(Buffer.concat(exported).toString('utf8')).toMatch(/^You: rename yourself to Ava\n\nReception: \S/);

    await page.locator('header.conversation-header').getByRole('button', { name: 'Clear conversation' }).click();
    await expect(page.getByText('Conversation cleared')).toBeVisible();
    await expect(page.getByText('What can we work on?')).toBeVisible();
    await page.reload();
    await expect(page.getByText('What can we work on?')).toBeVisible();
  });
});
