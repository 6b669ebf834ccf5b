import { describe, expect, it, vi } from 'vitest';
import { LEVEL_INTERVAL_MS, LEVEL_WINDOW } from './level-monitor';
import { startLevelMonitor } from './microphone-level';

/** An audio context whose analyser hands out the level the test sets. */
function fakeContext(state: AudioContextState = 'running') {
  const analyser = {
    fftSize: 0,
    level: 0,
    getFloatTimeDomainData: vi.fn((samples: Float32Array) => samples.fill(analyser.level)),
    disconnect: vi.fn()
  };
  const source = { connect: vi.fn(), disconnect: vi.fn() };
  const context = {
    state,
    createMediaStreamSource: vi.fn(() => source),
    createAnalyser: vi.fn(() => analyser),
    resume: vi.fn(async () => {}),
    close: vi.fn(async () => {})
  };
  return { context, analyser, source };
}

function clock() {
  let now = 0;
  let pending: { run: () => void; ms: number } | null = null;
  return {
    now: () => now,
    timers: {
      set: (run: () => void, ms: number) => (pending = { run, ms }),
      clear: (handle: unknown) => {
        if (handle === pending) pending = null;
      }
    },
    /** Runs the pending reading after its interval. */
    step() {
      const next = pending!;
      expect(next.ms).toBe(LEVEL_INTERVAL_MS);
      pending = null;
      now += next.ms;
      next.run();
    },
    get waiting() {
      return pending !== null;
    }
  };
}

const stream = {} as MediaStream;

describe('the level monitor on the microphone', () => {
  it('reads a 1024-sample window every 50 ms and ends empty after ten silent seconds', () => {
    const { context, analyser, source } = fakeContext();
    const time = clock();
    const onend = vi.fn();
    startLevelMonitor(stream, onend, { createContext: () => context as unknown as AudioContext, ...time });
    expect(analyser.fftSize).toBe(LEVEL_WINDOW);
    expect(source.connect).toHaveBeenCalledWith(analyser);
    for (let i = 0; i < 199; i++) time.step();
    expect(onend).not.toHaveBeenCalled();
    time.step();
    expect(onend).toHaveBeenCalledWith('empty');
    expect(time.waiting).toBe(false);
    expect(context.close).toHaveBeenCalled();
    expect(source.disconnect).toHaveBeenCalled();
    expect(analyser.getFloatTimeDomainData.mock.calls[0][0]).toHaveLength(LEVEL_WINDOW);
  });

  it('ends complete at the pause after speech', () => {
    const { context, analyser } = fakeContext();
    const time = clock();
    const onend = vi.fn();
    startLevelMonitor(stream, onend, { createContext: () => context as unknown as AudioContext, ...time });
    analyser.level = 0.1;
    for (let i = 0; i < 10; i++) time.step();
    analyser.level = 0;
    for (let i = 0; i < 40; i++) time.step();
    expect(onend).toHaveBeenCalledWith('complete');
    expect(time.now()).toBe(2500);
  });

  it('reads nothing while the context is suspended, and stops when told', () => {
    const { context, analyser } = fakeContext('suspended');
    const time = clock();
    const stop = startLevelMonitor(stream, vi.fn(), {
      createContext: () => context as unknown as AudioContext,
      ...time
    });
    expect(context.resume).toHaveBeenCalled();
    time.step();
    expect(analyser.getFloatTimeDomainData).not.toHaveBeenCalled();
    stop();
    expect(time.waiting).toBe(false);
    expect(context.close).toHaveBeenCalledTimes(1);
    stop();
    expect(context.close).toHaveBeenCalledTimes(1);
  });

  it('closes its context when the microphone cannot be connected', () => {
    const { context } = fakeContext();
    context.createMediaStreamSource.mockImplementation(() => {
      throw new Error('no stream');
    });
    expect(() =>
      startLevelMonitor(stream, vi.fn(), { createContext: () => context as unknown as AudioContext, ...clock() })
    ).toThrow('no stream');
    expect(context.close).toHaveBeenCalled();
  });
});
