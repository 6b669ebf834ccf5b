// Saving the account name from the Settings page.

import type { AccountResult } from '#service/account.ts';

export const NAME_REQUIRED = 'Please enter a name.';
export const NAME_SAVE_FAILED = 'Name could not be saved.';
export const STATUS_SAVE_FAILED = 'Changes could not be saved. Please try again.';
export const NAME_MAX_LENGTH = 320;

export type NameSaveOutcome =
  { kind: 'invalid'; message: string } | { kind: 'failed'; status: string } | { kind: 'saved' };

export async function saveName(
  edited: string,
  updateUser: (input: { name: string }) => Promise<AccountResult>,
  invalidate: () => Promise<void>
): Promise<NameSaveOutcome> {
  const name = edited.trim();
  if (name === '') return { kind: 'invalid', message: NAME_REQUIRED };
  try {
    const result = await updateUser({ name });
    if (result.error) return { kind: 'failed', status: result.error.message || NAME_SAVE_FAILED };
    await invalidate();
    return { kind: 'saved' };
  } catch (cause) {
    return { kind: 'failed', status: cause instanceof Error && cause.message ? cause.message : STATUS_SAVE_FAILED };
  }
}
