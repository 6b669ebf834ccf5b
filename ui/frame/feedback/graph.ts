// The shared audio graph of a document: the output chain every play feeds, the room, and the
// noise buffer every noise layer reads from. Built once per audio context.

import type { AudioContextLike, BufferLike, NodeLike } from './audio';
import { noiseSamples } from './random';

export const OUTPUT_GAIN = 5.8;
export const OUTPUT_HIGH_PASS = 40;
export const ROOM_LOW_PASS = 3500;
/** Q (in dB for these filter types) of a filter without a resonant peak. */
const FLAT_Q = -3;

const CLIP_POINTS = 1025;
const CLIP_KNEE = 0.7;

/** Identity up to ±0.7, then a parabola that bends smoothly towards ±0.85 at full scale. */
export function softClipCurve(): Float32Array<ArrayBuffer> {
  const curve = new Float32Array(CLIP_POINTS);
  for (let i = 0; i < CLIP_POINTS; i++) {
    const x = (2 * i) / (CLIP_POINTS - 1) - 1;
    const e = Math.abs(x) - CLIP_KNEE;
    curve[i] = e <= 0 ? x : Math.sign(x) * (CLIP_KNEE + e - (e * e) / 0.6);
  }
  return curve;
}

export const IMPULSE_SECONDS = 0.25;
export const IMPULSE_SILENCE = 0.008;
export const IMPULSE_RATE = 48000;
export const IMPULSE_SEEDS = [3110, 5639] as const;

/** One channel of the room's impulse at 48 kHz: noise after a short gap, 60 dB down at the end. */
function impulseChannel(seed: number): Float32Array {
  const length = Math.round(IMPULSE_SECONDS * IMPULSE_RATE);
  const data = noiseSamples(seed, length);
  let energy = 0;
  for (let i = 0; i < length; i++) {
    const t = i / IMPULSE_RATE;
    data[i] = t < IMPULSE_SILENCE ? 0 : data[i] * 10 ** ((-3 * t) / IMPULSE_SECONDS);
    energy += data[i] * data[i];
  }
  const scale = energy > 0 ? 1 / Math.sqrt(energy) : 0;
  for (let i = 0; i < length; i++) data[i] *= scale;
  return data;
}

/** Linear resampling of `data` from `from` Hz to `to` Hz. */
export function resample(data: Float32Array, from: number, to: number): Float32Array<ArrayBuffer> {
  if (from === to) return Float32Array.from(data);
  const length = Math.max(1, Math.round((data.length * to) / from));
  const out = new Float32Array(length);
  const step = from / to;
  for (let i = 0; i < length; i++) {
    const pos = i * step;
    const j = Math.floor(pos);
    const a = data[j] ?? 0;
    const b = data[j + 1] ?? 0;
    out[i] = a + (b - a) * (pos - j);
  }
  return out;
}

/** The two channels of the room's impulse at `sampleRate`. */
export function roomImpulse(sampleRate: number): [Float32Array<ArrayBuffer>, Float32Array<ArrayBuffer>] {
  const [left, right] = IMPULSE_SEEDS.map((seed) => resample(impulseChannel(seed), IMPULSE_RATE, sampleRate));
  return [left, right];
}

export const NOISE_SECONDS = 2;
export const NOISE_SEED = 1;

export interface SoundGraph {
  readonly context: AudioContextLike;
  /** The head of the output chain; a play's gain connects here. */
  readonly output: NodeLike;
  /** The head of the room; a play's send connects here. */
  readonly room: NodeLike;
  /** Two seconds of white noise, looped by every noise layer. */
  readonly noise: BufferLike;
}

function fill(buffer: BufferLike, channels: readonly Float32Array[]): BufferLike {
  channels.forEach((data, i) => buffer.getChannelData(i).set(data.subarray(0, buffer.length)));
  return buffer;
}

export function buildGraph(context: AudioContextLike): SoundGraph {
  const rate = context.sampleRate;

  const output = context.createGain();
  output.gain.value = OUTPUT_GAIN;
  const highPass = context.createBiquadFilter();
  highPass.type = 'highpass';
  highPass.frequency.value = OUTPUT_HIGH_PASS;
  highPass.Q.value = FLAT_Q;
  const clipper = context.createWaveShaper();
  clipper.curve = softClipCurve();
  output.connect(highPass);
  highPass.connect(clipper);
  clipper.connect(context.destination);

  const room = context.createBiquadFilter();
  room.type = 'lowpass';
  room.frequency.value = ROOM_LOW_PASS;
  room.Q.value = FLAT_Q;
  const convolver = context.createConvolver();
  convolver.normalize = false;
  const impulse = roomImpulse(rate);
  convolver.buffer = fill(context.createBuffer(2, impulse[0].length, rate), impulse);
  room.connect(convolver);
  convolver.connect(output);

  const noiseLength = Math.round(NOISE_SECONDS * rate);
  const noise = fill(context.createBuffer(1, noiseLength, rate), [noiseSamples(NOISE_SEED, noiseLength)]);

  return { context, output, room, noise };
}
