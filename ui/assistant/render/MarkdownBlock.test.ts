import { cleanup, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import MarkdownBlock from './MarkdownBlock.svelte';

afterEach(cleanup);

const tokens = (root: Element) => [...root.querySelectorAll('.stream-token')].map((token) => token.textContent);

describe('a Markdown block', () => {
  it('draws the sanitised reply and fades in only what a streamed update added', async () => {
    const { container, rerender } = render(MarkdownBlock, {
      props: { text: 'Hello <script>alert(1)</script>', streaming: true }
    });
    const block = container.querySelector('.markdown')!;
    expect(block.querySelector('script')).toBeNull();
    expect(tokens(block)).toEqual(['Hello ']);

    await rerender({ text: 'Hello there, *friend*', streaming: true });
    expect(block.textContent).toBe('Hello there, friend\n');
    expect(tokens(block)).toEqual([' there, ', 'friend']);

    await rerender({ text: 'Hello there, *friend*. Done.', streaming: false });
    expect(tokens(block)).toEqual([]);
  });

  it('carries the fade-in timing for its tokens', () => {
    const { container } = render(MarkdownBlock, { props: { text: 'x' } });
    const style = (container.querySelector('.markdown') as HTMLElement).style;
    expect([
      style.getPropertyValue('--stream-fade-from'),
      style.getPropertyValue('--stream-fade-duration'),
      style.getPropertyValue('--stream-fade-easing')
    ]).toEqual(['0.45', '150ms', 'cubic-bezier(0.23, 1, 0.32, 1)']);
  });
});
