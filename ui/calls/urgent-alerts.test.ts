import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UrgentCallAlert } from './call-record';
import { FakeService, json } from './fake-service';
import { alertsPossible, pollUrgentAlerts, type AlertingAgent } from './urgent-alerts';

const FEED = '/app/telephony/calls?urgent=live';
const lineAgent: AlertingAgent = { notifications: true, phone: { businessNumber: '+15550100' } };

class FakeDocument extends EventTarget {
  visibilityState: DocumentVisibilityState = 'visible';
  show(state: DocumentVisibilityState) {
    this.visibilityState = state;
    this.dispatchEvent(new Event('visibilitychange'));
  }
}

function setup(settings: boolean | undefined = true, agents: AlertingAgent[] = [lineAgent]) {
  const service = new FakeService().on(FEED, () =>
    json({ alerts: [{ id: 'c1', agentId: 'a1', externalNumber: '+1555' }] })
  );
  const doc = new FakeDocument();
  const published: UrgentCallAlert[][] = [];
  const state = { settings, agents };
  const stop = pollUrgentAlerts({
    request: service.request,
    settingsNotifications: () => state.settings,
    agents: () => state.agents,
    publish: (alerts) => published.push(alerts),
    document: doc as unknown as Document
  });
  return { service, doc, published, state, stop };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('whether urgent alerts can exist', () => {
  it.each<[boolean | undefined, AlertingAgent[], boolean]>([
    [true, [lineAgent], true],
    [undefined, [lineAgent], true],
    [false, [lineAgent], false],
    [true, [{ ...lineAgent, notifications: false }], false],
    [true, [{ notifications: true }], false],
    [true, [{ notifications: true, phone: { businessNumber: '' } }, lineAgent], true],
    [true, [], false]
  ])('settings %s with %j: %s', (settings, agents, possible) => {
    expect(alertsPossible(settings, agents)).toBe(possible);
  });
});

describe('urgent alert polling', () => {
  it('checks at start and every 5 s while visible, and again when shown', async () => {
    const { service, doc, published, stop } = setup();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(service.paths(FEED)).toHaveLength(3);
    expect(published.at(-1)).toMatchObject([{ id: 'c1' }]);
    doc.show('hidden');
    await vi.advanceTimersByTimeAsync(20_000);
    expect(service.paths(FEED)).toHaveLength(3);
    doc.show('visible');
    await vi.advanceTimersByTimeAsync(0);
    expect(service.paths(FEED)).toHaveLength(4);
    stop();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(service.paths(FEED)).toHaveLength(4);
  });

  it('never overlaps checks and drops an answer that comes after stopping', async () => {
    const { service, published, stop } = setup();
    await vi.advanceTimersByTimeAsync(0);
    const slow = service.hold(FEED);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(service.paths(FEED)).toHaveLength(2);
    stop();
    slow.release(json({ alerts: [] }));
    await vi.advanceTimersByTimeAsync(0);
    expect(published).toHaveLength(1);
  });

  it('empties the alerts without asking once notifications are off', async () => {
    const { service, published, state, stop } = setup();
    await vi.advanceTimersByTimeAsync(0);
    state.settings = false;
    await vi.advanceTimersByTimeAsync(5000);
    expect(service.paths(FEED)).toHaveLength(1);
    expect(published.at(-1)).toEqual([]);
    stop();
  });

  it.each([
    ['a failure status', () => json({ alerts: [] }, 500)],
    ['a network failure', () => new TypeError('offline')],
    ['an answer without an alert list', () => json({ alerts: null })]
  ])('keeps the previous alerts after %s', async (_, answer) => {
    const { service, published, stop } = setup();
    await vi.advanceTimersByTimeAsync(0);
    service.on(FEED, answer);
    await vi.advanceTimersByTimeAsync(5000);
    expect(published).toHaveLength(1);
    stop();
  });
});
