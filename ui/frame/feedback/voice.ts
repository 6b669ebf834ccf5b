// Schedules one play on the audio clock: a play gain into the output chain and a send into the
// room, and under it one envelope per layer fed by an oscillator or by filtered noise.

import type { GainLike, NodeLike, ParamLike } from './audio';
import type { SoundGraph } from './graph';
import type { PlannedLayer } from './plan';

/** ln(1000): the time constant that brings an exponential decay 60 dB down after `decay`. */
export const SIXTY_DB = 6.9078;
/** How long sources run, and the play's nodes stay connected, past the end of the decay. */
export const TAIL = 0.05;
export const ROOM_SEND = 0.08;
/** The exponential ramp's floor: it cannot reach 0 itself. */
export const SILENT = 0.0001;

export interface VoiceSettings {
  masterGain: number;
  /** The effective volume, 0 to 1. */
  volume: number;
  /** The recipe's room factor. */
  room: number;
  layers: readonly PlannedLayer[];
}

export interface Voice {
  readonly gain: GainLike;
  readonly nodes: readonly NodeLike[];
  /** Seconds from the start after which the play has ended and may be disconnected. */
  readonly lifetime: number;
}

function glide(param: ParamLike, layer: PlannedLayer, now: number): void {
  param.setValueAtTime(layer.from, now);
  if (layer.to !== layer.from) param.exponentialRampToValueAtTime(layer.to, now + layer.glideTime);
}

export function startVoice(graph: SoundGraph, settings: VoiceSettings, random: () => number): Voice {
  const context = graph.context;
  const now = context.currentTime;

  const gain = context.createGain();
  gain.gain.value = settings.masterGain * settings.volume;
  gain.connect(graph.output);
  const send = context.createGain();
  send.gain.value = ROOM_SEND * settings.room;
  gain.connect(send);
  send.connect(graph.room);

  const nodes: NodeLike[] = [gain, send];
  let longest = 0;
  for (const layer of settings.layers) {
    const envelope = context.createGain();
    envelope.gain.setValueAtTime(0, now);
    envelope.gain.linearRampToValueAtTime(layer.peak, now + layer.attack);
    envelope.gain.setTargetAtTime(0, now + layer.attack, layer.decay / SIXTY_DB);
    envelope.connect(gain);
    nodes.push(envelope);

    const end = layer.attack + layer.decay;
    longest = Math.max(longest, end);
    if (layer.source === 'tone') {
      const oscillator = context.createOscillator();
      oscillator.type = 'sine';
      glide(oscillator.frequency, layer, now);
      oscillator.connect(envelope);
      oscillator.start(now);
      oscillator.stop(now + end + TAIL);
      nodes.push(oscillator);
    } else {
      const source = context.createBufferSource();
      source.buffer = graph.noise;
      source.loop = true;
      const filter = context.createBiquadFilter();
      filter.type = layer.filter ?? 'bandpass';
      filter.Q.value = layer.q ?? 1;
      glide(filter.frequency, layer, now);
      source.connect(filter);
      filter.connect(envelope);
      source.start(now, random() * graph.noise.duration);
      source.stop(now + end + TAIL);
      nodes.push(source, filter);
    }
  }
  return { gain, nodes, lifetime: longest + TAIL };
}

/** Ramps the play gain from where it is to silence over `seconds`. */
export function fadeVoice(voice: Voice, now: number, seconds: number, curve: 'exponential' | 'linear'): void {
  const param = voice.gain.gain;
  const current = param.value;
  param.cancelScheduledValues(now);
  if (curve === 'exponential') {
    param.setValueAtTime(Math.max(current, SILENT), now);
    param.exponentialRampToValueAtTime(SILENT, now + seconds);
  } else {
    param.setValueAtTime(current, now);
    param.linearRampToValueAtTime(0, now + seconds);
  }
}

export function disconnectVoice(voice: Voice): void {
  for (const node of voice.nodes) {
    try {
      node.disconnect();
    } catch {
      // Already disconnected.
    }
  }
}
