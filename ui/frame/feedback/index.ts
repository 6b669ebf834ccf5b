// Interaction feedback: short synthesised sounds for the document's controls, and press scale.

import { feedbackFor } from './mount';
import type { PlayOptions } from './player';

export { mountFeedback } from './mount';
export type { PlayOptions } from './player';
export { SOUND_KINDS, SOUND_ALIASES, type SoundKind, type Emphasis, type Direction, type InputKind } from './kinds';

/** Plays `name` (a kind or an alias) through the current document's player. Never throws. */
export function play(name: string, options?: PlayOptions): void {
  feedbackFor(document).play(name, options);
}

/** The global switch of the current document's sounds. */
export function setEnabled(flag: boolean): void {
  feedbackFor(document).setEnabled(flag);
}

/** The global volume of the current document's sounds: clamped to 0 to 1, a non-number is ignored. */
export function setVolume(value: number): void {
  feedbackFor(document).setVolume(value);
}
