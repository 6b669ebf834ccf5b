// The agent-creation dialog that a workspace without agents opens by itself.
import { expect, type Page } from '@playwright/test';

export const creationDialog = (page: Page) => page.getByRole('dialog', { name: 'Create your first agent' });

/** Closes the creation dialog, for flows about something else than the first agent. */
export async function dismissAgentCreation(page: Page): Promise<void> {
  await creationDialog(page).getByRole('button', { name: 'Close agent creation' }).click();
  await expect(creationDialog(page)).toHaveCount(0);
}

/** Creates the first agent through the dialog. */
export async function createFirstAgent(page: Page, name: string): Promise<void> {
  const dialog = creationDialog(page);
  await expect(dialog).toBeVisible();
  await dialog.getByPlaceholder('What should we call your agent?').fill(name);
  await dialog.getByRole('button', { name: 'Create agent' }).click();
  await expect(dialog).toHaveCount(0);
}
