import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeStoreFile, installFakeBridge, type FakeBridge, type FakeStoreFile } from '#shell/fake-bridge.ts';
import { clearToken, currentToken, loadToken, resetTokenState, storeToken, TOKEN_KEY } from './token';

let fake: FakeBridge | undefined;
let file: FakeStoreFile;

function inShell(initial: Record<string, unknown> = {}): FakeBridge {
  file = fakeStoreFile(initial);
  fake = installFakeBridge(file.handlers);
  return fake;
}

function failing(command: string, bridge: FakeBridge): void {
  bridge.handle(command, () => {
    throw `${command} failed`;
  });
}

beforeEach(() => {
  resetTokenState();
  localStorage.clear();
});
afterEach(() => {
  fake?.remove();
  fake = undefined;
});

describe('loadToken', () => {
  type Source = { store?: unknown; storeFails?: 'load' | 'get'; local?: string; localThrows?: 'once' | 'always' };
  it.each<[string, Source, string | null]>([
    ['prefers the store copy, trimmed', { store: ' from-store ', local: 'from-local' }, 'from-store'],
    ['falls back to local storage when the key is absent', { local: ' from-local ' }, 'from-local'],
    ['ignores a blank store value', { store: '   ', local: 'from-local' }, 'from-local'],
    ['ignores a store value that is not a string', { store: 42, local: 'from-local' }, 'from-local'],
    [
      'falls back when the store cannot be opened',
      { store: 'x', storeFails: 'load', local: 'from-local' },
      'from-local'
    ],
    ['falls back when the store read fails', { store: 'x', storeFails: 'get', local: 'from-local' }, 'from-local'],
    [
      'reads local storage again when the first read throws',
      { localThrows: 'once', local: 'from-local' },
      'from-local'
    ],
    ['is signed out when nothing can be read', { storeFails: 'load', localThrows: 'always', local: 'x' }, null],
    ['is signed out when nothing is stored', {}, null]
  ])('inside the shell %s', async (_, source, expected) => {
    const bridge = inShell(source.store === undefined ? {} : { [TOKEN_KEY]: source.store });
    if (source.storeFails) failing(`plugin:store|${source.storeFails}`, bridge);
    if (source.local !== undefined) localStorage.setItem(TOKEN_KEY, source.local);
    if (source.localThrows) {
      const getItem = vi.spyOn(Storage.prototype, 'getItem');
      const thrower = () => {
        throw new DOMException('denied', 'SecurityError');
      };
      if (source.localThrows === 'once') getItem.mockImplementationOnce(thrower);
      else getItem.mockImplementation(thrower);
    }

    await expect(loadToken()).resolves.toBe(expected);
    expect(currentToken()).toBe(expected);
  });

  it('outside the shell reads local storage only', async () => {
    localStorage.setItem(TOKEN_KEY, ' browser ');
    await expect(loadToken()).resolves.toBe('browser');
  });

  it('reads the copies once per document', async () => {
    inShell({ [TOKEN_KEY]: 'first' });
    await loadToken();
    file.memory.set(TOKEN_KEY, 'changed');
    localStorage.setItem(TOKEN_KEY, 'changed');

    await expect(loadToken()).resolves.toBe('first');
    expect(fake!.commands()).toEqual(['plugin:store|load', 'plugin:store|get']);
  });

  it('does not read the copies after a token was stored or cleared', async () => {
    inShell({ [TOKEN_KEY]: 'old' });
    await clearToken();
    await expect(loadToken()).resolves.toBeNull();
    expect(fake!.commands()).not.toContain('plugin:store|get');
  });

  it('keeps a token stored while the copies were still being read', async () => {
    const bridge = inShell({ [TOKEN_KEY]: 'stale' });
    let release = () => {};
    bridge.handle('plugin:store|get', () => new Promise((resolve) => (release = () => resolve(['stale', true]))));

    const loading = loadToken();
    await vi.waitFor(() => expect(bridge.commands()).toContain('plugin:store|get'));
    await storeToken('fresh');
    release();

    await expect(loading).resolves.toBe('fresh');
    expect(currentToken()).toBe('fresh');
  });
});

