import { describe, expect, it, vi } from 'vitest';
import type { RequestFn } from '#service/request.ts';
import type { Timers } from '#service/timers.ts';
import {
  CALENDAR_POLL_MS,
  CalendarConnector,
  CONNECT_FAILED,
  CONNECT_UNAVAILABLE,
  STATUS_FAILED,
  STATUS_UNAVAILABLE
} from './calendar-connector.svelte';

// Timers the test moves by hand: `run` fires whatever is due.
function manualTimers() {
  let now = 0;
  let next = 1;
  const pending = new Map<number, { at: number; run: () => void }>();
  const timers: Timers = {
    set: (run, ms) => {
      pending.set(next, { at: now + ms, run });
      return next++;
    },
    clear: (handle) => void pending.delete(handle as number)
  };
  return {
    timers,
    pending: () => [...pending.values()].map(({ at }) => at - now),
    async advance(ms: number) {
      now += ms;
      for (const [handle, timer] of [...pending]) {
        if (timer.at > now) continue;
        pending.delete(handle);
        timer.run();
      }
      // Let the load that the timer started finish.
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  };
}

const status = (connected: boolean, email: string | null = null) =>
  Response.json({ connected, email, configured: true });

function connector(request: RequestFn, extra = {}) {
  const clock = manualTimers();
  const openExternal = vi.fn(async (url: string) => void url);
  const saveSettings = vi.fn(async () => '');
  const calendar = new CalendarConnector({ request, openExternal, saveSettings, timers: clock.timers, ...extra });
  return { calendar, clock, openExternal, saveSettings };
}

describe('the calendar dialog’s status poll', () => {
  it('loads every 2000 ms after the last load while open, and sees a consent finished in the browser', async () => {
    const answers = [status(false), status(false), status(true, 'avery.quinn@example.com')];
    const request = vi.fn(async () => answers.shift() ?? status(true, 'avery.quinn@example.com'));
    const { calendar, clock } = connector(request);
    expect(calendar.checking).toBe(true);
    await calendar.load();
    expect(calendar.checking).toBe(false);
    expect(calendar.status.connected).toBe(false);

    calendar.startPolling();
    expect(clock.pending()).toEqual([CALENDAR_POLL_MS]);
    await clock.advance(1999);
    expect(request).toHaveBeenCalledTimes(1);
    await clock.advance(1);
    expect(request).toHaveBeenCalledTimes(2);
    expect(clock.pending()).toEqual([CALENDAR_POLL_MS]);
    await clock.advance(2000);
    expect(calendar.status).toEqual({ connected: true, email: 'avery.quinn@example.com', configured: true });

    calendar.stopPolling();
    expect(clock.pending()).toEqual([]);
    await clock.advance(10_000);
    expect(request).toHaveBeenCalledTimes(3);
  });

  it.each([
    ['a failure status', async () => new Response('{}', { status: 503 }), STATUS_FAILED],
    ['a transport failure without a text', () => Promise.reject(new Error('')), STATUS_UNAVAILABLE],
    ['a transport failure', () => Promise.reject(new TypeError('Failed to fetch')), 'Failed to fetch']
  ])('keeps the last status on %s and shows the error until a load succeeds', async (_, failure, text) => {
    let failing = false;
    const { calendar } = connector(() => (failing ? failure() : Promise.resolve(status(true, 'a@example.com'))));
    await calendar.load();
    failing = true;
    await calendar.load();
    expect(calendar.status.connected).toBe(true);
    expect(calendar.error).toBe(text);
    failing = false;
    await calendar.load();
    expect(calendar.error).toBe('');
  });
});

describe('connecting the calendar', () => {
  it('saves pending settings, asks for the consent page and opens it outside', async () => {
    const request = vi.fn(async (_path: unknown, init?: RequestInit) =>
      init?.method === 'POST' ? Response.json({ url: 'http://127.0.0.1:8731/sim/google/consent' }) : status(false)
    );
    const { calendar, openExternal, saveSettings } = connector(request);
    const connecting = calendar.connect();
    expect(calendar.busy).toBe(true);
    await connecting;
    expect(saveSettings).toHaveBeenCalledOnce();
    expect(request).toHaveBeenCalledWith('/app/connectors/calendar', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ native: true })
    });
    expect(openExternal).toHaveBeenCalledWith('http://127.0.0.1:8731/sim/google/consent');
    expect(calendar.busy).toBe(false);
  });

  it('stops with the save’s message when pending settings cannot be saved', async () => {
    const request = vi.fn(async () => status(false));
    const { calendar, openExternal } = connector(request, { saveSettings: async () => 'Changes could not be saved.' });
    await calendar.connect();
    expect(calendar.error).toBe('Changes could not be saved.');
    expect(request).not.toHaveBeenCalled();
    expect(openExternal).not.toHaveBeenCalled();
  });

  it.each([
    ['a failure status', async () => Response.json({ message: 'ignored' }, { status: 500 }), CONNECT_FAILED],
    ['an answer without a url', async () => Response.json({}), CONNECT_UNAVAILABLE],
    ['a transport failure', () => Promise.reject(new Error('')), CONNECT_UNAVAILABLE],
    ['a 200 HTML page', async () => new Response('<!DOCTYPE html><p>proxy</p>'), CONNECT_UNAVAILABLE],
    ['JSON cut short', async () => new Response('{"url":"http'), CONNECT_UNAVAILABLE]
  ])('shows its text on %s', async (_, answer, text) => {
    const { calendar, openExternal } = connector(answer);
    await calendar.connect();
    expect(calendar.error).toBe(text);
    expect(calendar.busy).toBe(false);
    expect(openExternal).not.toHaveBeenCalled();
  });
});

describe('loading the calendar status', () => {
  it.each([
    ['a 200 HTML page', '<!DOCTYPE html><p>proxy</p>'],
    ['JSON cut short', '{"connected":tr'],
    ['plain text', 'OK']
  ])('shows the fallback sentence, not the parser’s, for %s', async (_, body) => {
    const { calendar } = connector(async () => new Response(body));
    await calendar.load();
    expect(calendar.error).toBe(STATUS_UNAVAILABLE);
    expect(calendar.checking).toBe(false);
  });
});
