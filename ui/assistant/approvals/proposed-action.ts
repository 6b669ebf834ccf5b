// A proposed action (a job) as GET /app/agent-jobs lists it: an agent's change or call that waits
// for the subscriber's decision. Only the fields the client reads are typed; payloads arrive
// unchecked and every card builder reads its fields defensively.

import { isJsonObject, type JsonObject } from '#repository/json-checks.ts';

export const AWAITING_APPROVAL = 'awaiting_approval';

export interface ProposedAction {
  id: string;
  /** The chat request that proposed it. */
  executionId: string;
  /** "awaiting_approval", "queued" or another in-progress value, "completed", "cancelled", "failed". */
  status: string;
  error?: string;
  payload: JsonObject & { type?: unknown };
}

/** The well-formed actions of a listing, in its order; null when the answer is not a list. */
export function readProposedActions(value: unknown): ProposedAction[] | null {
  if (!Array.isArray(value)) return null;
  return value.filter(isProposedAction);
}

function isProposedAction(value: unknown): value is ProposedAction {
  return (
    isJsonObject(value) &&
    typeof value.id === 'string' &&
    typeof value.executionId === 'string' &&
    typeof value.status === 'string' &&
    (value.error === undefined || typeof value.error === 'string') &&
    isJsonObject(value.payload)
  );
}

/** Memory actions that are not deletions carry the share-with-calls choice when approved. */
export function takesShareChoice(action: ProposedAction): boolean {
  return action.payload.type === 'memory' && action.payload.operation !== 'delete';
}
