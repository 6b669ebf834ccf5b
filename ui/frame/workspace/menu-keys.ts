// Keyboard rules shared by the menus and the segmented choices: cyclic arrow movement, Home and
// End, and type-ahead over the entries' labels.

/** Typed letters further apart than this start a new search. */
export const TYPE_AHEAD_MS = 600;

/**
 * The index a key moves to among `count` entries, or null when the key does not move.
 * `forward` and `back` name the arrow keys of the control's direction.
 */
export function movedIndex(key: string, current: number, count: number, forward: string, back: string): number | null {
  if (count === 0) return null;
  switch (key) {
    case forward:
      return current < 0 ? 0 : (current + 1) % count;
    case back:
      return current < 0 ? count - 1 : (current - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

/** Is this key press a printable letter for type-ahead? */
export function isTypeAheadKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey'>): boolean {
  return event.key.length === 1 && event.key !== ' ' && !event.ctrlKey && !event.metaKey && !event.altKey;
}

/** Collects the letters typed in quick succession and finds the entry they start. */
export class TypeAhead {
  #typed = '';
  #last = -Infinity;

  /** Adds a letter typed at `time` (ms) and answers the first label it starts, or -1. */
  type(letter: string, time: number, labels: readonly string[]): number {
    this.#typed = time - this.#last > TYPE_AHEAD_MS ? letter : this.#typed + letter;
    this.#last = time;
    const typed = this.#typed.toLocaleLowerCase();
    return labels.findIndex((label) => label.trim().toLocaleLowerCase().startsWith(typed));
  }

  reset(): void {
    this.#typed = '';
    this.#last = -Infinity;
  }
}
