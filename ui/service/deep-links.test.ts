import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { GOOGLE_TOKEN_ENDPOINT } from '#config';
import { installFakeBridge, type FakeBridge } from '#shell/fake-bridge.ts';
import {
  consumeResetToken,
  deepLinkRoute,
  handleDeepLink,
  onResetToken,
  RESET_TOKEN_KEY,
  startDeepLinkHandling
} from './deep-links';
import { MOBILE_PKCE_KEY } from './google';
import { currentToken, resetTokenState } from './token';
import { serviceUrl } from './url';

const VERIFY = serviceUrl('/api/auth/one-time-token/verify');
type Answer = { status?: number; body?: unknown };
let answers: Record<string, Answer>;
let fetchMock: ReturnType<typeof vi.fn<(url: string, init: RequestInit) => Promise<Response>>>;
let navigate: ReturnType<typeof vi.fn<(path: string, options?: { invalidateAll?: boolean }) => void>>;
let fake: FakeBridge | undefined;

beforeEach(() => {
  resetTokenState();
  localStorage.clear();
  sessionStorage.clear();
  navigate = vi.fn();
  answers = { [VERIFY]: { body: { token: 't', session: { token: 'from-ott' } } } };
  fetchMock = vi.fn(async (url: string) => {
    const { status = 200, body = {} } = answers[url] ?? { status: 404 };
    return new Response(JSON.stringify(body), { status });
  });
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => {
  vi.unstubAllGlobals();
  fake?.remove();
  fake = undefined;
});

describe('deepLinkRoute', () => {
  it.each([
    ['quorbell://auth/callback?ott=x', 'auth/callback'],
    ['quorbell://auth/callback/?ott=x', 'auth/callback'],
    ['quorbell://auth/callback//', 'auth/callback'],
    ['quorbell://reset-password?token=x', 'reset-password'],
    ['quorbell://reset-password/', 'reset-password'],
    ['QUORBELL://auth/callback', 'auth/callback'],
    ['quorbell:auth/callback', 'auth/callback']
  ])('%s is "%s"', (raw, route) => {
    expect(deepLinkRoute(new URL(raw))).toBe(route);
  });
});

describe('handleDeepLink', () => {
  type Outcome = { token: string | null; navigated: [string, object?] | null; resetToken?: string | null };
  it.each<[string, string, () => void, Outcome]>([
    [
      'signs in with a one-time token',
      'quorbell://auth/callback/?ott=abc',
      () => {},
      { token: 'from-ott', navigated: ['/app/assistants', { invalidateAll: true }] }
    ],
    [
      'still opens the workspace when the one-time token is refused',
      'quorbell://auth/callback?ott=used',
      () => (answers[VERIFY] = { status: 400, body: { code: 'INVALID_TOKEN' } }),
      { token: null, navigated: ['/app/assistants', { invalidateAll: true }] }
    ],
    [
      'stores nothing when the answer has no session token',
      'quorbell://auth/callback?ott=abc',
      () => (answers[VERIFY] = { body: { token: 'top-level-only' } }),
      { token: null, navigated: ['/app/assistants', { invalidateAll: true }] }
    ],
    [
      'stores a session token carried by the link',
      'quorbell://auth/callback?token=direct',
      () => {},
      { token: 'direct', navigated: ['/app/assistants', { invalidateAll: true }] }
    ],
    [
      'keeps a reset token for the reset screen',
      'quorbell://reset-password?token=r1',
      () => {},
      { token: null, navigated: ['/reset-password'], resetToken: 'r1' }
    ],
    [
      'opens the reset screen without a token',
      'quorbell://reset-password',
      () => {},
      { token: null, navigated: ['/reset-password'], resetToken: null }
    ],
    ['ignores another scheme', 'https://example.com/auth/callback?token=x', () => {}, { token: null, navigated: null }],
    ['ignores an unknown route', 'quorbell://settings?token=x', () => {}, { token: null, navigated: null }],
    ['skips a link that does not parse', 'not a url', () => {}, { token: null, navigated: null }],
    [
      'skips a link whose sign-in fails on the network',
      'quorbell://auth/callback?ott=abc',
      () => fetchMock.mockRejectedValue(new TypeError('offline')),
      { token: null, navigated: null }
    ]
  ])('%s', async (_, raw, arrange, { token, navigated, resetToken }) => {
    arrange();
    await handleDeepLink(raw, navigate);
    expect(currentToken()).toBe(token);
    if (navigated) expect(navigate).toHaveBeenCalledExactlyOnceWith(...navigated);
    else expect(navigate).not.toHaveBeenCalled();
    if (resetToken !== undefined) expect(sessionStorage.getItem(RESET_TOKEN_KEY)).toBe(resetToken);
  });

  it.each<[string, 'sign-in' | 'link', Answer, string]>([
    ['a signed-in Google return to the workspace', 'sign-in', { body: { id_token: 'id' } }, '/app/assistants'],
    ['a linked Google return to the settings', 'link', { body: { id_token: 'id' } }, '/app/settings'],
    [
      'a failed link to the settings with the failure flag',
      'link',
      { status: 400, body: {} },
      '/app/settings?connection=failed'
    ]
  ])('takes %s', async (_, action, exchange, path) => {
    localStorage.setItem(
      MOBILE_PKCE_KEY,
      JSON.stringify({ verifier: 'v', clientId: 'c', redirectUri: 'r:/oauth2redirect', action })
    );
    answers[GOOGLE_TOKEN_ENDPOINT] = exchange;
    answers[serviceUrl('/api/auth/sign-in/social')] = { body: { token: 'g' } };
    answers[serviceUrl('/api/auth/link-social')] = { body: {} };

    await handleDeepLink('com.googleusercontent.apps.c:/oauth2redirect?code=4/x', navigate);
    expect(navigate).toHaveBeenCalledExactlyOnceWith(path, { invalidateAll: true });
  });

  it('goes on with the link itself when a mobile completion fails', async () => {
    await handleDeepLink('quorbell://auth/callback?code=stray&token=direct', navigate);
    expect(currentToken()).toBe('direct');
    expect(navigate).toHaveBeenCalledExactlyOnceWith('/app/assistants', { invalidateAll: true });
  });
});

describe('startDeepLinkHandling', () => {
  it('handles the start-up links, then each new list in order, until stopped', async () => {
    fake = installFakeBridge({ 'plugin:deep-link|get_current': () => ['quorbell://reset-password?token=first'] });
    const stop = startDeepLinkHandling(navigate);
    await vi.waitFor(() => expect(fake!.commands()).toContain('plugin:event|listen'));
    fake.emit('deep-link://new-url', ['quorbell://auth/callback?token=second', 'quorbell://reset-password']);

    await vi.waitFor(() => expect(navigate).toHaveBeenCalledTimes(3));
    expect(navigate.mock.calls.map(([path]) => path)).toEqual([
      '/reset-password',
      '/app/assistants',
      '/reset-password'
    ]);
    expect(currentToken()).toBe('second');

    stop();
    await vi.waitFor(() => expect(fake!.commands()).toContain('plugin:event|unlisten'));
    fake.emit('deep-link://new-url', ['quorbell://reset-password']);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(navigate).toHaveBeenCalledTimes(3);
  });

  it('still listens when the shell has no start-up links to give', async () => {
    fake = installFakeBridge({ 'plugin:deep-link|get_current': () => null });
    startDeepLinkHandling(navigate);
    await vi.waitFor(() => expect(fake!.commands()).toContain('plugin:event|listen'));
    fake.emit('deep-link://new-url', ['quorbell://reset-password']);
    await vi.waitFor(() => expect(navigate).toHaveBeenCalledWith('/reset-password'));
  });
});

describe('a reset link while the reset screen is open', () => {
  it('tells the screen a token arrived before navigating to it', async () => {
    const order: string[] = [];
    const stop = onResetToken(() => order.push(`arrived ${sessionStorage.getItem(RESET_TOKEN_KEY)}`));
    navigate.mockImplementation((path: string) => void order.push(`navigate ${path}`));
    await handleDeepLink('quorbell://reset-password?token=r2', navigate);
    await handleDeepLink('quorbell://reset-password', navigate);
    stop();
    await handleDeepLink('quorbell://reset-password?token=r3', navigate);
    expect(order).toEqual([
      'arrived r2',
      'navigate /reset-password',
      'navigate /reset-password',
      'navigate /reset-password'
    ]);
  });
});

describe('consumeResetToken', () => {
  it('hands the kept token out once', () => {
    sessionStorage.setItem(RESET_TOKEN_KEY, 'r1');
    expect([consumeResetToken(), consumeResetToken()]).toEqual(['r1', '']);
  });
});
