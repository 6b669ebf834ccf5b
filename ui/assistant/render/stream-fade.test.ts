import { describe, expect, it } from 'vitest';
import { createReplyRenderer } from './reply-renderer';
import { prefersReducedMotion, sharedPrefixLength, STREAM_TOKEN_CLASS, wrapNewText } from './stream-fade';

const tokens = (root: ParentNode) =>
  [...root.querySelectorAll(`.${STREAM_TOKEN_CLASS}`)].map((token) => token.textContent);

function container(html = '') {
  const element = document.createElement('div');
  element.innerHTML = html;
  return element;
}

describe('the shared prefix of two renders', () => {
  it.each([
    ['', 'Hello', 0],
    ['Hello', 'Hello world', 5],
    ['Hello world', 'Hello', 5],
    ['Hello world', 'Hello there', 6],
    ['same', 'same', 4],
    ['a\u{1F600}', 'a\u{1F601}', 1],
    ['a\u{1F600}', 'a\u{1F600} b', 3]
  ])('%j then %j share %i units', (previous, next, shared) => {
    expect(sharedPrefixLength(previous, next)).toBe(shared);
  });
});

describe('wrapping new text', () => {
  it.each([
    [
      'splits a text node where the shared part ends',
      '<p>Hello world</p>',
      6,
      ['world'],
      '<p>Hello <span class="stream-token">world</span></p>'
    ],
    [
      'wraps whole nodes after a node boundary',
      '<p>Hi <b>you</b></p>',
      3,
      ['you'],
      '<p>Hi <b><span class="stream-token">you</span></b></p>'
    ],
    [
      'skips white-space-only nodes',
      '<p>One</p>\n<p>Two <b>three</b></p>',
      3,
      ['Two ', 'three'],
      '<p>One</p>\n<p><span class="stream-token">Two </span><b><span class="stream-token">three</span></b></p>'
    ],
    [
      'wraps everything when nothing was shared',
      '<ul>\n<li>a</li>\n<li>b</li>\n</ul>',
      0,
      ['a', 'b'],
      '<ul>\n<li><span class="stream-token">a</span></li>\n<li><span class="stream-token">b</span></li>\n</ul>'
    ],
    ['wraps nothing when all was shared', '<p>done</p>', 4, [], '<p>done</p>']
  ])('%s', (_, html, shared, wrapped, after) => {
    const root = container(html);
    const before = root.textContent;
    expect(wrapNewText(root, shared).map((token) => token.textContent)).toEqual(wrapped);
    expect(root.innerHTML).toBe(after);
    expect(root.textContent).toBe(before);
  });
});

describe('re-rendering a reply', () => {
  const renderer = (reducedMotion = false) => {
    const root = container();
    return { root, replies: createReplyRenderer(root, () => reducedMotion) };
  };

  it('fades in only the words added since the last render', () => {
    const { root, replies } = renderer();
    replies.render('The quick', true);
    expect(tokens(root)).toEqual(['The quick']);
    replies.render('The quick brown **fox**', true);
    expect(tokens(root)).toEqual([' brown ', 'fox']);
    expect(root.innerHTML).toBe(
      '<p>The quick<span class="stream-token"> brown </span><strong><span class="stream-token">fox</span></strong></p>\n'
    );
  });

  it('keeps counting across Markdown that changes shape', () => {
    const { root, replies } = renderer();
    replies.render('Steps:\n\n1. unpack\n', true);
    replies.render('Steps:\n\n1. unpack\n2. assemble', true);
    expect(tokens(root)).toEqual(['assemble']);
  });

  it('remembers text drawn without streaming, so it is not animated later', () => {
    const { root, replies } = renderer();
    expect(replies.render('Already here', false)).toBe(0);
    expect(replies.render('Already here, and new', true)).toBe(1);
    expect(tokens(root)).toEqual([', and new']);
  });

  it('ignores white space that was trailing before', () => {
    const { root, replies } = renderer();
    replies.render('Hello ', true);
    replies.render('Hello world', true);
    expect(tokens(root)).toEqual([' world']);
  });

  it('wraps nothing with reduced motion, and still draws the reply', () => {
    const { root, replies } = renderer(true);
    expect(replies.render('one', true)).toBe(0);
    expect(replies.render('one two', true)).toBe(0);
    expect(root.innerHTML).toBe('<p>one two</p>\n');
  });
});

describe('the reduced-motion preference', () => {
  it.each([
    ['reduce', { matchMedia: (query: string) => ({ matches: query === '(prefers-reduced-motion: reduce)' }) }, true],
    ['no preference', { matchMedia: () => ({ matches: false }) }, false],
    ['no media queries', {}, false]
  ])('%s', (_, view, reduced) => {
    expect(prefersReducedMotion(view as Pick<Window, 'matchMedia'> | undefined)).toBe(reduced);
  });
});
