import { describe, expect, it } from 'vitest';
import {
  initialLevelState,
  INITIAL_NOISE_FLOOR,
  isSpeech,
  LEVEL_INTERVAL_MS,
  readLevel,
  rootMeanSquare,
  type LevelResult
} from './level-monitor';

const QUIET = 0.002;
const VOICE = 0.05;

/** Levels over time: each stretch is [level, duration in ms], read every 50 ms. */
type Stretch = readonly [level: number, ms: number];

/** Feeds the stretches to the detector; answers the first ending and when it came, or the last result. */
function run(stretches: readonly Stretch[], interval = LEVEL_INTERVAL_MS): { result: LevelResult; at: number } {
  let state = initialLevelState(0);
  let now = 0;
  let result: LevelResult = 'silence';
  for (const [level, ms] of stretches) {
    const end = now + ms;
    while (now + interval <= end) {
      now += interval;
      ({ state, result } = readLevel(state, level, now));
      if (result === 'complete' || result === 'empty') return { result, at: now };
    }
  }
  return { result, at: now };
}

describe('the level monitor over time', () => {
  it.each<[string, Stretch[], LevelResult, number]>([
    ['ten seconds of silence end it empty', [[QUIET, 12_000]], 'empty', 10_000],
    [
      '150 ms of speech then silence is still empty at 10 s',
      [
        [QUIET, 1000],
        [VOICE, 150],
        [QUIET, 12_000]
      ],
      'empty',
      10_000
    ],
    [
      '200 ms of speech then two seconds of silence complete it',
      [
        [QUIET, 1000],
        [VOICE, 200],
        [QUIET, 3000]
      ],
      'complete',
      3200
    ],
    [
      'a pause under two seconds keeps it going',
      [
        [VOICE, 500],
        [QUIET, 1900],
        [VOICE, 100]
      ],
      'speech',
      2500
    ],
    [
      'speech split by short pauses adds up',
      [
        [VOICE, 100],
        [QUIET, 500],
        [VOICE, 100],
        [QUIET, 2500]
      ],
      'complete',
      2700
    ],
    [
      'speech after nine seconds of quiet ends by the pause, not empty',
      [
        [QUIET, 9000],
        [VOICE, 1500],
        [QUIET, 2500]
      ],
      'complete',
      12_500
    ],
    ['a long speech passes the 10 s mark without ending', [[VOICE, 11_000]], 'speech', 11_000]
  ])('%s', (_, stretches, result, at) => {
    expect(run(stretches)).toEqual({ result, at });
  });

  it('counts a late reading as at most 100 ms of speech', () => {
    // Readings 400 ms apart: each adds 100 ms, so two are not yet enough.
    let { state } = readLevel(initialLevelState(0), VOICE, 400);
    ({ state } = readLevel(state, VOICE, 800));
    expect(state.speechMs).toBe(200);
    expect(readLevel(state, QUIET, 2700).result).toBe('silence');
    expect(readLevel(state, QUIET, 2800).result).toBe('complete');
  });
});

describe('speech against the noise floor', () => {
  it.each([
    [0.01, INITIAL_NOISE_FLOOR, false],
    [0.02, INITIAL_NOISE_FLOOR, true],
    [0.012, INITIAL_NOISE_FLOOR, false],
    [0.0121, INITIAL_NOISE_FLOOR, true],
    // A noisy room raises the bar to three times its floor.
    [0.02, 0.008, false],
    [0.025, 0.008, true]
  ])('level %f with floor %f is speech: %s', (level, floor, speech) => {
    expect(isSpeech(level, floor)).toBe(speech);
  });

  it('follows a steady room noise, and speech leaves it alone', () => {
    let state = initialLevelState(0);
    for (let now = 50; now <= 5000; now += 50) ({ state } = readLevel(state, 0.008, now));
    expect(state.noiseFloor).toBeGreaterThan(0.007);
    expect(state.noiseFloor).toBeLessThan(0.008);
    // Now 0.02 is below three times the floor: silence, and the room keeps counting as quiet.
    expect(readLevel(state, 0.02, 5050).result).toBe('silence');

    let loud = initialLevelState(0);
    // Readings above the 0.012 bar count as speech and leave the floor alone.
    for (let now = 50; now <= 1000; now += 50) ({ state: loud } = readLevel(loud, 0.5, now));
    expect(loud.noiseFloor).toBe(INITIAL_NOISE_FLOOR);
  });

  it('takes the root mean square of the samples', () => {
    expect(rootMeanSquare(new Float32Array([0.5, -0.5, 0.5, -0.5]))).toBeCloseTo(0.5);
    expect(rootMeanSquare(new Float32Array([0.3, 0.4, 0, 0]))).toBeCloseTo(0.25);
    expect(rootMeanSquare(new Float32Array(0))).toBe(0);
  });
});
