// Recurring tasks: scheduled instructions of the agents, kept in the `recurring` document. The
// panel lists and deletes them; creating and editing go through the conversation.

export interface RecurringTask {
  id: string;
  agentId: string;
  title: string;
  instructions: string;
  schedule: string;
}

export const RECURRING_LIMIT = 1000;

const ID = /^[A-Za-z0-9_-]{1,100}$/;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Lengths count UTF-16 code units, as the web view's own text fields do.
function filledText(value: unknown, max: number): value is string {
  return typeof value === 'string' && value.length >= 1 && value.length <= max && value.trim() !== '';
}

/** The document's entries, or null when it breaks any rule (the document is then unreadable). */
export function readRecurringDocument(value: unknown): RecurringTask[] | null {
  if (!Array.isArray(value) || value.length > RECURRING_LIMIT) return null;
  const ids = new Set<string>();
  const tasks: RecurringTask[] = [];
  for (const entry of value) {
    if (!isRecord(entry)) return null;
    const { id, agentId, title, instructions, schedule } = entry;
    if (typeof id !== 'string' || !ID.test(id) || ids.has(id)) return null;
    if (typeof agentId !== 'string' || !ID.test(agentId)) return null;
    if (!filledText(title, 200) || !filledText(instructions, 10_000) || !filledText(schedule, 500)) return null;
    ids.add(id);
    // Members this client does not know are kept, so a write of the list does not drop them.
    tasks.push({ ...entry, id, agentId, title, instructions, schedule });
  }
  return tasks;
}
