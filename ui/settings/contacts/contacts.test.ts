import { describe, expect, it } from 'vitest';
import { defaultRule, isValidPhoneText, readContactsDocument, type Contact } from './contact-record';
import {
  DAY_REQUIRED,
  draftError,
  endsNextDay,
  listWithout,
  NAME_REQUIRED,
  openDraft,
  PHONE_INVALID,
  PHONE_TAKEN,
  savedList,
  TIMES_INVALID,
  toggleDay
} from './contact-form';
import { contactCount, groupContacts, initials, matchingContacts, normalizeText } from './contact-search';

const contact = (id: string, name: string, phone: string, rule: Partial<Contact['rule']> = {}): Contact => ({
  id,
  name,
  phone,
  rule: { ...defaultRule(['Front desk'], 'Europe/London'), ...rule }
});

const book = [
  contact('c1', 'Maya Chen', '+1 (415) 555-0142'),
  contact('c2', 'Zoë Adams', '+44 20 7946 0123'),
  contact('c3', 'Émile Roy', '020 7946 0999'),
  contact('c4', '7-Eleven', '555 010 1234'),
  contact('c5', 'ada king', '+1 212 555 0100')
];

describe('finding contacts', () => {
  it.each([
    ['4155', ['Maya Chen']],
    ['zoe', ['Zoë Adams']],
    ['  EMILE ', ['Émile Roy']],
    ['(212) 555', ['ada king']],
    ['', ['7-Eleven', 'ada king', 'Émile Roy', 'Maya Chen', 'Zoë Adams']],
    ['nobody', []]
  ])('%j finds %j', (search, names) => {
    expect(matchingContacts(book, search, 'en').map(({ name }) => name)).toEqual(names);
  });

  it('groups by the unaccented first letter, others under #, in list order', () => {
    const groups = groupContacts(matchingContacts(book, '', 'en'));
    expect(groups.map(({ letter, contacts }) => [letter, contacts.map(({ id }) => id)])).toEqual([
      ['#', ['c4']],
      ['A', ['c5']],
      ['E', ['c3']],
      ['M', ['c1']],
      ['Z', ['c2']]
    ]);
    expect(normalizeText('Ångström')).toBe('angstrom');
  });

  it('shows initials of the first two words and counts contacts', () => {
    expect(initials('maya  chen lee')).toBe('MC');
    expect(initials('Zoë')).toBe('Z');
    expect(contactCount(1)).toBe('1 contact');
    expect(contactCount(0)).toBe('0 contacts');
  });
});

describe('the contacts document', () => {
  it.each([
    ['+1 (415) 555-0142', true],
    ['555.0142.12', true],
    ['+44\t20 7946 0123', true],
    ['55501', false],
    ['+1 415 555 014x', false],
    ['1+4155550142', false],
    ['1234567890123456', false]
  ])('phone text %j is %s', (phone, valid) => {
    expect(isValidPhoneText(phone)).toBe(valid);
  });

  it('reads recording back as not recorded and refuses broken lists', () => {
    const read = readContactsDocument([contact('c1', 'Maya', '+1 415 555 0142', { recording: 'Record' })]);
    expect(read?.[0]!.rule.recording).toBe('Don’t record');
    expect(readContactsDocument([book[0], { ...book[1], phone: '14155550142' }])).toBeNull();
    expect(readContactsDocument([{ ...book[0], rule: { ...book[0]!.rule, transfer: 'c1' } }])).toBeNull();
    expect(readContactsDocument([book[0], { ...book[1], rule: { ...book[1]!.rule, transfer: 'c1' } }])).not.toBeNull();
    expect(readContactsDocument([{ ...book[0], rule: { ...book[0]!.rule, days: [] } }])).toBeNull();
    expect(readContactsDocument({})).toBeNull();
  });
});

describe('the contact dialog', () => {
  it('opens a new contact with the default rule and a known assistant', () => {
    const draft = openDraft(contact('c9', 'Old', '5550100000', { assistant: 'Gone', recording: 'Record' }), [
      'Reception',
      'Sales'
    ]);
    expect(draft.rule.assistant).toBe('Reception');
    expect(draft.rule.recording).toBe('Don’t record');
    const fresh = openDraft(null, [], 'America/Chicago');
    expect(fresh).toMatchObject({
      editingId: null,
      name: '',
      phone: '',
      rule: { assistant: '', timezone: 'America/Chicago', allDay: true }
    });
  });

  it.each([
    ['a blank name', { name: '  ' }, NAME_REQUIRED],
    ['a phone of five digits', { phone: '55501' }, PHONE_INVALID],
    ['a phone with a letter', { phone: '+1 415 55x 0142' }, PHONE_INVALID],
    ['no day', { days: [] }, DAY_REQUIRED],
    ['equal times', { allDay: false, start: '09:00', end: '09:00' }, TIMES_INVALID],
    ['a missing time', { allDay: false, start: '', end: '09:00' }, TIMES_INVALID],
    ['the same digits as another contact', { phone: '+1 415-555-0142' }, PHONE_TAKEN],
    ['an overnight rule', { allDay: false, start: '22:00', end: '06:00' }, null]
  ])('a save with %s gives %j', (_name, change, error) => {
    const draft = openDraft(null, ['Front desk'], 'Europe/London');
    draft.name = 'New person';
    draft.phone = '+1 650 555 0199';
    const { name, phone, ...rule } = change as Record<string, unknown>;
    if (name !== undefined) draft.name = name as string;
    if (phone !== undefined) draft.phone = phone as string;
    Object.assign(draft.rule, rule);
    expect(draftError(draft, book)).toBe(error);
  });

  it('keeps a contact’s own number when it is edited, and saves trimmed in place or at the end', () => {
    const draft = openDraft(book[0]!, ['Front desk']);
    draft.name = '  Maya C. ';
    expect(draftError(draft, book)).toBeNull();
    const edited = savedList(draft, book, () => 'unused');
    expect(edited.map(({ id }) => id)).toEqual(['c1', 'c2', 'c3', 'c4', 'c5']);
    expect(edited[0]!.name).toBe('Maya C.');
    const added = savedList(
      { ...openDraft(null, ['Front desk']), name: 'Neo', phone: ' 555 0100 999 ' },
      book,
      () => 'new-id'
    );
    expect(added.at(-1)).toMatchObject({ id: 'new-id', name: 'Neo', phone: '555 0100 999' });
  });

  it('stores days in the order pressed and tells an overnight rule', () => {
    expect(toggleDay(toggleDay([], 'Friday'), 'Monday')).toEqual(['Friday', 'Monday']);
    expect(toggleDay(['Friday', 'Monday'], 'Friday')).toEqual(['Monday']);
    expect(endsNextDay({ ...defaultRule([]), allDay: false, start: '22:00', end: '06:00' })).toBe(true);
    expect(endsNextDay({ ...defaultRule([]), allDay: true, start: '22:00', end: '06:00' })).toBe(false);
  });

  it('deletes a contact and stops transfers to it in the same list', () => {
    const list = [
      book[0]!,
      { ...book[1]!, rule: { ...book[1]!.rule, transfer: 'c1' } },
      { ...book[2]!, rule: { ...book[2]!.rule, transfer: 'Me' } }
    ];
    const left = listWithout(list, 'c1');
    expect(left.map(({ id, rule }) => [id, rule.transfer])).toEqual([
      ['c2', 'Off'],
      ['c3', 'Me']
    ]);
  });
});
