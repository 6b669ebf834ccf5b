// What the card of each kind of proposed action says: title, texts, hint, button labels and the
// status line that replaces the buttons once the action has left "awaiting_approval". Pure
// functions of the action and what the card needs to know besides (the time, the agent, the
// subscriber's share choice), so every text can be checked without drawing anything.

import { isJsonObject, type JsonObject } from '#repository/json-checks.ts';
import { PHONE_FIELD_LABELS, type LabelledPhoneField } from '#telephony/phone-labels.ts';
import { mergePhonePatch } from '#telephony/phone-merge.ts';
import type { PhoneSettings } from '#telephony/phone-record.ts';
import type { AgentRecord } from '#assistant/agent-record.ts';
import { normaliseSpeed } from '#assistant/agent-record.ts';
import { SPEAKING_SPEEDS } from '#assistant/presets.ts';
import { AWAITING_APPROVAL, type ProposedAction } from './proposed-action';

export const SHARE_ON_CALLS_LABEL = 'Allow the assistant to use this knowledge on calls';

export interface CardContext {
  now: Date;
  /** The agent the actions belong to, as the workspace holds it now. */
  agent?: AgentRecord | null;
  /** The subscriber's share-with-calls choice on this card, when made. */
  shareChoice?: boolean;
  /** The user's local date and time format. */
  formatDateTime?: (date: Date) => string;
}

/** The status lines of a kind: the completed, cancelled, failed and in-progress texts. */
export interface StatusTexts {
  completed: string;
  cancelled: string;
  failed: string;
  pending: string;
}

/** A kind's card before the status is taken into account. */
export interface CardTexts {
  title: string;
  texts: string[];
  hint?: string;
  approve: string;
  reject: string;
  status: StatusTexts;
  /** Memory actions that are not deletions offer the share-with-calls checkbox. */
  offersShare?: boolean;
}

export interface ActionCard {
  title: string;
  texts: string[];
  hint?: string;
  /** Only while awaiting approval. */
  share?: { label: string; checked: boolean };
  /** Only while awaiting approval: the primary and the secondary button. */
  buttons?: { approve: string; reject: string };
  /** Once out of awaiting approval: the one status line. */
  status?: string;
}

type Payload = JsonObject;

const text = (value: unknown): string =>
  typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
const objectOf = (value: unknown): JsonObject | null => (isJsonObject(value) ? value : null);
const textList = (value: unknown): string[] => (Array.isArray(value) ? value.map(text) : []);
const has = (value: unknown) => value !== undefined && value !== null && value !== '';

export function buildCard(action: ProposedAction, context: CardContext): ActionCard {
  const kind = cardTexts(action.payload, context);
  const card: ActionCard = { title: kind.title, texts: kind.texts };
  if (kind.hint !== undefined) card.hint = kind.hint;
  if (action.status === AWAITING_APPROVAL) {
    if (kind.offersShare)
      card.share = { label: SHARE_ON_CALLS_LABEL, checked: shareWithCallsValue(action.payload, context) };
    card.buttons = { approve: kind.approve, reject: kind.reject };
  } else {
    card.status = statusLine(action, kind.status);
  }
  return card;
}

function statusLine(action: ProposedAction, texts: StatusTexts): string {
  switch (action.status) {
    case 'completed':
      return texts.completed;
    case 'cancelled':
      return texts.cancelled;
    case 'failed':
      return action.error || texts.failed;
    default:
      return texts.pending;
  }
}

export function cardTexts(payload: Payload, context: CardContext): CardTexts {
  switch (payload.type) {
    case 'call-task':
      return callTaskCard(payload, context);
    case 'phone-call':
      return phoneCallCard(payload);
    case 'calendar':
      return calendarCard(payload);
    case 'contact':
      return contactCard(payload);
    case 'memory':
      return memoryCard(payload);
    case 'agent':
      return agentCard(payload);
    case 'instructions':
      return instructionsCard(payload);
    default:
      return recurringCard(payload);
  }
}

// Calls

function isFuture(scheduledAt: string, now: Date): boolean {
  const time = Date.parse(scheduledAt);
  return !Number.isNaN(time) && time > now.getTime();
}

function hostName(url: string): string | null {
  try {
    return new URL(url).hostname || null;
  } catch {
    return null;
  }
}

