import { isHttpError, isRedirect } from '@sveltejs/kit';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { currentToken, resetTokenState, TOKEN_KEY } from '#service/token.ts';
import { SERVICE_BASE_URL, serviceUrl } from '#service/url.ts';
import {
  BOOTSTRAP_DEPENDENCY,
  entryRedirect,
  loadSignInLayout,
  loadWorkspace,
  resetWorkspaceGuard,
  workspaceIndexRedirect
} from './guards';

type Answer = { status?: number; body?: string; type?: string; headers?: Record<string, string> } | 'offline';
let answers: Record<string, Answer>;
let fetchMock: ReturnType<typeof vi.fn<(url: string, init: RequestInit) => Promise<Response>>>;

const BOOTSTRAP = serviceUrl('/app/bootstrap');
const CONFIG = serviceUrl('/api/auth/config');
const BOOTSTRAP_BODY = {
  user: { id: 'u1', name: 'Ada', email: 'ada@example.com', image: null },
  googleConnected: false,
  usage: {},
  dashboard: {}
};
const JSON_TYPE = 'application/json; charset=utf-8';

function requested(url: string): number {
  return fetchMock.mock.calls.filter(([called]) => called === url).length;
}

/** What a load ended with: its data, a redirect target, or an error page's status and message. */
async function outcome(load: () => Promise<unknown>): Promise<unknown> {
  try {
    return { data: await load() };
  } catch (thrown) {
    if (isRedirect(thrown)) return { redirect: thrown.location, status: thrown.status };
    if (isHttpError(thrown)) return { error: thrown.body.message, status: thrown.status };
    throw thrown;
  }
}

