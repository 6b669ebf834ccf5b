// Draws only the rows of a long list that are near the view of its scrolling ancestor (plus the
// focused row and the pinned ones), measuring each drawn row and keeping the rows in view where
// they are when rows above them change height or are added. Built during a component's set-up:
// `list` and `row(key)` are attachments for the list element and each drawn row.

import { untrack } from 'svelte';
import {
  anchorAt,
  anchorShift,
  estimateHeight,
  layoutRows,
  windowRows,
  type Anchor,
  type RowWindow
} from './row-window';

/** The height a row counts with before any is measured. */
const FALLBACK_ROW_PX = 64;
/** Rows drawn beyond each edge of the view: enough for Tab and the arrow keys to find the next
 *  row drawn, and for a fast scroll to reach drawn rows. */
const OVERSCAN_PX = 600;

export interface RowWindowingOptions {
  keys: () => readonly string[];
  /** Rows that stay drawn wherever they are (rows with open details). */
  pinned: () => Iterable<string>;
  /** A row to scroll into view once it is in the list. */
  target?: string;
}

export class RowWindowing {
  readonly #heights = new Map<string, number>();
  /** Bumped whenever a measured height changes. */
  #measured = $state(0);
  #viewTop = $state(0);
  #viewBottom = $state(typeof window === 'undefined' ? 800 : window.innerHeight);
  #focused = $state<string | null>(null);
  #gap = 0;
  #list: HTMLElement | null = null;
  #scroller: HTMLElement | null = null;
  #anchor: Anchor | null = null;
  #target: string;
  readonly #keys: () => readonly string[];
  readonly #pinned: () => Iterable<string>;
  readonly #observer: ResizeObserver | null;
  #observerFrame = 0;

  readonly layout = $derived.by(() => {
    void this.#measured;
    return layoutRows(this.#keys(), this.#heights, estimateHeight(this.#heights, FALLBACK_ROW_PX), this.#gap);
  });

  readonly window: RowWindow = $derived.by(() => {
    const { index } = this.layout;
    const pinned: number[] = [];
    for (const key of this.#pinned()) {
      const i = index.get(key);
      if (i !== undefined) pinned.push(i);
    }
    const focused = this.#focused === null ? undefined : index.get(this.#focused);
    if (focused !== undefined) pinned.push(focused);
    return windowRows(this.layout, {
      viewTop: this.#viewTop,
      viewBottom: this.#viewBottom,
      overscan: OVERSCAN_PX,
      gap: this.#gap,
      pinned
    });
  });

  constructor(options: RowWindowingOptions) {
    this.#keys = options.keys;
    this.#pinned = options.pinned;
    this.#target = options.target ?? '';
    // Later changes of drawn rows (a detail opening, the width changing) are measured a frame
    // on, so the observer never changes layout within its own notification.
    this.#observer =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            cancelAnimationFrame(this.#observerFrame);
            this.#observerFrame = requestAnimationFrame(() => {
              if (this.#measureDrawn()) this.#measured++;
            });
          });
    // After each drawing: measure the new rows, keep the rows in view in place, read the view.
    $effect(() => {
      void this.window;
      untrack(() => this.#settle());
    });
  }

  /** Attachment of the list element. */
  readonly list = (element: HTMLElement) => {
    this.#list = element;
    this.#gap = parseFloat(getComputedStyle(element).rowGap) || 0;
    this.#scroller = scrollingAncestor(element);
    const target: EventTarget = this.#scroller ?? window;
    const onScroll = () => this.#readView();
    target.addEventListener('scroll', onScroll, { passive: true });
    window.addEventListener('resize', onScroll, { passive: true });
    // A focused control that a drawing removes loses its focus in the middle of that drawing,
    // where state must not change: the focused row is noted once the drawing is done.
    const noteFocus = (key: string | null) => queueMicrotask(() => (this.#focused = key));
    const onFocusIn = (event: FocusEvent) => {
      const row = (event.target as Element).closest<HTMLElement>('[data-row-key]');
      noteFocus(row?.dataset.rowKey ?? null);
    };
    const onFocusOut = (event: FocusEvent) => {
      if (!(event.relatedTarget instanceof Node && element.contains(event.relatedTarget))) noteFocus(null);
    };
    element.addEventListener('focusin', onFocusIn);
    element.addEventListener('focusout', onFocusOut);
    untrack(() => {
      this.#measured++;
      this.#settle();
    });
    return () => {
      target.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onScroll);
      element.removeEventListener('focusin', onFocusIn);
      element.removeEventListener('focusout', onFocusOut);
      cancelAnimationFrame(this.#observerFrame);
      this.#observer?.disconnect();
      this.#list = null;
    };
  };

  /** Attachment of the drawn row of `key`. */
  row(key: string) {
    return (element: HTMLElement) => {
      element.dataset.rowKey = key;
      this.#observer?.observe(element);
      return () => this.#observer?.unobserve(element);
    };
  }

  #settle(): void {
    if (!this.#list) return;
    if (this.#measureDrawn()) {
      this.#measured++;
      return; // drawn anew, then settled again
    }
    const shift = anchorShift(this.layout, this.#anchor, this.#viewTop);
    if (shift !== 0) this.#scrollBy(shift);
    this.#readView();
    this.#scrollToTarget();
  }

  /** Records the heights of the drawn rows; true when one changed. */
  #measureDrawn(): boolean {
    if (!this.#list) return false;
    let changed = false;
    for (const row of this.#list.querySelectorAll<HTMLElement>(':scope > [data-row-key]')) {
      const height = row.getBoundingClientRect().height;
      const key = row.dataset.rowKey!;
      if (height > 0 && Math.abs((this.#heights.get(key) ?? -1) - height) >= 0.5) {
        this.#heights.set(key, height);
        changed = true;
      }
    }
    return changed;
  }

  #readView(): void {
    const list = this.#list;
    if (!list) return;
    const listTop = list.getBoundingClientRect().top;
    let top = 0;
    let height = window.innerHeight;
    if (this.#scroller) {
      top = this.#scroller.getBoundingClientRect().top + this.#scroller.clientTop;
      height = this.#scroller.clientHeight || height;
    }
    this.#viewTop = top - listTop;
    this.#viewBottom = top + height - listTop;
    this.#anchor = anchorAt(this.layout, this.#keys(), this.#viewTop, this.#gap);
  }

  #scrollBy(shift: number): void {
    if (this.#scroller) this.#scroller.scrollTop += shift;
    else window.scrollBy(0, shift);
  }

  #scrollToTarget(): void {
    if (!this.#target || !this.#list || !this.layout.index.has(this.#target)) return;
    const row = [...this.#list.querySelectorAll<HTMLElement>(':scope > [data-row-key]')].find(
      (element) => element.dataset.rowKey === this.#target
    );
    if (!row) return;
    this.#target = '';
    row.scrollIntoView?.({ block: 'nearest' });
    this.#readView();
  }
}

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node && node !== document.body; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll' || overflowY === 'overlay') return node;
  }
  return null;
}
