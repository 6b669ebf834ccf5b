import { describe, expect, it } from 'vitest';
import {
  appointmentChoices,
  calendarChoices,
  effectiveSelection,
  readResources,
  sourceStatusHelp,
  toggledSelection,
  type KnowledgeSource
} from './business-tools';
import { BusinessTools } from './business-tools.svelte';

const source = (id: string, shared: boolean, status = 'ready'): KnowledgeSource => ({ id, title: id, status, shared });
const knowledge = [source('hours', true), source('prices', false), source('menu', true)];

describe('the call-knowledge selection', () => {
  it.each([
    [
      'the service’s shared sources while the revision is the fetched one',
      { knowledgeIds: ['prices'] },
      undefined,
      ['hours', 'menu']
    ],
    [
      'the service’s shared sources for an equal revision',
      { knowledgeIds: ['prices'], knowledgeSelectionRevision: 'r1' },
      'r1',
      ['hours', 'menu']
    ],
    [
      'the record’s list once the revision differs from the fetched one',
      { knowledgeIds: ['prices'], knowledgeSelectionRevision: 'r2' },
      'r1',
      ['prices']
    ],
    ['no sources for a changed selection without a list', { knowledgeSelectionRevision: 'r2' }, undefined, []]
  ])('is %s', (_, record, fetched, expected) => {
    expect(effectiveSelection(record, fetched, knowledge)).toEqual(expected);
  });

  it.each([
    ['on adds to the shared sources', {}, undefined, 'prices', true, ['hours', 'menu', 'prices']],
    ['on for a shared source keeps it once', {}, undefined, 'hours', true, ['hours', 'menu']],
    ['off removes from the shared sources', {}, undefined, 'hours', false, ['menu']],
    [
      'off after a change works on the record’s own list',
      { knowledgeIds: ['prices', 'hours'], knowledgeSelectionRevision: 'mine' },
      'r1',
      'prices',
      false,
      ['hours']
    ]
  ])('a switch turned %s', (_, record, fetched, id, on, expected) => {
    expect(toggledSelection(record, fetched, knowledge, id, on, 'new-rev')).toEqual({
      knowledgeIds: expected,
      knowledgeSelectionRevision: 'new-rev'
    });
  });

  it('keeps the user’s change when a reload that started before it finishes', async () => {
    const record: { knowledgeIds?: string[]; knowledgeSelectionRevision?: string } = {};
    let answer!: (value: Response) => void;
    const tools = new BusinessTools({
      agentId: 'a/1',
      request: (path) => {
        expect(path).toBe('/app/telephony/a%2F1/resources');
        return new Promise<Response>((resolve) => (answer = resolve));
      },
      revision: () => record.knowledgeSelectionRevision
    });
    const loading = tools.load();
    expect(tools.loading).toBe(true);
    // The user switches "prices" on while the load runs.
    Object.assign(record, toggledSelection(record, tools.fetchedRevision, tools.knowledge, 'prices', true, 'rev-user'));
    answer(Response.json({ knowledge: [source('hours', true), source('prices', false)], calendars: [] }));
    await loading;
    expect(tools.loading).toBe(false);
    expect(tools.knowledge.map(({ id }) => id)).toEqual(['hours', 'prices']);
    expect(effectiveSelection(record, tools.fetchedRevision, tools.knowledge)).toEqual(['prices']);

    // A load that starts after the change takes the service's list again.
    const fresh = tools.load();
    answer(Response.json({ knowledge: [source('hours', false), source('prices', true)], calendars: [] }));
    await fresh;
    expect(tools.fetchedRevision).toBe('rev-user');
    expect(effectiveSelection(record, tools.fetchedRevision, tools.knowledge)).toEqual(['prices']);
  });

  it('drops an older load that ends after a newer one, and keeps what it had on a failure', async () => {
    const answers: ((value: Response) => void)[] = [];
    const tools = new BusinessTools({
      agentId: 'a1',
      request: () => new Promise<Response>((resolve) => answers.push(resolve)),
      revision: () => undefined
    });
    const older = tools.load();
    const newer = tools.load();
    answers[1](
      Response.json({ knowledge: [source('new', true)], calendarConnected: true, calendarError: 'Reconnect.' })
    );
    answers[0](Response.json({ knowledge: [source('old', true)] }));
    await Promise.all([older, newer]);
    expect(tools.knowledge.map(({ id }) => id)).toEqual(['new']);
    expect(tools.calendarConnected).toBe(true);
    expect(tools.error).toBe('Reconnect.');
    const failed = tools.load();
    expect(tools.error).toBe('');
    answers[2](new Response('{}', { status: 500 }));
    await failed;
    expect(tools.knowledge.map(({ id }) => id)).toEqual(['new']);
    expect(tools.loading).toBe(false);
  });
});

describe('the business tools rows', () => {
  it('offer the primary calendar once, first, then the others by name', () => {
    expect(
      calendarChoices([
        { id: 'primary', name: 'ann@example.com' },
        { id: 'c1', name: 'Bookings' }
      ])
    ).toEqual([
      { value: 'primary', label: 'Primary calendar' },
      { value: 'c1', label: 'Bookings' }
    ]);
  });

  it.each([
    [30, 11, undefined],
    [25, 12, ['20 min', '25 min', '30 min']],
    [300, 12, ['240 min', '300 min']]
  ])('list the lengths with a current %i minutes', (current, count, around) => {
    const labels = appointmentChoices(current).map(({ label }) => label);
    expect(labels).toHaveLength(count);
    expect(labels[0]).toBe('5 min');
    if (around) expect(labels.join(',')).toContain(around.join(','));
  });

  it('name the status of sources that are not usable', () => {
    expect(sourceStatusHelp('ready')).toBeUndefined();
    expect(sourceStatusHelp('completed')).toBeUndefined();
    expect(sourceStatusHelp('queued')).toBe('Source status: queued');
  });

  it('read the resources, leaving out malformed entries', () => {
    expect(readResources(null)).toBeNull();
    expect(
      readResources({
        knowledge: [{ id: 'k1', title: 'Hours', status: 'ready', shared: true }, { title: 'no id' }, 'x'],
        calendars: [{ id: 'primary', name: 'Ann' }, { name: 'no id' }],
        calendarConnected: true
      })
    ).toEqual({
      knowledge: [{ id: 'k1', title: 'Hours', status: 'ready', shared: true }],
      calendars: [{ id: 'primary', name: 'Ann' }],
      calendarConnected: true,
      calendarError: ''
    });
  });
});
