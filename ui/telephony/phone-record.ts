// The phone settings record of an agent (the `phone` member of an agent record): its shape,
// defaults and validation. The workspace document stores it; the phone editor, the business
// tools card and approvals of proposed phone changes all go through this module.

import { hasOwn, isBlank, isJsonObject, isText, type JsonObject } from '#repository/json-checks.ts';
import { normaliseE164 } from './e164';

export const PHONE_COUNTRIES = ['US', 'GB', 'ID'] as const;
export const NUMBER_TYPES = ['local', 'national', 'toll-free', 'mobile'] as const;
export const CONNECTION_METHODS = ['forwarding', 'porting'] as const;
export const MAKING_CALLS = ['Always', 'Ask each time', 'Never'] as const;
export const INCOMING_CALLS = ['Answer missed calls', 'Answer all calls', 'Never answer'] as const;
export const FALLBACKS = ['handoff', 'reject'] as const;
export const TRANSFERS = ['Ask before connecting', 'Connect directly', 'Take a message'] as const;
export const BACKGROUND_AUDIO = ['Default', 'None', 'office', 'Office'] as const;
/** Values a legacy `holdMusic` member may carry; the member itself is always dropped. */
export const HOLD_MUSIC = ['Default', 'None'] as const;

export type PhoneCountry = (typeof PHONE_COUNTRIES)[number];
export type NumberType = (typeof NUMBER_TYPES)[number];
export type ConnectionMethod = (typeof CONNECTION_METHODS)[number];
export type MakingCalls = (typeof MAKING_CALLS)[number];
export type IncomingCalls = (typeof INCOMING_CALLS)[number];
export type Fallback = (typeof FALLBACKS)[number];
export type Transfer = (typeof TRANSFERS)[number];
export type BackgroundAudio = (typeof BACKGROUND_AUDIO)[number];

export interface PhoneSettings {
  version: 1;
  /** Empty, or E.164. */
  businessNumber: string;
  /** Empty, or E.164; never equal to a non-empty business number. */
  handoffNumber: string;
  country: PhoneCountry;
  numberType: NumberType;
  carrier: string;
  method: ConnectionMethod;
  makingCalls: MakingCalls;
  incoming: IncomingCalls;
  fallback: Fallback;
  transfer: Transfer;
  urgentOnly: boolean;
  blockSpam: boolean;
  quietHours: boolean;
  /** HH:MM, 24-hour. */
  quietStart: string;
  quietEnd: string;
  timezone: string;
  /** Absent counts as on. */
  recordCalls?: boolean;
  introduceQuorbell: boolean;
  leaveVoicemail: boolean;
  callbacks: boolean;
  typingSounds: boolean;
  backgroundAudio: BackgroundAudio;
  calendarAccess: boolean;
  /** True only together with calendarAccess. */
  calendarBooking?: boolean;
  calendarId?: string;
  appointmentMinutes?: number;
  knowledgeIds?: string[];
  /** Changes whenever the user changes the knowledge selection by hand. */
  knowledgeSelectionRevision?: string;
}

export type PhoneField = Exclude<keyof PhoneSettings, 'knowledgeSelectionRevision'>;
/** The default record: every field except the selection revision. */
export type DefaultPhoneSettings = Required<Pick<PhoneSettings, PhoneField>>;
/** A record with the defaults filled in. */
export type CompletePhoneSettings = DefaultPhoneSettings & Pick<PhoneSettings, 'knowledgeSelectionRevision'>;

/** Fields a stored record may leave out (besides the selection revision). */
export const OPTIONAL_PHONE_FIELDS: readonly PhoneField[] = [
  'recordCalls',
  'calendarBooking',
  'calendarId',
  'appointmentMinutes',
  'knowledgeIds'
];

export function defaultPhoneSettings(): DefaultPhoneSettings {
  return {
    version: 1,
    businessNumber: '',
    handoffNumber: '',
    country: 'US',
    numberType: 'local',
    carrier: '',
    method: 'forwarding',
    makingCalls: 'Always',
    incoming: 'Answer missed calls',
    fallback: 'reject',
    transfer: 'Ask before connecting',
    urgentOnly: true,
    blockSpam: true,
    quietHours: false,
    quietStart: '22:00',
    quietEnd: '07:00',
    timezone: 'UTC',
    recordCalls: true,
    introduceQuorbell: false,
    leaveVoicemail: true,
    callbacks: true,
    typingSounds: false,
    backgroundAudio: 'None',
    calendarAccess: false,
    calendarBooking: false,
    calendarId: 'primary',
    appointmentMinutes: 30,
    knowledgeIds: []
  };
}