const RETRY_HINTS: Record<string, string> = {
  'retry-once': ' Unanswered calls may be retried once.',
  voicemail: ' Quorbell may leave a callback number if voicemail is enabled.'
};

function callTaskCard(
  payload: Payload,
  { now, formatDateTime = (date) => date.toLocaleString() }: CardContext
): CardTexts {
  const goal = text(payload.goal);
  const scheduledAt = text(payload.scheduledAt);
  const future = scheduledAt !== '' && isFuture(scheduledAt, now);
  const targets = Array.isArray(payload.targets) ? payload.targets.map((t) => objectOf(t) ?? {}) : [];

  const summary = [goal];
  if (has(payload.location)) summary.push(`Location: ${text(payload.location)}`);
  if (scheduledAt !== '') {
    const date = new Date(scheduledAt);
    summary.push(`Scheduled for: ${Number.isNaN(date.getTime()) ? scheduledAt : formatDateTime(date)}`);
  }
  summary.push(
    `From: ${text(payload.businessNumber)} · ${targets.length} grouped ${targets.length === 1 ? 'call' : 'calls'}`
  );

  const lines = targets.map((target, index) => {
    let line = `${index + 1}. ${text(target.name)} · ${text(target.phone)}`;
    const host = has(target.sourceUrl) ? hostName(text(target.sourceUrl)) : null;
    if (host) line += ` · ${host}`;
    const purpose = text(target.purpose);
    if (purpose !== '' && purpose !== goal) line += ` — ${purpose}`;
    return line;
  });

  const retry = RETRY_HINTS[text(payload.retryPolicy)] ?? '';
  return {
    title: text(payload.title),
    texts: [summary.join('\n'), lines.join('\n')],
    hint: `Calls run one at a time.${retry} Phone charges apply while waiting on hold.`,
    approve: future ? 'Schedule calls' : 'Start task',
    reject: 'Cancel',
    status: {
      completed: future
        ? 'Calls scheduled. Follow progress in Tasks.'
        : 'Task started. Follow live progress and comparison in Tasks.',
      cancelled: 'Task cancelled',
      failed: 'Task could not start',
      pending: 'Starting task…'
    }
  };
}

function phoneCallCard(payload: Payload): CardTexts {
  return {
    title: 'Place this business call?',
    texts: [
      [
        `To: ${text(payload.to)}`,
        `From: ${text(payload.businessNumber)}`,
        text(payload.purpose),
        'Call usage is billed to your account.'
      ].join('\n')
    ],
    approve: 'Place call',
    reject: 'Cancel',
    status: {
      completed: 'Call requested.',
      cancelled: 'Call cancelled',
      failed: 'Call could not start',
      pending: 'Requesting call…'
    }
  };
}

// Calendar

function attendeeAddress(attendee: unknown): string {
  return text(objectOf(attendee)?.email ?? attendee);
}

function calendarCard(payload: Payload): CardTexts {
  const operation = text(payload.operation);
  const event = objectOf(payload.event);
  const lines: string[] = [];
  if (event) {
    let first = `${text(event.summary)} · ${text(event.start)} – ${text(event.end)}`;
    if (has(event.timeZone)) first += ` (${text(event.timeZone)})`;
    if (has(event.location)) first += ` · ${text(event.location)}`;
    lines.push(first);
    if (has(event.description)) lines.push(text(event.description));
    const attendees = Array.isArray(event.attendees)
      ? event.attendees.map(attendeeAddress).filter((a) => a !== '')
      : [];
    if (attendees.length > 0) lines.push(`Invitations/updates will be emailed to: ${attendees.join(', ')}`);
  } else if (operation === 'shareCalendar') {
    lines.push(`Share with ${text(payload.email)} as ${text(payload.role)}. Google will notify the recipient.`);
  } else if (operation === 'deleteCalendar') {
    lines.push('Permanently delete this secondary calendar and its events.');
  } else {
    lines.push('Delete this event. Google will notify its attendees.');
  }
  lines.push(`Google account: ${text(payload.accountEmail)}`);
  if (operation === 'updateEvent') lines.push('Google will notify existing attendees of changes.');
  return {
    title: text(payload.title),
    texts: [lines.join('\n')],
    approve: 'Approve Calendar change',
    reject: 'Cancel',
    status: {
      completed: 'Calendar updated',
      cancelled: 'Calendar unchanged',
      failed: 'Calendar change failed',
      pending: 'Applying…'
    }
  };
}

