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

export const bench: BenchState = $state({ messages: [], activeId: '', busy: false, files: {}, conversation: 0 });
