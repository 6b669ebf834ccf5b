// How the conversation thread scrolls. It opens at the newest message and stays there while the
// reader is there, so a streamed reply stays in view as it grows; once the reader scrolls up it
// stays where they left it. Near the top of what is drawn, earlier messages are drawn above with
// the reader's place kept: what they were looking at does not move.

/** How close to the end still counts as being at the newest message, in CSS pixels. */
export const PINNED_DISTANCE = 48;

export interface ScrollMetrics {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

/** Whether the view is at (or within PINNED_DISTANCE of) the end of the thread. */
export function atEnd({ scrollTop, scrollHeight, clientHeight }: ScrollMetrics): boolean {
  return scrollHeight - scrollTop - clientHeight <= PINNED_DISTANCE;
}

/** Whether earlier messages should be drawn: the view is within one screen of the top. */
export function nearStart({ scrollTop, clientHeight }: ScrollMetrics): boolean {
  return scrollTop < clientHeight;
}

export interface ThreadScrollOptions {
  /** Whether messages before the drawn ones exist. */
  hasEarlier(): boolean;
  /** Draws the next step of earlier messages, synchronously. */
  showEarlier(): void;
}

export interface ThreadScroll {
  /** Returns to the newest message and follows it again. */
  pin(): void;
  /** Draws earlier messages above, keeping the reader's place. Returns whether any were drawn. */
  showEarlier(): boolean;
  destroy(): void;
}

/** Follows the thread in `scroller`, whose growing content is `content`. */
export function followThread(scroller: HTMLElement, content: HTMLElement, options: ThreadScrollOptions): ThreadScroll {
  let pinned = true;

  const showEarlier = () => {
    if (!options.hasEarlier()) return false;
    const fromEnd = scroller.scrollHeight - scroller.scrollTop;
    options.showEarlier();
    scroller.scrollTop = scroller.scrollHeight - fromEnd;
    return true;
  };
  // Draws earlier messages until the view is more than a screen below the top, or all are drawn.
  const fill = () => {
    while (nearStart(scroller) && showEarlier());
  };
  // A resize observer must not change what it observes, so growth it notices is answered by a
  // fill in the next frame.
  let scheduled = 0;
  const onScroll = () => {
    pinned = atEnd(scroller);
    fill();
  };
  const observer = new ResizeObserver(() => {
    if (pinned) scroller.scrollTop = scroller.scrollHeight;
    if (scheduled === 0 && options.hasEarlier() && nearStart(scroller)) {
      scheduled = requestAnimationFrame(() => {
        scheduled = 0;
        fill();
      });
    }
  });

  scroller.addEventListener('scroll', onScroll, { passive: true });
  observer.observe(content);
  observer.observe(scroller);

  return {
    pin() {
      pinned = true;
      scroller.scrollTop = scroller.scrollHeight;
    },
    showEarlier,
    destroy() {
      cancelAnimationFrame(scheduled);
      scroller.removeEventListener('scroll', onScroll);
      observer.disconnect();
    }
  };
}
