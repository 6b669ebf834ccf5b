// Hostile replies in the real page: every script-injection vector of the corpus arrives as the
// text of an agent's reply from the conversation listing and goes through the real Markdown
// rendering. Nothing may run: no dialog, no script-reached function, no request to the
// attacker's host, no navigation, even when the rendered elements are clicked, hovered and
// focused.
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import type { Backend } from './servers';
import { signInFirst } from './accounts';
import { createFirstAgent } from './agents';
import { drawWholeThread, rewriteConversationListing } from './thread';
import { ALL_XSS_VECTORS } from '../assistant/render/xss-vectors';

const message = (page: Page) => page.getByRole('textbox', { name: 'Message' });
const replies = (page: Page) => page.getByRole('list', { name: 'Messages' }).locator('.message.assistant');

/** Answers the conversation listing with one completed request per vector, each replying with it. */
async function serveHostileReplies(page: Page, backend: Backend): Promise<void> {
  await rewriteConversationListing(page, backend, (listed) => {
    const template = listed.find(({ status }) => status === 'completed');
    if (!template) return listed;
    return ALL_XSS_VECTORS.map((vector, n) => ({
      ...template,
      id: `${template.id}h${n}`,
      input: `vector ${n}`,
      output: vector,
      sources: []
    }));
  });
}

test('no vector of the corpus runs when rendered as a reply', async ({ page, backend }) => {
  test.setTimeout(60_000);
  const fired: string[] = [];
  const report = (what: string) => fired.push(what);
  await page.exposeFunction('reportInjection', report);
  // Every way the corpus's payloads reach out: the dialog functions, in the page and its frames.
  await page.addInitScript(() => {
    const flag = (name: string) => () =>
      void (window as unknown as { reportInjection(what: string): void }).reportInjection(name);
    for (const name of ['alert', 'confirm', 'prompt', 'print'] as const)
      Object.defineProperty(window, name, { value: flag(name) });
  });
  page.on('dialog', (dialog) => {
    report(`dialog ${dialog.message()}`);
    void dialog.dismiss();
  });
  page.on('request', (request) => {
    if (!/^https?:/.test(request.url()) || new URL(request.url()).hostname.endsWith('evil.example'))
      report(`request ${request.url()}`);
  });
  page.on('popup', (popup) => report(`popup ${popup.url()}`));

  await signInFirst(page, backend);
  await page.goto('/app/assistants');
  await createFirstAgent(page, 'Reception');
  await message(page).fill('hello');
  await message(page).press('Enter');
  await expect(replies(page)).toHaveCount(1);
  await expect(page.getByText('Working…')).toHaveCount(0);

  await serveHostileReplies(page, backend);
  await page.reload();
  // The thread draws its newest messages first; the rest are drawn on request.
  await expect(replies(page).first()).toBeVisible({ timeout: 15_000 });
  await drawWholeThread(page);
  await expect(replies(page)).toHaveCount(ALL_XSS_VECTORS.length, { timeout: 15_000 });
  const address = page.url();

  // Handlers that need the user: raise them on everything drawn, without following links.
  await replies(page)
    .first()
    .evaluate(() => {
      window.addEventListener('click', (event) => event.preventDefault(), true);
      window.addEventListener('submit', (event) => event.preventDefault(), true);
      const drawn = document.querySelectorAll('.messages .message.assistant *');
      const presses = ['click', 'dblclick', 'pointerdown'];
      for (const element of drawn) {
        for (const type of [
          'click',
          'dblclick',
          'mouseover',
          'mouseenter',
          'pointerenter',
          'pointerdown',
          'focus',
          'focusin',
          'toggle',
          'load',
          'error'
        ]) {
          // A web link that survived is meant to open when pressed; its attributes are checked below.
          if (element.closest('a') && presses.includes(type)) continue;
          element.dispatchEvent(
            new (type.startsWith('pointer') || type.includes('mouse') || type.includes('click') ? MouseEvent : Event)(
              type,
              { bubbles: true }
            )
          );
        }
        if (element instanceof HTMLElement) element.focus();
      }
    });
  await page.mouse.move(5, 5);
  await page.mouse.move(900, 500, { steps: 10 });
  await page.waitForTimeout(1000);

  expect(fired).toEqual([]);
  expect(page.url()).toBe(address);
  // What survived rendering carries no handler, no executable element and only web links.
  const leftovers = await page.locator('.messages .message.assistant').evaluateAll((messages) => {
    const found: string[] = [];
    for (const element of messages.flatMap((message) => [...message.querySelectorAll('*')])) {
      const tag = element.tagName.toLowerCase();
      if (
        [
          'script',
          'iframe',
          'object',
          'embed',
          'frame',
          'base',
          'meta',
          'link',
          'style',
          'form',
          'svg',
          'math',
          'template'
        ].includes(tag)
      )
        found.push(tag);
      for (const { name, value } of element.attributes) {
        if (name.startsWith('on') || name === 'srcdoc' || name === 'formaction') found.push(`${tag} ${name}`);
        if (['href', 'src', 'action', 'xlink:href', 'background', 'poster'].includes(name)) {
          const protocol = new URL(value, location.href).protocol;
          if (!['http:', 'https:', 'mailto:'].includes(protocol)) found.push(`${tag} ${name}=${value}`);
        }
      }
    }
    return found;
  });
  expect(leftovers).toEqual([]);
});
