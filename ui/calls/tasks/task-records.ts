// The work an agent does beyond single calls, as the service lists it: task groups (batches of
// outbound calls for one goal) with their items, and follow-up tasks that calls leave behind.
// Readers keep what the panel can show and drop malformed entries, so one bad record never hides
// the others.

export const GROUP_CATEGORY_LABELS: Readonly<Record<string, string>> = Object.freeze({
  quotes: 'Quotes & comparison',
  appointment: 'Appointment',
  'customer-service': 'Customer service',
  invoice: 'Invoice follow-up',
  reminder: 'Reminder & callback',
  outreach: 'Outreach'
});

export const GROUP_STATUS_LABELS: Readonly<Record<string, string>> = Object.freeze({
  queued: 'Scheduled',
  running: 'In progress',
  paused: 'Paused',
  'awaiting-followup': 'Awaiting follow-up',
  completed: 'Completed',
  cancelled: 'Cancelled',
  failed: 'Needs attention'
});

export const ITEM_STATUS_LABELS: Readonly<Record<string, string>> = Object.freeze({
  queued: 'Queued',
  calling: 'Calling…',
  'waiting-hold': 'On hold · AI cost-saving',
  'retry-scheduled': 'Retry queued',
  'voicemail-left': 'Voicemail left',
  completed: 'Completed',
  missed: 'Missed',
  failed: 'Failed',
  cancelled: 'Cancelled'
});

export const FOLLOW_UP_CATEGORY_LABELS: Readonly<Record<string, string>> = Object.freeze({
  callback: 'Callback request',
  complaint: 'Complaint follow-up',
  message: 'Customer message',
  'order-request': 'Order request',
  'booking-approval': 'Booking approval',
  'booking-review': 'Booking outcome review'
});

/** A label from one of the tables, or the service's own word when the table has none. */
export function labelOf(table: Readonly<Record<string, string>>, key: string): string {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key]! : key;
}

export interface TaskItem {
  id: string;
  position: number;
  contactName: string;
  externalNumber: string;
  status: string;
  purpose: string;
  priceQuote?: string;
  availability?: string;
  dtmfDigits?: string;
  holdSeconds?: number;
  outcomeNotes?: string;
  sessionId?: string;
  alertRequested?: boolean;
}

export interface TaskGroup {
  id: string;
  title: string;
  goal: string;
  category: string;
  status: string;
  location?: string;
  scheduledAt?: string;
  totalSteps: number;
  unfinishedWork?: string;
  items: TaskItem[];
}

export interface FollowUpTask {
  id: string;
  /** Opaque: sent back unchanged with every action on the task. */
  version: unknown;
  category: string;
  status: string;
  actionStatus: string;
  contactName?: string;
  externalNumber: string;
  urgentFlagged: boolean;
  taskGroupTitle?: string;
  desiredAt?: string;
  timezone?: string;
  callbackCallId?: string;
  callbackStatus?: string;
}

export interface TaskList {
  tasks: FollowUpTask[];
  taskGroups: TaskGroup[];
}

type Json = Record<string, unknown>;

function isRecord(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function optionalText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function optionalNumber(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

function readItem(value: unknown, index: number): TaskItem | null {
  if (!isRecord(value) || typeof value.id !== 'string' || value.id === '') return null;
  const item: TaskItem = {
    id: value.id,
    position: Number.isInteger(value.position) ? (value.position as number) : index,
    contactName: text(value.contactName),
    externalNumber: text(value.externalNumber),
    status: text(value.status),
    purpose: text(value.purpose)
  };
  const priceQuote = optionalText(value.priceQuote);
  const availability = optionalText(value.availability);
  const dtmfDigits = optionalText(value.dtmfDigits);
  const holdSeconds = optionalNumber(value.holdSeconds);
  const outcomeNotes = optionalText(value.outcomeNotes);
  const sessionId = optionalText(value.sessionId);
  if (priceQuote !== undefined) item.priceQuote = priceQuote;
  if (availability !== undefined) item.availability = availability;
  if (dtmfDigits !== undefined) item.dtmfDigits = dtmfDigits;
  if (holdSeconds !== undefined) item.holdSeconds = holdSeconds;
  if (outcomeNotes !== undefined) item.outcomeNotes = outcomeNotes;
  if (sessionId !== undefined) item.sessionId = sessionId;
  if (value.alertRequested === true) item.alertRequested = true;
  return item;
}

function readGroup(value: unknown): TaskGroup | null {
  if (!isRecord(value) || typeof value.id !== 'string' || value.id === '') return null;
  const items = Array.isArray(value.items) ? value.items.map(readItem).filter((item) => item !== null) : [];
  const group: TaskGroup = {
    id: value.id,
    title: text(value.title),
    goal: text(value.goal),
    category: text(value.category),
    status: text(value.status),
    totalSteps:
      Number.isInteger(value.totalSteps) && (value.totalSteps as number) >= 0 ? (value.totalSteps as number) : 0,
    items
  };
  const location = optionalText(value.location);
  const scheduledAt = optionalText(value.scheduledAt);
  const unfinishedWork = optionalText(value.unfinishedWork);
  if (location !== undefined) group.location = location;
  if (scheduledAt !== undefined) group.scheduledAt = scheduledAt;
  if (unfinishedWork !== undefined) group.unfinishedWork = unfinishedWork;
  return group;
}

function readFollowUp(value: unknown): FollowUpTask | null {
  if (!isRecord(value) || typeof value.id !== 'string' || value.id === '') return null;
  const task: FollowUpTask = {
    id: value.id,
    version: value.version ?? null,
    category: text(value.category),
    status: text(value.status),
    actionStatus: text(value.actionStatus),
    externalNumber: text(value.externalNumber),
    urgentFlagged: value.urgentFlagged === true
  };
  const optional = [
    'contactName',
    'taskGroupTitle',
    'desiredAt',
    'timezone',
    'callbackCallId',
    'callbackStatus'
  ] as const;
  for (const key of optional) {
    const found = optionalText(value[key]);
    if (found !== undefined) task[key] = found;
  }
  return task;
}

/** The task list of a response body; a missing list counts as empty. */
export function readTaskList(value: unknown): TaskList {
  const body = isRecord(value) ? value : {};
  const list = (entries: unknown) => (Array.isArray(entries) ? entries : []);
  return {
    tasks: list(body.tasks)
      .map(readFollowUp)
      .filter((task) => task !== null),
    taskGroups: list(body.taskGroups)
      .map(readGroup)
      .filter((group) => group !== null)
  };
}
