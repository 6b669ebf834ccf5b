// What the benchmark page changes between measurements; Thread.svelte reads it.
import type { ConversationMessage } from '#assistant/render/conversation-layout.ts';

export interface BenchFile {
  id: string;
  name: string;
}

export interface BenchState {
  messages: ConversationMessage[];
  activeId: string;
  busy: boolean;
  files: Record<string, BenchFile>;
  /** A new value opens the thread afresh, as choosing another agent does. */
  conversation: number;
}

// Messages and files are replaced whole, as the conversation's own state does.
class Bench implements BenchState {
  messages = $state.raw<ConversationMessage[]>([]);
  activeId = $state('');
  busy = $state(false);
  files = $state.raw<Record<string, BenchFile>>({});
  conversation = $state(0);
}

export const bench: BenchState = new Bench();
