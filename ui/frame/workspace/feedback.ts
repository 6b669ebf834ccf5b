// The sounds the workspace plays itself (toasts, menus). Interaction feedback is mounted by the
// root layout; until it is, these requests play nothing.

export type FeedbackKind = 'open' | 'close' | 'error' | 'ready';

export function playFeedback(kind: FeedbackKind): void {
  void kind;
}
