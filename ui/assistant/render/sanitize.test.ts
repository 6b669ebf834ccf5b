import { describe, expect, it } from 'vitest';
import { markdownToHtml, renderReply } from './markdown';
import { ALLOWED_ATTRIBUTES, ALLOWED_ELEMENTS, sanitizeFragments, sanitizeHtml } from './sanitize';
import { ALL_XSS_VECTORS, XSS_VECTORS } from './xss-vectors';

const HTML_NS = 'http://www.w3.org/1999/xhtml';
const WEB_PROTOCOLS = new Set(['http:', 'https:', 'mailto:']);

function parse(html: string): DocumentFragment {
  const template = document.createElement('template');
  template.innerHTML = html;
  return template.content;
}

/** Everything in an HTML fragment, parsed as the page would parse it, that the allow-list forbids. */
function unsafeParts(html: string): string[] {
  const found: string[] = [];
  for (const element of parse(html).querySelectorAll('*')) {
    const tag = element.localName;
    if (element.namespaceURI !== HTML_NS || !ALLOWED_ELEMENTS.includes(tag))
      found.push(`element ${element.namespaceURI} ${tag}`);
    for (const { name, value } of element.attributes) {
      if (name.startsWith('on')) found.push(`handler ${tag}[${name}]`);
      if (!(ALLOWED_ATTRIBUTES[tag] ?? []).includes(name)) found.push(`attribute ${tag}[${name}]`);
      if (name === 'href' && !WEB_PROTOCOLS.has(new URL(value, 'https://base.invalid/').protocol))
        found.push(`href ${value}`);
    }
  }
  return found;
}

const flat = (html: string) => html.replace(/>\n+</g, '><').trim();

