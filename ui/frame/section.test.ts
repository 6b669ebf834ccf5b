import { describe, expect, it } from 'vitest';
import { NAVIGATION_SECTIONS, sectionOf, sectionPath, sectionTitle, type Section } from './section';

describe('the section of a route', () => {
  it.each<[string, Section]>([
    ['/app', 'Assistants'],
    ['/app/assistants', 'Assistants'],
    ['/app/assistants?phone=setup', 'Assistants'],
    ['/app/calls', 'Calls'],
    ['/app/contacts', 'Contacts'],
    ['/app/memory', 'Knowledge'],
    ['/app/subscription', 'Subscription'],
    ['/app/settings', 'Settings'],
    // The first rule that matches decides, whatever comes later in the path.
    ['/app/settings/contacts', 'Contacts'],
    ['/app/calls/memory', 'Knowledge'],
    ['/app/subscription/calls', 'Calls'],
    ['/app/unknown', 'Assistants']
  ])('%s shows %s', (path, section) => {
    expect(sectionOf(path)).toBe(section);
  });

  it('navigates every section of the sidebar to a path that shows it again', () => {
    for (const section of [...NAVIGATION_SECTIONS, 'Settings' as const]) {
      expect(sectionOf(sectionPath(section))).toBe(section);
    }
    expect(sectionPath('Knowledge')).toBe('/app/memory');
    expect(sectionTitle('Calls')).toBe('Calls | Quorbell');
  });
});
