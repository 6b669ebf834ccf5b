// One voice call with an agent, from connecting to its end. The service's connect answer picks
// the transport: on the turn-based one (the only one a web view without WebRTC can use) the
// microphone is recorded in 100 ms chunks to the speech-recognition socket, each finished
// utterance is sent for a streamed reply, and the reply is spoken sentence by sentence; the
// managed one exchanges WebRTC offer and answer over the service's socket and lets the voice
// service do the rest. A call is never restarted: every failure ends it first and then shows
// its text. Every asynchronous step checks, after each await, that the call (or its reply turn)
// is still alive.

import type { RequestFn } from '#service/request.ts';
import { browserTimers, type Timers } from '#service/timers.ts';
import { socketUrl } from '#calls/audio-frames.ts';
import { elementAudio, PlaybackFailed, type CallAudio, type ClipPlayer, type LoopPlayer } from './call-audio';
import { counting, SOCKET_OPEN, type CallState, type Simulation } from './call-status';
import { hearFrame, readRecognitionFrame } from './recognition';
import { INVALID_CALL_STREAM, ReplyEventReader, MAX_BUFFERED, type ReplyEvent } from './reply-events';
import { firstSentenceEnd, speechPieces } from './speech-text';
import { runManagedTransport, type ManagedEnvironment, type ManagedTransport } from './managed-transport';

export const CALL_PATH = '/app/call';
export const CONNECT_FAILED = 'The call could not connect. Please retry.';
export const NO_MICROPHONE = 'Voice calls need a browser with microphone support.';
export const NO_RECORDER = 'Voice calls need a browser with microphone recording support.';
export const SPEECH_TIMED_OUT = 'Speech recognition timed out. Please retry.';
export const SPEECH_NOT_CONNECTED = 'Speech recognition could not connect.';
export const SPEECH_CLOSED_OPENING = 'Speech recognition disconnected.';
export const SPEECH_FAILED = 'Speech recognition failed. Please start a new call.';
export const SPEECH_CLOSED = 'Speech recognition disconnected. Please start a new call.';
export const SPEECH_LOST = 'Speech recognition lost its connection.';
export const RECORDING_FAILED = 'Microphone recording failed. Please retry.';
export const CALL_FAILED = 'The call failed.';
export const NO_RESPONSE = 'The assistant returned no response.';
export const NO_ANSWER = 'The assistant could not respond.';
export const PLAYBACK_FAILED = 'Audio playback failed. Please retry.';
export const CALL_CONNECTED = '[Call connected]';
export const MANAGED_TRANSPORT = 'telnyx-webrtc';

export const SPEECH_OPEN_TIMEOUT_MS = 10000;
export const KEEP_ALIVE_MS = 5000;
export const CHUNK_MS = 100;
export const HISTORY_TURNS = 40;
export const RECORDING_TYPES = ['audio/webm;codecs=opus', 'audio/mp4'];

/** A failure whose text is shown as it is. */
class CallFailure extends Error {}

export interface Recorder {
  start(timeslice: number): void;
  stop(): void;
  ondataavailable: ((event: { data: Blob }) => void) | null;
  onerror: (() => void) | null;
}

export interface RecorderSupport {
  isTypeSupported(type: string): boolean;
  create(stream: MediaStream, type: string | undefined): Recorder;
}

export interface CallEnvironment {
  request: RequestFn;
  /** The web view's microphone, undefined without one. */
  getMicrophone?: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
  recorder: RecorderSupport | null;
  openSocket: (url: string) => WebSocket;
  audio: CallAudio;
  timers: Timers;
  /** The client's own location, for socket addresses when the connect answer has no URL. */
  location: () => string;
  /** What the managed transport needs; absent in a web view without WebRTC. */
  managed?: ManagedEnvironment;
}

