// The contact dialog's rules: what it opens with, the checks of a save in their order, and the
// lists a save or a deletion writes.

import {
  defaultRule,
  DONT_RECORD,
  isValidPhoneText,
  phoneDigits,
  type Contact,
  type ContactRule,
  type Day
} from './contact-record';

export const NAME_REQUIRED = 'Enter a contact name.';
export const PHONE_INVALID = 'Enter a valid phone number with 7–15 digits.';
export const DAY_REQUIRED = 'Choose at least one day for the rule.';
export const TIMES_INVALID = 'Choose different start and end times, or use All day.';
export const PHONE_TAKEN = 'A contact with this phone number already exists.';
export const READ_FAILED = 'Saved contacts could not be loaded. Please reload before making changes.';
export const SAVE_FAILED = 'Could not save contacts. Please retry or reload if another tab changed the data.';

export interface ContactDraft {
  /** The contact being edited, or null for a new one. */
  editingId: string | null;
  name: string;
  phone: string;
  rule: ContactRule;
}

/** The dialog's fields for a contact, or for a new one when none is given. */
export function openDraft(contact: Contact | null, assistantNames: readonly string[], timezone?: string): ContactDraft {
  const rule: ContactRule = contact ? structuredClone(contact.rule) : defaultRule(assistantNames, timezone);
  rule.recording = DONT_RECORD;
  if (!assistantNames.includes(rule.assistant)) rule.assistant = assistantNames[0] ?? '';
  return { editingId: contact?.id ?? null, name: contact?.name ?? '', phone: contact?.phone ?? '', rule };
}

/** Pressing a day's toggle: added at the end, or removed. */
export function toggleDay(days: readonly Day[], day: Day): Day[] {
  return days.includes(day) ? days.filter((other) => other !== day) : [...days, day];
}

export function endsNextDay(rule: ContactRule): boolean {
  return !rule.allDay && rule.start !== '' && rule.end !== '' && rule.end < rule.start;
}

/** The first failed check of a save, or null when the draft can be saved. */
export function draftError(draft: ContactDraft, contacts: readonly Contact[]): string | null {
  if (draft.name.trim() === '') return NAME_REQUIRED;
  if (!isValidPhoneText(draft.phone)) return PHONE_INVALID;
  if (draft.rule.days.length === 0) return DAY_REQUIRED;
  if (!draft.rule.allDay && (draft.rule.start === '' || draft.rule.end === '' || draft.rule.start === draft.rule.end))
    return TIMES_INVALID;
  const digits = phoneDigits(draft.phone);
  if (contacts.some((contact) => contact.id !== draft.editingId && phoneDigits(contact.phone) === digits))
    return PHONE_TAKEN;
  return null;
}

/** The list with the draft (a plain copy, not a reactive one) saved: the edited contact replaced in place, a new one appended. */
export function savedList(draft: ContactDraft, contacts: readonly Contact[], newId: () => string): Contact[] {
  const contact: Contact = {
    id: draft.editingId ?? newId(),
    name: draft.name.trim(),
    phone: draft.phone.trim(),
    rule: structuredClone(draft.rule)
  };
  if (draft.editingId === null) return [...contacts, contact];
  return contacts.map((existing) => (existing.id === draft.editingId ? { ...existing, ...contact } : existing));
}

/** The list without the contact; whoever transferred to it no longer does. */
export function listWithout(contacts: readonly Contact[], id: string): Contact[] {
  return contacts
    .filter((contact) => contact.id !== id)
    .map((contact) =>
      contact.rule.transfer === id ? { ...contact, rule: { ...contact.rule, transfer: 'Off' } } : contact
    );
}
