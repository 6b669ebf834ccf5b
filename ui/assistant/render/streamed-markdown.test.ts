import { describe, expect, it } from 'vitest';
import { renderReply } from './markdown';
import { createReplyRenderer } from './reply-renderer';
import { sanitizeFragments } from './sanitize';
import { sharedPrefixLength, wrapNewText } from './stream-fade';
import { RELEXED_BLOCKS, updateBlocks } from './streamed-markdown';
import { markdownBlocks } from './markdown';

// Lines of the kinds that change what earlier lines mean when more text arrives: list items and
// their continuations, setext underlines, table rows, fences, quotes with lazy lines, hard breaks.
const LINES = [
  '# H',
  '## Sub',
  'Para text here',
  'more *em* and **strong**',
  '- item',
  '  - nested',
  '    - deeper',
  '1. one',
  '2) two',
  '```',
  '```ts',
  '~~~',
  '    indented code',
  '| a | b |',
  '|---|:-:|',
  '| 1 | 2 |',
  'a | b',
  '> quote',
  '> - quoted item',
  '---',
  '===',
  'Setext',
  '',
  '',
  '  cont',
  '* star',
  '[link](https://x.example)',
  'https://auto.example/x',
  'a_b_c',
  '`code`',
  '- [x] done',
  '\\*esc',
  '&amp;',
  '    ',
  '-',
  '>',
  '|',
  'text with trailing  ',
  '~~strike~~',
  '**open',
  '_'
];

function generator(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    return s / 2 ** 32;
  };
}

/** What the reply looks like when every render draws the whole text, as the renderer did first. */
function wholeRenders() {
  const root = document.createElement('div');
  let previous = '';
  return {
    root,
    render(text: string) {
      root.innerHTML = renderReply(text);
      const next = (root.textContent ?? '').trimEnd();
      const shared = sharedPrefixLength(previous, next);
      previous = next;
      wrapNewText(root, shared);
    }
  };
}

describe('a streamed reply drawn block by block', () => {
  it('is, after every load, the document a whole render gives, fade-in tokens included', () => {
    let steps = 0;
    for (let doc = 0; doc < 60; doc++) {
      const random = generator(doc + 1);
      const lines = Array.from(
        { length: 8 + Math.floor(random() * 30) },
        () => LINES[Math.floor(random() * LINES.length)]
      );
      const text = lines.join(random() < 0.5 ? '\n' : '\n\n');
      const root = document.createElement('div');
      const streamed = createReplyRenderer(root, () => false);
      const reference = wholeRenders();
      for (let end = 1; end <= text.length; end += 1 + Math.floor(random() * 40)) {
        streamed.render(text.slice(0, end), true);
        reference.render(text.slice(0, end));
        expect(root.innerHTML, JSON.stringify(text.slice(0, end))).toBe(reference.root.innerHTML);
        steps++;
      }
      streamed.render(text, false);
      expect(root.innerHTML).toBe(renderReply(text));
    }
    expect(steps).toBeGreaterThan(500);
  }, 30_000);

  it.each([
    ['raw HTML', 'Intro\n\n<div>\n\nInside\n\n</div>', 'Intro\n\n<div>\n\nInside\n\n</div>\n\nAfter'],
    ['a link reference definition', 'See [the guide][g].\n\n', 'See [the guide][g].\n\n[g]: https://guide.example'],
    ['text that does not continue the last', 'First answer', 'Second answer']
  ])('falls back to a whole render for %s, with the same result', (_, first, second) => {
    const root = document.createElement('div');
    const renderer = createReplyRenderer(root, () => true);
    renderer.render(first, true);
    renderer.render(second, true);
    expect(root.innerHTML).toBe(renderReply(second));
  });

  it('reads again only the last blocks, and keeps those that came out the same', () => {
    const blocks = Array.from({ length: 10 }, (_, i) => `Paragraph ${i}.`);
    const before = blocks.join('\n\n');
    const previous = markdownBlocks(before)!;
    const update = updateBlocks(before, previous, `${before} More.`)!;
    expect(previous.length - update.keep).toBeLessThanOrEqual(RELEXED_BLOCKS);
    expect(update.keep).toBe(previous.length - 1);
    expect(update.blocks.map((block) => block.raw)).toEqual(['Paragraph 9. More.']);
    expect(updateBlocks(before, previous, 'Something else')).toBeNull();
  });

  it('normalises CR LF line ends so block sources still add up to the text', () => {
    const root = document.createElement('div');
    const renderer = createReplyRenderer(root, () => true);
    renderer.render('- one\r\n- two', true);
    renderer.render('- one\r\n- two\r\n- three', true);
    expect(root.innerHTML).toBe(renderReply('- one\r\n- two\r\n- three'));
  });
});

describe('sanitising several fragments at once', () => {
  it('gives each fragment its own allow-listed nodes', () => {
    const nodes = sanitizeFragments([
      '<p>one <img src=x onerror=alert(1)></p>\n',
      '',
      '<ul>\n<li><input type="checkbox"> two</li>\n</ul>\n'
    ]);
    const html = nodes.map((list) =>
      list.map((node) => (node instanceof Element ? node.outerHTML : node.textContent)).join('')
    );
    expect(html).toEqual(['<p>one </p>\n', '', '<ul>\n<li> two</li>\n</ul>\n']);
  });
});
