import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeStoreFile, installFakeBridge, type FakeBridge } from '#shell/fake-bridge.ts';
import { request } from './request';
import { currentToken, resetTokenState, TOKEN_KEY } from './token';
import { serviceUrl } from './url';

type Answer = { status?: number; headers?: Record<string, string> };

let fetchMock: ReturnType<typeof vi.fn<(url: string, init: RequestInit) => Promise<Response>>>;
let fake: FakeBridge | undefined;

function answer({ status = 200, headers = {} }: Answer = {}): void {
  fetchMock.mockImplementation(async () => new Response(status === 204 ? null : '{}', { status, headers }));
}

function sent(index = 0): { url: string; init: RequestInit; headers: Headers } {
  const [url, init] = fetchMock.mock.calls[index];
  return { url, init, headers: new Headers(init.headers) };
}

beforeEach(() => {
  resetTokenState();
  localStorage.clear();
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
  answer();
});
afterEach(() => {
  vi.unstubAllGlobals();
  fake?.remove();
  fake = undefined;
});

describe('the Authorization header', () => {
  it.each<[string, string | null, HeadersInit | undefined, string | null]>([
    ['is added from the stored token', 'tok', undefined, 'Bearer tok'],
    ['is the caller’s when given as an object (any case)', 'tok', { authorization: 'Basic abc' }, 'Basic abc'],
    ['is the caller’s when given as Headers', 'tok', new Headers({ Authorization: 'Bearer mine' }), 'Bearer mine'],
    ['is the caller’s when given as pairs', 'tok', [['Authorization', 'Bearer pair']], 'Bearer pair'],
    ['is absent without a token', null, undefined, null],
    ['is absent when the stored token is blank', '   ', { 'Content-Type': 'application/json' }, null]
  ])('%s', async (_, stored, callerHeaders, expected) => {
    if (stored !== null) localStorage.setItem(TOKEN_KEY, stored);
    await request('/app/bootstrap', { headers: callerHeaders });
    expect(sent().headers.get('Authorization')).toBe(expected);
  });

  it('carries the shell store’s token, also to absolute URLs, and keeps the caller’s other headers', async () => {
    const file = fakeStoreFile({ [TOKEN_KEY]: 'from-store' });
    fake = installFakeBridge(file.handlers);
    await request('https://elsewhere.example/upload', { method: 'PUT', headers: { 'x-file-name': 'a%20b.pdf' } });

    const { url, init, headers } = sent();
    expect(url).toBe('https://elsewhere.example/upload');
    expect(init.method).toBe('PUT');
    expect(Object.fromEntries(headers)).toEqual({ authorization: 'Bearer from-store', 'x-file-name': 'a%20b.pdf' });
  });
});

describe('the request sent', () => {
  it.each<[string, RequestCredentials | undefined, RequestCredentials]>([
    ['defaults to credentials "include"', undefined, 'include'],
    ['keeps the caller’s "omit"', 'omit', 'omit'],
    ['keeps the caller’s "same-origin"', 'same-origin', 'same-origin']
  ])('%s', async (_, credentials, expected) => {
    await request('/app/chat', { credentials });
    expect(sent().init.credentials).toBe(expected);
  });

  it('passes the caller’s method, body and signal through', async () => {
    const signal = new AbortController().signal;
    await request('/app/chat', { method: 'POST', body: '{"text":"hi"}', signal });
    expect(sent().init).toMatchObject({ method: 'POST', body: '{"text":"hi"}', signal });
  });

  it.each<[string, () => string | URL | Request, string]>([
    ['a path', () => '/app/data/workspace', serviceUrl('/app/data/workspace')],
    ['a path without its slash', () => 'app/data/workspace', serviceUrl('/app/data/workspace')],
    ['an absolute URL string', () => 'https://other.example/x?y=1', 'https://other.example/x?y=1'],
    ['a URL object', () => new URL('https://other.example/a b?q=1'), 'https://other.example/a%20b?q=1'],
    ['a Request object', () => new Request('https://other.example/r?z=2'), 'https://other.example/r?z=2']
  ])('goes to the right address for %s', async (_, input, expected) => {
    await request(input());
    expect(sent().url).toBe(expected);
  });

  it('takes only the URL of a Request object, not its method, headers or body', async () => {
    const input = new Request('https://other.example/r', {
      method: 'POST',
      body: 'payload',
      headers: { 'x-own': '1' }
    });
    await request(input, { headers: { 'x-init': '2' } });

    const { init, headers } = sent();
    expect(init.method).toBeUndefined();
    expect(init.body).toBeUndefined();
    expect(headers.has('x-own')).toBe(false);
    expect(headers.get('x-init')).toBe('2');
  });

  it('rejects with the network error and returns any status as it came', async () => {
    fetchMock.mockRejectedValueOnce(new TypeError('Load failed'));
    await expect(request('/app/bootstrap')).rejects.toThrow('Load failed');

    const response = new Response('{"message":"No"}', { status: 500 });
    fetchMock.mockResolvedValueOnce(response);
    await expect(request('/app/bootstrap')).resolves.toBe(response);
  });
});

describe('token renewal', () => {
  it.each([200, 204, 401, 500])('stores a renewed token from a %i response', async (status) => {
    localStorage.setItem(TOKEN_KEY, 'old');
    answer({ status, headers: { 'set-auth-token': '  renewed ' } });

    await request('/app/bootstrap');
    expect([currentToken(), localStorage.getItem(TOKEN_KEY)]).toEqual(['renewed', 'renewed']);
    await request('/app/bootstrap');
    expect(sent(1).headers.get('Authorization')).toBe('Bearer renewed');
  });

  it('has saved the renewed token to the store file before it hands back the response', async () => {
    const file = fakeStoreFile();
    fake = installFakeBridge(file.handlers);
    let release = () => {};
    fake.handle(
      'plugin:store|save',
      (args, options) =>
        new Promise((resolve) => (release = () => resolve(file.handlers['plugin:store|save'](args, options))))
    );
    answer({ headers: { 'set-auth-token': 'renewed' } });

    let returned = false;
    const pending = request('/app/bootstrap').then(() => (returned = true));
    await vi.waitFor(() => expect(fake!.commands()).toContain('plugin:store|save'));
    expect(returned).toBe(false);
    release();
    await pending;
    expect(file.saved()[TOKEN_KEY]).toBe('renewed');
  });

  it.each<[string, Answer]>([
    ['a blank set-auth-token', { headers: { 'set-auth-token': '  ' } }],
    ['a 401 without set-auth-token', { status: 401 }],
    ['a 403 without set-auth-token', { status: 403 }]
  ])('keeps the stored token on %s', async (_, reply) => {
    localStorage.setItem(TOKEN_KEY, 'old');
    answer(reply);

    await request('/app/bootstrap');
    expect([currentToken(), localStorage.getItem(TOKEN_KEY)]).toEqual(['old', 'old']);
  });
});
