import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as account from './account';
import { accountCall, readAuthConfig } from './account';
import { assignDocument } from './document';
import { currentToken, resetTokenState, TOKEN_KEY } from './token';
import { serviceUrl } from './url';

vi.mock('./document', () => ({ assignDocument: vi.fn() }));

type Reply = { status?: number; body?: string; headers?: Record<string, string> };
let fetchMock: ReturnType<typeof vi.fn<(url: string, init: RequestInit) => Promise<Response>>>;

function reply({ status = 200, body = '{}', headers = {} }: Reply = {}): void {
  fetchMock.mockImplementation(
    async () => new Response(body, { status, statusText: status === 200 ? 'OK' : 'Nope', headers })
  );
}

function sent(index = 0) {
  const [url, init] = fetchMock.mock.calls[index];
  return { url, init, headers: new Headers(init.headers), body: JSON.parse(String(init.body)) as unknown };
}

beforeEach(() => {
  resetTokenState();
  localStorage.clear();
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
  vi.mocked(assignDocument).mockClear();
  reply();
});
afterEach(() => vi.unstubAllGlobals());

describe('the account transport', () => {
  it('POSTs JSON below /api/auth with the stored token and credentials', async () => {
    localStorage.setItem(TOKEN_KEY, 'tok');
    await accountCall('/update-user', { name: 'Ada' });

    const { url, init, headers, body } = sent();
    expect(url).toBe(serviceUrl('/api/auth/update-user'));
    expect(init).toMatchObject({ method: 'POST', credentials: 'include' });
    expect(headers.get('Content-Type')).toBe('application/json');
    expect(headers.get('Authorization')).toBe('Bearer tok');
    expect(body).toEqual({ name: 'Ada' });
  });

  it('sends no Authorization header when signed out, and an empty object for sign-out', async () => {
    await account.signOut();
    expect(sent().headers.has('Authorization')).toBe(false);
    expect(sent().body).toEqual({});
  });

  it.each<[string, Reply, account.AccountResult]>([
    ['JSON success', { body: '{"token":"t"}' }, { data: { token: 't' }, error: null }],
    ['text success', { body: 'fine' }, { data: 'fine', error: null }],
    ['empty success', { body: '' }, { data: null, error: null }],
    [
      'JSON error',
      { status: 401, body: '{"code":"INVALID_EMAIL_OR_PASSWORD","message":"Wrong."}' },
      { data: null, error: { code: 'INVALID_EMAIL_OR_PASSWORD', message: 'Wrong.', status: 401, statusText: 'Nope' } }
    ],
    [
      'HTML error',
      { status: 502, body: '<h1>Bad gateway</h1>' },
      { data: null, error: { status: 502, statusText: 'Nope' } }
    ],
    [
      'JSON error that is not an object',
      { status: 400, body: '"no"' },
      { data: null, error: { status: 400, statusText: 'Nope' } }
    ]
  ])('resolves a %s with exactly one of data and error', async (_, answer, expected) => {
    reply(answer);
    await expect(accountCall('/sign-in/email')).resolves.toEqual(expected);
  });

  it('rejects on a network failure', async () => {
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    await expect(accountCall('/sign-in/email')).rejects.toThrow('Failed to fetch');
  });

  it.each<[string, number, string | null]>([
    ['stores a renewed token from a success', 200, 'renewed'],
    ['ignores a renewed token on an error', 401, 'old'],
    ['ignores it on a server error too', 500, 'old']
  ])('%s', async (_, status, expected) => {
    localStorage.setItem(TOKEN_KEY, 'old');
    reply({ status, headers: { 'set-auth-token': 'renewed' } });
    await accountCall('/sign-in/email');
    expect([currentToken(), localStorage.getItem(TOKEN_KEY)]).toEqual([expected, expected]);
  });
});

