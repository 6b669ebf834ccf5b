// How the composer presents the chat intent: the chip label and the field's placeholder.
import type { ChatIntent } from './conversation.svelte';

export const DEFAULT_PLACEHOLDER = 'Hi, what do you need today?';
export const CANCEL_INTENT_LABEL = 'Cancel chat action';

export interface IntentPresentation {
  /** Null when there is no chip. */
  chip: string | null;
  placeholder: string;
}

export function intentPresentation(intent: ChatIntent | null): IntentPresentation {
  switch (intent?.intent.type) {
    case undefined:
      return { chip: null, placeholder: DEFAULT_PLACEHOLDER };
    case 'agent':
      return {
        chip: 'Edit agent',
        placeholder:
          'What would you like to change—profile, phone connection, phone preferences, call settings, or business tools?'
      };
    case 'knowledge':
      return intent.memoryTitle !== undefined && intent.intent.memoryId !== undefined
        ? {
            chip: `Edit knowledge · ${intent.memoryTitle}`,
            placeholder: 'What would you like to change about this knowledge?'
          }
        : { chip: 'Edit knowledge', placeholder: 'What knowledge should I add, edit, or delete?' };
    case 'contacts':
      return { chip: 'Add contact', placeholder: 'Which contact should I add, edit, or delete?' };
    case 'calendar':
      return { chip: 'Edit calendar', placeholder: 'What calendar event should I add, edit, or delete?' };
    case 'recurring':
      return intent.taskName !== undefined && intent.intent.taskId !== undefined
        ? { chip: `Edit task · ${intent.taskName}`, placeholder: 'What would you like to change about this task?' }
        : { chip: 'Add task', placeholder: 'What should I do? For example, call five plumbers for quotes.' };
  }
}
