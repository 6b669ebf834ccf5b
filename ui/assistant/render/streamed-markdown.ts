// A reply that streams in grows at its end, and nearly all of what it already showed stays as it
// was. Re-reading the whole text on every load costs time in proportion to its length, so the
// blocks of the previous render are kept and only its last few are read again, together with what
// was added: a block can change only while it is one of the last few (a list that gains an item,
// a paragraph that becomes a table or a heading, a code fence that closes). Reading back
// RELEXED_BLOCKS blocks leaves a margin over what Markdown's rules need; when the stream ends the
// reply is drawn once more from its whole text.

import { drawnBlocks, lazyMarkdownBlocks, type MarkdownBlockSource } from './markdown';

/** How many of the previous render's last blocks are read again with the added text. */
export const RELEXED_BLOCKS = 4;

export interface BlockUpdate {
  /** How many of the previous blocks stay as they are. */
  keep: number;
  /** The blocks that follow them. */
  blocks: MarkdownBlockSource[];
}

/** Line ends as the Markdown reader sees them, so that block sources add up to the text. */
export function normalizeLineEnds(text: string): string {
  return text.includes('\r') ? text.replace(/\r\n?/g, '\n') : text;
}

/**
 * The change from the previous blocks (of `previousText`) to those of `text`. Null when `text`
 * does not continue `previousText`, or when its new part cannot be drawn block by block; the
 * caller then draws the whole text. Both texts have LF line ends.
 */
export function updateBlocks(
  previousText: string,
  previous: readonly MarkdownBlockSource[],
  text: string
): BlockUpdate | null {
  if (!text.startsWith(previousText)) return null;
  const keep = Math.max(0, previous.length - RELEXED_BLOCKS);
  let offset = 0;
  for (let index = 0; index < keep; index++) offset += previous[index].raw.length;
  const read = lazyMarkdownBlocks(text.slice(offset));
  if (!read) return null;
  // Blocks read again that came out as they were keep their drawing, and their inline content
  // is not read again.
  let same = 0;
  while (same < read.length && keep + same < previous.length && read[same].raw === previous[keep + same].raw) same++;
  const blocks = drawnBlocks(read.slice(same));
  return blocks && { keep: keep + same, blocks };
}
