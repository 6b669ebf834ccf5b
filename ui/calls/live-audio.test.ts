import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { encodeBase64 } from './audio-frames';
import { FakeService, json } from './fake-service';
import {
  CALL_ENDED,
  CONNECTING,
  DISCONNECTED,
  IN_APP_CONNECTED,
  JOIN_FAILED,
  LISTENING,
  LIVE_UNAVAILABLE,
  LiveAudioSession,
  NO_AUDIO_YET,
  type LiveAudioPlatform
} from './live-audio.svelte';

class FakeSocket {
  readyState = 0;
  bufferedAmount = 0;
  readonly sent: string[] = [];
  closed = false;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: { code: number; reason: string }) => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly url: string) {}
  send(text: string) {
    this.sent.push(text);
  }
  close() {
    this.closed = true;
  }
  frame(track: string, bytes = 160) {
    this.onmessage?.({ data: JSON.stringify({ track, payload: encodeBase64(new Uint8Array(bytes).fill(0x80)) }) });
  }
}

class FakeContext {
  currentTime = 1;
  closed = false;
  readonly destination = {};
  readonly played: { start: number; length: number }[] = [];
  readonly modules: string[] = [];
  resumeGate: Promise<void> = Promise.resolve();
  audioWorklet = { addModule: async (url: string) => void this.modules.push(url) };
  resume() {
    return this.resumeGate;
  }
  async close() {
    this.closed = true;
  }
  createBuffer(_channels: number, length: number, rate: number) {
    const data = new Float32Array(length);
    return { duration: length / rate, getChannelData: () => data, length };
  }
  createBufferSource() {
    const source = {
      buffer: null as { length: number } | null,
      connect: () => {},
      start: (at: number) => this.played.push({ start: at, length: source.buffer!.length })
    };
    return source;
  }
  createMediaStreamSource() {
    return { connect: () => {}, disconnect: () => {} };
  }
}

function fakeStream() {
  const tracks = [
    {
      stopped: false,
      stop() {
        this.stopped = true;
      }
    }
  ];
  return { tracks, stream: { getTracks: () => tracks } };
}

