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

/** The sections of the sidebar's navigation, in order; Settings is reached from the footer. */
export const NAVIGATION_SECTIONS: readonly Section[] = ['Assistants', 'Calls', 'Contacts', 'Knowledge', 'Subscription'];

/** Where a section lives: Knowledge is the memory page, the others are named after themselves. */
export function sectionPath(section: Section): string {
  return section === 'Knowledge' ? '/app/memory' : `/app/${section.toLowerCase()}`;
}

export function sectionTitle(section: Section): string {
  return `${section} | Quorbell`;
}
