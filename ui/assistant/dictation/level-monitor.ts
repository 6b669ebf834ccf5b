// The speech-and-pause detector that ends a dictation: each reading of the microphone's level
// counts as speech or silence against a slowly adapting noise floor, and the recording is
// complete after enough speech followed by a pause, or empty after a long stretch without speech.

/** Samples of one reading (the analyser's window). */
export const LEVEL_WINDOW = 1024;
/** Time between readings. */
export const LEVEL_INTERVAL_MS = 50;
/** A reading never counts for more than this, however late it comes. */
export const MAX_READING_MS = 100;
/** Speech is louder than this, and than three times the noise floor. */
export const SPEECH_LEVEL = 0.012;
export const NOISE_FLOOR_FACTOR = 3;
export const INITIAL_NOISE_FLOOR = 0.003;
/** Louder readings count as this much when the noise floor follows the room. */
export const NOISE_LEVEL_CAP = 0.02;
export const MIN_SPEECH_MS = 200;
export const PAUSE_MS = 2000;
export const EMPTY_AFTER_MS = 10_000;

export type LevelResult = 'speech' | 'silence' | 'complete' | 'empty';

export interface LevelState {
  /** When the monitor started, in ms. */
  readonly start: number;
  readonly lastSpeech: number;
  /** Speech heard so far, in ms. */
  readonly speechMs: number;
  readonly previous: number;
  readonly noiseFloor: number;
}

export function initialLevelState(now: number): LevelState {
  return { start: now, lastSpeech: now, speechMs: 0, previous: now, noiseFloor: INITIAL_NOISE_FLOOR };
}

/** The root mean square of time-domain samples. */
export function rootMeanSquare(samples: ArrayLike<number>): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
  return Math.sqrt(sum / samples.length);
}

/** Whether a level counts as speech against the noise floor. */
export function isSpeech(level: number, noiseFloor: number): boolean {
  return level > Math.max(SPEECH_LEVEL, NOISE_FLOOR_FACTOR * noiseFloor);
}

/** One reading of level `level` at time `now`: the next state and what the recording has become. */
export function readLevel(state: LevelState, level: number, now: number): { state: LevelState; result: LevelResult } {
  const elapsed = Math.min(now - state.previous, MAX_READING_MS);
  const speech = isSpeech(level, state.noiseFloor);
  const next: LevelState = speech
    ? { ...state, previous: now, speechMs: state.speechMs + elapsed, lastSpeech: now }
    : {
        ...state,
        previous: now,
        noiseFloor: state.noiseFloor * 0.98 + Math.min(level, NOISE_LEVEL_CAP) * 0.02
      };
  let result: LevelResult = speech ? 'speech' : 'silence';
  if (next.speechMs >= MIN_SPEECH_MS && now - next.lastSpeech >= PAUSE_MS) result = 'complete';
  else if (next.speechMs < MIN_SPEECH_MS && now - next.start >= EMPTY_AFTER_MS) result = 'empty';
  return { state: next, result };
}
