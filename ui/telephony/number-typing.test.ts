import { describe, expect, it } from 'vitest';
import { typeNumber } from './number-typing';

describe('typing a number', () => {
  it('formats as the digits arrive and keeps the caret at the end', () => {
    expect(
      typeNumber({ previous: '+44 20 794', text: '+44 20 7946', caret: 11, backward: false, country: 'US' })
    ).toEqual({
      text: '+44 20 7946',
      caret: 11
    });
    expect(typeNumber({ previous: '', text: '0044207', caret: 7, backward: false, country: 'US' })).toEqual({
      text: '+44 20 7',
      caret: 8
    });
  });

  it('backspace just after a space takes the digit before it, not only the space', () => {
    // "+44 20 7946 0123" with the caret after the space that follows "7946".
    const shown = '+44 20 7946 0123';
    const afterSpace = shown.indexOf(' 0123') + 1;
    const typed = typeNumber({
      previous: shown,
      text: shown.slice(0, afterSpace - 1) + shown.slice(afterSpace),
      caret: afterSpace - 1,
      backward: true,
      country: 'GB'
    });
    expect(typed.text.replace(/\D/g, '')).toBe('4420794' + '0123');
    // The caret stays after the digits that were before it: 4 4 2 0 7 9 4.
    expect(typed.text.slice(0, typed.caret).replace(/\D/g, '')).toBe('4420794');
  });

  it('a backspace that removes a digit is left as it was', () => {
    const typed = typeNumber({
      previous: '+1 202 555 0123',
      text: '+1 202 555 012',
      caret: 14,
      backward: true,
      country: 'US'
    });
    expect(typed.text.replace(/\D/g, '')).toBe('120255501' + '2');
    expect(typed.caret).toBe(typed.text.length);
  });

  it('puts a caret in the middle after the same digits once the text is formatted again', () => {
    // A digit typed after "+1 202" in a number without spaces around it.
    const typed = typeNumber({
      previous: '+1 202 555 0123',
      text: '+1 2029 555 0123',
      caret: 7,
      backward: false,
      country: 'US'
    });
    expect(typed.text.slice(0, typed.caret).replace(/\D/g, '')).toBe('12029');
    expect(typed.caret).toBeLessThan(typed.text.length);
  });
});
