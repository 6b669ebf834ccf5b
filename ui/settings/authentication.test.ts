import { describe, expect, it, vi } from 'vitest';
import type { AccountResult } from '#service/account.ts';
import {
  ADD_FAILED,
  Authentication,
  CHANGE_FAILED,
  GOOGLE_FAILED,
  LOAD_FAILED,
  MISMATCH,
  UNKNOWN_FAILURE
} from './authentication.svelte';

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });

function card(
  methods: unknown,
  overrides: { post?: () => Response | Promise<Response>; change?: () => Promise<AccountResult>; native?: boolean } = {}
) {
  const posts: unknown[] = [];
  const request = vi.fn(async (_input: unknown, init?: RequestInit) => {
    if (init?.method === 'POST') {
      posts.push(JSON.parse(String(init.body)));
      return overrides.post ? overrides.post() : json({ hasPassword: true });
    }
    return methods instanceof Response ? methods : json(methods);
  });
  const changePassword = vi.fn(overrides.change ?? (async (): Promise<AccountResult> => ({ data: null, error: null })));
  const linkSocial = vi.fn(async () => ({}));
  const auth = new Authentication({
    request,
    changePassword,
    linkSocial,
    isNative: () => overrides.native ?? true,
    email: 'ann@example.com'
  });
  return { auth, posts, request, changePassword, linkSocial };
}

function fill(auth: Authentication, next: string, confirm = next, current = '') {
  auth.toggleForm();
  auth.currentPassword = current;
  auth.newPassword = next;
  auth.confirmPassword = confirm;
}

describe('the authentication card', () => {
  it('adds a first password by posting it, then reads as having one', async () => {
    const { auth, posts, changePassword } = card({ hasPassword: false, hasGoogle: true, googleEnabled: true });
    await auth.load();
    fill(auth, 'a long secret');
    await auth.submitPassword();
    expect(posts).toEqual([{ newPassword: 'a long secret' }]);
    expect(changePassword).not.toHaveBeenCalled();
    expect(auth.methods?.hasPassword).toBe(true);
    expect(auth.formOpen).toBe(false);
    expect([auth.newPassword, auth.confirmPassword, auth.message]).toEqual(['', '', '']);
  });

  it('changes an existing password with the current one and signs other sessions out', async () => {
    const { auth, posts, changePassword } = card({ hasPassword: true, hasGoogle: false, googleEnabled: true });
    await auth.load();
    fill(auth, 'new secret!', 'new secret!', 'old secret');
    await auth.submitPassword();
    expect(changePassword).toHaveBeenCalledWith({
      currentPassword: 'old secret',
      newPassword: 'new secret!',
      revokeOtherSessions: true
    });
    expect(posts).toEqual([]);
  });

  it.each([
    ['a mismatch', { hasPassword: false }, {}, 'abcdefgh', 'abcdefgi', MISMATCH],
    [
      'a refused first password with its message',
      { hasPassword: false },
      { post: () => json({ message: 'Password is too common.' }, 400) },
      'abcdefgh',
      'abcdefgh',
      'Password is too common.'
    ],
    [
      'a refused first password without one',
      { hasPassword: false },
      { post: () => new Response('<html>', { status: 500 }) },
      'abcdefgh',
      'abcdefgh',
      ADD_FAILED
    ],
    [
      'a refused change with its message',
      { hasPassword: true },
      {
        change: async (): Promise<AccountResult> => ({
          data: null,
          error: { message: 'Your current password is incorrect.', status: 400, statusText: 'Bad Request' }
        })
      },
      'abcdefgh',
      'abcdefgh',
      'Your current password is incorrect.'
    ],
    [
      'a refused change without one',
      { hasPassword: true },
      {
        change: async (): Promise<AccountResult> => ({
          data: null,
          error: { message: '', status: 400, statusText: 'Bad Request' }
        })
      },
      'abcdefgh',
      'abcdefgh',
      CHANGE_FAILED
    ],
    [
      'a network failure without a description',
      { hasPassword: false },
      { post: () => Promise.reject(new TypeError('')) },
      'abcdefgh',
      'abcdefgh',
      UNKNOWN_FAILURE
    ]
  ])('shows %s as an alert and keeps the form', async (_name, methods, overrides, next, confirm, text) => {
    const { auth } = card({ hasGoogle: false, googleEnabled: true, ...methods }, overrides);
    await auth.load();
    fill(auth, next, confirm);
    await auth.submitPassword();
    expect(auth.message).toBe(text);
    expect(auth.isError).toBe(true);
    expect(auth.formOpen).toBe(true);
    expect(auth.newPassword).toBe(next);
  });

  it('fails to load with its own text and refuses to submit before the methods are known', async () => {
    const { auth, posts } = card(new Response('{}', { status: 500 }));
    await auth.load();
    expect(auth.message).toBe(LOAD_FAILED);
    fill(auth, 'abcdefgh');
    await auth.submitPassword();
    expect(posts).toEqual([]);
  });

  it('links Google with the account as hint and reloads the methods in the shell', async () => {
    const { auth, linkSocial, request } = card({ hasPassword: true, hasGoogle: false, googleEnabled: true });
    await auth.load();
    await auth.connectGoogle();
    expect(linkSocial).toHaveBeenCalledWith({
      provider: 'google',
      callbackURL: '/app/settings',
      errorCallbackURL: '/app/settings?connection=failed',
      loginHint: 'ann@example.com'
    });
    expect(request).toHaveBeenCalledTimes(2);
    linkSocial.mockResolvedValueOnce({ error: { message: '' } });
    await auth.connectGoogle();
    expect(auth.message).toBe(GOOGLE_FAILED);
  });
});
