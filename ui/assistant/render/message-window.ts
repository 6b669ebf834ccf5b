// A conversation can hold thousands of messages, and drawing a reply costs far more than keeping
// it in memory. The thread draws the newest messages when it opens and earlier ones, a step at a
// time, as the reader scrolls up. The first message drawn is remembered by id, so messages that
// arrive later do not push older ones out of the window.

/** Messages drawn when a conversation opens. */
export const FIRST_WINDOW = 24;
/** Messages added each time the reader reaches the top of what is drawn. */
export const WINDOW_STEP = 12;

/**
 * Where the drawn messages start: at the remembered first message while it is still there,
 * otherwise with the newest FIRST_WINDOW messages.
 */
export function windowStart(messages: readonly { id: string }[], firstId: string | null): number {
  if (firstId !== null) {
    const index = messages.findIndex(({ id }) => id === firstId);
    if (index >= 0) return index;
  }
  return Math.max(0, messages.length - FIRST_WINDOW);
}

/** The id of the first message to draw after one more step towards the start, or null when all are drawn. */
export function earlierStart(messages: readonly { id: string }[], start: number): string | null {
  if (start <= 0) return null;
  return messages[Math.max(0, start - WINDOW_STEP)].id;
}