export function browserCallEnvironment(request: RequestFn): CallEnvironment {
  const media = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
  const Recorder = typeof MediaRecorder !== 'undefined' ? MediaRecorder : null;
  const Peer = typeof RTCPeerConnection !== 'undefined' ? RTCPeerConnection : null;
  return {
    request,
    getMicrophone: media?.getUserMedia ? (constraints) => media.getUserMedia(constraints) : undefined,
    recorder: Recorder
      ? {
          isTypeSupported: (type) => Recorder.isTypeSupported(type),
          create: (stream, type) => new Recorder(stream, type ? { mimeType: type } : undefined) as unknown as Recorder
        }
      : null,
    openSocket: (url) => new WebSocket(url),
    audio: elementAudio,
    timers: browserTimers,
    location: () => location.href,
    managed: Peer
      ? { createPeer: (config) => new Peer(config), audioElement: () => new Audio(), timers: browserTimers }
      : undefined
  };
}

interface Turn {
  controller: AbortController;
}

export interface CallTurnRecord {
  role: 'user' | 'assistant';
  content: string;
}

export interface CallOptions {
  agentId: string;
  simulation: Simulation | null;
  environment: CallEnvironment;
}

export class CallSession {
  #state = $state<CallState>('connecting');
  #caption = $state('');
  #error = $state('');
  #muted = $state(false);
  #seconds = $state(0);

  readonly agentId: string;
  readonly simulation: Simulation | null;
  readonly #env: CallEnvironment;
  readonly #lifetime = new AbortController();
  #closed = false;
  #history: CallTurnRecord[] = [];
  #pending = '';
  #longTasks = 0;
  #turn: Turn | null = null;
  #microphone: MediaStream | null = null;
  #background: LoopPlayer | null = null;
  #typing: LoopPlayer | null = null;
  #typingLoaded = false;
  #reply: ClipPlayer;
  #recorder: Recorder | null = null;
  #socket: WebSocket | null = null;
  #keepAlive: unknown = null;
  #tick: unknown = null;
  #managed: ManagedTransport | null = null;
  #backgroundTrack: string | null = null;
  #backgroundStarted = false;

  constructor({ agentId, simulation, environment }: CallOptions) {
    this.agentId = agentId;
    this.simulation = simulation;
    this.#env = environment;
    this.#reply = environment.audio.clip();
  }

  get state(): CallState {
    return this.#state;
  }
  get caption(): string {
    return this.#caption;
  }
  get error(): string {
    return this.#error;
  }
  get muted(): boolean {
    return this.#muted;
  }
  get seconds(): number {
    return this.#seconds;
  }
  get closed(): boolean {
    return this.#closed;
  }
  /** The turns of the conversation so far (turn-based transport). */
  get history(): readonly CallTurnRecord[] {
    return this.#history;
  }

  // ---- the service ----