beforeEach(() => {
  resetTokenState();
  resetWorkspaceGuard();
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  answers = {
    [BOOTSTRAP]: { body: JSON.stringify(BOOTSTRAP_BODY), type: JSON_TYPE },
    [CONFIG]: { body: '{"googleEnabled":false}', type: JSON_TYPE }
  };
  fetchMock = vi.fn(async (url: string) => {
    const answer = answers[url] ?? { status: 404 };
    if (answer === 'offline') throw new TypeError('Failed to fetch');
    const { status = 200, body = '', type = 'text/html', headers = {} } = answer;
    return new Response(body, { status, headers: { 'content-type': type, ...headers } });
  });
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

describe('the entry redirect', () => {
  it.each([
    ['the workspace with a token', 'tok', '/app/assistants'],
    ['the sign-in screen without one', null, '/login']
  ])('goes to %s', async (_, token, target) => {
    if (token) localStorage.setItem(TOKEN_KEY, token);
    await expect(outcome(entryRedirect)).resolves.toEqual({ redirect: target, status: 307 });
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('sends "/app" on to its first section', async () => {
    await expect(outcome(async () => workspaceIndexRedirect())).resolves.toEqual({
      redirect: '/app/assistants',
      status: 307
    });
  });
});

describe('the workspace guard', () => {
  const run = () => loadWorkspace({ depends: () => {} });

  it.each<[string, string | null, Answer, unknown, string | null]>([
    ['redirects without a token, asking nothing', null, { status: 200 }, { redirect: '/login', status: 307 }, null],
    [
      'shows the unreachable service on a network failure and keeps the token',
      'tok',
      'offline',
      {
        error: `Unable to reach Quorbell backend (${SERVICE_BASE_URL}). Make sure the backend is running or check your connection.`,
        status: 503
      },
      'tok'
    ],
    [
      'ends the session on 401',
      'tok',
      { status: 401, body: '{}', type: JSON_TYPE },
      { redirect: '/login', status: 307 },
      null
    ],
    [
      'ends the session on 403',
      'tok',
      { status: 403, body: '{}', type: JSON_TYPE },
      { redirect: '/login', status: 307 },
      null
    ],
    [
      'ends the session on 500',
      'tok',
      { status: 500, body: '{}', type: JSON_TYPE },
      { redirect: '/login', status: 307 },
      null
    ],
    [
      'ends the session on a 200 HTML page',
      'tok',
      { body: '<!doctype html><p>proxy</p>' },
      { redirect: '/login', status: 307 },
      null
    ],
    [
      'ends the session on unreadable JSON',
      'tok',
      { body: '{', type: JSON_TYPE },
      { redirect: '/login', status: 307 },
      null
    ],
    [
      'keeps a 401 renewal out: the token is cleared',
      'tok',
      { status: 401, body: '{}', type: JSON_TYPE, headers: { 'set-auth-token': 'new' } },
      { redirect: '/login', status: 307 },
      null
    ],
    [
      'returns the bootstrap of a 200 JSON answer',
      'tok',
      { body: JSON.stringify(BOOTSTRAP_BODY), type: JSON_TYPE },
      { data: BOOTSTRAP_BODY },
      'tok'
    ]
  ])('%s', async (_, token, answer, expected, tokenAfter) => {
    if (token) localStorage.setItem(TOKEN_KEY, token);
    answers[BOOTSTRAP] = answer;
    await expect(outcome(run)).resolves.toEqual(expected);
    expect(currentToken()).toBe(tokenAfter);
    expect(localStorage.getItem(TOKEN_KEY)).toBe(tokenAfter);
  });

  it.each<[string, Answer]>([
    ['a 500', { status: 500, body: '{}', type: JSON_TYPE }],
    ['a 200 HTML page', { body: '<!doctype html><p>proxy</p>' }],
    ['unreadable JSON', { body: '{', type: JSON_TYPE }],
    ['a network failure', 'offline']
  ])('keeps the shown workspace and the session when a rerun meets %s', async (_, answer) => {
    localStorage.setItem(TOKEN_KEY, 'tok');
    await expect(outcome(run)).resolves.toEqual({ data: BOOTSTRAP_BODY });
    answers[BOOTSTRAP] = answer;
    await expect(outcome(run)).resolves.toEqual({ data: BOOTSTRAP_BODY });
    expect(currentToken()).toBe('tok');
    expect(localStorage.getItem(TOKEN_KEY)).toBe('tok');
    // A rejected session still ends it, rerun or not.
    answers[BOOTSTRAP] = { status: 401, body: '{}', type: JSON_TYPE };
    await expect(outcome(run)).resolves.toEqual({ redirect: '/login', status: 307 });
    expect(currentToken()).toBeNull();
    answers[BOOTSTRAP] = answer;
    localStorage.setItem(TOKEN_KEY, 'tok');
    resetTokenState();
    const first = await outcome(run);
    expect(first).not.toEqual({ data: BOOTSTRAP_BODY });
  });

  it('registers the bootstrap dependency and sends the token', async () => {
    localStorage.setItem(TOKEN_KEY, 'tok');
    const depends = vi.fn();
    await loadWorkspace({ depends });
    expect(depends).toHaveBeenCalledWith(BOOTSTRAP_DEPENDENCY);
    expect(new Headers(fetchMock.mock.calls[0][1].headers).get('Authorization')).toBe('Bearer tok');
  });
});

describe('the sign-in layout', () => {
  const run = (path: string) => () => loadSignInLayout({ url: new URL(`http://app${path}`) });

  it.each<[string, string | null, string, Partial<Record<string, Answer>>, unknown, number]>([
    ['sends a signed-in user to the workspace', 'tok', '/login', {}, { redirect: '/app/assistants', status: 307 }, 1],
    [
      'stays when the bootstrap refuses the token',
      'tok',
      '/login',
      { [BOOTSTRAP]: { status: 401, body: '{}', type: JSON_TYPE } },
      { data: { googleEnabled: false } },
      1
    ],
    [
      'stays when the bootstrap answers HTML',
      'tok',
      '/register',
      { [BOOTSTRAP]: { body: '<p>hi</p>' } },
      { data: { googleEnabled: false } },
      1
    ],
    [
      'stays when the service is unreachable, offering Google',
      'tok',
      '/login',
      { [BOOTSTRAP]: 'offline', [CONFIG]: 'offline' },
      { data: { googleEnabled: true } },
      1
    ],
    ['asks no bootstrap on the reset screen', 'tok', '/reset-password', {}, { data: { googleEnabled: false } }, 0],
    [
      'asks no bootstrap on the reset screen with a trailing slash',
      'tok',
      '/reset-password/',
      {},
      { data: { googleEnabled: false } },
      0
    ],
    ['asks no bootstrap without a token', null, '/login', {}, { data: { googleEnabled: false } }, 0],
    [
      'keeps Google on for an HTML configuration',
      null,
      '/login',
      { [CONFIG]: { body: '<p>config</p>' } },
      { data: { googleEnabled: true } },
      0
    ],
    [
      'enters the workspace with a token handed over by the configuration answer',
      null,
      '/login',
      { [CONFIG]: { body: '{"googleEnabled":true}', type: JSON_TYPE, headers: { 'set-auth-token': 'handed-over' } } },
      { redirect: '/app/assistants', status: 307 },
      1
    ]
  ])('%s', async (_, token, path, overrides, expected, bootstrapRequests) => {
    if (token) localStorage.setItem(TOKEN_KEY, token);
    Object.assign(answers, overrides);
    await expect(outcome(run(path))).resolves.toEqual(expected);
    expect(requested(BOOTSTRAP)).toBe(bootstrapRequests);
  });

  it('never clears a token the bootstrap refuses (only the workspace guard does)', async () => {
    localStorage.setItem(TOKEN_KEY, 'tok');
    answers[BOOTSTRAP] = { status: 401, body: '{}', type: JSON_TYPE };
    await run('/login')();
    expect(currentToken()).toBe('tok');
  });
});
