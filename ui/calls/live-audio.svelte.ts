// One call detail's live audio: listening to both tracks of a connected call, or joining it
// with the microphone. Each start makes a new attempt with its own audio context; every
// asynchronous step re-checks that its context is still the session's, and a late failure may
// only change the status while its attempt is current, so a quick stop or restart never leaves
// a second socket, context or microphone running.

import type { RequestFn } from '#service/request.ts';
import { encodeBase64, frameStart, readAudioFrame, socketUrl, type Track } from './audio-frames';
import { listenPath } from './call-record';
import { LINE_RATE } from './microphone-encoder';
import { decodeMulawInto } from './mulaw';

export type LiveMode = 'none' | 'listen' | 'join';

export const CONNECTING = 'Connecting to live audio…';
export const LISTENING = 'Listening live';
export const IN_APP_CONNECTED = 'In-app call connected';
export const NO_AUDIO_YET = 'Live audio is unavailable. Try again if the call is still connected.';
export const JOIN_FAILED = 'Could not connect the microphone or live call.';
export const LIVE_UNAVAILABLE = 'Live audio is unavailable.';
export const CALL_ENDED = 'Call ended.';
export const DISCONNECTED = 'Live audio disconnected.';

export const STARTUP_TIMEOUT_MS = 25_000;
/** Microphone packets are dropped, not queued, while the socket holds this much. */
export const MAX_BUFFERED_BYTES = 4096;
export const MICROPHONE_PROCESSOR = 'quorbell-phone-microphone';
export const MICROPHONE_CONSTRAINTS: MediaStreamConstraints = {
  audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true }
};

const SOCKET_OPEN = 1;

/** What the session needs of the web view; tests pass fakes. */
export interface LiveAudioPlatform {
  request: RequestFn;
  createContext(): AudioContext;
  getMicrophone(constraints: MediaStreamConstraints): Promise<MediaStream>;
  openSocket(url: string): WebSocket;
  createMicrophoneNode(context: AudioContext): AudioWorkletNode;
  /** The microphone processor's script. */
  workletUrl: string;
}

export function browserLiveAudio(request: RequestFn, workletUrl: string): LiveAudioPlatform {
  return {
    request,
    createContext: () => new AudioContext(),
    getMicrophone: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
    openSocket: (url) => new WebSocket(url),
    createMicrophoneNode: (context) =>
      new AudioWorkletNode(context, MICROPHONE_PROCESSOR, { numberOfInputs: 1, numberOfOutputs: 0 }),
    workletUrl
  };
}

export class LiveAudioSession {
  mode = $state<LiveMode>('none');
  status = $state('');

  readonly #platform: LiveAudioPlatform;
  readonly #callId: string;
  #attempt = 0;
  #context: AudioContext | null = null;
  #stream: MediaStream | null = null;
  #source: MediaStreamAudioSourceNode | null = null;
  #node: AudioWorkletNode | null = null;
  #socket: WebSocket | null = null;
  #startupTimer: ReturnType<typeof setTimeout> | undefined;
  #audioReceived = false;
  #playheads: Record<Track, number> = { inbound: 0, outbound: 0 };

  constructor(platform: LiveAudioPlatform, callId: string) {
    this.#platform = platform;
    this.#callId = callId;
  }

  /** The attempt number: bumped by every start and every stop. */
  get attempt(): number {
    return this.#attempt;
  }

