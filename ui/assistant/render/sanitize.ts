// The allow-list every rendered reply passes through before it reaches the page. Markdown output
// (and any raw HTML the agent wrote into it) is reduced to a fixed set of text and structure
// elements; everything that could run code, load something or submit something is removed.

import DOMPurify, { type Config, type DOMPurify as Purifier } from 'dompurify';

export const ALLOWED_ELEMENTS: readonly string[] = [
  // sections
  'address', 'article', 'aside', 'footer', 'header', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6',
  'hgroup', 'main', 'nav', 'section',
  // blocks
  'blockquote', 'dd', 'div', 'dl', 'dt', 'figcaption', 'figure', 'hr', 'li', 'menu', 'ol', 'p',
  'pre', 'ul',
  // inline text
  'a', 'abbr', 'b', 'bdi', 'bdo', 'br', 'cite', 'code', 'data', 'dfn', 'em', 'i', 'kbd', 'mark',
  'q', 'rb', 'rp', 'rt', 'rtc', 'ruby', 's', 'samp', 'small', 'span', 'strong', 'sub', 'sup',
  'time', 'u', 'var', 'wbr',
  // tables
  'caption', 'col', 'colgroup', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr'
];

/** Attributes kept, per element; every other attribute of every element is removed. */
export const ALLOWED_ATTRIBUTES: Readonly<Record<string, readonly string[]>> = {
  a: ['href', 'title'],
  code: ['class'],
  th: ['align'],
  td: ['align']
};

/** Schemes a link may keep; protocol-relative and scheme-less (relative) references are kept too. */
export const ALLOWED_SCHEMES: readonly string[] = ['https', 'http', 'mailto'];

/** Disallowed elements whose content goes with them; other disallowed elements leave their text. */
export const DROPPED_WITH_CONTENT: readonly string[] = ['script', 'style', 'textarea', 'option', 'xmp'];

// An href passes when it starts with an allowed scheme, or does not start with a scheme at all: a
// first character that cannot begin a scheme (so "/", "//", "#", "?"), or letters that are not
// followed by a colon. The sanitiser strips white space and control characters before testing, so
// "java\tscript:" and "\u0001javascript:" are seen as what a browser would make of them.
const ALLOWED_HREF = new RegExp(`^(?:(?:${ALLOWED_SCHEMES.join('|')}):|[^a-z]|[a-z+.-]+(?:[^a-z+.:-]|$))`, 'i');

const CONFIG: Config = {
  ALLOWED_TAGS: [...ALLOWED_ELEMENTS],
  ALLOWED_ATTR: [...new Set(Object.values(ALLOWED_ATTRIBUTES).flat())],
  ALLOWED_URI_REGEXP: ALLOWED_HREF,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  ALLOW_UNKNOWN_PROTOCOLS: false,
  FORBID_CONTENTS: [...DROPPED_WITH_CONTENT],
  KEEP_CONTENT: true,
  RETURN_TRUSTED_TYPE: false
};

let purifier: Purifier | null = null;

/** One sanitiser of our own, so that its attribute hook never reaches other users of the library. */
function instance(): Purifier {
  if (purifier) return purifier;
  const own = DOMPurify(window);
  own.addHook('uponSanitizeAttribute', (node, event) => {
    const allowed = ALLOWED_ATTRIBUTES[node.nodeName.toLowerCase()];
    if (!allowed || !allowed.includes(event.attrName)) event.keepAttr = false;
  });
  purifier = own;
  return own;
}

/** The allow-listed form of an HTML fragment, as HTML text with its text re-escaped. */
export function sanitizeHtml(html: string): string {
  return instance().sanitize(html, CONFIG);
}

const FRAGMENT_CONFIG: Config & { RETURN_DOM_FRAGMENT: true } = { ...CONFIG, RETURN_DOM_FRAGMENT: true };

/**
 * The allow-listed nodes of several HTML fragments, one list per fragment, in one pass of the
 * sanitiser. Each fragment must be well-formed on its own (Markdown output without raw HTML): it
 * is wrapped in an element of its own, which a well-formed fragment cannot close.
 */
export function sanitizeFragments(fragments: readonly string[]): Node[][] {
  if (fragments.length === 0) return [];
  const wrapped = fragments.map((html) => `<div>${html}</div>`).join('');
  const clean = instance().sanitize(wrapped, FRAGMENT_CONFIG);
  const wrappers = clean ? [...clean.childNodes] : [];
  if (wrappers.length !== fragments.length || wrappers.some((node) => node.nodeName !== 'DIV')) {
    throw new Error('A fragment was not well-formed on its own');
  }
  return wrappers.map((wrapper) => [...wrapper.childNodes]);
}
