// The conversation's layout in the two window sizes it is designed for: the header's name never
// runs under its controls, a voice preview stays on the line of the choice it previews and the
// choice taken is marked, toasts leave the message field free, the library's action is in view,
// the delete confirmation is drawn in the danger colour and the sidebar previews plain text.
import type { Locator, Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { signInFirst } from './accounts';
import { createFirstAgent, dismissAgentCreation } from './agents';
import { fillRichConversation, say } from './thread';

const LONG_NAME = 'Reception desk for the downtown dental practice and clinic';
const WIDE = { width: 1280, height: 820 };
const NARROW = { width: 400, height: 700 };

const header = (page: Page) => page.locator('header.conversation-header');
const editor = (page: Page) => page.getByRole('complementary', { name: 'Agent editor' });
const choices = (page: Page) => page.getByRole('group', { name: 'Suggested replies' }).last();

async function box(locator: Locator) {
  const found = await locator.boundingBox();
  expect(found, 'drawn').not.toBeNull();
  return found!;
}

/** Starts with one agent of `name` and its editor closed. */
async function startWith(page: Page, backend: Parameters<typeof signInFirst>[1], name: string): Promise<void> {
  await signInFirst(page, backend);
  await page.goto('/app/assistants');
  await createFirstAgent(page, name);
  const close = editor(page).getByRole('button', { name: 'Close agent editor' });
  if (await close.isVisible()) await close.click();
  await expect(editor(page)).toHaveCount(0);
}

test.describe('the conversation layout', () => {
  for (const [size, viewport, withEditor] of [
    ['1280×820 with the editor open', WIDE, true],
    ['400×700', NARROW, false]
  ] as const) {
    test(`a long agent name ends before the header's controls at ${size}`, async ({ page, backend }) => {
      await page.setViewportSize(viewport);
      await startWith(page, backend, LONG_NAME);
      if (withEditor) {
        await header(page)
          .getByRole('button', { name: `Edit ${LONG_NAME}` })
          .click();
        await expect(editor(page)).toBeVisible();
      }
      const name = await box(header(page).locator('.name'));
      const agentButton = await box(header(page).getByRole('button', { name: `Edit ${LONG_NAME}` }));
      const tools = await box(header(page).locator('.tools'));
      expect(name.x + name.width).toBeLessThanOrEqual(agentButton.x + agentButton.width + 0.5);
      expect(agentButton.x + agentButton.width).toBeLessThanOrEqual(tools.x + 0.5);
      // Every control of the header is whole inside the window.
      for (const control of await header(page).getByRole('button').all()) {
        const drawn = await box(control);
        expect(drawn.x + drawn.width).toBeLessThanOrEqual(viewport.width);
      }
    });
  }

  test('voice previews stay with their choices, the choice taken is marked and the sidebar previews plain text', async ({
    page,
    backend
  }) => {
    test.setTimeout(60_000);
    await page.setViewportSize(NARROW);
    await startWith(page, backend, 'Reception');
    await fillRichConversation(page);

    const group = choices(page);
    const voices = await group.getByRole('button', { name: /^Listen: / }).allTextContents();
    expect(voices).toHaveLength(10);
    for (const listen of voices) {
      const voice = listen.replace('Listen: ', '');
      const preview = await box(group.getByRole('button', { name: listen, exact: true }));
      const choice = await box(group.getByRole('button', { name: voice, exact: true }));
      expect(Math.abs(preview.y - choice.y), `${voice} on one line`).toBeLessThan(1);
      expect(choice.x).toBeGreaterThan(preview.x);
    }
    await expect(group.locator('[aria-current="true"]')).toHaveCount(0);

    await group.getByRole('button', { name: 'Male British', exact: true }).click();
    await expect(page.getByText('Working…')).toHaveCount(0, { timeout: 15_000 });
    const answered = choices(page);
    await expect(answered.getByRole('button', { name: 'Male British', exact: true })).toHaveAttribute(
      'aria-current',
      'true'
    );
    await expect(answered.locator('[aria-current="true"]')).toHaveCount(1);

    // The sidebar shows the words of the last reply, not its Markdown.
    await page.getByRole('button', { name: 'Open navigation' }).click();
    const preview = page.locator('.conversations .preview');
    await expect(preview).not.toHaveText('Edit agent configuration');
    const previewText = (await preview.textContent()) ?? '';
    expect(previewText).not.toMatch(/[#*`|]|\]\(/);
  });

  test('a toast leaves the message field free', async ({ page, backend }) => {
    await page.setViewportSize({ width: 1000, height: 760 });
    await startWith(page, backend, 'Reception');
    await page.route('**/app/voices?*', (route) => route.fulfill({ status: 503, body: '' }));
    await say(page, 'change your voice');
    await choices(page).getByRole('button', { name: 'Listen: Female British', exact: true }).click();
    const toast = page.getByRole('status').filter({ hasText: 'Voice preview is unavailable. Please try again.' });
    await expect(toast).toBeVisible();
    const shown = await box(toast);
    const field = await box(page.getByRole('textbox', { name: 'Message' }));
    const apart = shown.y + shown.height <= field.y || field.y + field.height <= shown.y;
    expect(apart, 'the toast and the message field do not overlap').toBe(true);
  });

  test("the library's Use template is in view at 1280×820", async ({ page, backend }) => {
    await page.setViewportSize(WIDE);
    await signInFirst(page, backend);
    await page.goto('/app/assistants');
    await dismissAgentCreation(page);
    await page.getByRole('button', { name: 'Browse templates' }).click();
    await page.getByRole('button', { name: 'Preview Receptionist' }).click();
    await expect(page.getByRole('button', { name: 'Use template' })).toBeInViewport({ ratio: 1 });
  });

  test('the delete confirmation is drawn in the danger colour', async ({ page, backend }) => {
    await page.setViewportSize(WIDE);
    await startWith(page, backend, 'Reception');
    await header(page).getByRole('button', { name: 'Edit Reception' }).click();
    await editor(page).getByRole('button', { name: 'Delete agent' }).click();
    const confirm = page
      .getByRole('dialog', { name: 'Delete this agent?' })
      .getByRole('button', { name: 'Delete agent' });
    const [drawn, danger] = await confirm.evaluate((button) => {
      // The token as the browser resolves it, next to the button.
      const probe = document.createElement('span');
      probe.style.backgroundColor = 'var(--ws-danger)';
      button.parentElement!.append(probe);
      const resolved = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return [getComputedStyle(button).backgroundColor, resolved];
    });
    expect(danger).not.toBe('rgba(0, 0, 0, 0)');
    expect(drawn).toBe(danger);
  });
});
