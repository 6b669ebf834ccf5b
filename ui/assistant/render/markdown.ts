// Agent replies are Markdown: CommonMark with the GitHub extensions, where a single line break
// inside a paragraph is a hard break. Raw HTML is left in the output for the sanitiser to judge,
// and the result always goes through it.

import { Marked } from 'marked';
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
