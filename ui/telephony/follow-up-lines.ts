// How one customer follow-up reads in the phone editor: its title, contact and state lines, the
// note it carries, and the actions it offers while open.

import { FOLLOW_UP_CATEGORY_LABELS, labelOf, type FollowUpTask } from '#calls/tasks/task-records.ts';
import {
  followUpActions,
  followUpContactLine,
  followUpStateLine,
  type ActionButton,
  type FollowUpAction
} from '#calls/tasks/task-rules.ts';

export const FOLLOW_UP_ACTION_FAILED = 'The task could not be updated.';
export const NO_FOLLOW_UPS = 'No customer follow-ups yet.';

export interface FollowUpLines {
  title: string;
  urgent: boolean;
  contact: string;
  state: string;
  /** Shown above the buttons: why an action is not offered, or what to check first. */
  note: string;
  actions: ActionButton<FollowUpAction>[];
}

export function followUpLines(task: FollowUpTask, locale?: string): FollowUpLines {
  const open = task.status === 'open';
  let note = '';
  if (open && task.category === 'booking-review')
    note = 'Booking outcome unconfirmed. Check before taking another action.';
  else if (open && task.category === 'callback' && task.callbackCallId) {
    note = `Callback ${task.callbackStatus || 'requested'}. Check call history for its outcome.`;
  }
  // In this list a plain "Cancel" reads as the task's cancellation; declining a booking keeps its word.
  const actions = followUpActions(task).map((button) =>
    button.action === 'cancel' && task.category !== 'booking-approval' ? { ...button, label: 'Cancel task' } : button
  );
  return {
    title: labelOf(FOLLOW_UP_CATEGORY_LABELS, task.category),
    urgent: task.urgentFlagged,
    contact: task.taskGroupTitle ? `${followUpContactLine(task)} · ${task.taskGroupTitle}` : followUpContactLine(task),
    state: followUpStateLine(task, locale),
    note,
    actions
  };
}
