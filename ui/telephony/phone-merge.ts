// Applies a partial change of an agent's phone settings, as an approved proposal delivers it,
// to the agent's current record.

import { isJsonObject } from '#repository/json-checks.ts';
import { normaliseE164 } from './e164';
import { isLabelledPhoneField } from './phone-labels';
import { defaultPhoneSettings, validatePhoneSettings, type PhoneSettings } from './phone-record';

/**
 * The merged record (defaults, then `current`, then `patch`), or null when the patch names a
 * field that cannot be patched or the result is not a valid record.
 */
export function mergePhonePatch(current: PhoneSettings | null | undefined, patch: unknown): PhoneSettings | null {
  if (!isJsonObject(patch) || !Object.keys(patch).every(isLabelledPhoneField)) return null;

  const merged: Record<string, unknown> = { ...defaultPhoneSettings(), ...current, ...patch };
  delete merged.holdMusic;

  for (const field of ['businessNumber', 'handoffNumber'] as const) {
    const number = merged[field];
    if (typeof number !== 'string') return null;
    if (number !== '') merged[field] = normaliseE164(number) ?? number;
  }
  if ('calendarAccess' in patch && merged.calendarAccess === false && !('calendarBooking' in patch)) {
    merged.calendarBooking = false;
  }
  return validatePhoneSettings(merged);
}
