// The words of a Markdown reply without its markup, for one-line previews such as the sidebar's:
// headings, emphasis, links and code lose their syntax, tables and lists keep their cell and
// item texts, raw HTML tags and images are left out, and all white space becomes single spaces.

import { Lexer, type Token } from 'marked';

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ' };

/** Decodes the character references a Markdown source may carry. */
function decodeEntities(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (whole, name: string) => {
    if (name[0] === '#') {
      const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return ENTITIES[name.toLowerCase()] ?? whole;
  });
}

function words(tokens: readonly Token[], out: string[]): void {
  for (const token of tokens) {
    switch (token.type) {
      case 'html':
      case 'image':
      case 'hr':
      case 'space':
      case 'def':
        break;
      case 'code':
      case 'codespan':
        out.push(token.text);
        break;
      case 'br':
        out.push(' ');
        break;
      case 'table':
        for (const cell of [...token.header, ...token.rows.flat()]) {
          words(cell.tokens, out);
          out.push(' ');
        }
        break;
      case 'list':
        for (const item of token.items) {
          words(item.tokens, out);
          out.push(' ');
        }
        break;
      default:
        if ('tokens' in token && Array.isArray(token.tokens)) words(token.tokens, out);
        else if ('text' in token && typeof token.text === 'string') out.push(decodeEntities(token.text));
    }
    if (token.type === 'heading' || token.type === 'paragraph' || token.type === 'blockquote') out.push(' ');
  }
}

/** The plain text of a Markdown source, on one line. */
export function markdownPlainText(markdown: string): string {
  const out: string[] = [];
  words(new Lexer({ gfm: true, breaks: true }).lex(markdown), out);
  return out.join('').replace(/\s+/g, ' ').trim();
}
