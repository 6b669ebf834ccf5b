import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  GOOGLE_AUTHORIZATION_ENDPOINT,
  GOOGLE_DESKTOP_CLIENT_ID,
  GOOGLE_DESKTOP_CLIENT_SECRET,
  GOOGLE_IOS_CLIENT_ID,
  GOOGLE_TOKEN_ENDPOINT
} from '#config';
import { installFakeBridge, type FakeBridge } from '#shell/fake-bridge.ts';
import { assignDocument } from './document';
import {
  completeMobileSignIn,
  googleVariant,
  MOBILE_PKCE_KEY,
  mobilePlatform,
  mobileRedirectUri,
  runGoogleFlow,
  type GoogleAttempt
} from './google';
import { challengeFor } from './pkce';
import { currentToken, resetTokenState } from './token';
import { serviceUrl } from './url';

vi.mock('./document', () => ({ assignDocument: vi.fn() }));

type Answer = { status?: number; body?: unknown };
let answers: Record<string, Answer>;
let fetchMock: ReturnType<typeof vi.fn<(url: string, init: RequestInit) => Promise<Response>>>;
let fake: FakeBridge | undefined;

const SIGN_IN: GoogleAttempt = { action: 'sign-in', callbackURL: '/app/assistants', errorCallbackURL: '/login' };
const LINK: GoogleAttempt = {
  action: 'link',
  callbackURL: '/app/settings',
  errorCallbackURL: '/app/settings?connection=failed',
  loginHint: 'ada@example.com'
};
const GOOD_EXCHANGE: Answer = { body: { id_token: 'id.jwt', access_token: 'ya29', refresh_token: '1//r' } };
const SOCIAL = serviceUrl('/api/auth/sign-in/social');
const LINK_SOCIAL = serviceUrl('/api/auth/link-social');

function calls(url: string) {
  return fetchMock.mock.calls.filter(([called]) => called === url).map(([, init]) => init);
}
function form(url: string): Record<string, string> {
  return Object.fromEntries(new URLSearchParams(String(calls(url)[0].body)));
}
function json(url: string): unknown {
  return JSON.parse(String(calls(url)[0].body));
}

function inDesktopShell(
  loopback: () => unknown = () => ({ code: '4/code', redirect_uri: 'http://127.0.0.1:45123/callback' })
) {
  fake = installFakeBridge({ google_oauth_loopback: loopback, 'plugin:opener|open_url': () => null });
  return fake;
}

function onDevice(userAgent: string) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(userAgent);
}

