import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { browserTimers } from '#service/timers.ts';
import type { CallAudio } from './call-audio';
import {
  CallSession,
  SPEECH_CLOSED,
  SPEECH_FAILED,
  SPEECH_TIMED_OUT,
  type CallEnvironment,
  type Recorder
} from './call-session.svelte';
import type { Simulation } from './call-status';

class FakeSocket {
  readyState = 0;
  sent: unknown[] = [];
  onopen: (() => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  constructor(readonly url: string) {}
  send(data: unknown) {
    this.sent.push(data);
  }
  close() {
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  heard(transcript: string, isFinal = false, speechFinal = false) {
    this.onmessage?.({
      data: JSON.stringify({
        channel: { alternatives: [{ transcript }] },
        is_final: isFinal,
        speech_final: speechFinal
      })
    });
  }
}

/** A reply stream the test writes into. */
function replyStream() {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  const encoder = new TextEncoder();
  return {
    body,
    event(payload: unknown) {
      controller.enqueue(encoder.encode(`data: ${JSON.stringify(payload)}\n\n`));
    },
    close: () => controller.close()
  };
}

/** An audio answer whose bytes are the text (read without the stream machinery of Response). */
const audioAnswer = (text: string) => ({ ok: true, blob: async () => new Blob([text]) }) as unknown as Response;

/** Lets pending promises run without moving the clock. */
async function until(check: () => boolean) {
  for (let i = 0; i < 50 && !check(); i += 1) await vi.advanceTimersByTimeAsync(0);
  expect(check()).toBe(true);
}

function harness(simulation: Simulation | null = null) {
  const sockets: FakeSocket[] = [];
  const replies: ReturnType<typeof replyStream>[] = [];
  const bodies: Record<string, unknown>[] = [];
  const spoken: string[] = [];
  const clips: { text: string; finish: () => void }[] = [];
  const loops: { started: number; stopped: number; released: boolean }[] = [];
  const tracks = [
    {
      enabled: true,
      stopped: false,
      stop() {
        this.stopped = true;
      }
    }
  ];
  const microphone = { getTracks: () => tracks, getAudioTracks: () => tracks } as unknown as MediaStream;
  let recorder: (Recorder & { timeslice: number; type: string | undefined }) | null = null;

  const request = vi.fn(async (_path: unknown, init?: RequestInit) => {
    const body = JSON.parse(String(init?.body)) as Record<string, unknown>;
    bodies.push(body);
    switch (body.action) {
      case 'connect':
        return Response.json({ ticket: 'tk', backgroundAudio: null, typingSounds: true, transport: 'turn-based' });
      case 'typing':
        return audioAnswer('typing');
      case 'speak':
        spoken.push(String(body.text));
        return audioAnswer(String(body.text));
      case 'reply': {
        const stream = replyStream();
        replies.push(stream);
        return new Response(stream.body, { headers: { 'Content-Type': 'text/event-stream' } });
      }
      default:
        return Response.json({ message: 'unexpected' }, { status: 400 });
    }
  });

  let playing = '';
  const audio: CallAudio = {
    clip: () => ({
      play: async (bytes) => {
        const text = await bytes.text();
        playing = text;
        await new Promise<void>((finish) => clips.push({ text, finish }));
        playing = '';
      },
      stop: () => {
        for (const clip of clips.splice(0)) clip.finish();
      }
    }),
    loop: () => {
      const loop = { started: 0, stopped: 0, released: false };
      loops.push(loop);
      return {
        load: () => {},
        start: () => void (loop.started += 1),
        stop: () => void (loop.stopped += 1),
        release: () => void (loop.released = true)
      };
    }
  };

  const environment: CallEnvironment = {
    request,
    getMicrophone: async () => microphone,
    recorder: {
      isTypeSupported: (type) => type === 'audio/mp4',
      create: (_stream, type) => {
        recorder = {
          timeslice: 0,
          type,
          ondataavailable: null,
          onerror: null,
          start(timeslice) {
            this.timeslice = timeslice;
          },
          stop() {}
        };
        return recorder;
      }
    },
    openSocket: (url) => {
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket as unknown as WebSocket;
    },
    audio,
    timers: browserTimers,
    location: () => 'http://127.0.0.1:9/app'
  };
  const session = new CallSession({ agentId: 'a1', simulation, environment });
  return {
    session,
    sockets,
    replies,
    bodies,
    spoken,
    clips,
    loops,
    tracks,
    playing: () => playing,
    recorder: () => recorder!,
    async connected() {
      void session.start();
      await until(() => sockets.length === 1);
      sockets[0].open();
      await until(() => session.state !== 'connecting');
      return sockets[0];
    }
  };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('a turn-based call', () => {
  it('fails when the speech socket does not open within 10 s, releasing the microphone', async () => {
    const h = harness();
    void h.session.start();
    await until(() => h.sockets.length === 1);
    expect(h.sockets[0].url).toBe('ws://127.0.0.1:9/api/call-listen?ticket=tk');
    await vi.advanceTimersByTimeAsync(9999);
    expect(h.session.state).toBe('connecting');
    await vi.advanceTimersByTimeAsync(1);
    expect(h.session.state).toBe('ended');
    expect(h.session.error).toBe(SPEECH_TIMED_OUT);
    expect(h.tracks[0].stopped).toBe(true);
  });

  it('records 100 ms chunks of the supported type, sends them and a keep-alive every 5 s', async () => {
    const h = harness();
    const socket = await h.connected();
    expect(h.recorder().timeslice).toBe(100);
    expect(h.recorder().type).toBe('audio/mp4');
    const chunk = new Blob(['x']);
    h.recorder().ondataavailable?.({ data: chunk });
    h.recorder().ondataavailable?.({ data: new Blob([]) });
    expect(socket.sent).toEqual([chunk]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(socket.sent.slice(1)).toEqual(['{"type":"KeepAlive"}', '{"type":"KeepAlive"}']);
    expect(h.session.caption).toBe('');
  });

  it('sends finished speech, hands the first sentence to speech before the reply ends, and ignores speech meanwhile', async () => {
    const h = harness();
    const socket = await h.connected();
    socket.heard('what time');
    expect(h.session.caption).toBe('what time');
    socket.heard('what time do you open', true);
    socket.heard('', false, true);
    await vi.waitFor(() => expect(h.replies).toHaveLength(1));
    expect(h.session.state).toBe('thinking');
    const reply = h.bodies.find((body) => body.action === 'reply')!;
    expect(reply).toMatchObject({
      agentId: 'a1',
      events: true,
      messages: [{ role: 'user', content: 'what time do you open' }]
    });
    expect(reply.simulation).toBeUndefined();
    expect(h.tracks[0].enabled).toBe(false);

    h.replies[0].event({ type: 'text', text: 'We open at nine. ' });
    h.replies[0].event({ type: 'text', text: 'See you' });
    await vi.waitFor(() => expect(h.spoken).toEqual(['We open at nine.']));
    await vi.waitFor(() => expect(h.session.state).toBe('speaking'));
    socket.heard('ignored words', true, true);
    h.replies[0].event({ type: 'text', text: ' then!' });
    h.replies[0].close();
    await settle();
    expect(h.spoken).toEqual(['We open at nine.']);
    h.clips[0].finish();
    await vi.waitFor(() => expect(h.spoken).toEqual(['We open at nine.', ' See you then!']));
    expect(h.session.caption).toBe('We open at nine. See you then!');
    h.clips[1].finish();
    await vi.waitFor(() => expect(h.session.state).toBe('listening'));
    expect(h.session.caption).toBe('');
    expect(h.tracks[0].enabled).toBe(true);
    expect(h.replies).toHaveLength(1);
    expect(h.session.history).toEqual([
      { role: 'user', content: 'what time do you open' },
      { role: 'assistant', content: 'We open at nine. See you then!' }
    ]);
  });

  it('plays the typing sound from its start while a long tool runs', async () => {
    const h = harness();
    const socket = await h.connected();
    socket.heard('book me in', true, true);
    await vi.waitFor(() => expect(h.replies).toHaveLength(1));
    await vi.waitFor(() => expect(h.loops).toHaveLength(1));
    h.replies[0].event({ type: 'tool', name: 'checkAvailability' });
    await vi.waitFor(() => expect(h.session.longTasks).toBe(1));
    expect(h.loops[0].started).toBe(1);
    h.replies[0].event({ type: 'tool-end', name: 'checkAvailability' });
    h.replies[0].event({ type: 'tool-end', name: 'checkAvailability' });
    await vi.waitFor(() => expect(h.session.longTasks).toBe(0));
    expect(h.loops[0].stopped).toBeGreaterThan(0);
  });

  it('mute drops pending speech; interrupt stops the reply and listens again', async () => {
    const h = harness();
    const socket = await h.connected();
    socket.heard('half a', true);
    h.session.toggleMute();
    expect(h.tracks[0].enabled).toBe(false);
    socket.heard('sentence', true, true);
    h.session.toggleMute();
    socket.heard('', false, false);
    socket.onmessage?.({ data: '{"type":"UtteranceEnd"}' });
    expect(h.replies).toHaveLength(0);

    socket.heard('tell me more', true, true);
    await vi.waitFor(() => expect(h.replies).toHaveLength(1));
    h.replies[0].event({ type: 'text', text: 'Sure thing. ' });
    await vi.waitFor(() => expect(h.playing()).toBe('Sure thing.'));
    h.session.interrupt();
    expect(h.session.state).toBe('listening');
    expect(h.tracks[0].enabled).toBe(true);
    h.replies[0].event({ type: 'text', text: 'More words. ' });
    h.replies[0].close();
    await settle();
    expect(h.spoken).toEqual(['Sure thing.']);
    expect(h.session.state).toBe('listening');
  });

  it.each([
    ['an Error frame', (socket: FakeSocket) => socket.onmessage?.({ data: '{"type":"Error"}' }), SPEECH_FAILED],
    ['the socket closing', (socket: FakeSocket) => socket.onclose?.(), SPEECH_CLOSED]
  ])('%s ends the call with its text', async (_, happen, text) => {
    const h = harness();
    const socket = await h.connected();
    happen(socket);
    expect(h.session.state).toBe('ended');
    expect(h.session.error).toBe(text);
    expect(h.tracks[0].stopped).toBe(true);
  });
});

describe('a simulated call', () => {
  it('opens with "[Call connected]", sends the simulation with each reply and ends on "end"', async () => {
    const h = harness({ direction: 'outbound', purpose: 'Order flowers' });
    await h.connected();
    await vi.waitFor(() => expect(h.replies).toHaveLength(1));
    const connect = h.bodies.find((body) => body.action === 'connect')!;
    expect(connect.simulation).toEqual({ direction: 'outbound', purpose: 'Order flowers' });
    expect(h.bodies.find((body) => body.action === 'reply')).toMatchObject({
      simulation: { direction: 'outbound', purpose: 'Order flowers' },
      messages: [{ role: 'user', content: '[Call connected]' }]
    });
    h.replies[0].event({ type: 'text', text: 'Goodbye!' });
    h.replies[0].event({ type: 'end' });
    h.replies[0].close();
    await vi.waitFor(() => expect(h.clips).toHaveLength(1));
    expect(h.session.state).not.toBe('ended');
    h.clips[0].finish();
    await vi.waitFor(() => expect(h.session.state).toBe('ended'));
    expect(h.session.error).toBe('');
  });
});
