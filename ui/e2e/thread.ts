// Helpers for the conversation thread, which draws its newest messages first.
import type { Page } from '@playwright/test';

/** Draws every earlier message, from the keyboard: a pointer would scroll the button away first. */
export async function drawWholeThread(page: Page): Promise<void> {
  const earlier = page.getByRole('button', { name: /Show earlier messages/ });
  while ((await earlier.count()) > 0) {
    await earlier.focus().catch(() => undefined);
    if ((await earlier.count()) > 0) await page.keyboard.press('Enter');
  }
}