beforeEach(() => {
  resetTokenState();
  localStorage.clear();
  vi.mocked(assignDocument).mockClear();
  answers = {
    [GOOGLE_TOKEN_ENDPOINT]: GOOD_EXCHANGE,
    [SOCIAL]: { body: { token: 'session-token' } },
    [LINK_SOCIAL]: { body: { status: true } }
  };
  fetchMock = vi.fn(async (url: string) => {
    const { status = 200, body = {} } = answers[url] ?? { status: 404 };
    return new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
  });
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => {
  vi.unstubAllGlobals();
  fake?.remove();
  fake = undefined;
});

describe('choosing the variant', () => {
  it.each<[string, string, string, number, ReturnType<typeof mobilePlatform>]>([
    ['a Linux desktop', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Linux x86_64', 0, null],
    ['Android', 'Mozilla/5.0 (Linux; Android 14; Pixel 8)', 'Linux armv8l', 5, 'android'],
    ['an iPhone', 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 'iPhone', 5, 'ios'],
    ['an iPad that reports a Mac with touch', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 'MacIntel', 5, 'ios'],
    ['a Mac without touch', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 'MacIntel', 0, null]
  ])('recognises %s', (_, userAgent, platform, touchPoints, expected) => {
    expect(mobilePlatform({ userAgent, platform, maxTouchPoints: touchPoints })).toBe(expected);
  });

  it('is the browser variant without the shell, else desktop or mobile by device', () => {
    const desktop = { userAgent: 'X11; Linux', platform: 'Linux', maxTouchPoints: 0 };
    expect(googleVariant(desktop)).toBe('browser');
    inDesktopShell();
    expect(googleVariant(desktop)).toBe('desktop');
    expect(googleVariant({ ...desktop, userAgent: 'Android 14' })).toBe('mobile');
  });

  it.each([
    ['abc.apps.googleusercontent.com', 'com.googleusercontent.apps.abc:/oauth2redirect'],
    ['123-xyz.Apps.GoogleUserContent.com', 'com.googleusercontent.apps.123-xyz:/oauth2redirect']
  ])('redirects mobile client %s to its reversed scheme', (clientId, expected) => {
    expect(mobileRedirectUri(clientId)).toBe(expected);
  });
});

describe('the desktop variant', () => {
  it('exchanges the loopback code with the verifier of the challenge it gave the shell, then signs in', async () => {
    const shell = inDesktopShell();
    await expect(runGoogleFlow({ ...SIGN_IN, loginHint: 'ignored@example.com' })).resolves.toEqual({ completed: true });

    const { clientId, codeChallenge } = shell.calls[0].args as { clientId: string; codeChallenge: string };
    expect(shell.calls[0].args).toEqual({ clientId: GOOGLE_DESKTOP_CLIENT_ID, codeChallenge });
    const exchange = form(GOOGLE_TOKEN_ENDPOINT);
    expect(exchange).toEqual({
      client_id: clientId,
      client_secret: GOOGLE_DESKTOP_CLIENT_SECRET,
      code: '4/code',
      code_verifier: exchange.code_verifier,
      grant_type: 'authorization_code',
      redirect_uri: 'http://127.0.0.1:45123/callback'
    });
    expect(new Headers(calls(GOOGLE_TOKEN_ENDPOINT)[0].headers).get('Content-Type')).toBe(
      'application/x-www-form-urlencoded'
    );
    await expect(challengeFor(exchange.code_verifier)).resolves.toBe(codeChallenge);
    expect(json(SOCIAL)).toEqual({
      provider: 'google',
      idToken: { token: 'id.jwt', accessToken: 'ya29', refreshToken: '1//r' }
    });
    expect(currentToken()).toBe('session-token');
  });

  it('links with the identity token and no e-mail hint', async () => {
    inDesktopShell();
    await expect(runGoogleFlow(LINK)).resolves.toEqual({ completed: true });
    expect(json(LINK_SOCIAL)).toEqual({
      provider: 'google',
      idToken: { token: 'id.jwt', accessToken: 'ya29', refreshToken: '1//r' }
    });
    expect(currentToken()).toBeNull();
  });

  it.each<[string, GoogleAttempt, () => void, string]>([
    [
      'the declined consent, as the shell words it',
      SIGN_IN,
      () =>
        inDesktopShell(() => {
          throw 'Google sign-in error: access_denied';
        }),
      'Google sign-in error: access_denied'
    ],
    [
      'a shell failure without words, for a sign-in',
      SIGN_IN,
      () =>
        inDesktopShell(() => {
          throw '';
        }),
      'Google sign-in failed.'
    ],
    [
      'a shell failure without words, for a link',
      LINK,
      () =>
        inDesktopShell(() => {
          throw '';
        }),
      'Unable to connect Google.'
    ],
    [
      'Google’s error description',
      SIGN_IN,
      () =>
        (answers[GOOGLE_TOKEN_ENDPOINT] = {
          status: 400,
          body: { error: 'invalid_grant', error_description: 'Bad code.' }
        }),
      'Bad code.'
    ],
    [
      'Google’s error code when there is no description',
      SIGN_IN,
      () => (answers[GOOGLE_TOKEN_ENDPOINT] = { status: 401, body: { error: 'invalid_client' } }),
      'invalid_client'
    ],
    [
      'a success without an ID token',
      SIGN_IN,
      () => (answers[GOOGLE_TOKEN_ENDPOINT] = { body: { access_token: 'a' } }),
      'Failed to exchange Google OAuth code.'
    ],
    [
      'the service’s message',
      SIGN_IN,
      () => (answers[SOCIAL] = { status: 401, body: { message: 'Not verified.' } }),
      'Not verified.'
    ],
    [
      'a service refusal without a message',
      SIGN_IN,
      () => (answers[SOCIAL] = { status: 500, body: {} }),
      'Failed to authenticate Google account with Quorbell.'
    ],
    [
      'a link refusal without a message',
      LINK,
      () => (answers[LINK_SOCIAL] = { status: 409, body: {} }),
      'Unable to connect Google.'
    ],
    [
      'a network failure',
      SIGN_IN,
      () => fetchMock.mockRejectedValue(new TypeError('Failed to fetch')),
      'Failed to fetch'
    ]
  ])('ends with %s as the error', async (_, attempt, arrange, error) => {
    inDesktopShell();
    arrange();
    await expect(runGoogleFlow(attempt)).resolves.toEqual({ completed: false, error });
    expect(currentToken()).toBeNull();
  });

  it('never tells the service about a failed exchange', async () => {
    inDesktopShell();
    answers[GOOGLE_TOKEN_ENDPOINT] = { status: 400, body: { error: 'invalid_grant' } };
    await runGoogleFlow(SIGN_IN);
    expect(calls(SOCIAL)).toEqual([]);
  });
});

describe('the browser variant', () => {
  it('asks the service for its redirect, with the hint, and follows it', async () => {
    answers[LINK_SOCIAL] = { body: { url: 'http://127.0.0.1:8731/sim/google/o/oauth2/v2/auth?x=1', redirect: true } };
    await expect(runGoogleFlow(LINK)).resolves.toEqual({ completed: false });
    expect(json(LINK_SOCIAL)).toEqual({
      provider: 'google',
      callbackURL: '/app/settings',
      errorCallbackURL: '/app/settings?connection=failed',
      loginHint: 'ada@example.com'
    });
    expect(assignDocument).toHaveBeenCalledWith('http://127.0.0.1:8731/sim/google/o/oauth2/v2/auth?x=1');
  });

  it.each<[GoogleAttempt, Answer, string]>([
    [
      SIGN_IN,
      { status: 400, body: { message: 'The callback URL is not allowed.' } },
      'The callback URL is not allowed.'
    ],
    [SIGN_IN, { status: 500, body: {} }, 'Google sign-in failed.'],
    [LINK, { status: 401, body: {} }, 'Unable to connect Google.']
  ])('reports a refused %s attempt as %s', async (attempt, answer, error) => {
    answers[attempt.action === 'link' ? LINK_SOCIAL : SOCIAL] = answer;
    await expect(runGoogleFlow(attempt)).resolves.toEqual({ completed: false, error });
  });
});

describe('the mobile variant', () => {
  it('keeps the pending attempt and opens the consent page in the browser', async () => {
    const shell = inDesktopShell();
    onDevice('Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)');
    await expect(runGoogleFlow(LINK)).resolves.toEqual({ completed: false });

    const pending = JSON.parse(localStorage.getItem(MOBILE_PKCE_KEY)!);
    expect(pending).toEqual({
      verifier: pending.verifier,
      clientId: GOOGLE_IOS_CLIENT_ID,
      redirectUri: mobileRedirectUri(GOOGLE_IOS_CLIENT_ID),
      action: 'link'
    });
    const opened = new URL(
      (shell.calls.find((call) => call.command === 'plugin:opener|open_url')!.args as { url: string }).url
    );
    expect(opened.origin + opened.pathname).toBe(GOOGLE_AUTHORIZATION_ENDPOINT);
    expect(Object.fromEntries(opened.searchParams)).toEqual({
      client_id: GOOGLE_IOS_CLIENT_ID,
      redirect_uri: pending.redirectUri,
      response_type: 'code',
      scope: 'openid email profile',
      code_challenge: await challengeFor(pending.verifier),
      code_challenge_method: 'S256',
      prompt: 'select_account',
      login_hint: 'ada@example.com'
    });
  });
});

describe('completing a mobile attempt', () => {
  function pending(action: 'sign-in' | 'link') {
    localStorage.setItem(
      MOBILE_PKCE_KEY,
      JSON.stringify({ verifier: 'v'.repeat(43), clientId: 'c', redirectUri: 'com.x:/oauth2redirect', action })
    );
  }

  it('exchanges without a secret, signs in and stores the session token', async () => {
    pending('sign-in');
    await expect(completeMobileSignIn('4/m')).resolves.toBe('signed-in');
    expect(form(GOOGLE_TOKEN_ENDPOINT)).toEqual({
      client_id: 'c',
      code: '4/m',
      code_verifier: 'v'.repeat(43),
      grant_type: 'authorization_code',
      redirect_uri: 'com.x:/oauth2redirect'
    });
    expect(currentToken()).toBe('session-token');
    expect(localStorage.getItem(MOBILE_PKCE_KEY)).toBeNull();
  });

  it.each<[string, 'sign-in' | 'link' | null, () => void, string]>([
    ['no pending attempt', null, () => {}, 'failed'],
    ['a link', 'link', () => {}, 'linked'],
    [
      'a failed exchange for a sign-in',
      'sign-in',
      () => (answers[GOOGLE_TOKEN_ENDPOINT] = { status: 400, body: {} }),
      'failed'
    ],
    [
      'a failed exchange for a link',
      'link',
      () => (answers[GOOGLE_TOKEN_ENDPOINT] = { status: 400, body: {} }),
      'link-failed'
    ],
    ['a refused link', 'link', () => (answers[LINK_SOCIAL] = { status: 409, body: {} }), 'link-failed'],
    ['a refused sign-in', 'sign-in', () => (answers[SOCIAL] = { status: 401, body: {} }), 'failed'],
    [
      'a network failure during a link',
      'link',
      () => fetchMock.mockRejectedValue(new TypeError('offline')),
      'link-failed'
    ]
  ])('answers %s', async (_, action, arrange, expected) => {
    if (action) pending(action);
    arrange();
    await expect(completeMobileSignIn('4/m')).resolves.toBe(expected);
  });

  it('fails a repeated deep link: the attempt was removed before the exchange', async () => {
    pending('sign-in');
    answers[GOOGLE_TOKEN_ENDPOINT] = { status: 400, body: {} };
    await completeMobileSignIn('4/m');
    answers[GOOGLE_TOKEN_ENDPOINT] = GOOD_EXCHANGE;
    await expect(completeMobileSignIn('4/m')).resolves.toBe('failed');
  });
});
