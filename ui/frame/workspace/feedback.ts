// The sounds the workspace plays itself: toasts when they show, menus when they open and close,
// all at the subtle emphasis.

import { play } from '../feedback/index.ts';

export type FeedbackKind = 'open' | 'close' | 'error' | 'ready';

export function playFeedback(kind: FeedbackKind): void {
  play(kind, { emphasis: 'subtle' });
}
