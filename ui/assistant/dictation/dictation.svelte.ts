// Dictation in the composer: the voice button opens the microphone, records until the level
// monitor hears a pause (or a long silence, or a minute passes), uploads the recording for
// transcription and appends the text to the composer. The workspace holds one; closing it ends
// a dictation under way without uploading anything.

import { getContext, setContext } from 'svelte';
import type { RequestFn } from '#service/request.ts';
import { browserTimers, type Timers } from '#service/timers.ts';
import { startLevelMonitor, type MonitorEnd } from './microphone-level';

export const WAITING_FOR_PERMISSION = 'Waiting for microphone permission…';
export const LISTENING = 'Listening. Recording stops after a pause.';
export const TRANSCRIBING = 'Transcribing audio';
export const UNAVAILABLE = 'Voice input is unavailable in this browser.';
export const OPEN_FAILED = 'Microphone could not be opened.';
export const TOO_LARGE = 'Recording is too large. Please record a shorter message.';
export const NOT_TRANSCRIBED = 'Voice input could not be transcribed. Please try again.';
export const VOICE_FAILED = 'Voice input failed.';
export const RECORDING_FAILED = 'The microphone recording failed. Please try again.';

export const MAX_RECORDING_MS = 60_000;
export const MAX_UPLOAD_BYTES = 10 * 1024 * 1024;
/** Recording formats in order of preference; the web view's default when it has none of them. */
export const RECORDING_TYPES = ['audio/webm;codecs=opus', 'audio/mp4'] as const;
export const FALLBACK_TYPE = 'audio/webm';
export const TRANSCRIBE_PATH = '/app/chat/transcribe';

/** The part of a media recorder dictation uses. */
export interface Recorder {
  readonly state: 'inactive' | 'recording' | 'paused';
  readonly mimeType: string;
  ondataavailable: ((event: BlobEvent) => void) | null;
  onstop: ((event: Event) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  start(): void;
  stop(): void;
}

/** The web view's microphone, recorder and level monitor. */
export interface DictationMedia {
  /** Whether the web view offers microphone access and a media recorder. */
  available(): boolean;
  open(): Promise<MediaStream>;
  record(stream: MediaStream): Recorder;
  /** Starts the level monitor; answers its stop function. May throw. */
  monitor(stream: MediaStream, onend: (result: MonitorEnd) => void): () => void;
}

export interface DictationOptions {
  request: RequestFn;
  /** Shows an error toast. */
  toast: (text: string) => void;
  /** Receives the transcribed text (the composer appends it, resizes and takes the focus). */
  ontext: (text: string) => void;
  media?: DictationMedia;
  timers?: Timers;
}

/** The first type of `types` the recorder supports, or undefined for the recorder's default. */
export function recordingType(
  supported: (type: string) => boolean,
  types: readonly string[] = RECORDING_TYPES
): string | undefined {
  return types.find((type) => supported(type));
}

/** Text appended to the composer's text: one space between, none when either is empty. */
export function appendedText(current: string, added: string): string {
  if (added === '') return current;
  if (current === '' || /\s$/.test(current)) return current + added;
  return `${current} ${added}`;
}

export function browserMedia(): DictationMedia {
  return {
    available: () =>
      typeof navigator !== 'undefined' &&
      typeof navigator.mediaDevices?.getUserMedia === 'function' &&
      typeof MediaRecorder !== 'undefined',
    open: () => navigator.mediaDevices.getUserMedia({ audio: true }),
    record: (stream) => {
      const mimeType = recordingType((type) => MediaRecorder.isTypeSupported?.(type) ?? false);
      return new MediaRecorder(stream, mimeType ? { mimeType } : undefined);
    },
    monitor: (stream, onend) => startLevelMonitor(stream, onend)
  };
}

class Failure extends Error {}

function release(stream: MediaStream | null): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}

