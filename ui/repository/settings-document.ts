// The settings document (repository key `product`): connector states, the account-wide permission,
// call handling and the account preferences. `readSettingsDocument` is the validator every reader
// passes to the repository; `settingsFields` and `buildSettingsDocument` are how the settings area
// turns a stored document into its state and its state back into the document it writes.
//
// `calls` and `tasks` are an earlier form of call and task data. They are still checked on
// reading, but the client always writes them empty, so the first save after loading clears them.

export const CONNECTORS = ['Phone', 'Browser', 'iMessage', 'WhatsApp', 'Gmail', 'Calendar'] as const;
export type Connector = (typeof CONNECTORS)[number];

export const CONNECTION_STATES = ['Connected', 'Disconnected'] as const;
export type ConnectionState = (typeof CONNECTION_STATES)[number];

export const PERMISSIONS = ['Always', 'Ask each time', 'Never'] as const;
export type Permission = (typeof PERMISSIONS)[number];

export const INCOMING_CALL_MODES = ['Answer missed calls', 'Answer all calls', 'Never answer'] as const;
export type IncomingCallMode = (typeof INCOMING_CALL_MODES)[number];

export const PLANS = ['Free', 'Personal', 'Plus', 'Business'] as const;
export type Plan = (typeof PLANS)[number];

export const TRANSFER_MODES = ['Ask before connecting', 'Connect directly', 'Take a message'] as const;
export type TransferMode = (typeof TRANSFER_MODES)[number];

export const BACKGROUND_AUDIO = ['Default', 'None', 'office', 'Office'] as const;
export type BackgroundAudio = (typeof BACKGROUND_AUDIO)[number];

const HOLD_MUSIC = ['Default', 'None'] as const;

export const LEGACY_CALL_STATUSES = [
  'Waiting for approval',
  'Scheduled',
  'Calling',
  'Completed',
  'Declined',
  'Failed',
  'Missed',
  'Interrupted'
] as const;
export type LegacyCallStatus = (typeof LEGACY_CALL_STATUSES)[number];

/** A call of the earlier call list; only read, never written. */
export interface LegacyCall {
  id: string;
  name: string;
  phone: string;
  goal: string;
  status: LegacyCallStatus;
  durationSeconds?: number;
  agentId?: string;
  assistant?: string;
  timing?: string;
  direction?: string;
  summary?: string;
  createdAt?: string;
  type?: string;
  voice?: string;
  endedBy?: string;
}

/** A task of the earlier task list; only read, never written. */
export interface LegacyTask {
  id: string;
  text: string;
  done: boolean;
  due?: string;
  dueTime?: string;
  createdAt?: string;
  completedAt?: string;
  assistant?: string;
  callId?: string;
}

export interface AccountDetails {
  name: string;
  email: string;
  phone: string;
  alternatePhone: string;
  forwardingPhone: string;
  carrier: string;
}

export interface Preferences {
  account: AccountDetails;
  plan: Plan;
  transfer: TransferMode;
  urgentOnly: boolean;
  blockSpam: boolean;
  quietHours: boolean;
  /** "HH:MM", 24-hour. */
  quietStart: string;
  quietEnd: string;
  /** An IANA time-zone name. */
  timezone: string;
  instructions: string;
  introduceQuorbell: boolean;
  recordCalls: boolean;
  leaveVoicemail: boolean;
  callbacks: boolean;
  typingSounds: boolean;
  backgroundAudio: BackgroundAudio;
}

/** The document as read: `preferences` complete, the other optional members as stored. */
export interface SettingsDocument {
  /** Not checked on reading; always 2 when the client writes. */
  version?: unknown;
  calls: LegacyCall[];
  tasks: LegacyTask[];
  connections: Partial<Record<string, ConnectionState>>;
  permission: Permission;
  incoming?: IncomingCallMode;
  notifications?: boolean;
  memories?: boolean;
  connectorPermissions?: Partial<Record<string, Permission>>;
  preferences: Preferences;
}

/** What the settings area edits; the document it writes is built from these. */
export interface SettingsFields {
  connections: Record<Connector, ConnectionState>;
  permission: Permission;
  incoming: IncomingCallMode;
  /** "Notify me when a reply or call is ready"; also gates urgent call alerts. */
  notifications: boolean;
  /** "Personalize with Knowledge". */
  memories: boolean;
  connectorPermissions: Partial<Record<string, Permission>>;
  preferences: Preferences;
}

