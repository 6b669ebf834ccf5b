// Agent replies are Markdown: CommonMark with the GitHub extensions, where a single line break
// inside a paragraph is a hard break. Raw HTML is left in the output for the sanitiser to judge,
// and the result always goes through it.

import { Marked, type Token } from 'marked';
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
  const tokens = markdown.lexer(text);
  if (Object.keys(tokens.links).length > 0) return null;
  let standalone = true;
  markdown.walkTokens(tokens, (token: Token) => {
    if (token.type === 'html' || token.type === 'def') standalone = false;
  });
  if (!standalone) return null;
  return tokens.map((token) => ({ raw: token.raw, html: markdown.parser([token]) }));
}
