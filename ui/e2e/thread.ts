// Helpers for the conversation thread, which draws its newest messages first.
import type { Page } from '@playwright/test';
import { BUILT_SERVICE_URL, expect } from './fixtures';
import type { Backend } from './servers';

/** A chat request as the service lists it, with the fields the tests change. */
export interface ListedRequest {
  id: string;
  status: string;
  input: string;
  output?: string;
  [field: string]: unknown;
}

/**
 * Answers the app's conversation listing with what `rewrite` makes of the test service's own
 * answer. Other requests to the listing's address go through unchanged.
 */
export async function rewriteConversationListing(
  page: Page,
  backend: Backend,
  rewrite: (listed: ListedRequest[]) => ListedRequest[]
): Promise<void> {
  await page.route(
    (url) => url.pathname === '/app/chat' && url.searchParams.has('agent'),
    async (route) => {
      if (route.request().method() !== 'GET') return route.continue();
      // Routes registered later come first, so this one sends to the test's service itself.
      // Polls still under way when the test ends find the service gone.
      const answer = await route
        .fetch({ url: route.request().url().replace(BUILT_SERVICE_URL, backend.url) })
        .catch(() => null);
      if (!answer) return route.abort().catch(() => undefined);
      return route.fulfill({ response: answer, json: rewrite((await answer.json()) as ListedRequest[]) });
    }
  );
}

/** Draws every earlier message, from the keyboard: a pointer would scroll the button away first. */
export async function drawWholeThread(page: Page): Promise<void> {
  const earlier = page.getByRole('button', { name: /Show earlier messages/ });
  while ((await earlier.count()) > 0) {
    await earlier.focus().catch(() => undefined);
    if ((await earlier.count()) > 0) await page.keyboard.press('Enter');
  }
}

/** Sends a message from the composer and waits until the assistant has finished its reply. */
export async function say(page: Page, text: string): Promise<void> {
  const field = page.getByRole('textbox', { name: 'Message' });
  await field.fill(text);
  await field.press('Enter');
  await expect(page.getByText('Working…')).toHaveCount(0, { timeout: 15_000 });
}

/**
 * Fills the shown agent's conversation with every kind of reply the local assistant draws:
 * inline code and two sources of one site, a table, a code block, a proposed contact with its
 * approval cards and, last so that its choices can be pressed, the voice question.
 */
export async function fillRichConversation(page: Page): Promise<void> {
  for (const text of [
    'hello',
    'help',
    'show my recurring tasks',
    'add contact Maya Chen +1 415 555 0142',
    'change your voice'
  ]) {
    await say(page, text);
  }
  await expect(page.getByRole('group', { name: 'Suggested replies' })).toBeVisible();
}