describe('redirects in a success body', () => {
  it.each<[string, number, unknown, string | null]>([
    [
      'follows an https URL',
      200,
      { redirect: true, url: 'https://accounts.example/auth?x=1' },
      'https://accounts.example/auth?x=1'
    ],
    ['follows a relative URL', 200, { redirect: true, url: '/app/assistants' }, '/app/assistants'],
    ['refuses javascript:', 200, { redirect: true, url: 'javascript:alert(1)' }, null],
    ['refuses JavaScript: in capitals', 200, { redirect: true, url: 'JavaScript:alert(1)' }, null],
    ['refuses a scheme split by control characters', 200, { redirect: true, url: ' java\tscr\nipt:alert(1)' }, null],
    ['refuses data:', 200, { redirect: true, url: 'DATA:text/html,<script>1</script>' }, null],
    ['refuses vbscript:', 200, { redirect: true, url: 'VBScript:msgbox' }, null],
    ['ignores redirect other than true', 200, { redirect: 'true', url: 'https://a.example' }, null],
    ['ignores a url that is not a string', 200, { redirect: true, url: ['https://a.example'] }, null],
    ['never follows an error body', 400, { redirect: true, url: 'https://a.example' }, null]
  ])('%s', async (_, status, body, expected) => {
    reply({ status, body: JSON.stringify(body) });
    await accountCall('/sign-in/social');
    if (expected === null) expect(assignDocument).not.toHaveBeenCalled();
    else expect(assignDocument).toHaveBeenCalledExactlyOnceWith(expected);
  });
});

describe('the endpoints', () => {
  it.each<[string, () => Promise<unknown>, string, unknown]>([
    [
      'email sign-in',
      () => account.signInEmail({ email: ' a@b.co ', password: ' pw ' }),
      '/sign-in/email',
      { email: 'a@b.co', password: ' pw ', callbackURL: '/app/assistants' }
    ],
    [
      'email sign-up',
      () => account.signUpEmail({ name: ' Ada ', email: ' a@b.co ', password: 'pw' }),
      '/sign-up/email',
      { name: 'Ada', email: 'a@b.co', password: 'pw', callbackURL: '/app/assistants' }
    ],
    [
      'reset link',
      () => account.requestPasswordReset({ email: ' a@b.co ' }),
      '/request-password-reset',
      { email: 'a@b.co', redirectTo: '/reset-password' }
    ],
    [
      'new password',
      () => account.resetPassword({ newPassword: 'pw', token: 't' }),
      '/reset-password',
      { newPassword: 'pw', token: 't' }
    ],
    [
      'Google with an identity token',
      () => account.signInSocial({ idToken: { token: 'id', accessToken: 'a' } }),
      '/sign-in/social',
      { provider: 'google', idToken: { token: 'id', accessToken: 'a' } }
    ],
    [
      'Google link in a browser, without a hint',
      () =>
        account.linkSocialAccount({
          callbackURL: '/app/settings',
          errorCallbackURL: '/app/settings?connection=failed'
        }),
      '/link-social',
      { provider: 'google', callbackURL: '/app/settings', errorCallbackURL: '/app/settings?connection=failed' }
    ],
    ['one-time token', () => account.verifyOneTimeToken('ott'), '/one-time-token/verify', { token: 'ott' }],
    ['name change', () => account.updateUser({ name: '  Ada L ' }), '/update-user', { name: 'Ada L' }],
    [
      'password change',
      () => account.changePassword({ currentPassword: 'old', newPassword: 'new' }),
      '/change-password',
      { currentPassword: 'old', newPassword: 'new', revokeOtherSessions: true }
    ]
  ])('%s', async (_, call, path, body) => {
    await call();
    expect(sent().url).toBe(serviceUrl(`/api/auth${path}`));
    expect(sent().body).toEqual(body);
  });
});

describe('readAuthConfig', () => {
  it.each<[string, Reply | 'offline', boolean]>([
    [
      'takes googleEnabled false',
      { body: '{"googleEnabled":false}', headers: { 'content-type': 'application/json' } },
      false
    ],
    [
      'takes googleEnabled true',
      { body: '{"googleEnabled":true}', headers: { 'content-type': 'application/json; charset=utf-8' } },
      true
    ],
    [
      'ignores a value that is not a boolean',
      { body: '{"googleEnabled":"no"}', headers: { 'content-type': 'application/json' } },
      true
    ],
    [
      'ignores an HTML answer with status 200',
      { body: '{"googleEnabled":false}', headers: { 'content-type': 'text/html' } },
      true
    ],
    [
      'ignores an error status',
      { status: 500, body: '{"googleEnabled":false}', headers: { 'content-type': 'application/json' } },
      true
    ],
    ['ignores a broken JSON body', { body: '{', headers: { 'content-type': 'application/json' } }, true],
    ['offers Google when the service is unreachable', 'offline', true]
  ])('%s', async (_, answer, expected) => {
    if (answer === 'offline') fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    else reply(answer);
    await expect(readAuthConfig()).resolves.toEqual({ googleEnabled: expected });
    expect(fetchMock.mock.calls[0][0]).toBe(serviceUrl('/api/auth/config'));
  });
});
