// Agent replies are Markdown: CommonMark with the GitHub extensions, where a single line break
// inside a paragraph is a hard break. Raw HTML is left in the output for the sanitiser to judge,
// and the result always goes through it.

import { Marked, type Token, type TokensList } from 'marked';
import { sanitizeHtml } from './sanitize';

const markdown = new Marked({ async: false, gfm: true, breaks: true, pedantic: false });

/** Markdown to HTML, without sanitising. */
export function markdownToHtml(text: string): string {
  return markdown.parse(text, { async: false });
}

/** A reply as the page may show it: Markdown rendered, then reduced to the allow-list. */
export function renderReply(text: string): string {
  return sanitizeHtml(markdownToHtml(text));
}

/** One top-level block of a Markdown text: its source and its HTML (not yet sanitised). */
export interface MarkdownBlockSource {
  raw: string;
  html: string;
}

/**
 * The top-level blocks of a Markdown text, whose sources put together are the text and whose
 * HTML put together is `markdownToHtml(text)`. Null when the text's blocks cannot be drawn one by
 * one: raw HTML (an element may open in one block and close in another) or link reference
 * definitions (a definition changes links in other blocks). Line ends must already be LF.
 */
export function markdownBlocks(text: string): MarkdownBlockSource[] | null {
  const read = lazyMarkdownBlocks(text);
  return read && drawnBlocks(read);
}

/** The HTML of each of the blocks, or null when one cannot be drawn on its own. */
export function drawnBlocks(blocks: readonly LazyMarkdownBlock[]): MarkdownBlockSource[] | null {
  const drawn: MarkdownBlockSource[] = [];
  for (const block of blocks) {
    const html = block.html();
    if (html === null) return null;
    drawn.push({ raw: block.raw, html });
  }
  return drawn;
}

/** A top-level block whose HTML is worked out only when asked for. */
export interface LazyMarkdownBlock {
  raw: string;
  /** The block's HTML, or null when it cannot be drawn on its own (raw HTML). */
  html(): string | null;
}

/**
 * The blocks of a Markdown text as markdownBlocks() gives them, where only the block structure is
 * read up front and each block's inline content (emphasis, links, code spans: most of the work)
 * only when its HTML is asked for. Null when the text defines link references.
 */
export function lazyMarkdownBlocks(text: string): LazyMarkdownBlock[] | null {
  const lexer = new markdown.Lexer(markdown.defaults);
  const tokens = lexer.blockTokens(text);
  if (Object.keys((lexer.tokens as TokensList).links).length > 0) return null;
  const queue = lexer.inlineQueue;
  lexer.inlineQueue = [];
  return tokens.map((token) => ({
    raw: token.raw,
    html() {
      // The inline passes the block reader queued for this block, in their order.
      const targets = inlineTargets(token);
      for (const { src, tokens: into } of queue) if (targets.has(into)) lexer.inlineTokens(src, into);
      return standaloneHtml(token);
    }
  }));
}

/** The token arrays of a block and the blocks inside it that its inline content is read into. */
function inlineTargets(token: Token, into = new Set<Token[]>()): Set<Token[]> {
  if (token.type === 'table') {
    for (const cell of token.header) into.add(cell.tokens);
    for (const row of token.rows) for (const cell of row) into.add(cell.tokens);
  } else if (token.type === 'list') {
    for (const item of token.items) inlineTargets(item, into);
  }
  if ('tokens' in token && Array.isArray(token.tokens)) {
    into.add(token.tokens);
    for (const inner of token.tokens) inlineTargets(inner, into);
  }
  return into;
}

/** A block's HTML, or null when it holds raw HTML or a definition. */
function standaloneHtml(token: Token): string | null {
  let standalone = true;
  markdown.walkTokens([token], (inner: Token) => {
    if (inner.type === 'html' || inner.type === 'def') standalone = false;
  });
  return standalone ? markdown.parser([token]) : null;
}
