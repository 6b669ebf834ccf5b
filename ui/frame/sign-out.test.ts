import { describe, expect, it, vi } from 'vitest';
import type { AccountResult } from '#service/account.ts';
import { signOutOfWorkspace } from './sign-out';

const signedOut = async (): Promise<AccountResult> => ({ data: { success: true }, error: null });

function steps(
  overrides: { signOut?: () => Promise<AccountResult>; flush?: () => Promise<void>; saveError?: string } = {}
) {
  const order: string[] = [];
  const platform = {
    signOut: vi.fn(async () => {
      order.push('sign-out');
      return (overrides.signOut ?? signedOut)();
    }),
    sessionEnded: vi.fn(async () => {
      order.push('session-ended');
    })
  };
  const flush = vi.fn(async () => {
    order.push('flush');
    await overrides.flush?.();
  });
  return { platform, flush, saveError: () => overrides.saveError ?? '', order };
}

describe('signing out of the workspace', () => {
  it.each<[string, () => Promise<AccountResult>, string | null]>([
    ['ends the session on success', signedOut, null],
    [
      'shows the service’s message',
      async () => ({ data: null, error: { status: 500, statusText: '', message: 'Try later.' } }),
      'Try later.'
    ],
    [
      'falls back without a message',
      async () => ({ data: null, error: { status: 500, statusText: '' } }),
      'Unable to sign out.'
    ],
    [
      'reports a network failure',
      async () => Promise.reject(new TypeError('offline')),
      'Unable to connect. Please try again.'
    ]
  ])('%s', async (_, signOut, expected) => {
    const run = steps({ signOut });
    await expect(signOutOfWorkspace(run)).resolves.toBe(expected);
    expect(run.platform.sessionEnded).toHaveBeenCalledTimes(expected === null ? 1 : 0);
  });

  it('stores pending edits before the session ends', async () => {
    const run = steps();
    await signOutOfWorkspace(run);
    expect(run.order).toEqual(['flush', 'sign-out', 'session-ended']);
  });

  it.each<[string, Parameters<typeof steps>[0], string]>([
    [
      'a failed flush keeps the user signed in',
      { flush: async () => Promise.reject(new Error('Changes could not be saved. Please retry.')) },
      'Unable to connect. Please try again.'
    ],
    ['a remaining save error keeps the user signed in', { saveError: 'Unable to save. Please retry.' }, '']
  ])('%s', async (_, overrides, expected) => {
    const run = steps(overrides);
    await expect(signOutOfWorkspace(run)).resolves.toBe(expected);
    expect(run.platform.signOut).not.toHaveBeenCalled();
    expect(run.platform.sessionEnded).not.toHaveBeenCalled();
  });
});
