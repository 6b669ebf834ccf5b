// How a reply's text reaches speech: the first sentence goes as soon as it is complete, and
// every text handed over is spoken in pieces the service accepts (at most 1500 characters),
// each cut at a space so that no word is split.

export const SPEAK_LIMIT = 1500;

/**
 * Where the first sentence of `text` ends: the index just after its mark (".", "!" or "?"
 * followed by white space, or a line break), provided the text before the mark is not blank.
 * -1 while no sentence is complete.
 */
export function firstSentenceEnd(text: string): number {
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    const mark = c === '\n' || ((c === '.' || c === '!' || c === '?') && i + 1 < text.length && /\s/.test(text[i + 1]));
    if (mark && text.slice(0, i).trim() !== '') return i + 1;
  }
  return -1;
}

/**
 * `text` cut into pieces of at most `limit` characters: each cut at the last space at or before
 * the limit (at the limit when there is none), the spaces that would start the rest dropped.
 */
export function speechPieces(text: string, limit = SPEAK_LIMIT): string[] {
  const pieces: string[] = [];
  let rest = text;
  while (rest.length > limit) {
    const space = rest.lastIndexOf(' ', limit);
    const cut = space > 0 ? space : limit;
    pieces.push(rest.slice(0, cut));
    rest = rest.slice(cut).replace(/^ +/, '');
  }
  if (rest.trim() !== '') pieces.push(rest);
  return pieces.filter((piece) => piece.trim() !== '');
}
