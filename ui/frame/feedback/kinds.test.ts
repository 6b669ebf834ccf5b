import { describe, expect, it } from 'vitest';
import {
  emphasisOf,
  repeatAmount,
  resolveSound,
  shapeFor,
  SOUND_KINDS,
  type Shape,
  type ShapeRequest,
  type SoundKind
} from './kinds';

describe('resolveSound', () => {
  it.each([
    ['chime', 'ready'],
    ['sparkle', 'ready'],
    ['droplet', 'close'],
    ['bloom', 'open'],
    ['whisper', 'select'],
    ['tick', 'select'],
    ['scan', 'select'],
    ['press', 'tap'],
    ['release', 'tap'],
    ['pulse', 'tap'],
    ['page', 'navigate'],
    ['arrival', 'navigate']
  ])('maps the alias %s to %s', (alias, kind) => {
    expect(resolveSound(alias)).toBe(kind);
  });

  it('maps every kind to itself', () => {
    for (const kind of SOUND_KINDS) expect(resolveSound(kind)).toBe(kind);
  });

  it.each([[''], ['Tap'], [' tap'], ['success'], ['constructor'], ['toString'], [undefined], [3]])(
    'plays nothing for %j',
    (name) => {
      expect(resolveSound(name)).toBeNull();
    }
  );
});

const one: Shape = { pitch: 1, level: 1, length: 1, bright: 1, sweep: 1 };
const first = (request: Partial<ShapeRequest> = {}): ShapeRequest => ({
  emphasis: 'normal',
  gapMs: Infinity,
  ...request
});

function expectShape(actual: Shape, expected: Partial<Shape>): void {
  const want = { ...one, ...expected };
  for (const key of Object.keys(want) as (keyof Shape)[]) expect(actual[key], key).toBeCloseTo(want[key], 10);
}

describe('shapeFor', () => {
  it.each<[unknown, Partial<Shape>]>([
    ['subtle', { level: 0.8, length: 0.85, bright: 0.75 }],
    ['normal', {}],
    ['strong', { pitch: 0.98, level: 1.08, length: 1.2, bright: 1.1 }],
    ['loud', {}],
    [undefined, {}]
  ])('emphasis %j scales by its row', (emphasis, expected) => {
    expectShape(shapeFor('error', first({ emphasis: emphasisOf(emphasis) })), expected);
  });

  it.each<[number, number]>([
    [0, 1],
    [50, 1],
    [70, 1],
    [145, 0.5],
    [220, 0],
    [1000, 0],
    [Infinity, 0]
  ])('a repeat %d ms after the previous request is %d of the way to its softest', (gap, t) => {
    expect(repeatAmount(gap)).toBeCloseTo(t, 10);
  });

  it.each<[SoundKind, Partial<ShapeRequest>, Partial<Shape>]>([
    ['tap', { gapMs: 50 }, { level: 0.78, length: 0.75, bright: 0.8 }],
    ['select', { gapMs: 50 }, { level: 0.78, length: 0.75, bright: 0.8 }],
    ['toggle', { gapMs: 145 }, { level: 0.89, length: 0.875, bright: 0.9 }],
    ['navigate', { gapMs: 50, emphasis: 'subtle' }, { level: 0.8 * 0.78, length: 0.85 * 0.75, bright: 0.75 * 0.8 }],
    ['open', { gapMs: 50 }, {}],
    ['error', { gapMs: 50 }, {}],
    ['tap', { input: 'mouse' }, {}],
    ['tap', { input: 'touch' }, { pitch: 0.97, level: 0.92, bright: 0.45 }],
    ['tap', { input: 'pen' }, { pitch: 1.02, bright: 1.3 }],
    ['tap', { input: 'keyboard' }, { pitch: 0.94, length: 0.85, bright: 0.7 }],
    ['tap', { input: 'keyboard', gapMs: 50 }, { pitch: 0.94, level: 0.78, length: 0.85 * 0.75, bright: 0.7 * 0.8 }],
    ['select', { input: 'touch' }, {}],
    ['select', { direction: 'forward' }, { pitch: 1.05 }],
    [
      'select',
      { direction: 'back', emphasis: 'strong' },
      { pitch: 0.95 * 0.98, level: 1.08, length: 1.2, bright: 1.1 }
    ],
    ['navigate', { direction: 'back' }, { sweep: -1 }],
    ['toggle', { direction: 'back' }, { sweep: -1 }],
    ['toggle', { direction: 'forward' }, {}],
    ['open', { direction: 'back' }, {}],
    ['select', { direction: 'back' }, { pitch: 0.95 }]
  ])('%s with %j', (kind, request, expected) => {
    expectShape(shapeFor(kind, first(request)), expected);
  });
});