  async start(mode: 'listen' | 'join'): Promise<void> {
    // A start never leaves the resources of an earlier one running.
    if (this.#context || this.#socket || this.#stream) this.#release();
    const attempt = ++this.#attempt;
    this.mode = mode;
    this.status = CONNECTING;
    this.#audioReceived = false;
    this.#playheads = { inbound: 0, outbound: 0 };
    const join = mode === 'join';
    try {
      const context = this.#platform.createContext();
      this.#context = context;
      // A context that cannot start (no output device) never settles its resume: that is a
      // failure too, rather than "Connecting…" for ever.
      await settlesWithin(context.resume(), STARTUP_TIMEOUT_MS);
      if (this.#context !== context) return;

      let stream: MediaStream | null = null;
      if (join) {
        stream = await this.#platform.getMicrophone(MICROPHONE_CONSTRAINTS);
        if (this.#context !== context) {
          stopTracks(stream);
          return;
        }
        this.#stream = stream;
        await context.audioWorklet.addModule(this.#platform.workletUrl);
        if (this.#context !== context) return;
      }

      const response = await this.#platform.request(listenPath(this.#callId, join), { method: 'POST' });
      if (!response.ok) throw new Error(`listen answered ${response.status}`);
      const body: unknown = await response.json();
      const path = typeof body === 'object' && body !== null ? (body as Record<string, unknown>).path : undefined;
      if (typeof path !== 'string' || path === '') throw new Error('listen answered without a path');
      const url = socketUrl(path, response.url);
      if (this.#context !== context) return;

      const socket = this.#platform.openSocket(url);
      this.#socket = socket;
      socket.onmessage = (event) => this.#receive(socket, event);
      socket.onclose = (event) => {
        if (socket === this.#socket)
          this.stop(event.code === 1000 && event.reason === 'Call ended' ? CALL_ENDED : DISCONNECTED);
      };
      socket.onerror = () => {
        if (socket === this.#socket) this.stop(LIVE_UNAVAILABLE);
      };

      if (join && stream) {
        const node = this.#platform.createMicrophoneNode(context);
        this.#node = node;
        const source = context.createMediaStreamSource(stream);
        this.#source = source;
        source.connect(node);
        node.port.onmessage = (event: MessageEvent<Uint8Array>) => this.#send(socket, event.data);
      }

      this.#startupTimer = setTimeout(() => this.stop(NO_AUDIO_YET), STARTUP_TIMEOUT_MS);
    } catch {
      if (attempt === this.#attempt) this.stop(join ? JOIN_FAILED : LIVE_UNAVAILABLE);
    }
  }

  stop(status = ''): void {
    this.#attempt++;
    this.#release();
    this.mode = 'none';
    this.status = status;
  }

  #release(): void {
    const socket = this.#socket;
    this.#socket = null;
    if (socket) {
      socket.onmessage = socket.onclose = socket.onerror = null;
      try {
        socket.close();
      } catch {
        // Already closed.
      }
    }
    const context = this.#context;
    this.#context = null;
    if (context) {
      try {
        context.close().catch(() => {});
      } catch {
        // Already closed.
      }
    }
    clearTimeout(this.#startupTimer);
    this.#startupTimer = undefined;
    if (this.#node) {
      this.#node.port.onmessage = null;
      this.#node.port.close();
      this.#node.disconnect();
      this.#node = null;
    }
    this.#source?.disconnect();
    this.#source = null;
    if (this.#stream) stopTracks(this.#stream);
    this.#stream = null;
    this.#audioReceived = false;
  }

  #receive(socket: WebSocket, event: MessageEvent): void {
    const context = this.#context;
    if (socket !== this.#socket || !context) return;
    const frame = readAudioFrame(event.data);
    if (!frame) return;
    clearTimeout(this.#startupTimer);
    this.#startupTimer = undefined;
    this.#audioReceived = true;
    this.status = this.mode === 'join' ? IN_APP_CONNECTED : LISTENING;
    // What goes out to the phone line is the subscriber's own voice: not played back in a join.
    if (this.mode === 'join' && frame.track === 'outbound') return;

    const start = frameStart(context.currentTime, this.#playheads[frame.track]);
    if (start === null) return;
    const buffer = context.createBuffer(1, frame.bytes.length, LINE_RATE);
    decodeMulawInto(frame.bytes, buffer.getChannelData(0));
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    source.start(start);
    this.#playheads[frame.track] = start + buffer.duration;
  }

  #send(socket: WebSocket, packet: Uint8Array): void {
    if (!this.#audioReceived || socket !== this.#socket) return;
    if (socket.readyState !== SOCKET_OPEN || socket.bufferedAmount >= MAX_BUFFERED_BYTES) return;
    socket.send(encodeBase64(packet));
  }
}

/** `promise`, or a rejection when it has not settled after `ms`. */
function settlesWithin<T>(promise: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`not settled after ${ms} ms`)), ms);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

function stopTracks(stream: MediaStream): void {
  for (const track of stream.getTracks()) track.stop();
}
