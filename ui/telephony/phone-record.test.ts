import { describe, expect, it } from 'vitest';
import {
  defaultPhoneSettings,
  OPTIONAL_PHONE_FIELDS,
  validatePhoneSettings,
  withPhoneDefaults,
  type PhoneSettings
} from './phone-record';

type Edit = (record: Record<string, unknown>) => void;

function record(edit: Edit = () => {}): Record<string, unknown> {
  const r: Record<string, unknown> = {
    ...defaultPhoneSettings(),
    businessNumber: '+12025550123',
    handoffNumber: '+442079460123'
  };
  edit(r);
  return r;
}
const set =
  (field: string, value: unknown): Edit =>
  (r) => {
    r[field] = value;
  };
const drop =
  (...fields: string[]): Edit =>
  (r) => {
    for (const f of fields) delete r[f];
  };
const ids = (n: number): string[] => Array.from({ length: n }, (_, i) => `k-${i}`);

describe('validatePhoneSettings', () => {
  it.each<[string, Edit]>([
    ['the defaults', () => {}],
    ['both numbers empty', (r) => Object.assign(r, { businessNumber: '', handoffNumber: '' })],
    ['only a handoff number', set('businessNumber', '')],
    ['without any of the optional fields', drop(...OPTIONAL_PHONE_FIELDS)],
    ['a legacy holdMusic "Default"', set('holdMusic', 'Default')],
    ['a legacy holdMusic "None"', set('holdMusic', 'None')],
    ['a knowledge selection revision', set('knowledgeSelectionRevision', '6f1c_rev-2')],
    ['backgroundAudio "office"', set('backgroundAudio', 'office')],
    ['booking with calendar access', (r) => Object.assign(r, { calendarAccess: true, calendarBooking: true })],
    ['appointmentMinutes 5', set('appointmentMinutes', 5)],
    ['appointmentMinutes 240', set('appointmentMinutes', 240)],
    ['quiet hours 07:00 to 23:59', (r) => Object.assign(r, { quietStart: '07:00', quietEnd: '23:59' })],
    ['quiet hours 00:00', set('quietEnd', '00:00')],
    ['a named time zone', set('timezone', 'America/New_York')],
    ['a carrier of 200 characters', set('carrier', 'c'.repeat(200))],
    ['a carrier of 100 emoji (200 UTF-16 units, as a text field counts them)', set('carrier', '📞'.repeat(100))],
    ['a calendar id of 1000 characters', set('calendarId', 'x'.repeat(1000))],
    ['100 knowledge ids', set('knowledgeIds', ids(100))],
    ['a knowledge id of 100 characters', set('knowledgeIds', ['A_z-9'.repeat(20)])]
  ])('accepts %s', (_, edit) => {
    expect(validatePhoneSettings(record(edit))).not.toBeNull();
  });

  it.each<[string, unknown]>([
    ['null', null],
    ['an array', [record()]],
    ['a string', JSON.stringify(record())],
    ['a member outside the table', record(set('voicemailGreeting', 'Hi'))],
    ['an unknown holdMusic', record(set('holdMusic', 'Jazz'))],
    ['version 2', record(set('version', 2))],
    ['version "1"', record(set('version', '1'))],
    ['a business number not in normal form', record(set('businessNumber', '+44 20 7946 0123'))],
    ['a handoff number with surrounding space', record(set('handoffNumber', ' +442079460123'))],
    ['a handoff number without "+"', record(set('handoffNumber', '442079460123'))],
    ['a business number equal to the handoff number', record(set('handoffNumber', '+12025550123'))],
    ['a numeric business number', record(set('businessNumber', 12025550123))],
    ['country "FR"', record(set('country', 'FR'))],
    ['country "us"', record(set('country', 'us'))],
    ['numberType "Local"', record(set('numberType', 'Local'))],
    ['method "port"', record(set('method', 'port'))],
    ['makingCalls "Sometimes"', record(set('makingCalls', 'Sometimes'))],
    ['incoming "Answer some calls"', record(set('incoming', 'Answer some calls'))],
    ['fallback "voicemail"', record(set('fallback', 'voicemail'))],
    ['transfer "Connect"', record(set('transfer', 'Connect'))],
    ['backgroundAudio "office " ', record(set('backgroundAudio', 'office '))],
    ['a string for a boolean', record(set('urgentOnly', 'true'))],
    ['null for an optional boolean', record(set('recordCalls', null))],
    ['calendarBooking without calendar access', record(set('calendarBooking', true))],
    ['appointmentMinutes 4', record(set('appointmentMinutes', 4))],
    ['appointmentMinutes 241', record(set('appointmentMinutes', 241))],
    ['appointmentMinutes 30.5', record(set('appointmentMinutes', 30.5))],
    ['appointmentMinutes "30"', record(set('appointmentMinutes', '30'))],
    ['quietStart 7:00', record(set('quietStart', '7:00'))],
    ['quietStart 24:00', record(set('quietStart', '24:00'))],
    ['quietEnd 07:60', record(set('quietEnd', '07:60'))],
    ['quietEnd 07:00:00', record(set('quietEnd', '07:00:00'))],
    ['an empty timezone', record(set('timezone', ''))],
    ['an unknown timezone', record(set('timezone', 'Mars/Olympus_Mons'))],
    ['an offset for a timezone', record(set('timezone', '+02:00'))],
    ['a carrier of 201 characters', record(set('carrier', 'c'.repeat(201)))],
    ['a carrier of 101 emoji (202 UTF-16 units)', record(set('carrier', '📞'.repeat(101)))],
    ['a blank calendar id', record(set('calendarId', '  '))],
    ['a calendar id of 1001 characters', record(set('calendarId', 'x'.repeat(1001)))],
    ['101 knowledge ids', record(set('knowledgeIds', ids(101)))],
    ['repeated knowledge ids', record(set('knowledgeIds', ['a', 'b', 'a']))],
    ['an empty knowledge id', record(set('knowledgeIds', ['']))],
    ['a knowledge id of 101 characters', record(set('knowledgeIds', ['k'.repeat(101)]))],
    ['a knowledge id with a dot', record(set('knowledgeIds', ['notes.pdf']))],
    ['knowledge ids as a string', record(set('knowledgeIds', 'a,b'))],
    ['a revision outside the id pattern', record(set('knowledgeSelectionRevision', 'rev 2'))]
  ])('refuses %s', (_, value) => {
    expect(validatePhoneSettings(value)).toBeNull();
  });

  const required = Object.keys(defaultPhoneSettings()).filter((f) => !(OPTIONAL_PHONE_FIELDS as string[]).includes(f));
  it.each(required)('refuses a record without %s', (field) => {
    expect(validatePhoneSettings(record(drop(field)))).toBeNull();
  });

  it('returns a copy without holdMusic and keeps absent optional fields absent', () => {
    const stored = record((r) => {
      r.holdMusic = 'None';
      r.knowledgeIds = ['a'];
      delete r.recordCalls;
    });
    const read = validatePhoneSettings(stored);

    expect(read).not.toHaveProperty('holdMusic');
    expect(read).not.toHaveProperty('recordCalls');
    expect(read?.knowledgeIds).toEqual(['a']);
    read?.knowledgeIds?.push('b');
    expect(stored.knowledgeIds).toEqual(['a']);
    expect(stored.holdMusic).toBe('None');
  });
});

describe('withPhoneDefaults', () => {
  it('treats absent optional fields as their defaults: recording on, no booking, primary calendar, 30 minutes, no knowledge', () => {
    const stored = validatePhoneSettings(record(drop(...OPTIONAL_PHONE_FIELDS))) as PhoneSettings;
    expect(withPhoneDefaults(stored)).toMatchObject({
      recordCalls: true,
      calendarBooking: false,
      calendarId: 'primary',
      appointmentMinutes: 30,
      knowledgeIds: []
    });
  });

  it('keeps stored values and the revision', () => {
    const stored = validatePhoneSettings(
      record((r) => Object.assign(r, { recordCalls: false, knowledgeIds: ['k1'], knowledgeSelectionRevision: 'r1' }))
    ) as PhoneSettings;
    expect(withPhoneDefaults(stored)).toMatchObject({
      recordCalls: false,
      knowledgeIds: ['k1'],
      knowledgeSelectionRevision: 'r1'
    });
  });
});
