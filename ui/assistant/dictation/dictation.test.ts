import { describe, expect, it, vi } from 'vitest';
import type { RequestInput } from '#service/request.ts';
import type { MonitorEnd } from './microphone-level';
import {
  appendedText,
  Dictation,
  LISTENING,
  MAX_RECORDING_MS,
  MAX_UPLOAD_BYTES,
  NOT_TRANSCRIBED,
  OPEN_FAILED,
  RECORDING_FAILED,
  recordingType,
  TOO_LARGE,
  TRANSCRIBE_PATH,
  TRANSCRIBING,
  UNAVAILABLE,
  VOICE_FAILED,
  WAITING_FOR_PERMISSION,
  type DictationMedia,
  type Recorder
} from './dictation.svelte';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

class FakeRecorder implements Recorder {
  state: Recorder['state'] = 'inactive';
  ondataavailable: Recorder['ondataavailable'] = null;
  onstop: Recorder['onstop'] = null;
  onerror: Recorder['onerror'] = null;
  constructor(
    readonly mimeType: string,
    readonly chunks: Blob[]
  ) {}
  start() {
    this.state = 'recording';
  }
  stop() {
    if (this.state === 'inactive') throw new Error('not recording');
    this.state = 'inactive';
    // As in the web view: the data, then the stop, after the call returns.
    queueMicrotask(() => {
      for (const data of this.chunks) this.ondataavailable?.({ data } as BlobEvent);
      this.onstop?.(new Event('stop'));
    });
  }
}

function fakeStream() {
  const track = { stop: vi.fn() };
  return { stream: { getTracks: () => [track] } as unknown as MediaStream, track };
}

interface Setup {
  available?: boolean;
  open?: () => Promise<MediaStream>;
  chunks?: Blob[];
  recorderType?: string;
  monitorThrows?: boolean;
  respond?: () => Promise<Response>;
}

function setup({
  available = true,
  open,
  chunks = [new Blob(['abc'], { type: 'audio/webm;codecs=opus' })],
  recorderType = 'audio/webm;codecs=opus',
  monitorThrows = false,
  respond = async () => Response.json({ text: 'book a table for two' })
}: Setup = {}) {
  const { stream, track } = fakeStream();
  const recorders: FakeRecorder[] = [];
  let monitorEnd: ((result: MonitorEnd) => void) | null = null;
  const stopMonitor = vi.fn();
  const timers = new Map<number, { run: () => void; ms: number }>();
  let nextTimer = 1;
  const media: DictationMedia = {
    available: () => available,
    open: vi.fn(open ?? (async () => stream)),
    record: () => {
      const recorder = new FakeRecorder(recorderType, chunks);
      recorders.push(recorder);
      return recorder;
    },
    monitor: (_, onend) => {
      if (monitorThrows) throw new Error('no audio context');
      monitorEnd = onend;
      return stopMonitor;
    }
  };
  const request = vi.fn((_input: RequestInput, _init?: RequestInit) => respond());
  const toast = vi.fn();
  const ontext = vi.fn();
  const dictation = new Dictation({
    request,
    toast,
    ontext,
    media,
    timers: {
      set: (run, ms) => {
        timers.set(nextTimer, { run, ms });
        return nextTimer++;
      },
      clear: (handle) => void timers.delete(handle as number)
    }
  });
  return {
    dictation,
    media,
    request,
    toast,
    ontext,
    track,
    stopMonitor,
    recorders,
    timers,
    monitor: (result: MonitorEnd) => monitorEnd?.(result)
  };
}

