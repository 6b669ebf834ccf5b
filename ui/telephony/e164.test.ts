import { describe, expect, it } from 'vitest';
import { normaliseE164 } from './e164';

describe('normaliseE164', () => {
  it.each<[string, string | null]>([
    ['+442079460123', '+442079460123'],
    ['+44 20 7946 0123', '+442079460123'],
    ['  (+1) 202.555-0123 ', '+12025550123'],
    ['+1234567', '+1234567'], // 7 digits, the shortest
    ['+123456789012345', '+123456789012345'], // 15 digits, the longest
    ['+123456', null],
    ['+1234567890123456', null],
    ['+0123456789', null],
    ['12025550123', null],
    ['0044 20 7946 0123', null],
    ['+1 202 555 0123 x1', null],
    ['+1/202/555/0123', null],
    ['+1\t2025550123', null],
    ['+١٢٣٤٥٦٧٨', null], // digits other than ASCII
    ['', null]
  ])('%j → %j', (text, expected) => {
    expect(normaliseE164(text)).toBe(expected);
  });
});
