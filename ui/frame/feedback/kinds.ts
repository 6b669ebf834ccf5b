// Sound names, emphasis and the factors every sound is shaped by.

export const SOUND_KINDS = ['tap', 'select', 'toggle', 'open', 'close', 'navigate', 'error', 'ready'] as const;
export type SoundKind = (typeof SOUND_KINDS)[number];

/**
 * Other names a caller or a marked element may use. The success sound (chime, sparkle) is the
 * ready recipe: it is what a status toast plays for a completed action.
 */
export const SOUND_ALIASES: Readonly<Record<string, SoundKind>> = Object.freeze({
  chime: 'ready',
  sparkle: 'ready',
  droplet: 'close',
  bloom: 'open',
  whisper: 'select',
  tick: 'select',
  scan: 'select',
  press: 'tap',
  release: 'tap',
  pulse: 'tap',
  page: 'navigate',
  arrival: 'navigate'
});

const KIND_SET: ReadonlySet<string> = new Set(SOUND_KINDS);

/** The kind a name plays, or null for a name that is neither a kind nor an alias. */
export function resolveSound(name: unknown): SoundKind | null {
  if (typeof name !== 'string') return null;
  if (KIND_SET.has(name)) return name as SoundKind;
  return Object.hasOwn(SOUND_ALIASES, name) ? SOUND_ALIASES[name] : null;
}

export type Emphasis = 'subtle' | 'normal' | 'strong';

const EMPHASIS_RANK: Readonly<Record<Emphasis, number>> = { subtle: 0, normal: 1, strong: 2 };

/** The emphasis a value names; anything else counts as normal. */
export function emphasisOf(value: unknown): Emphasis {
  return value === 'subtle' || value === 'strong' ? value : 'normal';
}

/** Whether a layer with minimum emphasis `min` plays at `requested`. */
export function reaches(requested: Emphasis, min: Emphasis): boolean {
  return EMPHASIS_RANK[requested] >= EMPHASIS_RANK[min];
}

/**
 * Multipliers applied to a whole sound. `sweep` is 1 or -1: at -1 every glide runs from its
 * target back to its start.
 */
export interface Shape {
  pitch: number;
  level: number;
  length: number;
  bright: number;
  sweep: number;
}

export const EMPHASIS_SHAPE: Readonly<Record<Emphasis, Readonly<Partial<Shape>>>> = {
  subtle: { level: 0.8, length: 0.85, bright: 0.75 },
  normal: {},
  strong: { pitch: 0.98, level: 1.08, length: 1.2, bright: 1.1 }
};

export type Direction = 'forward' | 'back';
export type InputKind = 'mouse' | 'touch' | 'pen' | 'keyboard';

export function directionOf(value: unknown): Direction | undefined {
  return value === 'forward' || value === 'back' ? value : undefined;
}

export function inputOf(value: unknown): InputKind | undefined {
  return value === 'mouse' || value === 'touch' || value === 'pen' || value === 'keyboard' ? value : undefined;
}

/** Tap's character per input device; a mouse is the reference. */
const INPUT_SHAPE: Readonly<Record<InputKind, Readonly<Partial<Shape>>>> = {
  mouse: {},
  touch: { pitch: 0.97, level: 0.92, bright: 0.45 },
  pen: { pitch: 1.02, bright: 1.3 },
  keyboard: { pitch: 0.94, length: 0.85, bright: 0.7 }
};

/** Kinds that soften when requested again in quick succession. */
const REPEATING: ReadonlySet<SoundKind> = new Set(['tap', 'select', 'toggle', 'navigate']);

/** How far into a rapid repeat a request is: 0 at a gap of 220 ms or more, 1 at 70 ms or less. */
export function repeatAmount(gapMs: number): number {
  const t = (220 - gapMs) / 150;
  return Math.min(1, Math.max(0, t));
}

function multiply(shape: Shape, factors: Readonly<Partial<Shape>>): void {
  for (const key of Object.keys(factors) as (keyof Shape)[]) shape[key] *= factors[key] ?? 1;
}

export interface ShapeRequest {
  emphasis: Emphasis;
  /** Milliseconds since the previous request of the same kind; Infinity when there was none. */
  gapMs: number;
  direction?: Direction;
  input?: InputKind;
}

export function shapeFor(kind: SoundKind, request: ShapeRequest): Shape {
  const shape: Shape = { pitch: 1, level: 1, length: 1, bright: 1, sweep: 1 };
  multiply(shape, EMPHASIS_SHAPE[request.emphasis]);
  if (REPEATING.has(kind)) {
    const t = repeatAmount(request.gapMs);
    multiply(shape, { level: 1 - 0.22 * t, length: 1 - 0.25 * t, bright: 1 - 0.2 * t });
  }
  if (kind === 'tap' && request.input) multiply(shape, INPUT_SHAPE[request.input]);
  if (kind === 'select' && request.direction) multiply(shape, { pitch: request.direction === 'forward' ? 1.05 : 0.95 });
  if ((kind === 'navigate' || kind === 'toggle') && request.direction === 'back') shape.sweep *= -1;
  return shape;
}
