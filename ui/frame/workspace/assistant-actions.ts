// What the conversation header and the shared dialogs ask of the assistant workspace: the
// conversation, its chat intents, calls with the agent and the assistant library. The
// conversation and its features supply these; until they do, the requests change nothing.

export type CallOption = 'in-app' | 'simulate-inbound' | 'simulate-outbound';
export type ChatIntentKind = 'agent' | 'knowledge' | 'task' | 'contacts' | 'calendar';

/** The recurring task or knowledge item a chat intent is about. */
export interface IntentItem {
  id: string;
  title: string;
}

export interface AssistantActions {
  /** Opens a chat intent (for example "agent" for "Edit agent") for the agent, narrowed to an item when one is given. */
  openChatIntent(kind: ChatIntentKind, agentId: string, item?: IntentItem): void;
  /** Loads the agent's conversation again (a task group it ran has finished). */
  reloadConversation(agentId: string): void;
  exportConversation(agentId: string): void;
  clearConversation(agentId: string): void;
  startCall(option: CallOption, agentId: string): void;
}

export const PENDING_ASSISTANT_ACTIONS: AssistantActions = {
  openChatIntent: () => {},
  reloadConversation: () => {},
  exportConversation: () => {},
  clearConversation: () => {},
  startCall: () => {}
};
