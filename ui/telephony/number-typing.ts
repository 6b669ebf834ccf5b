// What a number field shows after each keystroke: the typed text in the country's written form,
// with the caret kept after the same digits. A backspace that only hit a space or another
// separator takes the digit before it too, so the keystroke is never swallowed by the formatter.

import { formatPhoneText } from './phone-format';
import type { PhoneCountry } from './phone-record';

export interface NumberEdit {
  /** The field's value before the keystroke. */
  previous: string;
  /** The field's value after it, before formatting. */
  text: string;
  /** Caret position in `text`. */
  caret: number;
  /** The event was a deletion backwards (Backspace). */
  backward: boolean;
  country: PhoneCountry;
}

export interface TypedNumber {
  text: string;
  caret: number;
}

const isDigit = (character: string): boolean => character >= '0' && character <= '9';

function digitsIn(text: string): number {
  let count = 0;
  for (const character of text) if (isDigit(character)) count += 1;
  return count;
}

/** The position just after the `digits`-th digit of `text` (0 when `digits` is 0). */
function afterDigits(text: string, digits: number): number {
  if (digits <= 0) return 0;
  let seen = 0;
  for (let index = 0; index < text.length; index += 1) {
    if (isDigit(text[index]!)) {
      seen += 1;
      if (seen === digits) return index + 1;
    }
  }
  return text.length;
}

export function typeNumber({ previous, text, caret, backward, country }: NumberEdit): TypedNumber {
  let input = text;
  let position = Math.max(0, Math.min(caret, text.length));
  let formatted = formatPhoneText(input, country);
  if (backward && position > 0 && formatted === formatPhoneText(previous, country)) {
    input = input.slice(0, position - 1) + input.slice(position);
    position -= 1;
    formatted = formatPhoneText(input, country);
  }
  const atEnd = position === input.length;
  return {
    text: formatted,
    caret: atEnd ? formatted.length : afterDigits(formatted, digitsIn(input.slice(0, position)))
  };
}
