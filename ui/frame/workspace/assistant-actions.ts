// What the conversation header and the shared dialogs ask of the assistant workspace: the
// conversation, its chat intents, calls with the agent and the assistant library. The
// conversation and its features supply these; until they do, the requests change nothing.

export type CallOption = 'in-app' | 'simulate-inbound' | 'simulate-outbound';
export type ChatIntentKind = 'agent' | 'knowledge' | 'task' | 'contacts' | 'calendar';

export interface AssistantActions {
  /** Opens a chat intent (for example "agent" for "Edit agent") for the agent. */
  openChatIntent(kind: ChatIntentKind, agentId: string): void;
  exportConversation(agentId: string): void;
  clearConversation(agentId: string): void;
  startCall(option: CallOption, agentId: string): void;
}

export const PENDING_ASSISTANT_ACTIONS: AssistantActions = {
  openChatIntent: () => {},
  exportConversation: () => {},
  clearConversation: () => {},
  startCall: () => {}
};
