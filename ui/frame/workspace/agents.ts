// The agents as the workspace frame shows them: the list of the `workspace` document, which
// agent the conversation shows, and the sidebar's search and previews.

export const WORKSPACE_KEY = 'workspace';
export const DEFAULT_AGENT_COLOR = 'var(--color-logo-gold)';
export const NO_PREVIEW = 'Edit agent configuration';

export interface AgentSummary {
  id: string;
  name: string;
  /** The avatar colour, a style expression. */
  color: string;
  /** A group agent has members. */
  group: boolean;
  /** Whether its urgent live calls raise alerts. */
  notifications: boolean;
}

export interface AgentRoster {
  agents: AgentSummary[];
  /** The selected agent's id, "" when none. */
  active: string;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function summary(record: unknown): AgentSummary | null {
  if (!isRecord(record) || typeof record.id !== 'string' || record.id === '' || typeof record.name !== 'string') return null;
  return {
    id: record.id,
    name: record.name,
    color: typeof record.color === 'string' && record.color !== '' ? record.color : DEFAULT_AGENT_COLOR,
    group: Array.isArray(record.members),
    notifications: record.notifications !== false
  };
}

/** Reads the agent list of a `workspace` document; null when the document is not one. */
export function readRoster(value: unknown): AgentRoster | null {
  if (!isRecord(value) || !Array.isArray(value.agents)) return null;
  const agents: AgentSummary[] = [];
  for (const record of value.agents) {
    const agent = summary(record);
    if (agent === null || agents.some(({ id }) => id === agent.id)) return null;
    agents.push(agent);
  }
  return { agents, active: typeof value.active === 'string' ? value.active : '' };
}

/** The agent the conversation shows: the selected one, else the first. */
export function shownAgent(agents: readonly AgentSummary[], selectedId: string): AgentSummary | null {
  return agents.find(({ id }) => id === selectedId) ?? agents[0] ?? null;
}

/** The agents whose name contains the search text, ignoring case, in list order. */
export function matchingAgents(agents: readonly AgentSummary[], search: string): AgentSummary[] {
  const wanted = search.toLocaleLowerCase();
  return agents.filter(({ name }) => name.toLocaleLowerCase().includes(wanted));
}

export interface CachedMessage {
  role: 'user' | 'assistant';
  text: string;
}

/** The text of the last cached assistant message, else the invitation to configure the agent. */
export function previewText(messages: readonly CachedMessage[] | undefined): string {
  const last = messages?.findLast(({ role, text }) => role === 'assistant' && text.trim() !== '');
  return last?.text ?? NO_PREVIEW;
}
