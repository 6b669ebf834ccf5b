// The player of one document: the global switch and volume, the rules that decide whether and
// how a requested sound plays, and the plays still sounding.

import type { AudioContextFactory } from './audio';
import { buildGraph, type SoundGraph } from './graph';
import {
  directionOf,
  emphasisOf,
  inputOf,
  resolveSound,
  shapeFor,
  type Direction,
  type Emphasis,
  type InputKind,
  type SoundKind
} from './kinds';
import { planLayers } from './plan';
import { RECIPES } from './recipes';
import { disconnectVoice, fadeVoice, startVoice, type Voice, type VoiceSettings } from './voice';

export interface PlayOptions {
  emphasis?: Emphasis;
  /** 0 to 1; 1 when absent. */
  volume?: number;
  direction?: Direction;
  input?: InputKind;
}

export interface Feedback {
  /** Plays a sound by kind or alias. Never throws; plays nothing when it should not or cannot. */
  play(name: string, options?: PlayOptions): void;
  setEnabled(flag: boolean): void;
  /** The global volume; clamped to 0 to 1, a non-number is ignored. */
  setVolume(value: number): void;
  /** Called on every trusted user gesture: the document may now make sound. */
  noteGesture(): void;
  readonly enabled: boolean;
  readonly volume: number;
}

export interface FeedbackEnvironment {
  /** Called at most once, and never before a user gesture. */
  createContext: AudioContextFactory;
  /** Milliseconds on a monotonic clock, for the gaps between requests. */
  now(): number;
  /** Uniform in [0, 1): the per-play variation and where noise layers start. */
  random(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  /** The platform's own record of a past user activation, when it keeps one. */
  hasBeenActive?(): boolean;
}

/** How quickly the previous play of the same kind gets out of the way. */
export const REPLACE_FADE = 0.08;
/** How quickly everything falls silent when sounds are switched off. */
export const DISABLE_FADE = 0.015;

function unitVolume(value: unknown): number {
  if (typeof value !== 'number' || Number.isNaN(value)) return 1;
  return Math.min(1, Math.max(0, value));
}

export function createFeedback(env: FeedbackEnvironment): Feedback {
  let enabled = false;
  let volume = 1;
  let gestured = false;
  /** Counts switch-offs, so a play waiting for the context to resume can tell it was cancelled. */
  let switchOffs = 0;
  let graph: SoundGraph | null = null;
  let unavailable = false;
  const lastRequest = new Map<SoundKind, number>();
  const lastVoice = new Map<SoundKind, Voice>();
  const sounding = new Set<Voice>();

  const activated = () => gestured || env.hasBeenActive?.() === true;

  function audio(): SoundGraph | null {
    if (graph || unavailable) return graph;
    try {
      const context = env.createContext();
      if (context) graph = buildGraph(context);
      else unavailable = true;
    } catch {
      unavailable = true;
    }
    return graph;
  }

  function start(current: SoundGraph, kind: SoundKind, settings: VoiceSettings): void {
    const previous = lastVoice.get(kind);
    if (previous && sounding.has(previous))
      fadeVoice(previous, current.context.currentTime, REPLACE_FADE, 'exponential');
    const voice = startVoice(current, settings, env.random);
    sounding.add(voice);
    lastVoice.set(kind, voice);
    env.setTimeout(() => {
      disconnectVoice(voice);
      sounding.delete(voice);
      if (lastVoice.get(kind) === voice) lastVoice.delete(kind);
    }, voice.lifetime * 1000);
  }

  function play(name: string, options?: PlayOptions): void {
    try {
      if (!enabled) return;
      const kind = resolveSound(name);
      if (!kind || !activated()) return;
      const effective = volume * unitVolume(options?.volume);
      if (effective <= 0) return;

      const at = env.now();
      const previous = lastRequest.get(kind);
      lastRequest.set(kind, at);
      const emphasis = emphasisOf(options?.emphasis);
      const shape = shapeFor(kind, {
        emphasis,
        gapMs: previous === undefined ? Infinity : at - previous,
        direction: directionOf(options?.direction),
        input: inputOf(options?.input)
      });
      const recipe = RECIPES[kind];
      const settings: VoiceSettings = {
        masterGain: recipe.masterGain,
        volume: effective,
        room: recipe.room ?? 1,
        layers: planLayers(recipe, emphasis, shape, env.random)
      };

      const current = audio();
      if (!current) return;
      const state = current.context.state;
      if (state === 'running') {
        start(current, kind, settings);
      } else if (state !== 'closed') {
        const ticket = switchOffs;
        current.context.resume().then(
          () => {
            if (enabled && ticket === switchOffs) start(current, kind, settings);
          },
          () => {}
        );
      }
    } catch {
      // A sound is never worth an error.
    }
  }

  function setEnabled(flag: boolean): void {
    enabled = flag === true;
    if (enabled || !graph) return;
    switchOffs++;
    const now = graph.context.currentTime;
    for (const voice of sounding) {
      try {
        fadeVoice(voice, now, DISABLE_FADE, 'linear');
      } catch {
        // The node is gone already.
      }
    }
  }

  function setVolume(value: number): void {
    if (typeof value !== 'number' || Number.isNaN(value)) return;
    volume = Math.min(1, Math.max(0, value));
  }

  function noteGesture(): void {
    gestured = true;
    if (!enabled) return;
    // Make or wake the context inside the gesture: engines that gate audio on user activation
    // let it start only there, and later sounds (a toast after a request) are outside any.
    try {
      const current = audio();
      const state = current?.context.state;
      if (current && state !== 'running' && state !== 'closed') current.context.resume().catch(() => {});
    } catch {
      // No audio then.
    }
  }

  return {
    play,
    setEnabled,
    setVolume,
    noteGesture,
    get enabled() {
      return enabled;
    },
    get volume() {
      return volume;
    }
  };
}
