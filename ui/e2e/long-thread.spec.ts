// A long conversation in the real page: it opens at its newest message with only the newest
// messages drawn, earlier ones are drawn as the reader scrolls up (without moving what they are
// reading) or asks for them from the keyboard, and a sent message returns the view to the end.
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import type { Backend } from './servers';
import { signInFirst } from './accounts';
import { createFirstAgent } from './agents';
import { drawWholeThread, rewriteConversationListing } from './thread';

const REQUESTS = 100;
const message = (page: Page) => page.getByRole('textbox', { name: 'Message' });
const thread = (page: Page) => page.getByRole('list', { name: 'Messages' });
const items = (page: Page) => thread(page).locator(':scope > li');
const earlier = (page: Page) => page.getByRole('button', { name: /Show earlier messages/ });

/** Answers the conversation listing with REQUESTS completed requests made from a real one. */
async function serveLongConversation(page: Page, backend: Backend) {
  await rewriteConversationListing(page, backend, (listed) => {
    const template = listed.find(({ status }) => status === 'completed');
    if (!template) return listed;
    const long = Array.from({ length: REQUESTS }, (_, n) => ({
      ...template,
      id: `${template.id}n${n}`,
      input: `question ${n}`,
      output: `Answer ${n}.\n\n- first point of ${n}\n- second point of ${n}\n\nA closing line for ${n}.`,
      sources: []
    }));
    // The newest real requests (the one just sent, for instance) stay after the long history.
    return [...long, ...listed.filter(({ id }) => id !== template.id)];
  });
}

test('a long conversation opens at its end and draws earlier messages as the reader goes up', async ({
  page,
  backend
}) => {
  await signInFirst(page, backend);
  await page.goto('/app/assistants');
  await createFirstAgent(page, 'Reception');
  await message(page).fill('hello');
  await message(page).press('Enter');
  await expect(page.getByText('Working…')).toHaveCount(0);

  await serveLongConversation(page, backend);
  await page.reload();
  const last = thread(page).getByText(`A closing line for ${REQUESTS - 1}.`);
  await expect(last).toBeInViewport();
  await expect(items(page)).toHaveCount(24);
  await expect(items(page).last()).toHaveAttribute('aria-setsize', String(REQUESTS * 2));
  await expect(items(page).first()).toHaveAttribute('aria-posinset', String(REQUESTS * 2 - 23));

  // Scrolling to the top draws earlier messages above; the message in view stays where it was.
  const shift = await thread(page).evaluate(async (list) => {
    const scroller = list.closest<HTMLElement>('.thread-content')!;
    const anchor = list.querySelector('li')!;
    scroller.scrollTop = 0;
    const top = anchor.getBoundingClientRect().top;
    for (let n = 0; n < 3; n++) await new Promise(requestAnimationFrame);
    return {
      moved: Math.abs(anchor.getBoundingClientRect().top - top),
      drawn: list.querySelectorAll(':scope > li').length
    };
  });
  expect(shift.drawn).toBeGreaterThan(24);
  expect(shift.moved).toBeLessThan(2);

  // From the keyboard: the button draws another step; at the start it goes away.
  await earlier(page).focus();
  // Focusing scrolls the button into view, which may itself draw earlier messages.
  await page.evaluate(async () => {
    for (let n = 0; n < 3; n++) await new Promise(requestAnimationFrame);
  });
  const before = await items(page).count();
  await page.keyboard.press('Enter');
  await expect.poll(() => items(page).count()).toBeGreaterThan(before);
  await drawWholeThread(page);
  await expect(items(page)).toHaveCount(REQUESTS * 2);
  await expect(thread(page).getByText('question 0', { exact: true })).toBeVisible();

  // Sending from up here brings the view back to the end.
  await message(page).fill('and one more');
  await message(page).press('Enter');
  await expect(thread(page).locator('.message.user').last()).toContainText('and one more');
  await expect(thread(page).locator('.message.user').last()).toBeInViewport();
});
