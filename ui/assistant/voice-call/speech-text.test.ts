import { describe, expect, it } from 'vitest';
import { firstSentenceEnd, speechPieces } from './speech-text';

describe('firstSentenceEnd', () => {
  it.each([
    ['Hello there. How are you', 12],
    ['Wait! Now', 5],
    ['Really? Yes', 7],
    ['line one\nline two', 9],
    ['No end yet', -1],
    ['A period at the very end.', -1],
    ['3.5 pounds is it', -1],
    ['   . later text', -1],
    ['\nthen text', -1],
    ['Version 2.0 is out. Next', 19]
  ])('%j ends its first sentence at %i', (text, end) => {
    expect(firstSentenceEnd(text)).toBe(end);
  });
});

describe('speechPieces', () => {
  const words = (count: number, word = 'word') => Array.from({ length: count }, () => word).join(' ');

  it('cuts a 3100-character reply into three pieces at spaces', () => {
    // 620 words of four letters with spaces between them: 3099 characters, plus a final mark.
    const text = `${words(620)}.`;
    expect(text.length).toBe(3100);
    const pieces = speechPieces(text);
    expect(pieces).toHaveLength(3);
    for (const piece of pieces) {
      expect(piece.length).toBeLessThanOrEqual(1500);
      expect(piece.startsWith(' ')).toBe(false);
      expect(piece.endsWith(' ')).toBe(false);
    }
    expect(pieces.join(' ')).toBe(text);
    expect(pieces[0]).toHaveLength(1499);
  });

  it.each([
    ['a short reply stays whole', 'Hello.', ['Hello.']],
    ['a blank text gives nothing', '   ', []]
  ])('%s', (_, text, pieces) => {
    expect(speechPieces(text)).toEqual(pieces);
  });

  it('cuts at the limit when the text has no space, and drops the spaces that start the rest', () => {
    const text = `${'x'.repeat(1600)}   end`;
    expect(speechPieces(text)).toEqual(['x'.repeat(1500), `${'x'.repeat(100)}   end`]);
    expect(speechPieces(`${'y'.repeat(1500)}    tail`)).toEqual(['y'.repeat(1500), 'tail']);
  });
});
