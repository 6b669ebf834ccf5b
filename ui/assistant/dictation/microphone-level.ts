// The level monitor on a live microphone: an analyser reads the stream every 50 ms while its
// audio context runs and feeds the detector of level-monitor.ts, until the recording is complete
// or empty.

import { browserTimers, type Timers } from '#service/timers.ts';
import { initialLevelState, LEVEL_INTERVAL_MS, LEVEL_WINDOW, readLevel, rootMeanSquare } from './level-monitor';

export type MonitorEnd = 'complete' | 'empty';

export interface MicrophoneLevelOptions {
  createContext?: () => AudioContext;
  timers?: Timers;
  now?: () => number;
}

/** Starts monitoring the stream; answers the function that stops it. Throws when it cannot start. */
export function startLevelMonitor(
  stream: MediaStream,
  onend: (result: MonitorEnd) => void,
  {
    createContext = () => new AudioContext(),
    timers = browserTimers,
    now = () => performance.now()
  }: MicrophoneLevelOptions = {}
): () => void {
  const context = createContext();
  let source: MediaStreamAudioSourceNode | undefined;
  let analyser: AnalyserNode | undefined;
  try {
    source = context.createMediaStreamSource(stream);
    analyser = context.createAnalyser();
    analyser.fftSize = LEVEL_WINDOW;
    source.connect(analyser);
  } catch (cause) {
    void context.close().catch(() => {});
    throw cause;
  }
  if (context.state === 'suspended') void context.resume().catch(() => {});

  const samples = new Float32Array(LEVEL_WINDOW);
  let state = initialLevelState(now());
  let timer: unknown;
  let stopped = false;

  const stop = () => {
    if (stopped) return;
    stopped = true;
    timers.clear(timer);
    source?.disconnect();
    analyser?.disconnect();
    void context.close().catch(() => {});
  };

  const tick = () => {
    if (stopped) return;
    if (context.state === 'running') {
      analyser!.getFloatTimeDomainData(samples);
      const reading = readLevel(state, rootMeanSquare(samples), now());
      state = reading.state;
      if (reading.result === 'complete' || reading.result === 'empty') {
        stop();
        onend(reading.result);
        return;
      }
    }
    timer = timers.set(tick, LEVEL_INTERVAL_MS);
  };
  timer = timers.set(tick, LEVEL_INTERVAL_MS);
  return stop;
}
