import { describe, expect, it } from 'vitest';
import { backgroundAudioChoice, connectionStateLine, phoneCards, readTelephonySummary } from './phone-editor-rules';
import { defaultPhoneSettings, type PhoneSettings } from './phone-record';

const saved = (changes: Partial<PhoneSettings>): PhoneSettings => ({ ...defaultPhoneSettings(), ...changes });

describe('the telephony summary', () => {
  it.each([
    ['a connection without numberLocked locks the number', { connection: { status: 'ready' } }, true],
    [
      'numberLocked false with a connection leaves it editable',
      { connection: { status: 'ready' }, numberLocked: false },
      false
    ],
    ['no connection and no numberLocked', { connection: null }, false]
  ])('%s', (_, body, locked) => {
    expect(readTelephonySummary(body)?.numberLocked).toBe(locked);
  });

  it('reads only the members it knows and refuses what is not an object', () => {
    expect(
      readTelephonySummary({
        connection: { status: 'testing', routingNumber: '+12025550199', extra: 1 },
        migration: 'x'
      })
    ).toEqual({
      connection: { status: 'testing', routingNumber: '+12025550199' },
      numberLocked: true,
      migration: null
    });
    expect(readTelephonySummary([])).toBeNull();
  });

  it.each([
    [{ status: 'awaiting-forwarding' }, '', 'Set up forwarding'],
    [{ status: 'something-new' }, '', ''],
    [null, '+12025550123', 'Caller ID verified'],
    [null, '', 'Not connected']
  ])('heading state for %j (verified %j) is %j', (connection, verified, line) => {
    expect(connectionStateLine(connection, verified)).toBe(line);
  });
});

describe('which cards show', () => {
  it('follows the saved record, and the routing-number row the edited method', () => {
    const forwarding = saved({ businessNumber: '+12025550123' });
    expect(phoneCards(forwarding, 'porting', null, '')).toMatchObject({
      routingNumber: false,
      callerId: true,
      incomingCalls: true,
      porting: false,
      businessCall: false
    });
    expect(
      phoneCards(forwarding, 'forwarding', { status: 'provisioning', routingNumber: '+12025550199' }, '+12025550123')
    ).toMatchObject({
      carrierGuide: true,
      connectionTest: false,
      businessCall: true
    });
    const porting = saved({ businessNumber: '+12025550123', method: 'porting' });
    expect(phoneCards(porting, 'porting', { status: 'ready' }, '')).toMatchObject({
      porting: true,
      callerId: false,
      incomingCalls: false,
      businessCall: true
    });
    expect(phoneCards(null, 'forwarding', null, '')).toMatchObject({
      routingNumber: true,
      porting: false,
      callerId: false,
      incomingCalls: false
    });
  });
});

it.each([
  ['office', 'office'],
  ['OFFICE', 'office'],
  ['Default', 'None'],
  ['None', 'None']
])('background audio %j shows as %j', (stored, shown) => {
  expect(backgroundAudioChoice(stored)).toBe(shown);
});
