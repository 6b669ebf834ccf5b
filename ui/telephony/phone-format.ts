// Business and handoff numbers as the user types them: formatted for the record's country
// while typing, and converted to E.164 when the record is saved.

import { AsYouType } from 'libphonenumber-js';
import { normaliseE164 } from './e164';
import type { PhoneCountry } from './phone-record';

/** The text the formatter is fed: trimmed, with a leading international "00" written as "+". */
function formatterInput(text: string): string {
  const trimmed = text.trim();
  return trimmed.startsWith('00') ? `+${trimmed.slice(2)}` : trimmed;
}

/** The formatted form of a typed number for `country`. */
export function formatPhoneText(text: string, country: PhoneCountry): string {
  return new AsYouType(country).input(formatterInput(text));
}

/**
 * The value stored for a typed number: empty stays empty; a number the formatter recognises
 * becomes its E.164 form; otherwise the normal form of the text, else the text unchanged (which
 * the record's validator then refuses).
 */
export function phoneNumberForSaving(text: string, country: PhoneCountry): string {
  if (text === '') return '';
  const input = formatterInput(text);
  const formatter = new AsYouType(country);
  formatter.input(input);
  return formatter.getNumber()?.number ?? normaliseE164(input) ?? text;
}