export const SETTINGS_DOCUMENT_VERSION = 2;
export const ACCOUNT_FIELD_MAX_LENGTH = 320;
export const INSTRUCTIONS_MAX_LENGTH = 5000;

const ACCOUNT_FIELDS = [
  'name',
  'email',
  'phone',
  'alternatePhone',
  'forwardingPhone',
  'carrier'
] as const satisfies readonly (keyof AccountDetails)[];

function defaultAccount(): AccountDetails {
  return { name: '', email: '', phone: '', alternatePhone: '', forwardingPhone: '', carrier: '' };
}

/** A fresh copy of the default preferences. */
export function defaultPreferences(): Preferences {
  return {
    account: defaultAccount(),
    plan: 'Free',
    transfer: 'Ask before connecting',
    urgentOnly: true,
    blockSpam: true,
    quietHours: false,
    quietStart: '22:00',
    quietEnd: '07:00',
    timezone: 'UTC',
    instructions: '',
    introduceQuorbell: false,
    recordCalls: false,
    leaveVoicemail: true,
    callbacks: true,
    typingSounds: true,
    backgroundAudio: 'Default'
  };
}

export const DEFAULT_PERMISSION: Permission = 'Ask each time';
export const DEFAULT_INCOMING: IncomingCallMode = 'Answer missed calls';

// ---- checks (each answers true or false; none throws) ----

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isOneOf<T extends string>(values: readonly T[], value: unknown): value is T {
  return typeof value === 'string' && (values as readonly string[]).includes(value);
}

const isBoolean = (value: unknown): value is boolean => typeof value === 'boolean';
const isString = (value: unknown): value is string => typeof value === 'string';

/** A member that may be absent, and is valid by `check` when present. */
function optional(record: Json, name: string, check: (value: unknown) => boolean): boolean {
  return record[name] === undefined || check(record[name]);
}

function allOptional(record: Json, names: readonly string[], check: (value: unknown) => boolean): boolean {
  return names.every((name) => optional(record, name, check));
}

function isMap(value: unknown, check: (entry: unknown) => boolean): boolean {
  return isObject(value) && Object.values(value).every(check);
}

function hasUniqueIds(entries: readonly { id: string }[]): boolean {
  return new Set(entries.map((entry) => entry.id)).size === entries.length;
}

function isShortString(limit: number) {
  return (value: unknown): value is string => typeof value === 'string' && value.length <= limit;
}

const TIME_OF_DAY = /^(?:[01]\d|2[0-3]):[0-5]\d$/;

function isTimeOfDay(value: unknown): value is string {
  return typeof value === 'string' && TIME_OF_DAY.test(value);
}

// Region/City names and the few single names ("UTC", "GMT", "Etc/GMT+5"); the pattern keeps out
// the offset forms ("+01:00") that newer date formatters also take.
const ZONE_NAME = /^[A-Za-z][A-Za-z0-9_+-]*(?:\/[A-Za-z0-9_+-]+)*$/;

export function isTimeZone(value: unknown): value is string {
  if (typeof value !== 'string' || !ZONE_NAME.test(value)) return false;
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: value });
    return true;
  } catch {
    return false;
  }
}

const CALL_STRINGS = [
  'agentId',
  'assistant',
  'timing',
  'direction',
  'summary',
  'createdAt',
  'type',
  'voice',
  'endedBy'
];
const TASK_STRINGS = ['due', 'dueTime', 'createdAt', 'completedAt', 'assistant', 'callId'];

function isDuration(value: unknown): boolean {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0;
}

function isLegacyCall(value: unknown): value is LegacyCall {
  return (
    isObject(value) &&
    ['id', 'name', 'phone', 'goal'].every((name) => isString(value[name])) &&
    isOneOf(LEGACY_CALL_STATUSES, value.status) &&
    optional(value, 'durationSeconds', isDuration) &&
    allOptional(value, CALL_STRINGS, isString)
  );
}

function isLegacyTask(value: unknown): value is LegacyTask {
  return (
    isObject(value) &&
    isString(value.id) &&
    isString(value.text) &&
    isBoolean(value.done) &&
    allOptional(value, TASK_STRINGS, isString)
  );
}

function readAccount(value: unknown): AccountDetails | null {
  if (!isObject(value)) return null;
  const fits = isShortString(ACCOUNT_FIELD_MAX_LENGTH);
  if (!ACCOUNT_FIELDS.every((name) => fits(value[name]))) return null;
  return { ...defaultAccount(), ...value } as AccountDetails;
}