describe('a dictation', () => {
  it('records until the pause, uploads the recording and hands over the text', async () => {
    const t = setup();
    const started = t.dictation.toggle();
    expect(t.dictation.opening).toBe(true);
    expect(t.dictation.indicator).toBe(WAITING_FOR_PERMISSION);
    await started;
    expect(t.dictation.opening).toBe(false);
    expect(t.dictation.recording).toBe(true);
    expect(t.dictation.indicator).toBe(LISTENING);
    expect([...t.timers.values()].map(({ ms }) => ms)).toEqual([MAX_RECORDING_MS]);

    t.monitor('complete');
    await Promise.resolve();
    await Promise.resolve();
    expect(t.dictation.recording).toBe(false);
    expect(t.dictation.transcribing).toBe(true);
    expect(t.dictation.indicator).toBe(TRANSCRIBING);
    expect(t.track.stop).toHaveBeenCalled();
    expect(t.stopMonitor).toHaveBeenCalled();
    expect(t.timers.size).toBe(0);
    await settle();

    expect(t.request).toHaveBeenCalledTimes(1);
    const [path, init] = t.request.mock.calls[0];
    expect(path).toBe(TRANSCRIBE_PATH);
    expect(init?.method).toBe('POST');
    expect(init?.headers).toEqual({ 'Content-Type': 'audio/webm;codecs=opus' });
    expect(await (init?.body as Blob).text()).toBe('abc');
    expect(t.ontext).toHaveBeenCalledWith('book a table for two');
    expect(t.toast).not.toHaveBeenCalled();
    expect(t.dictation.transcribing).toBe(false);
    expect(t.dictation.indicator).toBe('');
  });

  it('stops on the button while recording, and ignores it while opening or transcribing', async () => {
    let resolveOpen!: (stream: MediaStream) => void;
    const { stream } = fakeStream();
    let answer!: (response: Response) => void;
    const t = setup({
      open: () => new Promise((resolve) => (resolveOpen = resolve)),
      respond: () => new Promise((resolve) => (answer = resolve))
    });
    const first = t.dictation.toggle();
    await t.dictation.toggle();
    expect(t.media.open).toHaveBeenCalledTimes(1);
    resolveOpen(stream);
    await first;

    await t.dictation.toggle();
    await settle();
    expect(t.dictation.transcribing).toBe(true);
    await t.dictation.toggle();
    expect(t.recorders).toHaveLength(1);
    answer(Response.json({ text: 'hello' }));
    await settle();
    expect(t.ontext).toHaveBeenCalledWith('hello');
  });

  it('stops after a minute and uploads what was said', async () => {
    const t = setup();
    await t.dictation.toggle();
    const [timer] = t.timers.values();
    timer.run();
    await settle();
    expect(t.request).toHaveBeenCalledTimes(1);
    expect(t.ontext).toHaveBeenCalled();
  });

  it('discards an empty recording without upload or message', async () => {
    const t = setup();
    await t.dictation.toggle();
    t.monitor('empty');
    await settle();
    expect(t.request).not.toHaveBeenCalled();
    expect(t.toast).not.toHaveBeenCalled();
    expect(t.track.stop).toHaveBeenCalled();
    expect(t.dictation.recording || t.dictation.transcribing).toBe(false);
  });

  it('records without the monitor when it cannot start', async () => {
    const t = setup({ monitorThrows: true });
    await t.dictation.toggle();
    expect(t.dictation.recording).toBe(true);
    expect(t.toast).not.toHaveBeenCalled();
    await t.dictation.toggle();
    await settle();
    expect(t.ontext).toHaveBeenCalled();
  });

  it.each<[string, Partial<Setup>, string]>([
    ['no microphone or recorder', { available: false }, UNAVAILABLE],
    [
      'a refused permission',
      { open: () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError')) },
      'Permission denied'
    ],
    ['an opening failure without a message', { open: () => Promise.reject(new Error('')) }, OPEN_FAILED]
  ])('reports %s and leaves nothing open', async (_, options, text) => {
    const t = setup(options);
    await t.dictation.toggle();
    expect(t.toast).toHaveBeenCalledWith(text);
    expect(t.dictation.opening || t.dictation.recording).toBe(false);
    expect(t.timers.size).toBe(0);
    expect(t.recorders).toHaveLength(0);
  });

  it('refuses a recording over 10 MiB before the upload', async () => {
    const t = setup({ chunks: [new Blob([new Uint8Array(MAX_UPLOAD_BYTES)]), new Blob(['x'])] });
    await t.dictation.toggle();
    await t.dictation.toggle();
    await settle();
    expect(t.request).not.toHaveBeenCalled();
    expect(t.toast).toHaveBeenCalledWith(TOO_LARGE);
    expect(t.dictation.transcribing).toBe(false);
  });

  it.each<[string, () => Promise<Response>, string]>([
    [
      'a refusal with a message',
      async () => Response.json({ message: 'Audio format not supported' }, { status: 415 }),
      'Audio format not supported'
    ],
    ['a refusal without JSON', async () => new Response('<html>', { status: 500 }), NOT_TRANSCRIBED],
    ['an answer without text', async () => Response.json({ words: [] }), NOT_TRANSCRIBED],
    ['a network failure', () => Promise.reject(new TypeError('Failed to fetch')), VOICE_FAILED]
  ])('reports %s', async (_, respond, text) => {
    const t = setup({ respond });
    await t.dictation.toggle();
    await t.dictation.toggle();
    await settle();
    expect(t.toast).toHaveBeenCalledWith(text);
    expect(t.ontext).not.toHaveBeenCalled();
    expect(t.dictation.transcribing).toBe(false);
  });

  it.each([
    ['the first chunk', [new Blob(['a'], { type: 'audio/mp4' })], 'audio/webm', 'audio/mp4'],
    ['the recorder', [new Blob(['a'])], 'audio/ogg', 'audio/ogg'],
    ['the fallback', [new Blob(['a'])], '', 'audio/webm']
  ])('sends the type of %s', async (_, chunks, recorderType, sent) => {
    const t = setup({ chunks, recorderType });
    await t.dictation.toggle();
    await t.dictation.toggle();
    await settle();
    expect(t.request.mock.calls[0][1]?.headers).toEqual({ 'Content-Type': sent });
  });

  it('ends with a message when the recorder fails, and uploads nothing after', async () => {
    const t = setup();
    await t.dictation.toggle();
    const [recorder] = t.recorders;
    recorder.onerror?.(new ErrorEvent('error'));
    expect(t.toast).toHaveBeenCalledWith(RECORDING_FAILED);
    expect(t.dictation.recording).toBe(false);
    expect(t.track.stop).toHaveBeenCalled();
    expect(t.stopMonitor).toHaveBeenCalled();
    expect(t.timers.size).toBe(0);
    await settle();
    expect(t.request).not.toHaveBeenCalled();
  });

  it('closing while the microphone opens releases it as it arrives', async () => {
    let resolveOpen!: (stream: MediaStream) => void;
    const { stream, track } = fakeStream();
    const t = setup({ open: () => new Promise((resolve) => (resolveOpen = resolve)) });
    const started = t.dictation.toggle();
    t.dictation.close();
    resolveOpen(stream);
    await started;
    expect(track.stop).toHaveBeenCalled();
    expect(t.recorders).toHaveLength(0);
    expect(t.dictation.opening).toBe(false);
  });

  it('closing while recording stops everything without uploading', async () => {
    const t = setup();
    await t.dictation.toggle();
    t.dictation.close();
    await settle();
    expect(t.recorders[0].state).toBe('inactive');
    expect(t.track.stop).toHaveBeenCalled();
    expect(t.stopMonitor).toHaveBeenCalled();
    expect(t.timers.size).toBe(0);
    expect(t.request).not.toHaveBeenCalled();
    expect(t.dictation.recording).toBe(false);
    await t.dictation.toggle();
    expect(t.media.open).toHaveBeenCalledTimes(1);
  });

  it('closing while transcribing drops the text', async () => {
    let answer!: (response: Response) => void;
    const t = setup({ respond: () => new Promise((resolve) => (answer = resolve)) });
    await t.dictation.toggle();
    await t.dictation.toggle();
    await settle();
    t.dictation.close();
    answer(Response.json({ text: 'late' }));
    await settle();
    expect(t.ontext).not.toHaveBeenCalled();
    expect(t.toast).not.toHaveBeenCalled();
  });
});

describe('the dictated text', () => {
  it.each([
    ['', 'hello', 'hello'],
    ['Call me', 'tomorrow', 'Call me tomorrow'],
    ['Call me ', 'tomorrow', 'Call me tomorrow'],
    ['Call me', '', 'Call me'],
    ['', '', '']
  ])('%j and %j make %j', (current, added, joined) => {
    expect(appendedText(current, added)).toBe(joined);
  });

  it('is recorded in the first supported type, else the default', () => {
    expect(recordingType((type) => type === 'audio/mp4')).toBe('audio/mp4');
    expect(recordingType(() => true)).toBe('audio/webm;codecs=opus');
    expect(recordingType(() => false)).toBeUndefined();
  });
});
