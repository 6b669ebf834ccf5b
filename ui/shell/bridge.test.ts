import { afterEach, describe, expect, it, vi } from 'vitest';
import { BridgeError, invoke, isNative, listen } from './bridge';
import { installFakeBridge, type FakeBridge } from './fake-bridge';

let fake: FakeBridge | undefined;
afterEach(() => {
  fake?.remove();
  fake = undefined;
});

describe('outside the shell', () => {
  it('is not native, and invoke and listen reject without touching anything', async () => {
    expect(isNative()).toBe(false);
    await expect(invoke('plugin:store|load', { path: 'auth.json' })).rejects.toBeInstanceOf(BridgeError);
    await expect(listen('deep-link://new-url', () => {})).rejects.toBeInstanceOf(BridgeError);
  });
});

describe('invoke', () => {
  it('passes the operation, arguments and options through and resolves with the result', async () => {
    fake = installFakeBridge({ 'plugin:fs|write_file': () => 'done' });
    expect(isNative()).toBe(true);
    const body = new Uint8Array([1, 2, 3]);
    const headers = { path: 'a%20b', options: '{}' };

    await expect(invoke('plugin:fs|write_file', body, { headers })).resolves.toBe('done');
    expect(fake.calls).toEqual([{ command: 'plugin:fs|write_file', args: body, options: { headers } }]);
  });

  it.each([
    ['a rejection string', 'Command plugin:fs|remove not allowed by ACL'],
    ['an Error', new Error('Command plugin:fs|remove not allowed by ACL')]
  ])('rejects with a BridgeError carrying the shell text when the shell rejects with %s', async (_, reason) => {
    fake = installFakeBridge();
    window.__QUORBELL__!.invoke = () => Promise.reject(reason);

    const error = await invoke('plugin:fs|remove').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(BridgeError);
    expect((error as Error).message).toBe('Command plugin:fs|remove not allowed by ACL');
  });
});

describe('listen', () => {
  it('delivers events until unlistened, then unregisters its callback and the subscription', async () => {
    fake = installFakeBridge();
    const received = vi.fn();

    const stop = await listen<string[]>('deep-link://new-url', received);
    const [listenCall] = fake.calls;
    expect(listenCall.args).toMatchObject({ event: 'deep-link://new-url', target: { kind: 'Any' } });
    expect(fake.liveCallbacks()).toEqual([(listenCall.args as { handler: number }).handler]);

    fake.emit('deep-link://new-url', ['quorbell://a']);
    fake.emit('other-event', ['ignored']);
    expect(received).toHaveBeenCalledTimes(1);
    expect(received).toHaveBeenCalledWith({
      event: 'deep-link://new-url',
      id: expect.any(Number),
      payload: ['quorbell://a']
    });

    await stop();
    await stop();
    fake.emit('deep-link://new-url', ['quorbell://b']);
    expect(received).toHaveBeenCalledTimes(1);
    expect(fake.liveCallbacks()).toEqual([]);
    expect(fake.commands()).toEqual(['plugin:event|listen', 'plugin:event|unlisten']);
    expect(fake.calls[1].args).toEqual({ event: 'deep-link://new-url', eventId: received.mock.calls[0][0].id });
  });

  it('unregisters its callback when the shell refuses the subscription', async () => {
    fake = installFakeBridge();
    fake.handle('plugin:event|listen', () => {
      throw 'Command plugin:event|listen not allowed by ACL';
    });

    await expect(listen('deep-link://new-url', () => {})).rejects.toThrow('not allowed by ACL');
    expect(fake.liveCallbacks()).toEqual([]);
  });

  it('resolves its unlisten function even when the shell fails to unsubscribe', async () => {
    fake = installFakeBridge();
    const stop = await listen('deep-link://new-url', () => {});
    fake.handle('plugin:event|unlisten', () => {
      throw 'gone';
    });

    await expect(stop()).resolves.toBeUndefined();
    expect(fake.liveCallbacks()).toEqual([]);
  });
});