describe('currentToken', () => {
  it('before loading takes the trimmed local copy, and after loading the store copy', async () => {
    inShell({ [TOKEN_KEY]: 'from-store' });
    localStorage.setItem(TOKEN_KEY, '  from-local ');

    expect(currentToken()).toBe('from-local');
    expect(fake!.calls).toEqual([]);
    await loadToken();
    expect(currentToken()).toBe('from-store');
  });

  it('is null before loading when local storage is blank or unreadable', () => {
    localStorage.setItem(TOKEN_KEY, '  ');
    expect(currentToken()).toBeNull();
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(currentToken()).toBeNull();
  });
});

describe('storeToken and clearToken', () => {
  it('write the trimmed token to memory and both copies, and remove it from all three', async () => {
    inShell();
    await storeToken('  tok-1 ');
    expect([currentToken(), localStorage.getItem(TOKEN_KEY), file.saved()[TOKEN_KEY]]).toEqual([
      'tok-1',
      'tok-1',
      'tok-1'
    ]);
    await expect(loadToken()).resolves.toBe('tok-1');

    await clearToken();
    expect([currentToken(), localStorage.getItem(TOKEN_KEY)]).toEqual([null, null]);
    expect(file.saved()).toEqual({});
    expect(file.loads).toEqual(['auth.json']);
  });

  it('ignore a blank token', async () => {
    inShell({ [TOKEN_KEY]: 'kept' });
    await loadToken();
    localStorage.setItem(TOKEN_KEY, 'kept');
    const before = fake!.calls.length;

    await storeToken(' \t\n ');
    expect([currentToken(), localStorage.getItem(TOKEN_KEY), file.saved()[TOKEN_KEY]]).toEqual([
      'kept',
      'kept',
      'kept'
    ]);
    expect(fake!.calls.length).toBe(before);
  });

  it('outside the shell use local storage alone', async () => {
    await storeToken('web');
    expect(localStorage.getItem(TOKEN_KEY)).toBe('web');
    await clearToken();
    expect(localStorage.getItem(TOKEN_KEY)).toBeNull();
  });

  type Failure = 'local storage' | 'store load' | 'store write' | 'store save';
  const failures: Failure[] = ['local storage', 'store load', 'store write', 'store save'];

  function breakCopy(failure: Failure, bridge: FakeBridge): void {
    if (failure === 'local storage') {
      const thrower = () => {
        throw new DOMException('full', 'QuotaExceededError');
      };
      vi.spyOn(Storage.prototype, 'setItem').mockImplementation(thrower);
      vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(thrower);
    } else if (failure === 'store load') failing('plugin:store|load', bridge);
    else if (failure === 'store write') {
      failing('plugin:store|set', bridge);
      failing('plugin:store|delete', bridge);
    } else failing('plugin:store|save', bridge);
  }

  it.each(failures)('survive a failing %s and still update memory and the other copy', async (failure) => {
    const bridge = inShell({ [TOKEN_KEY]: 'old' });
    localStorage.setItem(TOKEN_KEY, 'old');
    breakCopy(failure, bridge);
    const localWorks = failure !== 'local storage';

    await expect(storeToken('new')).resolves.toBeUndefined();
    expect(currentToken()).toBe('new');
    expect(localStorage.getItem(TOKEN_KEY)).toBe(localWorks ? 'new' : 'old');
    expect(file.saved()[TOKEN_KEY]).toBe(localWorks ? 'old' : 'new');

    await expect(clearToken()).resolves.toBeUndefined();
    expect(currentToken()).toBeNull();
    expect(localStorage.getItem(TOKEN_KEY)).toBe(localWorks ? null : 'old');
    expect(file.saved()[TOKEN_KEY]).toBe(localWorks ? 'old' : undefined);
  });

  it('retry opening the store file after a failed open', async () => {
    const bridge = inShell();
    failing('plugin:store|load', bridge);
    await storeToken('a');
    bridge.handle('plugin:store|load', file.handlers['plugin:store|load']);

    await storeToken('b');
    expect(file.saved()[TOKEN_KEY]).toBe('b');
  });

  it('leave the store file as the last call asked, even when an earlier write is slow', async () => {
    const bridge = inShell();
    const set = file.handlers['plugin:store|set'];
    let release = () => {};
    bridge.handle(
      'plugin:store|set',
      (args, options) => new Promise((resolve) => (release = () => resolve(set(args, options))))
    );

    const storing = storeToken('slow');
    const clearing = clearToken();
    await vi.waitFor(() => expect(bridge.commands()).toContain('plugin:store|set'));
    release();
    await Promise.all([storing, clearing]);

    expect(file.saved()).toEqual({});
    expect(currentToken()).toBeNull();
  });
});
