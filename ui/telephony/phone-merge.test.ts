import { describe, expect, it } from 'vitest';
import { mergePhonePatch } from './phone-merge';
import { defaultPhoneSettings, type PhoneSettings } from './phone-record';

const current: PhoneSettings = {
  ...defaultPhoneSettings(),
  businessNumber: '+12025550123',
  handoffNumber: '+12025550199',
  calendarAccess: true,
  calendarBooking: true,
  knowledgeSelectionRevision: 'rev-1'
};

function without(record: PhoneSettings, ...fields: (keyof PhoneSettings)[]): PhoneSettings {
  const copy = { ...record };
  for (const field of fields) delete copy[field];
  return copy;
}

describe('mergePhonePatch', () => {
  it.each<[string, unknown]>([
    ['not an object', 'carrier=Acme'],
    ['an array', [{ carrier: 'Acme' }]],
    ['null', null],
    ['version', { version: 1 }],
    ['knowledgeSelectionRevision', { knowledgeSelectionRevision: 'rev-2' }],
    ['holdMusic', { holdMusic: 'None' }],
    ['a member outside the table', { carrier: 'Acme', voicemail: true }],
    ['a number that is not a string', { businessNumber: 12025550123 }],
    ['a number without a normal form', { handoffNumber: '555-0199' }],
    ['a business number equal to the handoff number', { businessNumber: '+1 202 555 0199' }],
    ['booking switched on without calendar access', { calendarAccess: false, calendarBooking: true }],
    ['an appointment length out of range', { appointmentMinutes: 241 }],
    ['an unknown time zone', { timezone: 'Atlantis/Capital' }]
  ])('rejects a patch with %s', (_, patch) => {
    expect(mergePhonePatch(current, patch)).toBeNull();
  });

  it.each<[string, PhoneSettings | undefined, Record<string, unknown>, Partial<PhoneSettings>]>([
    [
      'normalises a typed business number',
      current,
      { businessNumber: '+44 20 7946 0123' },
      { businessNumber: '+442079460123' }
    ],
    [
      'normalises a typed handoff number',
      current,
      { handoffNumber: '(+1) 202-555-0100' },
      { handoffNumber: '+12025550100' }
    ],
    [
      'clears booking when calendar access is switched off',
      current,
      { calendarAccess: false },
      { calendarAccess: false, calendarBooking: false }
    ],
    [
      'keeps booking while calendar access stays on',
      current,
      { calendarAccess: true },
      { calendarAccess: true, calendarBooking: true }
    ],
    [
      'keeps the selection revision of the current record',
      current,
      { knowledgeIds: ['k1'] },
      { knowledgeIds: ['k1'], knowledgeSelectionRevision: 'rev-1' }
    ],
    [
      'starts from the defaults for an agent without phone settings',
      undefined,
      { carrier: 'Acme' },
      { ...defaultPhoneSettings(), carrier: 'Acme' }
    ],
    [
      'fills optional fields the current record lacks',
      without(current, 'recordCalls', 'appointmentMinutes'),
      {},
      { recordCalls: true, appointmentMinutes: 30 }
    ]
  ])('%s', (_, base, patch, expected) => {
    expect(mergePhonePatch(base, patch)).toMatchObject(expected);
  });

  it('drops holdMusic of the current record and leaves the inputs untouched', () => {
    const stored = { ...current, holdMusic: 'Default', knowledgeIds: ['k1'] } as PhoneSettings;
    const patch = { carrier: 'Acme' };
    const merged = mergePhonePatch(stored, patch);

    expect(merged).not.toHaveProperty('holdMusic');
    merged?.knowledgeIds?.push('k2');
    expect(stored.knowledgeIds).toEqual(['k1']);
    expect(patch).toEqual({ carrier: 'Acme' });
  });
});