function setup() {
  const service = new FakeService().on(/\/listen/, () =>
    json({ path: '/api/call-audio/t1' }, 200, 'http://127.0.0.1:9/app/telephony/calls/c1/listen')
  );
  const sockets: FakeSocket[] = [];
  const contexts: FakeContext[] = [];
  const streams: ReturnType<typeof fakeStream>[] = [];
  const port = {
    onmessage: null as ((event: { data: Uint8Array }) => void) | null,
    closed: false,
    close() {
      this.closed = true;
    }
  };
  const platform = {
    request: service.request,
    createContext: () => {
      const context = new FakeContext();
      contexts.push(context);
      return context;
    },
    getMicrophone: async () => {
      const made = fakeStream();
      streams.push(made);
      return made.stream;
    },
    openSocket: (url: string) => {
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    },
    createMicrophoneNode: () => ({ port, disconnect: () => {} }),
    workletUrl: '/_app/immutable/workers/phone-microphone.worklet.js'
  } as unknown as LiveAudioPlatform;
  return { service, sockets, contexts, streams, port, session: new LiveAudioSession(platform, 'c1') };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('listening', () => {
  it('connects to the answered path and plays both tracks once audio arrives', async () => {
    const { service, sockets, contexts, session } = setup();
    const starting = session.start('listen');
    expect([session.mode, session.status]).toEqual(['listen', CONNECTING]);
    await starting;
    expect(service.sent.map(({ path, init }) => [path, init.method])).toEqual([
      ['/app/telephony/calls/c1/listen', 'POST']
    ]);
    expect(sockets[0].url).toBe('ws://127.0.0.1:9/api/call-audio/t1');
    sockets[0].frame('inbound');
    sockets[0].frame('outbound');
    sockets[0].frame('inbound');
    expect(session.status).toBe(LISTENING);
    expect(contexts[0].played).toEqual([
      { start: 1.06, length: 160 },
      { start: 1.06, length: 160 },
      { start: 1.08, length: 160 }
    ]);
  });

  it('skips malformed frames and drops a track scheduled too far ahead', async () => {
    const { sockets, contexts, session } = setup();
    await session.start('listen');
    sockets[0].onmessage?.({ data: '{"track":"inbound","payload":""}' });
    sockets[0].onmessage?.({ data: new ArrayBuffer(4) });
    expect(session.status).toBe(CONNECTING);
    for (let i = 0; i < 20; i++) sockets[0].frame('inbound');
    // A 0.06 s lead, then 20 ms a frame while the playhead is at most 0.35 s ahead: 15 frames.
    expect(contexts[0].played).toHaveLength(15);
    contexts[0].currentTime = 2;
    sockets[0].frame('inbound', 3072);
    expect(contexts[0].played.at(-1)).toEqual({ start: 2.06, length: 3072 });
  });

  it('gives up after 25 s without audio', async () => {
    const { sockets, contexts, session } = setup();
    await session.start('listen');
    await vi.advanceTimersByTimeAsync(24_999);
    expect(session.mode).toBe('listen');
    await vi.advanceTimersByTimeAsync(1);
    expect([session.mode, session.status, sockets[0].closed, contexts[0].closed]).toEqual([
      'none',
      NO_AUDIO_YET,
      true,
      true
    ]);
  });

  it('does not time out once audio flows', async () => {
    const { sockets, session } = setup();
    await session.start('listen');
    sockets[0].frame('outbound');
    await vi.advanceTimersByTimeAsync(60_000);
    expect([session.mode, session.status]).toEqual(['listen', LISTENING]);
  });

  it.each<[string, (socket: FakeSocket) => void, string]>([
    ['the service ending the call', (socket) => socket.onclose?.({ code: 1000, reason: 'Call ended' }), CALL_ENDED],
    ['a normal close for another reason', (socket) => socket.onclose?.({ code: 1000, reason: 'bye' }), DISCONNECTED],
    ['an abnormal close', (socket) => socket.onclose?.({ code: 1006, reason: '' }), DISCONNECTED],
    ['a socket error', (socket) => (socket.onerror?.(), socket.onclose?.({ code: 1006, reason: '' })), LIVE_UNAVAILABLE]
  ])('ends on %s', async (_, end, status) => {
    const { sockets, session } = setup();
    await session.start('listen');
    sockets[0].frame('inbound');
    end(sockets[0]);
    expect([session.mode, session.status]).toEqual(['none', status]);
  });

  it.each([
    ['a failure status', () => json({ message: 'gone' }, 404)],
    ['an answer without a path', () => json({})],
    ['a network failure', () => new TypeError('offline')]
  ])('reports %s of the listen request', async (_, answer) => {
    const { service, sockets, contexts, session } = setup();
    service.on(/\/listen/, answer);
    await session.start('listen');
    expect([session.mode, session.status, sockets.length, contexts[0].closed]).toEqual([
      'none',
      LIVE_UNAVAILABLE,
      0,
      true
    ]);
  });

  it('gives up on an audio context that never starts', async () => {
    const made = setup();
    const context = new FakeContext();
    context.resumeGate = new Promise(() => {});
    const session = new LiveAudioSession(
      {
        request: made.service.request,
        createContext: () => context as unknown as AudioContext,
        getMicrophone: () => Promise.reject(new Error('not reached')),
        openSocket: () => {
          throw new Error('not reached');
        },
        createMicrophoneNode: () => {
          throw new Error('not reached');
        },
        workletUrl: ''
      },
      'c1'
    );
    const starting = session.start('listen');
    await vi.advanceTimersByTimeAsync(25_000);
    await starting;
    expect([session.mode, session.status, context.closed, made.service.sent.length]).toEqual([
      'none',
      LIVE_UNAVAILABLE,
      true,
      0
    ]);
  });

  it('a stop during start-up leaves nothing running and no failure text', async () => {
    const { service, sockets, contexts, session } = setup();
    const listen = service.hold(/\/listen/);
    const starting = session.start('listen');
    await vi.advanceTimersByTimeAsync(0);
    session.stop();
    listen.release(json({ path: '/late' }, 200, 'http://127.0.0.1:9/'));
    await starting;
    expect([session.mode, session.status, sockets.length, contexts[0].closed]).toEqual(['none', '', 0, true]);
  });
});

describe('in-app call', () => {
  async function joined() {
    const made = setup();
    await made.session.start('join');
    made.sockets[0].readyState = 1;
    return made;
  }

  it('asks for the processed microphone, loads the worklet and joins with mode=join', async () => {
    const { service, contexts, streams, session } = await joined();
    expect(service.paths()).toEqual(['/app/telephony/calls/c1/listen?mode=join']);
    expect(contexts[0].modules).toEqual(['/_app/immutable/workers/phone-microphone.worklet.js']);
    expect(streams).toHaveLength(1);
    expect(session.status).toBe(CONNECTING);
  });

  it('sends microphone packets only after the first frame and while the socket keeps up', async () => {
    const { sockets, port, contexts, session } = await joined();
    const packet = new Uint8Array(160).fill(0xff);
    port.onmessage?.({ data: packet });
    expect(sockets[0].sent).toHaveLength(0);
    sockets[0].frame('outbound');
    expect(session.status).toBe(IN_APP_CONNECTED);
    expect(contexts[0].played).toHaveLength(0);
    port.onmessage?.({ data: packet });
    sockets[0].bufferedAmount = 4096;
    port.onmessage?.({ data: packet });
    sockets[0].bufferedAmount = 4095;
    sockets[0].readyState = 2;
    port.onmessage?.({ data: packet });
    expect(sockets[0].sent).toEqual([encodeBase64(packet)]);
    sockets[0].frame('inbound');
    expect(contexts[0].played).toHaveLength(1);
  });

  it('leaving releases socket, context, worklet port and microphone', async () => {
    const { sockets, contexts, streams, port, session } = await joined();
    session.stop();
    expect([
      sockets[0].closed,
      contexts[0].closed,
      port.closed,
      streams[0].tracks[0].stopped,
      session.mode,
      session.status
    ]).toEqual([true, true, true, true, 'none', '']);
  });

  it('reports a refused microphone with the join text', async () => {
    const made = setup();
    const failing = new LiveAudioSession(
      {
        request: made.service.request,
        createContext: () => new FakeContext() as unknown as AudioContext,
        getMicrophone: () => Promise.reject(new DOMException('denied', 'NotAllowedError')),
        openSocket: () => {
          throw new Error('not reached');
        },
        createMicrophoneNode: () => {
          throw new Error('not reached');
        },
        workletUrl: ''
      },
      'c1'
    );
    await failing.start('join');
    expect([failing.mode, failing.status, made.sockets.length]).toEqual(['none', JOIN_FAILED, 0]);
  });

  it('switching from listening closes the listening socket and context first', async () => {
    const { sockets, contexts, streams, session } = setup();
    await session.start('listen');
    sockets[0].frame('inbound');
    session.stop();
    const joining = session.start('join');
    expect(session.status).toBe(CONNECTING);
    expect([sockets[0].closed, contexts[0].closed]).toEqual([true, true]);
    await joining;
    expect([sockets.length, contexts.length, streams.length]).toEqual([2, 2, 1]);
    // The old socket's late close changes nothing.
    sockets[0].onclose?.({ code: 1000, reason: 'Call ended' });
    expect(session.mode).toBe('join');
  });

  it('a stop while the microphone is being granted stops the granted tracks', async () => {
    const { service, contexts } = setup();
    const made = fakeStream();
    let grant: (stream: unknown) => void = () => {};
    const gated = new LiveAudioSession(
      {
        request: service.request,
        createContext: () => {
          const context = new FakeContext();
          contexts.push(context);
          return context as unknown as AudioContext;
        },
        getMicrophone: () => new Promise((done) => (grant = done as (stream: unknown) => void)),
        openSocket: () => {
          throw new Error('not reached');
        },
        createMicrophoneNode: () => {
          throw new Error('not reached');
        },
        workletUrl: ''
      },
      'c1'
    );
    const starting = gated.start('join');
    await vi.advanceTimersByTimeAsync(0);
    gated.stop();
    grant(made.stream);
    await starting;
    expect([made.tracks[0].stopped, gated.status, service.sent.length, contexts[0].closed]).toEqual([
      true,
      '',
      0,
      true
    ]);
  });
});
