import { describe, expect, it } from 'vitest';
import { FakeService } from './fake-service';
import { HeldRecording } from './recording.svelte';

function setup() {
  const service = new FakeService().on(
    /recording$/,
    () => new Response('audio', { headers: { 'Content-Type': 'audio/wav' } })
  );
  const live = new Set<string>();
  let made = 0;
  const urls = {
    create: () => {
      const url = `blob:${++made}`;
      live.add(url);
      return url;
    },
    revoke: (url: string) => void live.delete(url)
  };
  return { service, live, recording: new HeldRecording(service.request, urls) };
}

describe('the held recording', () => {
  it('holds one object URL at a time for the whole view', async () => {
    const { service, live, recording } = setup();
    await recording.load('c/1');
    expect(service.paths()).toEqual(['/app/telephony/calls/c%2F1/recording']);
    expect([recording.stateFor('c/1'), recording.stateFor('c2')]).toEqual(['ready', 'none']);
    await recording.load('c2');
    expect([...live]).toEqual([recording.url]);
    expect(recording.stateFor('c/1')).toBe('none');
  });

  it.each([
    ['a failure status', () => new Response('', { status: 404 })],
    ['a network failure', () => new TypeError('offline')]
  ])('marks %s for a retry', async (_, answer) => {
    const { service, live, recording } = setup();
    service.on(/recording$/, answer);
    await recording.load('c1');
    expect(recording.stateFor('c1')).toBe('failed');
    expect(live.size).toBe(0);
  });

  it('ends a download discarded midway with neither recording nor error', async () => {
    const { service, live, recording } = setup();
    const held = service.hold(/recording$/);
    const loading = recording.load('c1');
    expect(recording.stateFor('c1')).toBe('loading');
    const signal = service.sent[0].init.signal!;
    recording.discardFor('c1');
    expect(signal.aborted).toBe(true);
    held.release(new Response('late'));
    await loading;
    expect([recording.callId, recording.state, live.size]).toEqual(['', 'none', 0]);
  });

  it('is released by its own call or by a page without it, and kept otherwise', async () => {
    const { live, recording } = setup();
    await recording.load('c1');
    recording.discardFor('c2');
    recording.keepOnly(new Set(['c1', 'c3']));
    expect(live.size).toBe(1);
    recording.keepOnly(new Set(['c3']));
    expect(live.size).toBe(0);
    await recording.load('c1');
    recording.discardFor('c1');
    expect(live.size).toBe(0);
  });
});