describe('rendering a reply', () => {
  it.each([
    ['drops a script with its content', 'Before <script>alert("x")</script> after', '<p>Before  after</p>'],
    ['drops a raw image entirely', 'A <img src="cat.png" alt="cat" onerror="alert(1)"> B', '<p>A  B</p>'],
    ['drops a Markdown image entirely', '![a cat](https://example.com/cat.png)', '<p></p>'],
    ['keeps bold text', 'very <b>bold</b>', '<p>very <b>bold</b></p>'],
    ['keeps the text of a script link, not its href', '[click](javascript:alert(1))', '<p><a>click</a></p>'],
    ['drops a data link', '[d](data:text/html;base64,PHNjcmlwdD4=)', '<p><a>d</a></p>'],
    ['drops an entity-encoded script scheme', '<a href="&#x6A;avascript:alert(1)">e</a>', '<p><a>e</a></p>'],
    ['keeps a mailto link', '[mail](mailto:desk@example.com)', '<p><a href="mailto:desk@example.com">mail</a></p>'],
    [
      'keeps a web link and its title',
      '[site](https://example.com/a?b=1 "The site")',
      '<p><a href="https://example.com/a?b=1" title="The site">site</a></p>'
    ],
    [
      'keeps protocol-relative and relative links',
      '<a href="//example.com/x">p</a> <a href="/help">r</a>',
      '<p><a href="//example.com/x">p</a> <a href="/help">r</a></p>'
    ],
    [
      'keeps relative links with a colon after the path starts',
      '<a href="docs/a:b">d</a> <a href="#x:y">f</a> <a href="?q=a:b">q</a>',
      '<p><a href="docs/a:b">d</a> <a href="#x:y">f</a> <a href="?q=a:b">q</a></p>'
    ],
    [
      'drops schemes with digits and other scheme characters',
      '[a](s3://bucket/key) <a href="web+x1:run">b</a> <a href="z39.50s://h">c</a>',
      '<p><a>a</a> <a>b</a> <a>c</a></p>'
    ],
    [
      'links bare URLs',
      'see https://example.com/x',
      '<p>see <a href="https://example.com/x">https://example.com/x</a></p>'
    ],
    [
      'strips event handlers and other attributes',
      '<p onclick="x" style="color:red" class="c" id="i" data-x="1" aria-label="l">t</p>',
      '<p>t</p>'
    ],
    [
      'keeps class only on code',
      '<span class="x">s</span> <code class="language-py">c</code>',
      '<p><span>s</span> <code class="language-py">c</code></p>'
    ],
    [
      'gives links no target or rel',
      '<a href="https://example.com" target="_blank" rel="opener">x</a>',
      '<p><a href="https://example.com">x</a></p>'
    ],
    ['renders strikethrough as plain text', '~~gone~~ kept', '<p>gone kept</p>'],
    ['keeps a task item without its checkbox', '- [x] done\n- [ ] open', '<ul><li> done</li><li> open</li></ul>'],
    [
      'keeps the language class of a fenced block',
      '```ts\nconst a = 1 < 2;\n```',
      '<pre><code class="language-ts">const a = 1 &lt; 2;\n</code></pre>'
    ],
    ['renders an indented block as pre and code', '    raw  text', '<pre><code>raw  text\n</code></pre>'],
    ['makes a single line break a hard break', 'one\ntwo', '<p>one<br>two</p>'],
    [
      'keeps table alignment',
      '| a | b |\n|:--|--:|\n| 1 | 2 |',
      '<table><thead><tr><th align="left">a</th><th align="right">b</th></tr></thead><tbody><tr><td align="left">1</td><td align="right">2</td></tr></tbody></table>'
    ],
    ['drops alignment outside table cells', '<p align="center">c</p>', '<p>c</p>'],
    [
      'drops the content of style, textarea, option and xmp',
      '<style>p{}</style><textarea>t</textarea><select><option>o</option></select><xmp>x</xmp>end',
      'end'
    ],
    [
      'keeps the text of other dropped elements',
      '<video>fallback</video> <button>press</button> <font>old</font>',
      '<p>fallback press old</p>'
    ],
    ['re-escapes text', 'Tom & Jerry <3 <not a tag', '<p>Tom &amp; Jerry &lt;3 &lt;not a tag</p>']
  ])('%s', (_, markdown, html) => {
    expect(flat(renderReply(markdown))).toBe(html);
  });

  it.each(
    ALLOWED_ELEMENTS.filter(
      (tag) => !['table', 'caption', 'col', 'colgroup', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr'].includes(tag)
    )
  )('keeps a <%s> element', (tag) => {
    expect(sanitizeHtml(`<${tag}>t</${tag}>`)).toMatch(new RegExp(`^<${tag}>`));
  });

  it('keeps every table element', () => {
    const table =
      '<table><caption>c</caption><colgroup><col></colgroup><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody><tfoot><tr><td>f</td></tr></tfoot></table>';
    expect(sanitizeHtml(table)).toBe(table);
  });

  it('leaves other users of the sanitiser untouched by its attribute rules', async () => {
    const { default: shared } = await import('dompurify');
    renderReply('<p>warm up</p>');
    expect(shared.sanitize('<p title="kept">t</p>')).toBe('<p title="kept">t</p>');
  });
});

describe('hostile replies', () => {
  it('has a corpus of more than a hundred vectors', () => {
    expect(ALL_XSS_VECTORS.length).toBeGreaterThan(100);
  });

  it('flags the vectors when nothing sanitises them', () => {
    const harmless = ALL_XSS_VECTORS.filter((vector) => unsafeParts(markdownToHtml(vector)).length === 0);
    expect(harmless.length).toBeLessThan(ALL_XSS_VECTORS.length / 10);
  });

  describe.each(Object.entries(XSS_VECTORS))('%s', (_, vectors) => {
    it.each(vectors)('%j renders harmless', (vector) => {
      for (const html of [renderReply(vector), sanitizeHtml(vector)]) {
        expect(unsafeParts(html)).toEqual([]);
        // The tree the page builds from the output passes the allow-list unchanged: nothing in it
        // turns into something else when parsed again.
        const page = document.createElement('div');
        page.append(parse(html));
        expect(sanitizeHtml(page.innerHTML)).toBe(page.innerHTML);
      }
    });

    // Streamed replies are cleaned as nodes in an inert template. Only Markdown output without
    // raw HTML goes that way, but what it gives for hostile input must be harmless too.
    it.each(vectors)('%j cleaned as nodes is harmless', (vector) => {
      let nodes: Node[][];
      try {
        nodes = sanitizeFragments([vector]);
      } catch {
        return; // refused: the vector closed its wrapper
      }
      const page = document.createElement('div');
      page.append(...nodes.flat());
      // The nodes go into the page as they are, so they themselves must pass the allow-list.
      const outside = [...page.querySelectorAll('*')].flatMap((element) => {
        const name = element.localName;
        if (!ALLOWED_ELEMENTS.includes(name) || element.namespaceURI !== 'http://www.w3.org/1999/xhtml') return [name];
        return element
          .getAttributeNames()
          .filter((attribute) => !(ALLOWED_ATTRIBUTES[name] ?? []).includes(attribute))
          .map((attribute) => `${name}[${attribute}]`);
      });
      expect(outside).toEqual([]);
      expect(unsafeParts(page.innerHTML)).toEqual([]);
    });
  });
});
