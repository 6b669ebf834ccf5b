// The rules of the phone editor that need no interface: reading the telephony summary, the
// state line of the "Phone connection" heading, which cards the Setup and Calls panels show,
// the country-dependent placeholders and words, and taking in a record changed elsewhere
// without losing the user's unsaved edits.

import {
  defaultPhoneSettings,
  withPhoneDefaults,
  type CompletePhoneSettings,
  type PhoneCountry,
  type PhoneSettings
} from './phone-record';

export const INVALID_PHONE_SETTINGS =
  'Use international phone numbers starting with + and a valid timezone. Business and handoff numbers must be different.';
export const SAVE_FAILED = 'Phone settings could not be saved.';
export const SAVED = 'Phone settings saved.';
export const ASSIGN_FAILED = 'Settings could not be assigned.';
export const ASSIGN_PROMPT = 'Assign your previous phone settings to an agent.';

export const CONNECTION_STATUS_LABELS: Readonly<Record<string, string>> = Object.freeze({
  draft: 'Not connected',
  provisioning: 'Preparing connection',
  'awaiting-forwarding': 'Set up forwarding',
  testing: 'Test in progress',
  ready: 'Ready',
  paused: 'Paused',
  'repair-needed': 'Needs attention',
  closing: 'Closing connection'
});

/** The label of a connection status; a status this client does not know has none. */
export function connectionLabel(status: string): string {
  return Object.prototype.hasOwnProperty.call(CONNECTION_STATUS_LABELS, status)
    ? CONNECTION_STATUS_LABELS[status]!
    : '';
}

export interface Connection {
  status: string;
  routingNumber?: string;
}

export interface TelephonySummary {
  connection: Connection | null;
  numberLocked: boolean;
  migration: { status: string } | null;
}

/** What the editor assumes before any summary has loaded. */
export const NO_SUMMARY: TelephonySummary = Object.freeze({ connection: null, numberLocked: false, migration: null });

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The members the editor reads; null when the answer is not an object. */
export function readTelephonySummary(body: unknown): TelephonySummary | null {
  if (!isRecord(body)) return null;
  let connection: Connection | null = null;
  if (isRecord(body.connection)) {
    connection = { status: typeof body.connection.status === 'string' ? body.connection.status : '' };
    if (typeof body.connection.routingNumber === 'string' && body.connection.routingNumber !== '') {
      connection.routingNumber = body.connection.routingNumber;
    }
  }
  const numberLocked = typeof body.numberLocked === 'boolean' ? body.numberLocked : connection !== null;
  const migration =
    isRecord(body.migration) && typeof body.migration.status === 'string' ? { status: body.migration.status } : null;
  return { connection, numberLocked, migration };
}

export function migrationRequired(summary: TelephonySummary): boolean {
  return summary.migration?.status === 'assignment-required';
}

/** The one-line state beside the "Phone connection" heading. */
export function connectionStateLine(connection: Connection | null, verifiedNumber: string): string {
  if (connection !== null) return connectionLabel(connection.status);
  return verifiedNumber !== '' ? 'Caller ID verified' : 'Not connected';
}

export interface PhoneCards {
  /** The routing-number row inside the "Phone connection" form. */
  routingNumber: boolean;
  porting: boolean;
  callerId: boolean;
  incomingCalls: boolean;
  /** The carrier guide inside "Set up incoming calls". */
  carrierGuide: boolean;
  connectionTest: boolean;
  /** "Make a business call" on the Calls panel. */
  businessCall: boolean;
}

/** Which cards show: they follow the saved record, except the routing-number row. */
export function phoneCards(
  saved: PhoneSettings | null,
  editedMethod: string,
  connection: Connection | null,
  verifiedNumber: string
): PhoneCards {
  const method = saved?.method;
  const number = saved?.businessNumber ?? '';
  const guide = connection?.routingNumber !== undefined;
  return {
    routingNumber: editedMethod === 'forwarding',
    porting: method === 'porting' && number !== '',
    callerId: method === 'forwarding' && number !== '',
    incomingCalls: method === 'forwarding',
    carrierGuide: method === 'forwarding' && guide,
    connectionTest:
      method === 'forwarding' && guide && connection?.status !== 'provisioning' && connection?.status !== 'closing',
    businessCall:
      number !== '' &&
      ((method === 'forwarding' && verifiedNumber === number) ||
        (method === 'porting' && connection?.status === 'ready'))
  };
}

export const NUMBER_PLACEHOLDERS: Readonly<Record<PhoneCountry, { business: string; handoff: string }>> = Object.freeze(
  {
    US: { business: '+1 202 555 0123', handoff: '+1 202 555 0124' },
    GB: { business: '+44 20 7946 0123', handoff: '+44 7700 900123' },
    ID: { business: '+62 21 555 0123', handoff: '+62 812 3456 7890' }
  }
);

export const COUNTRY_CHOICES = [
  { value: 'US', label: 'United States' },
  { value: 'GB', label: 'United Kingdom' },
  { value: 'ID', label: 'Indonesia' }
] as const;

export function numberTypeChoices(country: string): { value: string; label: string }[] {
  return [
    { value: 'local', label: country === 'GB' ? 'Geographic' : 'Local' },
    { value: 'national', label: 'National' },
    { value: 'toll-free', label: 'Toll-free' },
    { value: 'mobile', label: 'Mobile' }
  ];
}

/** The choice a stored background audio shows as: "office" in any case, else "None". */
export function backgroundAudioChoice(value: string): 'office' | 'None' {
  return value.toLowerCase() === 'office' ? 'office' : 'None';
}

type Fields = Record<string, unknown>;

const sameValue = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

/**
 * The edited copy after the stored record changed elsewhere: the new record with the user's
 * unsaved edits (fields that differ from the old saved record) laid over it.
 */
export function rebasedEdits(
  edited: CompletePhoneSettings,
  oldSaved: PhoneSettings | null,
  stored: PhoneSettings | null
): CompletePhoneSettings {
  const before: Fields = { ...defaultPhoneSettings(), ...oldSaved };
  const edits: Fields = {};
  for (const [field, value] of Object.entries(edited)) {
    if (field !== 'version' && !sameValue(value, before[field])) edits[field] = value;
  }
  return { ...withPhoneDefaults(stored), ...(JSON.parse(JSON.stringify(edits)) as Fields) } as CompletePhoneSettings;
}
