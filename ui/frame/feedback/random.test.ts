import { describe, expect, it } from 'vitest';
import { noiseSamples, seededGenerator } from './random';

describe('seededGenerator', () => {
  it('yields the known sequence for seed 1', () => {
    const next = seededGenerator(1);
    expect([next(), next(), next(), next(), next()]).toEqual([
      0.6270739405881613, 0.002735721180215478, 0.5274470399599522, 0.9810509674716741, 0.9683778982143849
    ]);
  });

  it('repeats itself for a seed and differs between seeds', () => {
    const take = (seed: number) => Array.from({ length: 100 }, seededGenerator(seed));
    expect(take(3110)).toEqual(take(3110));
    expect(take(3110)).not.toEqual(take(5639));
    for (const value of take(5639)) expect(value >= 0 && value < 1).toBe(true);
  });

  it('turns outputs into noise samples in -1 to 1', () => {
    expect(Array.from(noiseSamples(1, 3))).toEqual(
      [0.2541478811763226, -0.994528557639569, 0.05489407991990447].map(Math.fround)
    );
  });
});
