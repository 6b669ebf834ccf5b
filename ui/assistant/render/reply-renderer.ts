// Draws one reply into its container and remembers what was visible, so that the next render of
// the same container fades in only what was added.

import { renderReply } from './markdown';
import { fadesNewText, prefersReducedMotion, sharedPrefixLength, visibleText, wrapNewText } from './stream-fade';

export interface ReplyRenderer {
  /** Replaces the container's content with the rendered text; returns the number of fade-in tokens. */
  render(text: string, streaming: boolean): number;
}

export function createReplyRenderer(
  container: HTMLElement,
  reducedMotion: () => boolean = () => prefersReducedMotion()
): ReplyRenderer {
  let previous = '';
  return {
    render(text, streaming) {
      container.innerHTML = renderReply(text);
      const next = visibleText(container);
      const shared = sharedPrefixLength(previous, next);
      previous = next;
      if (!fadesNewText(streaming, reducedMotion())) return 0;
      return wrapNewText(container, shared).length;
    }
  };
}
