import { describe, expect, it } from 'vitest';
import { formatPhoneText, phoneNumberForSaving } from './phone-format';
import type { PhoneCountry } from './phone-record';

describe('typed phone numbers', () => {
  it.each<[string, PhoneCountry, string, string]>([
    ['+44 20 7946 0123', 'US', '+44 20 7946 0123', '+442079460123'],
    ['0044 20 7946 0123', 'US', '+44 20 7946 0123', '+442079460123'],
    ['  +442079460123 ', 'GB', '+44 20 7946 0123', '+442079460123'],
    ['2025550123', 'US', '(202) 555-0123', '+12025550123'],
    ['020 7946 0123', 'GB', '020 7946 0123', '+442079460123'],
    ['0812 3456 7890', 'ID', '0812-3456-7890', '+6281234567890']
  ])('%j for %s shows as %j and is saved as %j', (typed, country, shown, saved) => {
    expect(formatPhoneText(typed, country)).toBe(shown);
    expect(phoneNumberForSaving(typed, country)).toBe(saved);
  });

  it.each<[string, string]>([
    ['', ''],
    ['+999 1234 5678', '+99912345678'], // no such country code: the plain normal form
    ['call the office', 'call the office'] // nothing to save but the text itself
  ])('%j is saved as %j', (typed, saved) => {
    expect(phoneNumberForSaving(typed, 'US')).toBe(saved);
  });
});
