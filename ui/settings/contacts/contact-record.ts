// A contact of the business and the rule for its calls, as the `contacts` document keeps them.
// A document that breaks a rule is unreadable as a whole.

export const DAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'] as const;
export type Day = (typeof DAYS)[number];

export const DONT_RECORD = 'Don’t record';
export const CONTACTS_LIMIT = 1000;

export interface ContactRule {
  days: Day[];
  allDay: boolean;
  start: string;
  end: string;
  timezone: string;
  action: 'Answer calls' | 'Block calls';
  assistant: string;
  transfer: string;
  messages: 'Default' | 'Never' | 'Ask each time' | 'Always';
  recording: 'Default' | 'Record' | typeof DONT_RECORD;
  typing: 'Default' | 'On' | 'Off';
  voicemail: 'Default' | 'On' | 'Off';
  callbacks: 'Default' | 'On' | 'Off';
  music: 'Default' | 'Calm instrumental' | 'Off';
  background: 'Default' | 'Office ambience' | 'Off';
}

export interface Contact {
  id: string;
  name: string;
  phone: string;
  rule: ContactRule;
}

const ID = /^[A-Za-z0-9_-]{1,100}$/;
const TIME = /^([01]\d|2[0-3]):[0-5]\d$/;
const PHONE_TEXT = /^\+?[\d \t().-]*$/;
const ON_OFF = ['Default', 'On', 'Off'] as const;

const CHOICES = {
  action: ['Answer calls', 'Block calls'],
  messages: ['Default', 'Never', 'Ask each time', 'Always'],
  recording: ['Default', 'Record', DONT_RECORD],
  typing: ON_OFF,
  voicemail: ON_OFF,
  callbacks: ON_OFF,
  music: ['Default', 'Calm instrumental', 'Off'],
  background: ['Default', 'Office ambience', 'Off']
} as const satisfies Partial<Record<keyof ContactRule, readonly string[]>>;

/** The phone with every non-digit removed: two contacts never share it. */
export function phoneDigits(phone: string): string {
  return phone.replace(/\D/g, '');
}

/** After trimming: an optional leading "+", digits, blanks (spaces and tabs), parentheses, dots and hyphens; 7 to 15 digits. */
export function isValidPhoneText(phone: string): boolean {
  const trimmed = phone.trim();
  if (!PHONE_TEXT.test(trimmed)) return false;
  const digits = phoneDigits(trimmed).length;
  return digits >= 7 && digits <= 15;
}

export function isTimeZoneName(value: unknown): value is string {
  if (typeof value !== 'string' || value.length < 1 || value.length > 100) return false;
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: value });
    return true;
  } catch {
    return false;
  }
}

export function localTimeZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
}

export function defaultRule(assistantNames: readonly string[], timezone = localTimeZone()): ContactRule {
  return {
    days: [...DAYS],
    allDay: true,
    start: '09:00',
    end: '17:00',
    timezone,
    action: 'Answer calls',
    assistant: assistantNames[0] ?? '',
    transfer: 'Off',
    messages: 'Default',
    recording: DONT_RECORD,
    typing: 'Default',
    voicemail: 'Default',
    callbacks: 'Default',
    music: 'Default',
    background: 'Default'
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Lengths count UTF-16 code units, as the web view's own text fields do.
function text(value: unknown, min: number, max: number): value is string {
  return typeof value === 'string' && value.length >= min && value.length <= max;
}

function readRule(value: unknown): ContactRule | null {
  if (!isRecord(value)) return null;
  const { days, allDay, start, end, timezone, assistant, transfer } = value;
  if (!Array.isArray(days) || days.length < 1 || days.length > DAYS.length) return null;
  if (!days.every((day) => (DAYS as readonly unknown[]).includes(day)) || new Set(days).size !== days.length)
    return null;
  if (typeof allDay !== 'boolean' || typeof start !== 'string' || typeof end !== 'string') return null;
  if (!TIME.test(start) || !TIME.test(end) || (!allDay && start === end)) return null;
  if (!isTimeZoneName(timezone) || !text(assistant, 1, 100) || !text(transfer, 1, 100)) return null;
  for (const [name, allowed] of Object.entries(CHOICES)) {
    if (!(allowed as readonly unknown[]).includes(value[name])) return null;
  }
  // Calls of contacts are never recorded.
  return { ...(value as unknown as ContactRule), days: [...(days as Day[])], recording: DONT_RECORD };
}

/** The document's contacts, or null when it breaks any rule. */
export function readContactsDocument(value: unknown): Contact[] | null {
  if (!Array.isArray(value) || value.length > CONTACTS_LIMIT) return null;
  const ids = new Set<string>();
  const phones = new Set<string>();
  const contacts: Contact[] = [];
  for (const entry of value) {
    if (!isRecord(entry)) return null;
    const { id, name, phone } = entry;
    if (typeof id !== 'string' || !ID.test(id) || ids.has(id)) return null;
    if (!text(name, 1, 100) || name.trim() === '') return null;
    if (!text(phone, 1, 30) || !isValidPhoneText(phone)) return null;
    const digits = phoneDigits(phone);
    if (phones.has(digits)) return null;
    const rule = readRule(entry.rule);
    if (!rule) return null;
    ids.add(id);
    phones.add(digits);
    contacts.push({ ...entry, id, name, phone, rule } as Contact);
  }
  for (const { id, rule } of contacts) {
    if (rule.transfer !== 'Off' && rule.transfer !== 'Me' && (rule.transfer === id || !ids.has(rule.transfer)))
      return null;
  }
  return contacts;
}
