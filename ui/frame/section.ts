// The workspace section a route shows; the first matching rule decides.

export type Section = 'Assistants' | 'Calls' | 'Contacts' | 'Knowledge' | 'Subscription' | 'Settings';

const RULES: readonly [string, Section][] = [
  ['/contacts', 'Contacts'],
  ['/memory', 'Knowledge'],
  ['/calls', 'Calls'],
  ['/subscription', 'Subscription'],
  ['/settings', 'Settings']
];

export function sectionOf(pathname: string): Section {
  return RULES.find(([fragment]) => pathname.includes(fragment))?.[1] ?? 'Assistants';
}
