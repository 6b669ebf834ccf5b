// Draws one reply into its container and remembers what was visible, so that the next render of
// the same container fades in only what was added.
//
// A finished reply is drawn from its whole text. While a reply streams, the container holds its
// Markdown blocks in order, and each render replaces only the blocks that changed (in practice
// the last one or two), which keeps a long reply's per-load cost to the size of what changed.
// The result is the same document a whole render gives; the first render after the stream ends
// draws the whole text once more.

import { markdownBlocks, renderReply, type MarkdownBlockSource } from './markdown';
import { sanitizeFragments } from './sanitize';
import { normalizeLineEnds, updateBlocks } from './streamed-markdown';
import { fadesNewText, prefersReducedMotion, sharedPrefixLength, visibleText, wrapNewTextIn } from './stream-fade';

export interface ReplyRenderer {
  /** Replaces the container's content with the rendered text; returns the number of fade-in tokens. */
  render(text: string, streaming: boolean): number;
}

interface DrawnBlock extends MarkdownBlockSource {
  nodes: Node[];
  /** The block's text, as textContent counts it. */
  text: string;
}

/** A text node left as it was before new text in it was wrapped for the fade-in. */
function unwrapToken(token: HTMLElement) {
  const text = token.firstChild;
  if (!(text instanceof Text) || token.childNodes.length !== 1) {
    token.replaceWith(...token.childNodes);
    return;
  }
  const before = token.previousSibling;
  token.replaceWith(text);
  if (before instanceof Text) {
    before.appendData(text.data);
    text.remove();
  }
}

export function createReplyRenderer(
  container: HTMLElement,
  reducedMotion: () => boolean = () => prefersReducedMotion()
): ReplyRenderer {
  let previous = '';
  // While streaming: the text drawn and its blocks; null when the container holds a whole render.
  let drawn: { source: string; blocks: DrawnBlock[] } | null = null;
  let tokens: HTMLElement[] = [];

  const drawBlocks = (sources: readonly MarkdownBlockSource[]): DrawnBlock[] =>
    sanitizeFragments(sources.map((block) => block.html)).map((nodes, index) => ({
      ...sources[index],
      nodes,
      text: nodes.map((node) => node.textContent ?? '').join('')
    }));

  /** Draws a streamed text block by block; false when it has to be drawn whole. */
  function drawStreamed(text: string): boolean {
    const source = normalizeLineEnds(text);
    const update = drawn ? updateBlocks(drawn.source, drawn.blocks, source) : null;
    if (drawn && update) {
      const kept = drawn.blocks.slice(0, update.keep);
      for (const block of drawn.blocks.slice(update.keep))
        for (const node of block.nodes) node.parentNode?.removeChild(node);
      for (const token of tokens) if (container.contains(token)) unwrapToken(token);
      const added = drawBlocks(update.blocks);
      container.append(...added.flatMap((block) => block.nodes));
      drawn = { source, blocks: [...kept, ...added] };
      return true;
    }
    const sources = markdownBlocks(source);
    if (!sources) return false;
    const blocks = drawBlocks(sources);
    container.replaceChildren(...blocks.flatMap((block) => block.nodes));
    drawn = { source, blocks };
    return true;
  }

  return {
    render(text, streaming) {
      if (!streaming || !drawStreamed(text)) {
        drawn = null;
        container.innerHTML = renderReply(text);
      }
      tokens = [];
      const next = drawn
        ? drawn.blocks
            .map((block) => block.text)
            .join('')
            .trimEnd()
        : visibleText(container);
      const shared = sharedPrefixLength(previous, next);
      previous = next;
      if (!fadesNewText(streaming, reducedMotion())) return 0;
      if (!drawn) {
        tokens = wrapNewTextIn([container], 0, shared);
        return tokens.length;
      }
      // Walk from the block in which the shared text ends: usually one of the new blocks, but
      // white space that ended the last render becomes new text once something follows it.
      let start = 0;
      let offset = 0;
      while (start < drawn.blocks.length && offset + drawn.blocks[start].text.length <= shared)
        offset += drawn.blocks[start++].text.length;
      tokens = wrapNewTextIn(
        drawn.blocks.slice(start).flatMap((block) => block.nodes),
        offset,
        shared
      );
      return tokens.length;
    }
  };
}