// Contacts

const CONTACT_OPERATIONS = {
  add: { verb: 'Add', result: 'added' },
  edit: { verb: 'Update', result: 'updated' },
  delete: { verb: 'Delete', result: 'deleted' }
} as const;

/** The rule as one line: action, assistant (when it answers), days, hours, time zone, recording. */
export function contactRuleLine(rule: JsonObject): string {
  const action = text(rule.action);
  const parts = [action];
  if (action === 'Answer calls') parts.push(text(rule.assistant));
  const hours = rule.allDay === true ? 'All day' : `${text(rule.start)}–${text(rule.end)}`;
  parts.push(textList(rule.days).join(', '), `${hours} (${text(rule.timezone)})`, text(rule.recording));
  return parts.join(' · ');
}

function contactCard(payload: Payload): CardTexts {
  const operation = text(payload.operation);
  const { verb, result } =
    operation === 'add' || operation === 'delete' ? CONTACT_OPERATIONS[operation] : CONTACT_OPERATIONS.edit;
  const contact = objectOf(payload.contact) ?? {};
  const expected = objectOf(payload.expectedContact);
  const texts: string[] = [];
  if (operation === 'edit' && expected) texts.push(`Current contact: ${text(expected.name)} · ${text(expected.phone)}`);
  texts.push(`${text(contact.name)} · ${text(contact.phone)}`, contactRuleLine(objectOf(contact.rule) ?? {}));
  if (operation === 'delete') texts.push('Transfers from other contacts to this contact will also be turned off.');
  return {
    title: `${verb} this contact?`,
    texts,
    approve: `${verb} contact`,
    reject: 'Cancel',
    status: {
      completed: `Contact ${result}`,
      cancelled: 'Contacts unchanged',
      failed: 'Contact change failed',
      pending: 'Applying…'
    }
  };
}

// Knowledge

/** A learned fact waiting to be confirmed: an edit that turns the suggested content into knowledge. */
export function isLearnedFactConfirmation(payload: Payload): boolean {
  const expected = objectOf(payload.expectedMemory);
  return (
    payload.operation === 'edit' &&
    payload.source === 'learned' &&
    expected !== null &&
    expected.state === 'suggested' &&
    expected.content === payload.content
  );
}

/**
 * Whether an approved memory action lets the assistant use the knowledge on calls: the
 * subscriber's choice, else the proposal's, else whether the agent's phone settings already list
 * the knowledge, else no.
 */
export function shareWithCallsValue(
  payload: Payload,
  { agent, shareChoice }: Pick<CardContext, 'agent' | 'shareChoice'>
): boolean {
  if (shareChoice !== undefined) return shareChoice;
  const expected = objectOf(payload.expectedMemory);
  if (typeof expected?.shareWithCalls === 'boolean') return expected.shareWithCalls;
  const knowledgeId = text(expected?.fileId) || text(payload.memoryId);
  const listed = agent?.phone?.knowledgeIds;
  return knowledgeId !== '' && Array.isArray(listed) && listed.includes(knowledgeId);
}

function memoryCard(payload: Payload): CardTexts {
  const confirmation = isLearnedFactConfirmation(payload);
  const operation = payload.operation === 'add' || payload.operation === 'delete' ? payload.operation : 'edit';
  const expected = objectOf(payload.expectedMemory);
  const texts = [payload.source === 'learned' ? 'Learned knowledge' : text(payload.title), text(payload.reason)];
  if (operation === 'edit' && expected && !confirmation) texts.push(`Current knowledge: ${text(expected.content)}`);
  texts.push(text(payload.content));

  const adds = confirmation || operation === 'add';
  return {
    title: confirmation
      ? 'Remember this?'
      : { add: 'Save this knowledge?', edit: 'Update this knowledge?', delete: 'Delete this knowledge?' }[operation],
    texts,
    approve: operation === 'delete' ? 'Delete knowledge' : adds ? 'Save knowledge' : 'Update knowledge',
    reject: confirmation ? 'Dismiss' : operation === 'add' ? 'Not now' : 'Keep current knowledge',
    offersShare: operation !== 'delete',
    status: {
      completed: operation === 'delete' ? 'Knowledge deleted' : adds ? 'Knowledge saved' : 'Knowledge updated',
      cancelled: 'Knowledge unchanged',
      failed: 'Knowledge change failed',
      pending: 'Applying…'
    }
  };
}