/** The record as the editor works with it: the defaults overlaid by the stored fields. */
export function withPhoneDefaults(record: PhoneSettings | null | undefined): CompletePhoneSettings {
  const full: CompletePhoneSettings = { ...defaultPhoneSettings(), ...record };
  full.knowledgeIds = [...full.knowledgeIds];
  return full;
}

const KNOWLEDGE_ID = /^[A-Za-z0-9_-]{1,100}$/;
const CLOCK_TIME = /^(?:[01][0-9]|2[0-3]):[0-5][0-9]$/;

const zoneNames = new Map<string, boolean>();

/** Whether the platform's time-zone database knows `name` (offsets such as "+02:00" are not names). */
export function isTimeZoneName(name: string): boolean {
  let known = zoneNames.get(name);
  if (known === undefined) {
    known = false;
    if (name !== '' && !/^[+\-\u2212]/.test(name)) {
      try {
        new Intl.DateTimeFormat('en-US', { timeZone: name });
        known = true;
      } catch {
        known = false;
      }
    }
    zoneNames.set(name, known);
  }
  return known;
}

function oneOf<T extends string>(values: readonly T[]): (value: unknown) => boolean {
  return (value) => typeof value === 'string' && (values as readonly string[]).includes(value);
}
const isBoolean = (value: unknown): boolean => typeof value === 'boolean';
const isPhoneNumber = (value: unknown): boolean =>
  typeof value === 'string' && (value === '' || normaliseE164(value) === value);
const isClockTime = (value: unknown): boolean => typeof value === 'string' && CLOCK_TIME.test(value);
const isKnowledgeId = (value: unknown): boolean => typeof value === 'string' && KNOWLEDGE_ID.test(value);

const FIELD_RULES: Record<keyof PhoneSettings, (value: unknown) => boolean> = {
  version: (value) => value === 1,
  businessNumber: isPhoneNumber,
  handoffNumber: isPhoneNumber,
  country: oneOf(PHONE_COUNTRIES),
  numberType: oneOf(NUMBER_TYPES),
  carrier: (value) => isText(value, 200),
  method: oneOf(CONNECTION_METHODS),
  makingCalls: oneOf(MAKING_CALLS),
  incoming: oneOf(INCOMING_CALLS),
  fallback: oneOf(FALLBACKS),
  transfer: oneOf(TRANSFERS),
  urgentOnly: isBoolean,
  blockSpam: isBoolean,
  quietHours: isBoolean,
  quietStart: isClockTime,
  quietEnd: isClockTime,
  timezone: (value) => typeof value === 'string' && isTimeZoneName(value),
  recordCalls: isBoolean,
  introduceQuorbell: isBoolean,
  leaveVoicemail: isBoolean,
  callbacks: isBoolean,
  typingSounds: isBoolean,
  backgroundAudio: oneOf(BACKGROUND_AUDIO),
  calendarAccess: isBoolean,
  calendarBooking: isBoolean,
  calendarId: (value) => isText(value, 1000) && !isBlank(value),
  appointmentMinutes: (value) => typeof value === 'number' && Number.isInteger(value) && value >= 5 && value <= 240,
  knowledgeIds: (value) =>
    Array.isArray(value) && value.length <= 100 && value.every(isKnowledgeId) && new Set(value).size === value.length,
  knowledgeSelectionRevision: isKnowledgeId
};

const REQUIRED_FIELDS = (Object.keys(defaultPhoneSettings()) as PhoneField[]).filter(
  (f) => !OPTIONAL_PHONE_FIELDS.includes(f)
);

/**
 * Validates a phone settings record. Returns a fresh copy without the legacy `holdMusic`
 * member, or null when the record breaks any rule.
 */
export function validatePhoneSettings(value: unknown): PhoneSettings | null {
  if (!isJsonObject(value)) return null;
  if (hasOwn(value, 'holdMusic') && !oneOf(HOLD_MUSIC)(value.holdMusic)) return null;

  const copy: JsonObject = {};
  for (const [key, member] of Object.entries(value)) {
    if (key === 'holdMusic') continue;
    const rule = hasOwn(FIELD_RULES, key) ? FIELD_RULES[key as keyof typeof FIELD_RULES] : undefined;
    if (rule === undefined || !rule(member)) return null;
    copy[key] = Array.isArray(member) ? [...member] : member;
  }
  if (!REQUIRED_FIELDS.every((field) => hasOwn(copy, field))) return null;

  const record = copy as unknown as PhoneSettings;
  if (record.businessNumber !== '' && record.businessNumber === record.handoffNumber) return null;
  if (record.calendarBooking === true && !record.calendarAccess) return null;
  return record;
}
