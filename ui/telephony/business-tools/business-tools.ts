// The "Business tools" card's rules: reading the agent's resources, the effective call-knowledge
// selection (the service's `shared` until the user changes a switch, then the record's own list),
// and the calendar and appointment-length choices.

export interface KnowledgeSource {
  id: string;
  title: string;
  /** Processing status; "ready" and "completed" mean usable. */
  status: string;
  /** Whether the service currently shares it on calls. */
  shared: boolean;
}

export interface CalendarEntry {
  id: string;
  name: string;
}

export interface AgentResources {
  knowledge: KnowledgeSource[];
  calendars: CalendarEntry[];
  calendarConnected: boolean;
  calendarError: string;
}

export const LOADING_TOOLS = 'Loading tools…';
export const NO_KNOWLEDGE = 'No knowledge added.';
export const CALENDAR_ACCESS_HELP =
  'Allow this agent to check availability for callers. Connect Calendar in account settings first. Private event details are never shared.';
export const CUSTOMER_BOOKINGS_HELP =
  'Allow new bookings in the selected calendar without per-call owner approval. Callers cannot change existing appointments or read private events. Account restrictions still apply.';
export const CALL_KNOWLEDGE_HELP =
  'Choose the knowledge and files this agent may share with callers. Unselected sources stay private. Porting documents and passcodes are never included.';
export const CONNECTORS_PATH = '/app/settings?tab=connectors';
export const PRIMARY_CALENDAR = 'primary';
export const DEFAULT_APPOINTMENT_MINUTES = 30;
export const APPOINTMENT_MINUTES = [5, 10, 15, 20, 30, 45, 60, 90, 120, 180, 240] as const;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** The resources answer with every member the card reads; malformed entries are left out. */
export function readResources(value: unknown): AgentResources | null {
  if (!isRecord(value)) return null;
  const knowledge = Array.isArray(value.knowledge) ? value.knowledge : [];
  const calendars = Array.isArray(value.calendars) ? value.calendars : [];
  return {
    knowledge: knowledge
      .filter(
        (item): item is Record<string, unknown> => isRecord(item) && typeof item.id === 'string' && item.id !== ''
      )
      .map((item) => ({
        id: item.id as string,
        title: text(item.title) || (item.id as string),
        status: text(item.status),
        shared: item.shared === true
      })),
    calendars: calendars
      .filter((entry): entry is Record<string, unknown> => isRecord(entry) && typeof entry.id === 'string')
      .map((entry) => ({ id: entry.id as string, name: text(entry.name) || (entry.id as string) })),
    calendarConnected: value.calendarConnected === true,
    calendarError: text(value.calendarError)
  };
}

/** "Source status: {status}" unless the source is usable. */
export function sourceStatusHelp(status: string): string | undefined {
  return status === 'ready' || status === 'completed' ? undefined : `Source status: ${status}`;
}

interface SelectionRecord {
  knowledgeIds?: readonly string[];
  knowledgeSelectionRevision?: string;
}

/**
 * The ids whose switches are on: while the record's revision is the one the last load started
 * with, the sources the service reports shared; otherwise the record's own `knowledgeIds`.
 */
export function effectiveSelection(
  record: SelectionRecord,
  fetchedRevision: string | undefined,
  knowledge: readonly KnowledgeSource[]
): string[] {
  if (record.knowledgeSelectionRevision === fetchedRevision)
    return knowledge.filter((source) => source.shared).map((source) => source.id);
  return [...(record.knowledgeIds ?? [])];
}

/** The record's new selection after one switch, with a fresh revision. */
export function toggledSelection(
  record: SelectionRecord,
  fetchedRevision: string | undefined,
  knowledge: readonly KnowledgeSource[],
  id: string,
  on: boolean,
  newRevision: string
): { knowledgeIds: string[]; knowledgeSelectionRevision: string } {
  const current = effectiveSelection(record, fetchedRevision, knowledge);
  const knowledgeIds = on ? [...new Set([...current, id])] : current.filter((entry) => entry !== id);
  return { knowledgeIds, knowledgeSelectionRevision: newRevision };
}

/** "Primary calendar" first, then every listed calendar but one whose id is "primary". */
export function calendarChoices(calendars: readonly CalendarEntry[]): { value: string; label: string }[] {
  return [
    { value: PRIMARY_CALENDAR, label: 'Primary calendar' },
    ...calendars
      .filter((calendar) => calendar.id !== PRIMARY_CALENDAR)
      .map((calendar) => ({ value: calendar.id, label: calendar.name }))
  ];
}

/** The standard lengths and the current one, without duplicates, ascending, as "{n} min". */
export function appointmentChoices(current: number): { value: string; label: string }[] {
  return [...new Set<number>([...APPOINTMENT_MINUTES, current])]
    .sort((a, b) => a - b)
    .map((minutes) => ({ value: String(minutes), label: `${minutes} min` }));
}
