import { describe, expect, it, vi } from 'vitest';
import type { AccountResult } from '#service/account.ts';
import { signOutOfWorkspace } from './sign-out';

describe('signing out of the workspace', () => {
  it.each<[string, () => Promise<AccountResult>, string | null]>([
    ['ends the session on success', async () => ({ data: { success: true }, error: null }), null],
    ['shows the service’s message', async () => ({ data: null, error: { status: 500, statusText: '', message: 'Try later.' } }), 'Try later.'],
    ['falls back without a message', async () => ({ data: null, error: { status: 500, statusText: '' } }), 'Unable to sign out.'],
    ['reports a network failure', async () => Promise.reject(new TypeError('offline')), 'Unable to connect. Please try again.']
  ])('%s', async (_, signOut, expected) => {
    const sessionEnded = vi.fn(async () => {});
    await expect(signOutOfWorkspace({ signOut, sessionEnded })).resolves.toBe(expected);
    expect(sessionEnded).toHaveBeenCalledTimes(expected === null ? 1 : 0);
  });
});
