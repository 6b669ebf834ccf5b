import { describe, expect, it } from 'vitest';
import { readTaskList, type FollowUpTask, type TaskGroup, type TaskItem } from './task-records';
import {
  canRetry,
  followUpActions,
  followUpContactLine,
  followUpStateLine,
  groupActions,
  groupMetaLine,
  groupsSummary,
  itemLines,
  liveItem,
  parseAvailability,
  parsePrice,
  progressPercent,
  quoteComparison,
  statusPill
} from './task-rules';

function item(position: number, status: string, extra: Partial<TaskItem> = {}): TaskItem {
  return {
    id: `i${position}`,
    position,
    contactName: `Shop ${position + 1}`,
    externalNumber: `+1555000000${position}`,
    status,
    purpose: 'Ask for a quote',
    ...extra
  };
}

function group(status: string, items: TaskItem[], extra: Partial<TaskGroup> = {}): TaskGroup {
  return {
    id: 'g1',
    title: 'Plumbers',
    goal: 'Compare quotes',
    category: 'quotes',
    status,
    totalSteps: items.length,
    items,
    ...extra
  };
}

describe('progress', () => {
  it.each([
    ['no targets', group('running', [], { totalSteps: 0 }), 0],
    [
      'completed whatever its items',
      group('completed', [item(0, 'failed'), item(1, 'queued')], { totalSteps: 3 }),
      100
    ],
    [
      'counts completed, voicemail, missed and failed',
      group('running', [
        item(0, 'completed'),
        item(1, 'voicemail-left'),
        item(2, 'missed'),
        item(3, 'calling'),
        item(4, 'retry-scheduled'),
        item(5, 'failed')
      ]),
      67
    ],
    [
      'rounds to the nearest integer',
      group('running', [item(0, 'completed'), item(1, 'queued'), item(2, 'queued')]),
      33
    ]
  ])('%s', (_name, value, percent) => {
    expect(progressPercent(value)).toBe(percent);
  });
});

describe('status pill', () => {
  it.each([
    [
      'help asked on the active call',
      group('running', [item(0, 'completed'), item(1, 'calling', { alertRequested: true })]),
      'Needs you'
    ],
    ['completed with no completed call', group('completed', [item(0, 'missed'), item(1, 'failed')]), 'Needs attention'],
    ['failed', group('failed', [item(0, 'completed')]), 'Needs attention'],
    ['running with an active call', group('running', [item(0, 'completed'), item(1, 'waiting-hold')]), 'Call 2 of 2'],
    ['running between calls', group('running', [item(0, 'completed'), item(1, 'queued')]), 'In progress'],
    ['queued', group('queued', [item(0, 'queued')]), 'Scheduled'],
    ['an unknown status as sent', group('archived', []), 'archived']
  ])('%s', (_name, value, pill) => {
    expect(statusPill(value)).toBe(pill);
  });

  it('shows the live banner only for a call that can be stepped into while running or paused', () => {
    const onCall = item(0, 'calling', { sessionId: 's1' });
    expect(liveItem(group('running', [onCall]))?.id).toBe('i0');
    expect(liveItem(group('paused', [onCall]))?.id).toBe('i0');
    expect(liveItem(group('cancelled', [onCall]))).toBeUndefined();
    expect(liveItem(group('running', [item(0, 'calling')]))).toBeUndefined();
  });
});

describe('quote comparison', () => {
  const quoted = (quotes: (string | undefined)[], extra: Partial<TaskGroup> = {}, status = 'completed') =>
    group(
      'running',
      quotes.map((priceQuote, index) => item(index, status, priceQuote === undefined ? {} : { priceQuote })),
      extra
    );

  it.each([
    ['the lower of two pounds', ['£120', '£95.50'], 'i1'],
    ['two currencies give none', ['£120', '$95'], undefined],
    ['a single parsed quote gives none', ['£120', 'call back'], undefined],
    ['grouped thousands and a currency code', ['USD 1,200', 'USD 950.5', 'USD 2,000.00'], 'i1'],
    ['a tie goes to the earlier call', ['€80', '€80'], 'i0'],
    ['text around the amount does not parse', ['about $90', '$100', '$120'], 'i1'],
    ['bad digit groups do not parse', ['$1,20', '$100', '$120'], 'i1']
  ])('%s', (_name, quotes, best) => {
    expect(quoteComparison(quoted(quotes))?.lowestPrice?.id).toBe(best);
  });

  it('compares prices only for quote groups and only over completed calls', () => {
    expect(quoteComparison(quoted(['£120', '£95'], { category: 'outreach' }))).toBeNull();
    expect(quoteComparison(quoted(['£120', '£95'], {}, 'missed'))).toBeNull();
  });

  it.each([
    ['the earliest of two', ['2025-03-05T09:30Z', '2025-03-04T09:30+01:00'], 'i1'],
    ['one that does not parse spoils it', ['2025-03-04T09:30Z', 'next Tuesday'], undefined],
    ['blank availabilities are left out', ['2025-03-04T09:30:00Z', '  ', '2025-03-04T08:00Z'], 'i2'],
    ['a date alone does not parse', ['2025-03-04', '2025-03-05T10:00Z'], undefined],
    ['ties go to the earlier call', ['2025-03-04T09:30Z', '2025-03-04T10:30+01:00'], 'i0']
  ])('%s', (_name, times, earliest) => {
    const value = group(
      'completed',
      times.map((availability, index) => item(index, 'completed', { availability }))
    );
    expect(quoteComparison(value)?.earliestAvailability?.id).toBe(earliest);
  });

  it('parses the currency forms and rejects the rest', () => {
    expect(parsePrice(' £ 1,234.5 ')).toEqual({ currency: '£', amount: 1234.5 });
    expect(parsePrice('GBP95')).toEqual({ currency: 'GBP', amount: 95 });
    expect(parsePrice('95')).toBeNull();
    expect(parsePrice('$9.999')).toBeNull();
    expect(parseAvailability('2025-13-04T09:30Z')).toBeNull();
    expect(parseAvailability(' 2025-03-04T09:30Z ')).toBe(Date.UTC(2025, 2, 4, 9, 30));
    expect(parseAvailability('2025-03-04 09:30Z')).toBeNull();
  });
});

