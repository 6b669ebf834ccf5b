// The allow-list every rendered reply passes through before it reaches the page. Markdown output
// (and any raw HTML the agent wrote into it) is reduced to a fixed set of text and structure
// elements; everything that could run code, load something or submit something is removed.

import DOMPurify, { type Config, type DOMPurify as Purifier } from 'dompurify';

export const ALLOWED_ELEMENTS: readonly string[] = [
  // sections
  'address',
  'article',
  'aside',
  'footer',
  'header',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'hgroup',
  'main',
  'nav',
  'section',
  // blocks
  'blockquote',
  'dd',
  'div',
  'dl',
  'dt',
  'figcaption',
  'figure',
  'hr',
  'li',
  'menu',
  'ol',
  'p',
  'pre',
  'ul',
  // inline text
  'a',
  'abbr',
  'b',
  'bdi',
  'bdo',
  'br',
  'cite',
  'code',
  'data',
  'dfn',
  'em',
  'i',
  'kbd',
  'mark',
  'q',
  'rb',
  'rp',
  'rt',
  'rtc',
  'ruby',
  's',
  'samp',
  'small',
  'span',
  'strong',
  'sub',
  'sup',
  'time',
  'u',
  'var',
  'wbr',
  // tables
  'caption',
  'col',
  'colgroup',
  'table',
  'tbody',
  'td',
  'tfoot',
  'th',
  'thead',
  'tr'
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

// An href passes when it starts with an allowed scheme, or carries no scheme at all: no colon
// before the first "/", "?" or "#" (so "/", "//", "#", "?" and plain relative paths). Any other
// colon there makes it a link with a scheme of its own, whatever its characters ("s3:", "web+x1:",
// "z39.50s:"), and it loses the href. The sanitiser strips white space and control characters
// before testing, so "java\tscript:" and "\u0001javascript:" are seen as what a browser would make of them.
const ALLOWED_HREF = new RegExp(`^(?:(?:${ALLOWED_SCHEMES.join('|')}):|[^:/?#]*(?:[/?#]|$))`, 'i');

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

const IN_PLACE_CONFIG: Config = { ...CONFIG, IN_PLACE: true };

let purifier: Purifier | null = null;
let inPlace: Purifier | null = null;

/** A sanitiser of our own, so that its attribute hook never reaches other users of the library. */
function ownPurifier(): Purifier {
  const own = DOMPurify(window);
  own.addHook('uponSanitizeAttribute', (node, event) => {
    const allowed = ALLOWED_ATTRIBUTES[node.nodeName.toLowerCase()];
    if (!allowed || !allowed.includes(event.attrName)) event.keepAttr = false;
  });
  return own;
}

function instance(): Purifier {
  purifier ??= ownPurifier();
  return purifier;
}

/** The in-place sanitiser keeps its configuration, which saves reading it again on each call. */
function inPlaceInstance(): Purifier {
  if (inPlace) return inPlace;
  inPlace = ownPurifier();
  inPlace.setConfig(IN_PLACE_CONFIG);
  return inPlace;
}

/** The allow-listed form of an HTML fragment, as HTML text with its text re-escaped. */
export function sanitizeHtml(html: string): string {
  return instance().sanitize(html, CONFIG);
}

let template: HTMLTemplateElement | null = null;

/**
 * The allow-listed nodes of several HTML fragments, one list per fragment, in one pass of the
 * sanitiser. Each fragment must be well-formed on its own (Markdown output without raw HTML): it
 * is wrapped in an element of its own, which a well-formed fragment cannot close. The fragments
 * are parsed into an inert template (nothing in it loads or runs) and cleaned there in place, so
 * no document is made for them and the nodes are never serialised and parsed again.
 */
export function sanitizeFragments(fragments: readonly string[]): Node[][] {
  if (fragments.length === 0) return [];
  template ??= document.createElement('template');
  template.innerHTML = `<div>${fragments.map((html) => `<div>${html}</div>`).join('')}</div>`;
  const root = template.content.firstElementChild;
  if (!root) throw new Error('A fragment was not well-formed on its own');
  inPlaceInstance().sanitize(root);
  // Removing an element but keeping its text leaves neighbouring text nodes apart; joined, the
  // nodes are those the same HTML gives when parsed as a string.
  root.normalize();
  const wrappers = [...root.childNodes];
  template.content.replaceChildren();
  if (wrappers.length !== fragments.length || wrappers.some((node) => node.nodeName !== 'DIV')) {
    throw new Error('A fragment was not well-formed on its own');
  }
  return wrappers.map((wrapper) => [...wrapper.childNodes]);
}