function messageOf(cause: unknown, fallback: string): string {
  const message = (cause as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message !== '' ? message : fallback;
}

async function failureMessage(response: Response, fallback: string): Promise<string> {
  try {
    const body: unknown = await response.json();
    return messageOf(body, fallback);
  } catch {
    return fallback;
  }
}

/** One recording, from the microphone's opening to the recorder's stop. */
interface Take {
  stream: MediaStream | null;
  recorder: Recorder | null;
  chunks: Blob[];
  timer: unknown;
  stopMonitor: () => void;
  endedEmpty: boolean;
}

export class Dictation {
  #opening = $state(false);
  #recording = $state(false);
  #transcribing = $state(false);

  readonly #options: DictationOptions;
  readonly #media: DictationMedia;
  readonly #timers: Timers;
  #take: Take | null = null;
  #closed = false;

  constructor(options: DictationOptions) {
    this.#options = options;
    this.#media = options.media ?? browserMedia();
    this.#timers = options.timers ?? browserTimers;
  }

  get opening(): boolean {
    return this.#opening;
  }

  get recording(): boolean {
    return this.#recording;
  }

  get transcribing(): boolean {
    return this.#transcribing;
  }

  /** The indicator's text, "" when idle. */
  get indicator(): string {
    if (this.#opening) return WAITING_FOR_PERMISSION;
    if (this.#recording) return LISTENING;
    if (this.#transcribing) return TRANSCRIBING;
    return '';
  }

  /** The voice button: starts a dictation, or stops the recording under way. */
  async toggle(): Promise<void> {
    if (this.#closed) return;
    if (this.#recording) {
      this.#stopRecorder(this.#take);
      return;
    }
    if (this.#opening || this.#transcribing) return;
    this.#opening = true;
    const take: Take = {
      stream: null,
      recorder: null,
      chunks: [],
      timer: undefined,
      stopMonitor: () => {},
      endedEmpty: false
    };
    try {
      if (!this.#media.available()) throw new Failure(UNAVAILABLE);
      take.stream = await this.#media.open();
      if (this.#closed) {
        release(take.stream);
        return;
      }
      const recorder = this.#media.record(take.stream);
      take.recorder = recorder;
      recorder.ondataavailable = ({ data }) => {
        if (data.size > 0) take.chunks.push(data);
      };
      recorder.onstop = () => void this.#stopped(take);
      recorder.onerror = () => this.#recorderFailed(take);
      recorder.start();
      this.#take = take;
      this.#recording = true;
      try {
        take.stopMonitor = this.#media.monitor(take.stream, (result) => {
          take.endedEmpty = result === 'empty';
          this.#stopRecorder(take);
        });
      } catch {
        // Without a monitor the recording ends by the button or the time limit.
      }
      take.timer = this.#timers.set(() => this.#stopRecorder(take), MAX_RECORDING_MS);
    } catch (cause) {
      this.#discard(take);
      this.#options.toast(messageOf(cause, OPEN_FAILED));
    } finally {
      this.#opening = false;
    }
  }

  /** The workspace closed: everything stops and nothing is uploaded. */
  close(): void {
    this.#closed = true;
    const take = this.#take;
    if (take !== null) this.#discard(take);
  }

  #stopRecorder(take: Take | null): void {
    if (take === null || take !== this.#take || take.recorder?.state === 'inactive') return;
    try {
      take.recorder?.stop();
    } catch {
      this.#recorderFailed(take);
    }
  }

  /** Ends a take without its stop handling: timer, monitor, recorder and microphone. */
  #discard(take: Take): void {
    this.#timers.clear(take.timer);
    take.stopMonitor();
    const recorder = take.recorder;
    if (recorder !== null) {
      recorder.onstop = null;
      recorder.onerror = null;
      recorder.ondataavailable = null;
      if (recorder.state !== 'inactive') {
        try {
          recorder.stop();
        } catch {
          // Already stopped by the web view.
        }
      }
    }
    release(take.stream);
    if (this.#take === take) this.#take = null;
    this.#recording = false;
  }

  #recorderFailed(take: Take): void {
    if (take !== this.#take) return;
    this.#discard(take);
    this.#options.toast(RECORDING_FAILED);
  }

  async #stopped(take: Take): Promise<void> {
    if (take !== this.#take) return;
    this.#timers.clear(take.timer);
    take.stopMonitor();
    release(take.stream);
    this.#take = null;
    this.#recording = false;
    if (this.#closed || take.endedEmpty) return;

    this.#transcribing = true;
    try {
      const type = take.chunks[0]?.type || take.recorder?.mimeType || FALLBACK_TYPE;
      const recording = new Blob(take.chunks, { type });
      if (recording.size > MAX_UPLOAD_BYTES) throw new Failure(TOO_LARGE);
      let response: Response;
      try {
        response = await this.#options.request(TRANSCRIBE_PATH, {
          method: 'POST',
          headers: { 'Content-Type': type },
          body: recording
        });
      } catch {
        throw new Failure(VOICE_FAILED);
      }
      if (!response.ok) throw new Failure(await failureMessage(response, NOT_TRANSCRIBED));
      let text: unknown;
      try {
        text = ((await response.json()) as { text?: unknown } | null)?.text;
      } catch {
        throw new Failure(NOT_TRANSCRIBED);
      }
      if (typeof text !== 'string') throw new Failure(NOT_TRANSCRIBED);
      if (!this.#closed) this.#options.ontext(text.trim());
    } catch (cause) {
      if (!this.#closed) this.#options.toast(cause instanceof Failure ? cause.message : VOICE_FAILED);
    } finally {
      this.#transcribing = false;
    }
  }
}

const DICTATION_KEY = Symbol('dictation');

export function provideDictation(dictation: Dictation): Dictation {
  return setContext(DICTATION_KEY, dictation);
}

export function useDictation(): Dictation {
  const dictation = getContext<Dictation | undefined>(DICTATION_KEY);
  if (!dictation) throw new Error('useDictation() outside the workspace');
  return dictation;
}
