import { describe, expect, it } from 'vitest';
import { gmtOffset, zoneChoices } from './time-zones';

const winter = new Date('2026-01-15T12:00:00Z');
const summer = new Date('2026-07-15T12:00:00Z');

describe('time-zone labels', () => {
  it.each([
    ['UTC', winter, 'GMT+0'],
    ['Europe/London', winter, 'GMT+0'],
    ['Europe/London', summer, 'GMT+1'],
    ['America/New_York', winter, 'GMT-5'],
    ['Asia/Kolkata', summer, 'GMT+5:30'],
    ['Mars/Olympus', winter, '']
  ])('%s on %s is %j', (zone, date, offset) => {
    expect(gmtOffset(zone, date)).toBe(offset);
  });

  it('lists UTC, the known zones and the current value once each, sorted by name', () => {
    const choices = zoneChoices('Europe/London', winter, ['Europe/London', 'America/New_York', 'Asia/Kolkata']);
    expect(choices).toEqual([
      { value: 'America/New_York', label: '(GMT-5) America/New_York' },
      { value: 'Asia/Kolkata', label: '(GMT+5:30) Asia/Kolkata' },
      { value: 'Europe/London', label: '(GMT+0) Europe/London' },
      { value: 'UTC', label: '(GMT+0) UTC' }
    ]);
    // A stored zone the list lacks is still offered.
    expect(zoneChoices('Etc/GMT+3', winter, []).map(({ label }) => label)).toEqual([
      '(GMT-3) Etc/GMT+3',
      '(GMT+0) UTC'
    ]);
  });
});
