// Normal form of a typed international number: the digits after "+", with the usual
// separators of written numbers removed. Only the shape is checked, not the numbering plan.

const SEPARATORS = /[ ().-]/g;
const E164 = /^\+[1-9][0-9]{6,14}$/;

/** The E.164 form of `text`, or null when it has none. */
export function normaliseE164(text: string): string | null {
  const compact = text.trim().replace(SEPARATORS, '');
  return E164.test(compact) ? compact : null;
}
