import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CallHistory } from './call-history.svelte';
import { callRecord } from './call-fixtures';
import { FakeService, json } from './fake-service';

const LIST = '/app/telephony/calls?';
const page = (ids: string[], next: string | null = null) => json({ calls: ids.map((id) => callRecord({ id })), next });

function fakeUrls() {
  let made = 0;
  const live = new Set<string>();
  return {
    live,
    create: () => {
      const url = `blob:recording-${++made}`;
      live.add(url);
      return url;
    },
    revoke: (url: string) => void live.delete(url)
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('call history loading', () => {
  it('drops an answer overtaken by a later load, and only the latest clears loading', async () => {
    const service = new FakeService();
    const first = service.hold(LIST);
    const history = new CallHistory({ request: service.request, agentId: 'agent-1' });
    const older = history.load();
    service.on(LIST, () => page(['new']));
    const newer = history.load();
    await newer;
    expect(history.calls.map(({ id }) => id)).toEqual(['new']);
    expect(history.loading).toBe(false);
    first.release(page(['old']));
    await older;
    expect(history.calls.map(({ id }) => id)).toEqual(['new']);
    expect(service.paths()).toEqual([
      '/app/telephony/calls?agentId=agent-1&q=',
      '/app/telephony/calls?agentId=agent-1&q='
    ]);
  });

  it.each([
    ['a failure status', () => json({ message: 'no' }, 500)],
    ['a network failure', () => new TypeError('offline')],
    ['an unreadable body', () => new Response('<html>')],
    ['a page without calls', () => json({ next: 'x' })]
  ])('keeps the last good list after %s', async (_, answer) => {
    const service = new FakeService().on(LIST, () => page(['a', 'b']));
    const history = new CallHistory({ request: service.request, agentId: '' });
    await history.load();
    service.on(LIST, answer);
    await history.load();
    expect(history.calls.map(({ id }) => id)).toEqual(['a', 'b']);
    expect(history.loading).toBe(false);
    expect(history.error).toBe('');
  });

  it('appends earlier calls, pauses the refresh while a cursor is held, and a manual refresh prunes', async () => {
    const service = new FakeService().on(LIST, () => page(['c3', 'c2'], 'n1'));
    const urls = fakeUrls();
    const history = new CallHistory({ request: service.request, agentId: '', urls });
    history.start();
    await vi.advanceTimersByTimeAsync(0);
    service.on(/before=n1/, () => page(['c1']));
    await history.load(true);
    expect(history.calls.map(({ id }) => id)).toEqual(['c3', 'c2', 'c1']);
    expect(history.cursor).toBeNull();
    expect(service.paths().at(-1)).toBe('/app/telephony/calls?agentId=&q=&before=n1');

    // Both pages held, no cursor: the refresh runs again and brings back only the first page.
    service.on(LIST, () => page(['c3', 'c2'], 'n1'));
    history.setExpanded('c1', true);
    history.setExpanded('c3', true);
    service.on(/recording$/, () => new Response('audio'));
    await history.recording.load('c1');
    expect(urls.live.size).toBe(1);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(history.calls.map(({ id }) => id)).toEqual(['c3', 'c2']);
    expect([...history.expanded]).toEqual(['c3']);
    expect(urls.live.size).toBe(0);
    expect(history.recording.stateFor('c1')).toBe('none');

    // A cursor is held now: fifteen more seconds send nothing.
    const count = service.paths(LIST).length;
    await vi.advanceTimersByTimeAsync(45_000);
    expect(service.paths(LIST)).toHaveLength(count);
    history.destroy();
  });

  it('refreshes every 15 s without a cursor, skips while a load runs, and stops when destroyed', async () => {
    const service = new FakeService().on(LIST, () => page(['a']));
    const history = new CallHistory({ request: service.request, agentId: 'x' });
    history.start();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(service.paths(LIST)).toHaveLength(3);
    const slow = service.hold(LIST);
    await vi.advanceTimersByTimeAsync(15_000);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(service.paths(LIST)).toHaveLength(4);
    slow.release(page(['a']));
    history.destroy();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(service.paths(LIST)).toHaveLength(4);
  });

  it('sends one search request 250 ms after the last keystroke, with the text as typed', async () => {
    const service = new FakeService().on(LIST, () => page([]));
    const history = new CallHistory({ request: service.request, agentId: '' });
    for (const text of ['l', 'le', 'lea', 'leak ']) {
      history.setSearch(text);
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(service.paths(LIST)).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(50);
    expect(service.paths(LIST)).toEqual(['/app/telephony/calls?agentId=&q=leak+']);
  });

  it('sends the page’s call parameter and opens that call', async () => {
    const service = new FakeService().on(LIST, () => page(['c9']));
    const history = new CallHistory({
      request: service.request,
      agentId: '',
      callParameter: 'c9',
      initialCallId: 'c9'
    });
    await history.load();
    expect(service.paths()).toEqual(['/app/telephony/calls?agentId=&q=&call=c9']);
    expect(history.expanded.has('c9')).toBe(true);
  });

  it('changing the agent filter empties the list and its state before loading that agent', async () => {
    const service = new FakeService().on(LIST, () => page(['a']));
    const urls = fakeUrls();
    const history = new CallHistory({ request: service.request, agentId: '', urls });
    await history.load();
    history.setExpanded('a', true);
    service.on(/recording$/, () => new Response('x'));
    await history.recording.load('a');
    const held = service.hold(LIST);
    history.setAgentFilter('agent-2');
    expect(history.calls).toEqual([]);
    expect(history.expanded.size).toBe(0);
    expect(urls.live.size).toBe(0);
    held.release(page([]));
    expect(service.paths(LIST).at(-1)).toBe('/app/telephony/calls?agentId=agent-2&q=');
  });
});

describe('call controls of the history', () => {
  it.each<[string, () => Response | Error, string, string, boolean]>([
    [
      'a dialing join',
      () => json({ ok: true, outcome: 'dialing' }),
      '',
      'Calling the human handoff number. Answer and press 1 to connect.',
      true
    ],
    ['an applied control', () => json({ ok: true }), '', '', true],
    [
      'an unavailable outcome',
      () => json({ ok: true, outcome: 'unavailable' }),
      'Call control could not be applied.',
      '',
      false
    ],
    [
      'a refusal with a message',
      () => json({ ok: false, message: 'The call has ended.' }),
      'The call has ended.',
      '',
      false
    ],
    ['a failure status', () => json({ message: 'Not your call.' }, 404), 'Not your call.', '', false],
    ['a body that is not JSON', () => new Response('ok'), 'Call control could not be applied.', '', false],
    ['a network failure', () => new TypeError('offline'), 'Call control failed.', '', false]
  ])('%s', async (_, answer, error, notice, reloads) => {
    const service = new FakeService().on(LIST, () => page(['c1'])).on('/app/telephony/calls', answer);
    const history = new CallHistory({ request: service.request, agentId: '' });
    history.error = 'old error';
    const pending = history.control('c1', 'join');
    expect(history.pendingCallId).toBe('c1');
    expect(history.error).toBe('');
    await pending;
    expect(history.pendingCallId).toBe('');
    expect([history.error, history.notice]).toEqual([error, notice]);
    expect(service.paths(LIST)).toHaveLength(reloads ? 1 : 0);
    const sent = service.sent[0];
    expect([sent.path, sent.init.method, new Headers(sent.init.headers).get('Content-Type')]).toEqual([
      '/app/telephony/calls',
      'POST',
      'application/json'
    ]);
  });

  it('sends the digits only with a keypad press', async () => {
    const service = new FakeService().on(LIST, () => page([])).on('/app/telephony/calls', () => json({ ok: true }));
    const history = new CallHistory({ request: service.request, agentId: '' });
    await history.control('c1', 'send-dtmf', '1');
    await history.control('c1', 'hang-up');
    const bodies = service.sent
      .filter(({ init }) => init.method === 'POST')
      .map(({ init }) => JSON.parse(String(init.body)));
    expect(bodies).toEqual([
      { sessionId: 'c1', action: 'send-dtmf', digits: '1' },
      { sessionId: 'c1', action: 'hang-up' }
    ]);
  });
});
