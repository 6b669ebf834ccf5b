// Finding and grouping contacts: accents and case are ignored, and a search with digits also
// matches the phone's digits whatever the punctuation.

import { phoneDigits, type Contact } from './contact-record';

/** NFD without the combining marks U+0300–U+036F, lower-cased. */
export function normalizeText(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase();
}

export function matchingContacts(contacts: readonly Contact[], search: string, locale?: string): Contact[] {
  const wanted = normalizeText(search.trim());
  const digits = phoneDigits(search);
  const matches = contacts.filter(
    (contact) =>
      normalizeText(`${contact.name} ${contact.phone}`).includes(wanted) ||
      (digits !== '' && phoneDigits(contact.phone).includes(digits))
  );
  const collator = new Intl.Collator(locale);
  return matches.sort((a, b) => collator.compare(a.name, b.name));
}

export interface ContactGroup {
  letter: string;
  contacts: Contact[];
}

/** Groups by the first letter of the normalized name (A–Z), else "#", in the list's order. */
export function groupContacts(ordered: readonly Contact[]): ContactGroup[] {
  const groups = new Map<string, Contact[]>();
  for (const contact of ordered) {
    const first = normalizeText(contact.name).charAt(0).toUpperCase();
    const letter = /^[A-Z]$/.test(first) ? first : '#';
    const list = groups.get(letter);
    if (list) list.push(contact);
    else groups.set(letter, [contact]);
  }
  return [...groups].map(([letter, contacts]) => ({ letter, contacts }));
}

/** The first character of each of the first two words, upper-cased. */
export function initials(name: string): string {
  return name
    .trim()
    .split(/\s+/)
    .slice(0, 2)
    .map((word) => [...word][0] ?? '')
    .join('')
    .toUpperCase();
}

export function contactCount(n: number): string {
  return `${n} ${n === 1 ? 'contact' : 'contacts'}`;
}
