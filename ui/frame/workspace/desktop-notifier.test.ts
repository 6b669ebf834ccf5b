import { describe, expect, it, vi } from 'vitest';
import type { DesktopNotification } from '#shell/notifications.ts';
import { DesktopNotifier, type NotifierAgent } from './desktop-notifier';

function setup({
  focused = false,
  account = true as boolean | undefined,
  agents = { a1: { name: 'Reception', notifications: true } } as Record<string, NotifierAgent>
} = {}) {
  const shown: DesktopNotification[] = [];
  const activations: ((target: string) => void)[] = [];
  let shellHandler: ((target: string) => void) | undefined;
  const unlisten = vi.fn(async () => {});
  const navigate = vi.fn();
  const withdrawn: string[] = [];
  const state = { focused, account };
  const notifier = new DesktopNotifier({
    accountNotifications: () => state.account,
    agent: (id) => agents[id],
    navigate,
    windowFocused: () => state.focused,
    show: async (notification, onactivate) => {
      shown.push(notification);
      activations.push(onactivate);
      return true;
    },
    withdraw: async (id) => void withdrawn.push(id),
    listen: async (handler) => {
      shellHandler = handler;
      return unlisten;
    }
  });
  return {
    notifier,
    shown,
    withdrawn,
    activations,
    navigate,
    state,
    unlisten,
    shell: (target: string) => shellHandler?.(target)
  };
}

const alert = {
  id: 'c1',
  agentId: 'a1',
  contactName: 'Mia Chen',
  externalNumber: '+15550100',
  alertReason: 'Burst pipe'
};

describe('the desktop notifier', () => {
  it('raises an urgent call once, at the check that first lists it, and only in the background', async () => {
    const { notifier, shown, state } = setup({ focused: true });
    // Seen while the window had the focus: the banner showed it, and no later check notifies.
    await notifier.notifyUrgentCall(alert);
    state.focused = false;
    await notifier.notifyUrgentCall(alert);
    expect(shown).toEqual([]);

    await notifier.notifyUrgentCall({ ...alert, id: 'c2' });
    await notifier.notifyUrgentCall({ ...alert, id: 'c2' });
    expect(shown.map(({ id, title, body, target }) => [id, title, body, target])).toEqual([
      ['call-c2', 'Urgent call · Mia Chen', 'Burst pipe', '/app/calls?call=c2']
    ]);
  });

  it('withdraws the notification of a call the next check no longer lists, and raises it no more', async () => {
    const { notifier, shown, withdrawn } = setup();
    notifier.urgentCallsChecked([alert, { ...alert, id: 'c2' }]);
    await vi.waitFor(() => expect(shown).toHaveLength(2));
    notifier.urgentCallsChecked([{ ...alert, id: 'c2' }]);
    notifier.urgentCallsChecked([alert, { ...alert, id: 'c2' }]);
    await Promise.resolve();
    expect(withdrawn).toEqual(['call-c1']);
    expect(shown).toHaveLength(2);
  });

  it.each([
    ['the account switched notifications off', { account: false }],
    ["the agent's notifications are off", { agents: { a1: { name: 'Reception', notifications: false } } }],
    ['the agent is unknown', { agents: {} }]
  ])('stays silent when %s', async (_, options) => {
    const { notifier, shown } = setup(options);
    expect(await notifier.notifyUrgentCall(alert)).toBe(false);
    expect(await notifier.notifyReply('a1', 'r1', 'Done')).toBe(false);
    expect(shown).toEqual([]);
  });

  it('says who replied with the first line of the reply', async () => {
    const { notifier, shown } = setup();
    expect(await notifier.notifyReply('a1', 'r1', '**Booked** for two\n\nDetails follow')).toBe(true);
    expect(shown).toEqual([
      { id: 'reply-r1', title: 'Reception replied', body: 'Booked for two', target: '/app/assistants?agent=a1' }
    ]);
  });

  it('follows in-app targets of activated notifications, from the shell and from the browser, and nothing else', async () => {
    const { notifier, activations, navigate, shell, unlisten } = setup();
    notifier.start();
    await Promise.resolve();
    shell('/app/calls?call=c9');
    shell('https://example.com/');
    shell('/login');
    await notifier.notifyReply('a1', 'r1', 'Done');
    activations[0]('/app/assistants?agent=a1');
    expect(navigate.mock.calls).toEqual([['/app/calls?call=c9'], ['/app/assistants?agent=a1']]);

    notifier.destroy();
    await vi.waitFor(() => expect(unlisten).toHaveBeenCalledTimes(1));
  });
});