  async #post(action: string, fields: Record<string, unknown> = {}, signal?: AbortSignal): Promise<Response> {
    const body: Record<string, unknown> = { action, ...fields, agentId: this.agentId };
    if (this.simulation && (action === 'connect' || action === 'reply')) body.simulation = this.simulation;
    const response = await this.#env.request(CALL_PATH, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      signal: signal ?? this.#lifetime.signal
    });
    if (!response.ok) throw new CallFailure(await failureMessage(response));
    return response;
  }

  // ---- state ----

  #setState(state: CallState, caption?: string): void {
    if (this.#closed && state !== 'ended') return;
    this.#state = state;
    if (caption !== undefined) this.#caption = caption;
    if (state === 'listening' && this.#managed && !this.#backgroundStarted) this.#startBackground();
    this.#countDuration();
  }

  #countDuration(): void {
    if (!counting(this.#state)) {
      if (this.#tick !== null) this.#env.timers.clear(this.#tick);
      this.#tick = null;
      return;
    }
    if (this.#tick !== null) return;
    const next = () => {
      this.#tick = this.#env.timers.set(() => {
        this.#seconds += 1;
        next();
      }, 1000);
    };
    next();
  }

  /** Ends the call, then shows `message` (nothing once the call was already closed). */
  #fail(message: string): void {
    if (this.#closed) return;
    this.end();
    this.#error = message;
  }

  #failWith(error: unknown, fallback: string): void {
    if (this.#closed) return;
    if (error instanceof CallFailure) this.#fail(error.message);
    else if (error instanceof PlaybackFailed) this.#fail(PLAYBACK_FAILED);
    else if (error instanceof Error && error.name === 'AbortError') return;
    else if (error instanceof TypeError) this.#fail(fallback);
    else this.#fail(error instanceof Error && error.message !== '' ? error.message : fallback);
  }

  // ---- starting ----

  async start(): Promise<void> {
    try {
      if (!this.#env.getMicrophone) throw new CallFailure(NO_MICROPHONE);
      const microphone = await this.#env.getMicrophone({
        audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true }
      });
      if (this.#closed) {
        for (const track of microphone.getTracks()) track.stop();
        return;
      }
      this.#microphone = microphone;
      const response = await this.#post('connect');
      const answer = (await response.json()) as {
        ticket?: unknown;
        backgroundAudio?: unknown;
        typingSounds?: unknown;
        transport?: unknown;
      };
      if (this.#closed) return;
      const ticket = typeof answer.ticket === 'string' ? answer.ticket : '';
      this.#backgroundTrack =
        typeof answer.backgroundAudio === 'string' && answer.backgroundAudio !== '' ? answer.backgroundAudio : null;
      const base = response.url || this.#env.location();
      if (answer.transport === MANAGED_TRANSPORT) {
        if (answer.typingSounds === true) void this.#loadTyping();
        await this.#startManaged(base, ticket);
      } else {
        await this.#startTurnBased(base, ticket, answer.typingSounds === true);
      }
    } catch (error) {
      this.#failWith(error, CALL_FAILED);
    }
  }

  async #startManaged(base: string, ticket: string): Promise<void> {
    if (!this.#env.managed) throw new CallFailure(CONNECT_FAILED);
    this.#managed = runManagedTransport({
      environment: this.#env.managed,
      url: withTicket(socketUrl('/api/managed-call', base), ticket),
      openSocket: this.#env.openSocket,
      microphone: this.#microphone!,
      setState: (state, caption) => (state === 'ended' ? this.end() : this.#setState(state, caption)),
      fail: (message) => this.#fail(message),
      toolsRunning: (running) => (running ? this.#typing?.start(true) : this.#typing?.stop())
    });
  }

  async #startTurnBased(base: string, ticket: string, typingSounds: boolean): Promise<void> {
    const support = this.#env.recorder;
    if (!support) throw new CallFailure(NO_RECORDER);
    this.#startBackground();
    if (typingSounds) void this.#loadTyping();
    const socket = await this.#openSpeechSocket(withTicket(socketUrl('/api/call-listen', base), ticket));
    if (this.#closed) {
      socket.close();
      return;
    }
    const type = RECORDING_TYPES.find((candidate) => support.isTypeSupported(candidate));
    const recorder = support.create(this.#microphone!, type);
    this.#recorder = recorder;
    recorder.ondataavailable = ({ data }) => {
      if (data.size > 0 && socket.readyState === SOCKET_OPEN) socket.send(data);
    };
    recorder.onerror = () => this.#fail(RECORDING_FAILED);
    recorder.start(CHUNK_MS);
    const keepAlive = () => {
      this.#keepAlive = this.#env.timers.set(() => {
        if (socket.readyState === SOCKET_OPEN) socket.send(JSON.stringify({ type: 'KeepAlive' }));
        keepAlive();
      }, KEEP_ALIVE_MS);
    };
    keepAlive();
    this.#setState('listening', '');
    if (this.simulation) void this.reply(CALL_CONNECTED);
  }

  #openSpeechSocket(url: string): Promise<WebSocket> {
    const socket = this.#env.openSocket(url);
    this.#socket = socket;
    return new Promise<WebSocket>((resolve, reject) => {
      let opened = false;
      const timer = this.#env.timers.set(() => {
        socket.close();
        reject(new CallFailure(SPEECH_TIMED_OUT));
      }, SPEECH_OPEN_TIMEOUT_MS);
      socket.onopen = () => {
        opened = true;
        this.#env.timers.clear(timer);
        resolve(socket);
      };
      socket.onerror = () => {
        if (opened) return this.#fail(SPEECH_LOST);
        this.#env.timers.clear(timer);
        reject(new CallFailure(SPEECH_NOT_CONNECTED));
      };
      socket.onclose = () => {
        if (opened) return this.#fail(SPEECH_CLOSED);
        this.#env.timers.clear(timer);
        reject(new CallFailure(SPEECH_CLOSED_OPENING));
      };
      socket.onmessage = (event: MessageEvent) => {
        if (typeof event.data === 'string') this.#heard(event.data);
      };
    });
  }

  #heard(text: string): void {
    if (this.#closed) return;
    const frame = readRecognitionFrame(text);
    if (!frame) return;
    if (frame.type === 'Error') return this.#fail(SPEECH_FAILED);
    // Speech heard while muted or while the assistant answers is not kept.
    if (this.#muted || this.#turn !== null) return;
    const heard = hearFrame(this.#pending, frame);
    this.#pending = heard.pending;
    if (heard.caption !== null) this.#setState('listening', heard.caption);
    if (heard.send !== null) void this.reply(heard.send);
  }

  // ---- sounds ----

  #startBackground(): void {
    const track = this.#backgroundTrack;
    if (track === null || this.#backgroundStarted) return;
    this.#backgroundStarted = true;
    void (async () => {
      try {
        const bytes = await (await this.#post('background', { track })).blob();
        if (this.#closed) return;
        this.#background = this.#env.audio.loop();
        this.#background.load(bytes);
        this.#background.start();
      } catch {
        // The background is decoration: without it the call goes on.
      }
    })();
  }

  async #loadTyping(): Promise<void> {
    try {
      const bytes = await (await this.#post('typing')).blob();
      if (this.#closed) return;
      this.#typing = this.#env.audio.loop();
      this.#typing.load(bytes);
      this.#typingLoaded = true;
      if (this.#longTasks > 0) this.#typing.start(true);
    } catch {
      // Without the typing sound a long look-up is silent.
    }
  }

  #stopTyping(): void {
    this.#typing?.stop();
  }

  // ---- the microphone ----

  #enableMicrophone(): void {
    const on = !this.#muted && this.#turn === null && !this.#closed;
    for (const track of this.#microphone?.getAudioTracks() ?? []) track.enabled = on;
  }

  toggleMute = (): void => {
    if (this.#closed) return;
    this.#muted = !this.#muted;
    this.#pending = '';
    this.#enableMicrophone();
  };

  interrupt = (): void => {
    this.#managed?.cancelResponse();
    this.#longTasks = 0;
    this.#turn?.controller.abort();
    this.#turn = null;
    this.#pending = '';
    this.#enableMicrophone();
    this.#stopTyping();
    this.#reply.stop();
    if (!this.#closed) this.#setState('listening', '');
  };

  // ---- replies (turn-based) ----

  /** Sends the user's words `text` and speaks the streamed reply. */
  async reply(text: string): Promise<void> {
    if (this.#closed) return;
    this.interrupt();
    const turn: Turn = { controller: new AbortController() };
    this.#turn = turn;
    this.#enableMicrophone();
    const cancelled = () => this.#closed || turn.controller.signal.aborted;
    const signal = AbortSignal.any([turn.controller.signal, this.#lifetime.signal]);

    this.#history.push({ role: 'user', content: text });
    this.#setState('thinking', text);
    const messages = this.#history.filter(({ content }) => content.trim() !== '').slice(-HISTORY_TURNS);
    const answer: CallTurnRecord = { role: 'assistant', content: '' };
    this.#history.push(answer);

    // Spoken pieces run strictly one after the other; the first failure skips the rest.
    let speaking: Promise<void> = Promise.resolve();
    let spokenFailure: unknown = null;
    const handOver = (part: string) => {
      for (const piece of speechPieces(part)) {
        speaking = speaking.then(async () => {
          if (spokenFailure !== null || cancelled()) return;
          try {
            const bytes = await (await this.#post('speak', { text: piece }, signal)).blob();
            if (cancelled()) return;
            this.#stopTyping();
            this.#setState('speaking', answer.content);
            await this.#reply.play(bytes);
          } catch (error) {
            spokenFailure ??= error;
          }
        });
      }
    };

    let ended = false;
    try {
      const response = await this.#post('reply', { events: true, messages }, signal);
      if (!response.body) throw new CallFailure(NO_RESPONSE);
      const events = (response.headers.get('Content-Type') ?? '').includes('text/event-stream');
      const reader = new ReplyEventReader();
      const decoder = new TextDecoder();
      const body = response.body.getReader();
      let handed = 0;
      const take = (list: ReplyEvent[]) => {
        for (const event of list) {
          if (event.type === 'text') answer.content += event.text;
          else if (event.type === 'tool') this.#toolStarted();
          else if (event.type === 'tool-end') this.#toolEnded();
          else ended = true;
        }
      };
      try {
        for (;;) {
          const { done, value } = await body.read();
          if (cancelled()) return;
          if (done) break;
          const chunk = decoder.decode(value, { stream: true });
          if (events) take(reader.push(chunk));
          else {
            answer.content += chunk;
            if (answer.content.length > MAX_BUFFERED) throw new CallFailure(INVALID_CALL_STREAM);
          }
          if (handed === 0) {
            this.#setState('thinking', answer.content);
            const end = events ? firstSentenceEnd(answer.content) : -1;
            if (end > 0) {
              handOver(answer.content.slice(0, end));
              handed = end;
            }
          }
        }
        if (events) take(reader.finish());
        else answer.content += decoder.decode();
      } finally {
        body.releaseLock();
      }
      handOver(answer.content.slice(handed));
      await speaking;
      if (cancelled()) return;
      if (spokenFailure !== null) throw spokenFailure;
      this.#setState('listening', '');
      if (ended && this.simulation) this.end();
    } catch (error) {
      if (!cancelled()) this.#failWith(error, NO_ANSWER);
    } finally {
      if (this.#turn === turn) {
        this.#stopTyping();
        this.#longTasks = 0;
        this.#turn = null;
        this.#enableMicrophone();
      }
    }
  }

  #toolStarted(): void {
    this.#longTasks += 1;
    if (this.#typingLoaded) this.#typing?.start(true);
  }

  #toolEnded(): void {
    this.#longTasks = Math.max(0, this.#longTasks - 1);
    if (this.#longTasks === 0) this.#stopTyping();
  }

  // ---- ending ----

  /** Ends the call (by the user, a failure, the transport or the end of a simulation). */
  end = (): void => {
    if (this.#closed) return;
    this.#closed = true;
    this.#lifetime.abort();
    this.#background?.release();
    this.#typing?.release();
    this.interrupt();
    this.#managed?.close();
    if (this.#keepAlive !== null) this.#env.timers.clear(this.#keepAlive);
    this.#keepAlive = null;
    try {
      this.#recorder?.stop();
    } catch {
      // A recorder that already stopped.
    }
    for (const track of this.#microphone?.getTracks() ?? []) track.stop();
    if (this.#socket) {
      this.#socket.onclose = null;
      this.#socket.onerror = null;
      this.#socket.onmessage = null;
      this.#socket.close();
    }
    this.#setState('ended', '');
  };

  /** Whether a long tool is running (the typing sound's reason). */
  get longTasks(): number {
    return this.#longTasks;
  }
}

function withTicket(url: string, ticket: string): string {
  const parsed = new URL(url);
  parsed.searchParams.set('ticket', ticket);
  return parsed.href;
}

async function failureMessage(response: Response): Promise<string> {
  try {
    const body = (await response.json()) as { message?: unknown };
    if (typeof body?.message === 'string' && body.message !== '') return body.message;
  } catch {
    // Not JSON: the fallback text.
  }
  return CONNECT_FAILED;
}
