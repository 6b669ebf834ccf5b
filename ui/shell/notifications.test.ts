import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from './fake-bridge';
import { onNotificationActivated, showNotification, withdrawNotification } from './notifications';

const note = {
  id: 'call-c1',
  title: 'Urgent call · Mia',
  body: 'Burst pipe',
  target: '/app/calls?call=c1',
  urgent: true
};

let fake: FakeBridge | undefined;
afterEach(() => {
  fake?.remove();
  fake = undefined;
  vi.unstubAllGlobals();
});

/** A stand-in for the browser's Notification with the given permission. */
function browserApi(permission: NotificationPermission) {
  const made: {
    title: string;
    options: NotificationOptions;
    instance: { onclick: (() => void) | null; close: () => void };
  }[] = [];
  class FakeNotification {
    static permission = permission;
    static requestPermission = vi.fn();
    onclick: (() => void) | null = null;
    onclose: (() => void) | null = null;
    close = vi.fn();
    constructor(title: string, options: NotificationOptions) {
      made.push({ title, options, instance: this });
    }
  }
  vi.stubGlobal('Notification', FakeNotification);
  return { made, FakeNotification };
}

describe('in the shell', () => {
  it('shows and withdraws through the bridge and hears activations with their target', async () => {
    fake = installFakeBridge({ 'plugin:notification|show': () => null, 'plugin:notification|withdraw': () => null });
    expect(await showNotification(note)).toBe(true);
    await withdrawNotification('call-c1');
    expect(fake.calls.map(({ command, args }) => [command, args])).toEqual([
      ['plugin:notification|show', note],
      ['plugin:notification|withdraw', { id: 'call-c1' }]
    ]);

    const targets: string[] = [];
    await onNotificationActivated((target) => targets.push(target));
    fake.emit('notification://activated', { target: '/app/calls?call=c1' });
    fake.emit('notification://activated', { target: 7 });
    expect(targets).toEqual(['/app/calls?call=c1']);
  });

  it('answers false when the shell refuses', async () => {
    fake = installFakeBridge({
      'plugin:notification|show': () => {
        throw 'the notification could not be shown: no session bus';
      }
    });
    expect(await showNotification(note)).toBe(false);
  });
});

describe('in a browser', () => {
  it('uses the Web Notifications API once permission was granted, and a click leads to the target', async () => {
    const { made } = browserApi('granted');
    const activated = vi.fn();
    const focus = vi.spyOn(window, 'focus').mockImplementation(() => {});
    expect(await showNotification(note, activated)).toBe(true);
    expect(made.map(({ title, options }) => [title, options.body, options.tag])).toEqual([
      ['Urgent call · Mia', 'Burst pipe', 'call-c1']
    ]);
    made[0].instance.onclick?.();
    expect(focus).toHaveBeenCalled();
    expect(activated).toHaveBeenCalledWith('/app/calls?call=c1');
    await withdrawNotification('call-c1');
    expect(made[0].instance.close).toHaveBeenCalled();
  });

  it.each<NotificationPermission>(['default', 'denied'])(
    'shows nothing and asks nothing while permission is %s',
    async (permission) => {
      const { made, FakeNotification } = browserApi(permission);
      expect(await showNotification(note)).toBe(false);
      expect(made).toEqual([]);
      expect(FakeNotification.requestPermission).not.toHaveBeenCalled();
    }
  );
});
