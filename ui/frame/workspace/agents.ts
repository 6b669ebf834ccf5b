// The agents as the workspace frame shows them: which agent the conversation shows, and the
// sidebar's search and previews.

import type { AgentRecord } from '#assistant/agent-record.ts';
import { markdownPlainText } from '#assistant/render/plain-text.ts';

export const NO_PREVIEW = 'Edit agent configuration';

/** What the frame shows of an agent. */
export type AgentSummary = Pick<AgentRecord, 'id' | 'name' | 'color' | 'members' | 'notifications'>;

/** A group agent has members. */
export function isGroup(agent: AgentSummary): boolean {
  return agent.members !== undefined;
}

/** The member agents of a group, in its order; a member named twice is listed once. */
export function groupMembers<T extends AgentSummary>(group: AgentSummary, agents: readonly T[]): T[] {
  return [...new Set(group.members ?? [])].flatMap((memberId) => agents.filter((other) => other.id === memberId));
}

/** The agent the conversation shows: the selected one, else the first. */
export function shownAgent<T extends AgentSummary>(agents: readonly T[], selectedId: string): T | null {
  return agents.find(({ id }) => id === selectedId) ?? agents[0] ?? null;
}

/** The agents whose name contains the search text, ignoring case, in list order. */
export function matchingAgents<T extends AgentSummary>(agents: readonly T[], search: string): T[] {
  const wanted = search.toLocaleLowerCase();
  return agents.filter(({ name }) => name.toLocaleLowerCase().includes(wanted));
}

export interface CachedMessage {
  role: 'user' | 'assistant';
  text: string;
}

/**
 * The plain text of the last cached assistant message that has words, else the invitation to
 * configure the agent.
 */
export function previewText(messages: readonly CachedMessage[] | undefined): string {
  for (const { role, text } of [...(messages ?? [])].reverse()) {
    const plain = role === 'assistant' ? markdownPlainText(text) : '';
    if (plain !== '') return plain;
  }
  return NO_PREVIEW;
}