describe('actions offered', () => {
  it.each([
    ['running', ['Pause task', 'Cancel task']],
    ['queued', ['Pause task', 'Cancel task']],
    ['paused', ['Resume task', 'Cancel task']],
    ['completed', ['Remove task']],
    ['cancelled', ['Remove task']],
    ['awaiting-followup', ['Remove task']]
  ])('a %s group', (status, labels) => {
    expect(groupActions(group(status, [])).map(({ label }) => label)).toEqual(labels);
  });

  it('offers a retry for a voicemail in a running group, never once the group is cancelled', () => {
    const voicemail = item(0, 'voicemail-left');
    expect(canRetry(group('running', [voicemail]), voicemail)).toBe(true);
    expect(canRetry(group('cancelled', [voicemail]), voicemail)).toBe(false);
    expect(canRetry(group('running', [item(1, 'completed')]), item(1, 'completed'))).toBe(false);
  });

  const followUp = (category: string, extra: Partial<FollowUpTask> = {}): FollowUpTask => ({
    id: 'f1',
    version: 3,
    category,
    status: 'open',
    actionStatus: 'Waiting',
    externalNumber: '+15550100',
    urgentFlagged: false,
    ...extra
  });

  it.each([
    ['booking approval', followUp('booking-approval'), ['Approve booking', 'Decline request']],
    ['booking review', followUp('booking-review'), ['Check booking outcome']],
    ['callback not yet placed', followUp('callback'), ['Call customer', 'Mark completed', 'Cancel']],
    ['callback already placed', followUp('callback', { callbackCallId: 'c9' }), ['Mark completed', 'Cancel']],
    ['complaint', followUp('complaint'), ['Mark completed', 'Cancel']],
    ['closed', followUp('callback', { status: 'completed' }), []]
  ])('a follow-up: %s', (_name, task, labels) => {
    expect(followUpActions(task).map(({ label }) => label)).toEqual(labels);
  });

  it('describes a follow-up with its number standing in for a missing name and its time in its zone', () => {
    const task = followUp('callback', { desiredAt: '2025-03-04T17:30:00Z', timezone: 'Europe/London' });
    expect(followUpContactLine(task)).toBe('+15550100');
    expect(followUpContactLine({ ...task, contactName: 'Ana' })).toBe('Ana · +15550100');
    expect(followUpStateLine(task, 'en-GB')).toBe('open · Waiting · 4 Mar 2025, 17:30 (Europe/London)');
    expect(followUpStateLine({ ...task, timezone: 'America/New_York' }, 'en-GB')).toBe(
      'open · Waiting · 4 Mar 2025, 12:30 (America/New_York)'
    );
  });
});

describe('card lines', () => {
  it('joins what a call found and how it went', () => {
    expect(
      itemLines(
        item(0, 'completed', {
          priceQuote: '$90',
          availability: 'Friday',
          dtmfDigits: '2',
          holdSeconds: 40,
          outcomeNotes: 'Friendly'
        })
      )
    ).toEqual(['Quote: $90 · Availability: Friday', 'Menu: pressed 2 · Hold: 40s (AI cost-saving)', 'Friendly']);
    expect(itemLines(item(0, 'completed', { holdSeconds: 0, availability: 'Friday' }))).toEqual([
      'Availability: Friday'
    ]);
  });

  it('names the place, progress and, while queued, the start', () => {
    const queued = group('queued', [item(0, 'queued')], { location: 'Leeds', scheduledAt: '2025-03-04T09:00:00Z' });
    expect(groupMetaLine(queued, 'Quotes & comparison', () => 'at nine')).toBe(
      'Quotes & comparison · Leeds · 0/1 targets processed · at nine'
    );
    expect(groupMetaLine({ ...queued, status: 'running' }, 'Quotes & comparison', () => 'at nine')).toBe(
      'Quotes & comparison · Leeds · 0/1 targets processed'
    );
  });

  it('counts active groups, else all', () => {
    expect(groupsSummary([group('running', []), group('completed', [])])).toBe('1 active');
    expect(groupsSummary([group('completed', []), group('cancelled', [])])).toBe('2 total');
  });
});

describe('reading the task list', () => {
  it('treats missing lists as empty and drops malformed entries', () => {
    expect(readTaskList({})).toEqual({ tasks: [], taskGroups: [] });
    const list = readTaskList({
      taskGroups: [
        {
          id: 'g',
          title: 'T',
          status: 'running',
          totalSteps: 2,
          items: [{ id: 'a', position: 0, status: 'calling' }, 7]
        },
        'bad',
        { title: 'no id' }
      ],
      tasks: [{ id: 't', version: 'v1', status: 'open', externalNumber: '+1' }, null]
    });
    expect(list.taskGroups).toHaveLength(1);
    expect(list.taskGroups[0]!.items.map(({ id }) => id)).toEqual(['a']);
    expect(list.tasks).toEqual([
      {
        id: 't',
        version: 'v1',
        category: '',
        status: 'open',
        actionStatus: '',
        externalNumber: '+1',
        urgentFlagged: false
      }
    ]);
  });
});
