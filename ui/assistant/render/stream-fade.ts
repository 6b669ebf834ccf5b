// While a reply is still being written it is re-rendered on every load. Only the text that was
// not visible before is wrapped in fade-in tokens, so what the user has already read stays still.

export const STREAM_TOKEN_CLASS = 'stream-token';
/** The fade-in of new text: from this opacity to full, over this time, on this curve. */
export const STREAM_FADE_FROM_OPACITY = 0.45;
export const STREAM_FADE_MS = 150;
export const STREAM_FADE_EASING = 'cubic-bezier(0.23, 1, 0.32, 1)';
export const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)';

const NOT_WHITE_SPACE = /\S/;

/** The text of a container as remembered between renders: trailing white space removed. */
export function visibleText(root: Node): string {
  return (root.textContent ?? '').trimEnd();
}

/**
 * How many leading UTF-16 units two texts share. The count never ends between the two halves of
 * a surrogate pair, so a changed emoji is treated as new as a whole.
 */
export function sharedPrefixLength(previous: string, next: string): number {
  const limit = Math.min(previous.length, next.length);
  let shared = 0;
  while (shared < limit && previous.charCodeAt(shared) === next.charCodeAt(shared)) shared += 1;
  if (shared > 0 && shared < next.length) {
    const last = next.charCodeAt(shared - 1);
    if (last >= 0xd800 && last <= 0xdbff) shared -= 1;
  }
  return shared;
}

/**
 * Wraps the text after the first `shared` characters of `root`'s text in fade-in tokens: each
 * text node that ends after that point and holds more than white space is split where the shared
 * part ends (when that falls inside it) and its new part is wrapped. Text nodes are counted in
 * document order, as textContent counts them. Returns the tokens made.
 */
export function wrapNewText(root: Node, shared: number): HTMLElement[] {
  return wrapNewTextIn([root], 0, shared);
}

/**
 * The same for a run of sibling nodes whose text starts `start` characters into the text the
 * shared count refers to: a text node of the run counts itself, any other node its descendants.
 */
export function wrapNewTextIn(nodes: readonly Node[], start: number, shared: number): HTMLElement[] {
  const pending: { node: Text; offset: number }[] = [];
  const visit = (text: Text) => {
    const end = start + text.data.length;
    if (end > shared && NOT_WHITE_SPACE.test(text.data))
      pending.push({ node: text, offset: Math.max(0, shared - start) });
    start = end;
  };
  for (const node of nodes) {
    if (node instanceof Text) {
      visit(node);
      continue;
    }
    const doc = node.ownerDocument ?? (node as Document);
    const walker = doc.createTreeWalker(node, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text; text = walker.nextNode()) visit(text as Text);
  }
  return pending.map(({ node, offset }) => {
    const doc = node.ownerDocument;
    const fresh = offset > 0 ? node.splitText(offset) : node;
    const token = doc.createElement('span');
    token.className = STREAM_TOKEN_CLASS;
    fresh.replaceWith(token);
    token.append(fresh);
    return token;
  });
}

/** Whether the user asked for reduced motion; false where the question cannot be asked. */
export function prefersReducedMotion(view: Pick<Window, 'matchMedia'> | undefined = globalThis.window): boolean {
  return typeof view?.matchMedia === 'function' && view.matchMedia(REDUCED_MOTION_QUERY).matches;
}

/** New text fades in only while the reply streams and the user has not asked for reduced motion. */
export function fadesNewText(streaming: boolean, reducedMotion: boolean): boolean {
  return streaming && !reducedMotion;
}