function readPreferences(value: unknown): Preferences | null {
  if (!isObject(value)) return null;
  const valid =
    isOneOf(PLANS, value.plan) &&
    isOneOf(TRANSFER_MODES, value.transfer) &&
    [value.urgentOnly, value.blockSpam, value.quietHours].every(isBoolean) &&
    isTimeOfDay(value.quietStart) &&
    isTimeOfDay(value.quietEnd) &&
    isShortString(INSTRUCTIONS_MAX_LENGTH)(value.instructions) &&
    isTimeZone(value.timezone) &&
    allOptional(
      value,
      ['introduceQuorbell', 'recordCalls', 'leaveVoicemail', 'callbacks', 'typingSounds'],
      isBoolean
    ) &&
    optional(value, 'backgroundAudio', (audio) => isOneOf(BACKGROUND_AUDIO, audio)) &&
    optional(value, 'holdMusic', (music) => isOneOf(HOLD_MUSIC, music));
  if (!valid) return null;

  const account = value.account === undefined ? defaultAccount() : readAccount(value.account);
  if (account === null) return null;
  // Hold music is no longer a setting: accepted from older documents and dropped.
  const { holdMusic: _dropped, ...rest } = value;
  return { ...defaultPreferences(), ...rest, account } as Preferences;
}

/**
 * The validator of the settings document: the normalised document, or null when any rule is broken.
 * Preferences are completed from the defaults, and a legacy call still "Calling" (it cannot be,
 * once the page that placed it is gone) reads as "Interrupted".
 */
export function readSettingsDocument(value: unknown): SettingsDocument | null {
  if (!isObject(value)) return null;
  const { calls, tasks } = value;
  if (!Array.isArray(calls) || !calls.every(isLegacyCall) || !hasUniqueIds(calls)) return null;
  if (!Array.isArray(tasks) || !tasks.every(isLegacyTask) || !hasUniqueIds(tasks)) return null;

  const valid =
    isMap(value.connections, (state) => isOneOf(CONNECTION_STATES, state)) &&
    isOneOf(PERMISSIONS, value.permission) &&
    optional(value, 'connectorPermissions', (map) => isMap(map, (permission) => isOneOf(PERMISSIONS, permission))) &&
    optional(value, 'incoming', (mode) => isOneOf(INCOMING_CALL_MODES, mode)) &&
    optional(value, 'notifications', isBoolean) &&
    optional(value, 'memories', isBoolean);
  if (!valid) return null;

  const preferences = value.preferences === undefined ? defaultPreferences() : readPreferences(value.preferences);
  if (preferences === null) return null;

  return {
    ...value,
    calls: calls.map((call) => (call.status === 'Calling' ? { ...call, status: 'Interrupted' } : call)),
    tasks,
    preferences
  } as SettingsDocument;
}

/**
 * The settings area's state when it opens. Only the browser and calendar connections are kept
 * from the stored document; the other connectors always start disconnected.
 */
export function settingsFields(stored: SettingsDocument | null): SettingsFields {
  const kept = (connector: Connector): ConnectionState =>
    connector === 'Browser' || connector === 'Calendar'
      ? (stored?.connections[connector] ?? 'Disconnected')
      : 'Disconnected';
  return {
    connections: Object.fromEntries(CONNECTORS.map((connector) => [connector, kept(connector)])) as Record<
      Connector,
      ConnectionState
    >,
    permission: stored?.permission ?? DEFAULT_PERMISSION,
    incoming: stored?.incoming ?? DEFAULT_INCOMING,
    notifications: stored?.notifications ?? true,
    memories: stored?.memories ?? true,
    connectorPermissions: { ...stored?.connectorPermissions },
    preferences: stored ? { ...stored.preferences, account: { ...stored.preferences.account } } : defaultPreferences()
  };
}

function pick<T extends object>(source: T, template: T): T {
  const out = {} as T;
  for (const name of Object.keys(template) as (keyof T)[]) out[name] = source[name];
  return out;
}

/**
 * The document the settings area writes. Members are always in the same order, so two documents
 * built from equal fields serialize to the same text.
 */
export function buildSettingsDocument(fields: SettingsFields): SettingsDocument {
  const template = defaultPreferences();
  return {
    version: SETTINGS_DOCUMENT_VERSION,
    calls: [],
    tasks: [],
    connections: { ...fields.connections },
    permission: fields.permission,
    incoming: fields.incoming,
    notifications: fields.notifications,
    memories: fields.memories,
    connectorPermissions: { ...fields.connectorPermissions },
    preferences: { ...pick(fields.preferences, template), account: pick(fields.preferences.account, template.account) }
  };
}