// Agent settings

const AGENT_FIELD_LABELS: Record<string, string> = {
  name: 'Name',
  instructions: 'Instructions',
  voice: 'Voice',
  speed: 'Speaking speed',
  notifications: 'Notifications',
  proactivity: 'Proactivity'
};

const isEmpty = (value: unknown) =>
  value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0);

/** How a setting's value reads in a change line. */
export function settingValue(field: string, value: unknown): string {
  if (field === 'speed' && typeof value === 'string') {
    const speed = normaliseSpeed(value);
    if (speed) return SPEAKING_SPEEDS.find((s) => s.value === speed)?.label ?? value;
  }
  if (typeof value === 'boolean') return value ? 'On' : 'Off';
  if (isEmpty(value)) return field === 'proactivity' ? 'Standard' : 'None';
  if (Array.isArray(value)) return value.map(text).join(', ');
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

function phoneValue(field: LabelledPhoneField, value: unknown, names: JsonObject): string {
  const named = (prefix: string, id: string) => text(names[`${prefix}:${id}`]) || id;
  if (field === 'knowledgeIds' && Array.isArray(value)) {
    return value.length === 0 ? 'None' : value.map((id) => named('knowledge', text(id))).join(', ');
  }
  if (field === 'calendarId' && typeof value === 'string' && value !== '') return named('calendar', value);
  return settingValue(field, value);
}

/**
 * One line per phone field the patch changes, in the order of the field labels; none when the
 * patch does not merge into a valid record.
 */
export function phoneChangeLines(expectedPhone: unknown, patch: unknown, names: JsonObject = {}): string[] {
  const current = isJsonObject(expectedPhone) ? (expectedPhone as unknown as PhoneSettings) : null;
  const before = mergePhonePatch(current, {});
  const after = mergePhonePatch(current, patch);
  if (!before || !after) return [];
  const lines: string[] = [];
  for (const field of Object.keys(PHONE_FIELD_LABELS) as LabelledPhoneField[]) {
    const old = phoneValue(field, before[field], names);
    const now = phoneValue(field, after[field], names);
    if (old !== now) lines.push(`${PHONE_FIELD_LABELS[field]}: ${old} → ${now}`);
  }
  return lines;
}

function agentCard(payload: Payload): CardTexts {
  const changes = objectOf(payload.changes) ?? {};
  const expected = objectOf(payload.expectedAgent) ?? {};
  const names = objectOf(payload.phoneResourceNames) ?? {};
  const texts = Object.entries(changes).flatMap(([field, value]) =>
    field === 'phone'
      ? phoneChangeLines(expected.phone, value, names)
      : [
          `${AGENT_FIELD_LABELS[field] ?? field}: ${settingValue(field, expected[field])} → ${settingValue(field, value)}`
        ]
  );
  return {
    title: 'Edit agent',
    texts,
    approve: 'Approve changes',
    reject: 'Keep current settings',
    status: {
      completed: 'Agent updated',
      cancelled: 'Settings unchanged',
      failed: 'Update failed',
      pending: 'Applying…'
    }
  };
}

function instructionsCard(payload: Payload): CardTexts {
  return {
    title: text(payload.title),
    texts: [text(payload.instructions)],
    approve: 'Approve instructions',
    reject: 'Reject',
    status: {
      completed: 'Instructions updated',
      cancelled: 'Action rejected',
      failed: 'Action failed',
      pending: 'Applying…'
    }
  };
}

function recurringCard(payload: Payload): CardTexts {
  const deletion = payload.operation === 'delete';
  const changes = !deletion && payload.expectedTask !== undefined && payload.expectedTask !== null;
  const instructions = text(payload.instructions);
  return {
    title: text(payload.title),
    texts: [
      deletion ? `Delete this recurring task and stop its schedule?\n${instructions}` : instructions,
      text(payload.schedule)
    ],
    approve: deletion ? 'Delete task' : changes ? 'Approve task changes' : 'Approve task',
    reject: 'Reject',
    status: {
      completed: deletion ? 'Task deleted' : changes ? 'Task updated' : 'Task scheduled',
      cancelled: 'Action rejected',
      failed: 'Action failed',
      pending: 'Applying…'
    }
  };
}
