// Turns a recipe into the concrete layers of one play: emphasis picks the layers, the shape and
// the random variation scale them.

import { reaches, type Emphasis, type Shape } from './kinds';
import type { Recipe } from './recipes';

export interface PlannedLayer {
  source: 'tone' | 'noise';
  /** Noise layers only. */
  filter?: 'lowpass' | 'bandpass';
  q?: number;
  /** Where the frequency starts and where it ends; the same when the layer does not glide. */
  from: number;
  to: number;
  glideTime: number;
  attack: number;
  decay: number;
  peak: number;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** Layers at or above this frequency take the shape's brightness. */
export const BRIGHT_FROM = 2500;

/** A factor spread uniformly around 1 by up to ± `spread`. */
function around(random: () => number, spread: number): number {
  return 1 + (2 * random() - 1) * spread;
}

export function planLayers(recipe: Recipe, emphasis: Emphasis, shape: Shape, random: () => number): PlannedLayer[] {
  const vary = recipe.vary;
  const playPitch = vary ? around(random, vary.pitch) : 1;
  const force = vary ? around(random, vary.level) : 1;
  const pitch = clamp(shape.pitch, 0.75, 1.25);
  const length = clamp(shape.length, 0.6, 1.6);

  return recipe.layers
    .filter((layer) => reaches(emphasis, layer.min))
    .map((layer) => {
      const layerPitch = !vary ? 1 : layer.source === 'tone' ? around(random, 0.005) : force;
      const decayFactor = vary ? around(random, 0.1) : 1;
      const gain = clamp(shape.level * (layer.frequency >= BRIGHT_FROM ? shape.bright : 1), 0, 1.5);
      const scale = pitch * playPitch * layerPitch;
      const start = layer.frequency * scale;
      const target = (layer.glideTo ?? layer.frequency) * scale;
      const decay = layer.decay * length * decayFactor;
      const reversed = shape.sweep < 0;
      return {
        source: layer.source,
        ...(layer.source === 'noise' ? { filter: layer.filter, q: layer.q } : {}),
        from: reversed ? target : start,
        to: reversed ? start : target,
        glideTime: layer.glideTime ?? layer.attack + decay,
        attack: layer.attack,
        decay,
        peak: layer.peak * gain * force
      };
    });
}
