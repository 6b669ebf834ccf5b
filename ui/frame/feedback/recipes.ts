// The recipes every sound is synthesised from: sine tones and filtered noise, each with a
// linear attack and an exponential decay. Frequencies in Hz, times in seconds, peaks linear.

import type { Emphasis, SoundKind } from './kinds';

interface Envelope {
  attack: number;
  decay: number;
  peak: number;
  /** The least emphasis at which the layer plays. */
  min: Emphasis;
}

interface Glide {
  /** The frequency the layer glides to, exponentially, from `frequency`. */
  glideTo?: number;
  /** Seconds; attack + decay when absent. */
  glideTime?: number;
}

export interface ToneLayer extends Envelope, Glide {
  source: 'tone';
  frequency: number;
}

export interface NoiseLayer extends Envelope, Glide {
  source: 'noise';
  filter: 'lowpass' | 'bandpass';
  /** The filter's frequency. */
  frequency: number;
  q: number;
}

export type Layer = ToneLayer | NoiseLayer;

export interface Recipe {
  masterGain: number;
  layers: readonly Layer[];
  /** Scales the send into the room; 1 when absent. */
  room?: number;
  /** Spreads of the random variation per play. */
  vary?: { pitch: number; level: number };
}

type EnvelopeArgs = Omit<Envelope, 'min'> & { min?: Emphasis };

function tone(frequency: number, env: EnvelopeArgs & Glide): ToneLayer {
  return { source: 'tone', frequency, min: 'subtle', ...env };
}

function noise(filter: NoiseLayer['filter'], frequency: number, q: number, env: EnvelopeArgs & Glide): NoiseLayer {
  return { source: 'noise', filter, frequency, q, min: 'subtle', ...env };
}

const bp = (frequency: number, q: number, env: EnvelopeArgs & Glide) => noise('bandpass', frequency, q, env);
const lp = (frequency: number, q: number, env: EnvelopeArgs & Glide) => noise('lowpass', frequency, q, env);

/** A tone that drops quickly from 1.6 × f onto f. */
export function chirp(f: number, decay: number, peak: number, min: Emphasis = 'subtle'): ToneLayer {
  return tone(1.6 * f, { glideTo: f, glideTime: 0.018, attack: 0.001, decay, peak, min });
}

/** A tiny burst of low-passed noise. */
export function dust(f: number, peak: number, min: Emphasis = 'subtle'): NoiseLayer {
  return lp(f, -3, { attack: 0.001, decay: 0.0035, peak, min });
}

export type Partials = readonly (readonly [ratio: number, weight: number])[];

export const PARTIALS_A: Partials = [
  [1, 1],
  [2.76, 0.3],
  [5.4, 0.1]
];
export const PARTIALS_B: Partials = [
  [1, 1],
  [3.99, 0.2]
];

const BELL_CEILING = 5000;

/**
 * One tone per partial below the ceiling; higher partials ring shorter. The overtones need at
 * least normal emphasis.
 */
export function bell(
  f: number,
  decay: number,
  peak: number,
  partials: Partials,
  min: Emphasis = 'subtle'
): ToneLayer[] {
  return partials
    .filter(([ratio]) => f * ratio <= BELL_CEILING)
    .map(([ratio, weight], i) =>
      tone(f * ratio, {
        attack: 0.003,
        decay: Math.max(0.028, decay / ratio ** 0.75),
        peak: peak * weight,
        min: i === 0 || min === 'strong' ? min : 'normal'
      })
    );
}

const n = 'normal';
const s = 'strong';

export const RECIPES: Readonly<Record<SoundKind, Recipe>> = {
  tap: {
    masterGain: 0.39,
    vary: { pitch: 0.012, level: 0.12 },
    layers: [
      bp(4500, 1.2, { attack: 0.001, decay: 0.00242, peak: 0.03, min: n }),
      tone(1174.66, { attack: 0.001, decay: 0.18, peak: 0.0135 }),
      tone(1180, { attack: 0.001, decay: 0.164, peak: 0.008 }),
      tone(3242, { attack: 0.001, decay: 0.0827, peak: 0.0055 }),
      chirp(300, 0.0261, 0.02, n),
      tone(587.33, { attack: 0.002, decay: 0.246, peak: 0.009, min: s }),
      chirp(150, 0.0489, 0.014, s)
    ]
  },
  select: {
    masterGain: 0.306,
    layers: [
      bp(2800, 2.2, { attack: 0.001, decay: 0.00749, peak: 0.16, min: n }),
      chirp(415, 0.0194, 0.03),
      chirp(208, 0.0313, 0.025, s)
    ]
  },
  toggle: {
    masterGain: 0.24,
    layers: [
      bp(1830, 1.6, { attack: 0.001, decay: 0.0156, peak: 0.12 }),
      chirp(330, 0.0339, 0.045),
      bp(3150, 1.6, { attack: 0.001, decay: 0.0124, peak: 0.08, min: n }),
      chirp(165, 0.0375, 0.025, s)
    ]
  },
  open: {
    masterGain: 0.335,
    layers: [
      bp(600, 1.4, { glideTo: 1500, glideTime: 0.1, attack: 0.05, decay: 0.0558, peak: 0.168 }),
      tone(659.25, { attack: 0.05, decay: 0.165, peak: 0.015 }),
      tone(1318.51, { attack: 0.05, decay: 0.0883, peak: 0.005, min: n }),
      lp(250, 0.7, { attack: 0.04, decay: 0.0779, peak: 0.12, min: s })
    ]
  },
  close: {
    masterGain: 0.258,
    layers: [
      bp(1400, 1.4, { glideTo: 540, glideTime: 0.07, attack: 0.02, decay: 0.054, peak: 0.216 }),
      tone(261.63, { attack: 0.003, decay: 0.104, peak: 0.02 }),
      bp(350, 2, { attack: 0.001, decay: 0.0273, peak: 0.2, min: n }),
      bp(165, 2, { attack: 0.001, decay: 0.0345, peak: 0.3, min: s })
    ]
  },
  navigate: {
    masterGain: 0.322,
    layers: [
      bp(400, 1.2, { glideTo: 1100, glideTime: 0.21, attack: 0.12, decay: 0.111, peak: 0.18 }),
      lp(540, 0.7, { attack: 0.09, decay: 0.109, peak: 0.045, min: n }),
      lp(230, 0.7, { attack: 0.1, decay: 0.144, peak: 0.1, min: s })
    ]
  },
  error: {
    masterGain: 0.501,
    layers: [
      dust(900, 0.05),
      ...bell(293.66, 0.138, 0.04, PARTIALS_B),
      ...bell(698.46, 0.106, 0.018, PARTIALS_B),
      bp(250, 1.5, { attack: 0.001, decay: 0.0273, peak: 0.2, min: s })
    ]
  },
  ready: {
    masterGain: 0.467,
    room: 2,
    layers: [
      dust(1500, 0.02),
      ...bell(392, 0.497, 0.026, PARTIALS_A),
      tone(393.2, { attack: 0.003, decay: 0.462, peak: 0.012 }),
      ...bell(196, 0.612, 0.016, PARTIALS_A, s)
    ]
  }
};
