import { describe, expect, it } from 'vitest';
import type { AgentRecord } from '#assistant/agent-record.ts';
import { buildCard, phoneChangeLines, shareWithCallsValue, type CardContext } from './action-cards';
import type { ProposedAction } from './proposed-action';

const NOW = new Date('2026-03-10T12:00:00Z');
const context: CardContext = { now: NOW, formatDateTime: (date) => `<${date.toISOString()}>` };

function action(payload: Record<string, unknown>, status = 'awaiting_approval', error?: string): ProposedAction {
  return { id: 'a1', executionId: 'r1', status, payload, ...(error === undefined ? {} : { error }) };
}

const card = (payload: Record<string, unknown>, status?: string, extra: Partial<CardContext> = {}) =>
  buildCard(action(payload, status), { ...context, ...extra });

const callTask = {
  type: 'call-task',
  title: 'Plumber quotes',
  goal: 'Ask for a quote',
  businessNumber: '+14155550100',
  retryPolicy: 'retry-once',
  targets: [
    {
      name: 'Ace Plumbing',
      phone: '+14155550101',
      sourceUrl: 'https://directory.example/ace',
      purpose: 'Ask for a quote'
    },
    { name: 'Bay Pipes', phone: '+14155550102', purpose: 'Ask about weekends' }
  ]
};

describe('call-task cards', () => {
  it('lists the goal, place, time, sender and every target', () => {
    const built = card({ ...callTask, location: 'Oakland', scheduledAt: '2026-03-11T09:00:00Z' });
    expect(built.title).toBe('Plumber quotes');
    expect(built.texts).toEqual([
      'Ask for a quote\nLocation: Oakland\nScheduled for: <2026-03-11T09:00:00.000Z>\nFrom: +14155550100 · 2 grouped calls',
      '1. Ace Plumbing · +14155550101 · directory.example\n2. Bay Pipes · +14155550102 — Ask about weekends'
    ]);
  });

  it('counts one target as one call', () => {
    expect(card({ ...callTask, targets: [callTask.targets[1]] }).texts[0]).toBe(
      'Ask for a quote\nFrom: +14155550100 · 1 grouped call'
    );
  });

  it.each([
    [
      'retry-once',
      'Calls run one at a time. Unanswered calls may be retried once. Phone charges apply while waiting on hold.'
    ],
    [
      'voicemail',
      'Calls run one at a time. Quorbell may leave a callback number if voicemail is enabled. Phone charges apply while waiting on hold.'
    ],
    ['never', 'Calls run one at a time. Phone charges apply while waiting on hold.']
  ])('hints at the %s retry policy', (retryPolicy, hint) => {
    expect(card({ ...callTask, retryPolicy }).hint).toBe(hint);
  });

  it.each([
    ['a future time', '2026-03-10T12:00:01Z', 'Schedule calls', 'Calls scheduled. Follow progress in Tasks.'],
    [
      'a past time',
      '2026-03-10T11:59:59Z',
      'Start task',
      'Task started. Follow live progress and comparison in Tasks.'
    ],
    ['no time', undefined, 'Start task', 'Task started. Follow live progress and comparison in Tasks.'],
    ['an unreadable time', 'next Tuesday', 'Start task', 'Task started. Follow live progress and comparison in Tasks.']
  ])('with %s offers %j', (_, scheduledAt, approve, completed) => {
    const payload = { ...callTask, scheduledAt };
    expect(card(payload).buttons).toEqual({ approve, reject: 'Cancel' });
    expect(card(payload, 'completed').status).toBe(completed);
  });
});

describe('status lines', () => {
  // Each kind's cancelled, failed and in-progress texts; completed texts are checked per kind.
  const kinds: [string, Record<string, unknown>, string, string, string][] = [
    ['call-task', callTask, 'Task cancelled', 'Task could not start', 'Starting task…'],
    ['phone-call', { type: 'phone-call' }, 'Call cancelled', 'Call could not start', 'Requesting call…'],
    ['calendar', { type: 'calendar' }, 'Calendar unchanged', 'Calendar change failed', 'Applying…'],
    ['contact', { type: 'contact', operation: 'add' }, 'Contacts unchanged', 'Contact change failed', 'Applying…'],
    ['memory', { type: 'memory', operation: 'add' }, 'Knowledge unchanged', 'Knowledge change failed', 'Applying…'],
    ['agent', { type: 'agent', changes: {} }, 'Settings unchanged', 'Update failed', 'Applying…'],
    ['instructions', { type: 'instructions' }, 'Action rejected', 'Action failed', 'Applying…'],
    ['recurring', { type: 'recurring' }, 'Action rejected', 'Action failed', 'Applying…']
  ];

  it.each(kinds)('%s cards end with the status line once decided', (_, payload, cancelled, failed, pending) => {
    expect(['cancelled', 'failed', 'queued', 'running'].map((status) => card(payload, status).status)).toEqual([
      cancelled,
      failed,
      pending,
      pending
    ]);
    expect(buildCard(action(payload, 'failed', 'No business number.'), context).status).toBe('No business number.');
    expect(card(payload, 'queued').buttons).toBeUndefined();
    expect(card(payload).status).toBeUndefined();
  });
});

describe('phone-call, calendar, instructions and recurring cards', () => {
  it.each<[string, Record<string, unknown>, Partial<ReturnType<typeof card>>, string]>([
    [
      'a business call',
      { type: 'phone-call', to: '+14155550199', businessNumber: '+14155550100', purpose: 'Confirm the order' },
      {
        title: 'Place this business call?',
        texts: ['To: +14155550199\nFrom: +14155550100\nConfirm the order\nCall usage is billed to your account.'],
        buttons: { approve: 'Place call', reject: 'Cancel' }
      },
      'Call requested.'
    ],
    [
      'an event update',
      {
        type: 'calendar',
        title: 'Move the review',
        operation: 'updateEvent',
        accountEmail: 'me@example.com',
        event: {
          summary: 'Review',
          start: '10:00',
          end: '11:00',
          timeZone: 'Europe/Berlin',
          location: 'Room 2',
          description: 'Bring notes',
          attendees: ['a@example.com', 'b@example.com']
        }
      },
      {
        title: 'Move the review',
        texts: [
          'Review · 10:00 – 11:00 (Europe/Berlin) · Room 2\nBring notes\nInvitations/updates will be emailed to: a@example.com, b@example.com\nGoogle account: me@example.com\nGoogle will notify existing attendees of changes.'
        ],
        buttons: { approve: 'Approve Calendar change', reject: 'Cancel' }
      },
      'Calendar updated'
    ],
    [
      'a bare event',
      {
        type: 'calendar',
        title: 'T',
        operation: 'createEvent',
        accountEmail: 'me@example.com',
        event: { summary: 'Lunch', start: '12:00', end: '13:00' }
      },
      { texts: ['Lunch · 12:00 – 13:00\nGoogle account: me@example.com'] },
      'Calendar updated'
    ],
    [
      'sharing a calendar',
      {
        type: 'calendar',
        title: 'T',
        operation: 'shareCalendar',
        email: 'x@example.com',
        role: 'reader',
        accountEmail: 'me@example.com'
      },
      {
        texts: ['Share with x@example.com as reader. Google will notify the recipient.\nGoogle account: me@example.com']
      },
      'Calendar updated'
    ],
    [
      'deleting a calendar',
      { type: 'calendar', title: 'T', operation: 'deleteCalendar', accountEmail: 'me@example.com' },
      { texts: ['Permanently delete this secondary calendar and its events.\nGoogle account: me@example.com'] },
      'Calendar updated'
    ],
    [
      'deleting an event',
      { type: 'calendar', title: 'T', operation: 'deleteEvent', accountEmail: 'me@example.com' },
      { texts: ['Delete this event. Google will notify its attendees.\nGoogle account: me@example.com'] },
      'Calendar updated'
    ],
    [
      'new instructions',
      { type: 'instructions', title: 'Be brief', instructions: 'Answer in one sentence.' },
      {
        title: 'Be brief',
        texts: ['Answer in one sentence.'],
        buttons: { approve: 'Approve instructions', reject: 'Reject' }
      },
      'Instructions updated'
    ],
    [
      'a new recurring task',
      {
        type: 'recurring',
        operation: 'create',
        title: 'Supplier check',
        instructions: 'Call the supplier',
        schedule: 'Every Monday at 09:00'
      },
      {
        title: 'Supplier check',
        texts: ['Call the supplier', 'Every Monday at 09:00'],
        buttons: { approve: 'Approve task', reject: 'Reject' }
      },
      'Task scheduled'
    ],
    [
      'a changed recurring task',
      {
        type: 'recurring',
        operation: 'update',
        title: 'S',
        instructions: 'I',
        schedule: 'Fridays',
        expectedTask: { schedule: 'Mondays' }
      },
      { texts: ['I', 'Fridays'], buttons: { approve: 'Approve task changes', reject: 'Reject' } },
      'Task updated'
    ],
    [
      'a deleted recurring task',
      {
        type: 'recurring',
        operation: 'delete',
        title: 'S',
        instructions: 'Call the supplier',
        schedule: 'Mondays',
        expectedTask: {}
      },
      {
        texts: ['Delete this recurring task and stop its schedule?\nCall the supplier', 'Mondays'],
        buttons: { approve: 'Delete task', reject: 'Reject' }
      },
      'Task deleted'
    ]
  ])('%s', (_, payload, expected, completed) => {
    expect(card(payload)).toMatchObject(expected);
    expect(card(payload, 'completed').status).toBe(completed);
  });
});

describe('contact cards', () => {
  const contact = {
    name: 'Maya Chen',
    phone: '+14155550142',
    rule: {
      action: 'Answer calls',
      assistant: 'Ava',
      days: ['Mon', 'Tue'],
      allDay: false,
      start: '09:00',
      end: '17:00',
      timezone: 'America/Los_Angeles',
      recording: 'Don’t record'
    }
  };

  it.each([
    [
      'add',
      { contact },
      'Add this contact?',
      ['Maya Chen · +14155550142', 'Answer calls · Ava · Mon, Tue · 09:00–17:00 (America/Los_Angeles) · Don’t record'],
      'Add contact',
      'Contact added'
    ],
    [
      'edit',
      {
        contact: { ...contact, rule: { ...contact.rule, action: 'Take a message', allDay: true } },
        expectedContact: { name: 'Maya', phone: '+14155550188' }
      },
      'Update this contact?',
      [
        'Current contact: Maya · +14155550188',
        'Maya Chen · +14155550142',
        'Take a message · Mon, Tue · All day (America/Los_Angeles) · Don’t record'
      ],
      'Update contact',
      'Contact updated'
    ],
    [
      'delete',
      { contact, expectedContact: { name: 'Maya Chen', phone: '+14155550142' } },
      'Delete this contact?',
      [
        'Maya Chen · +14155550142',
        'Answer calls · Ava · Mon, Tue · 09:00–17:00 (America/Los_Angeles) · Don’t record',
        'Transfers from other contacts to this contact will also be turned off.'
      ],
      'Delete contact',
      'Contact deleted'
    ]
  ])('%s', (operation, fields, title, texts, approve, completed) => {
    const payload = { type: 'contact', operation, ...fields };
    expect(card(payload)).toEqual({ title, texts, buttons: { approve, reject: 'Cancel' } });
    expect(card(payload, 'completed').status).toBe(completed);
  });
});

describe('memory cards', () => {
  const learned = {
    type: 'memory',
    operation: 'edit',
    source: 'learned',
    title: 'Preference',
    reason: 'You said so',
    content: 'Prefers mornings',
    memoryId: 'm1',
    expectedMemory: { state: 'suggested', content: 'Prefers mornings' }
  };

  it.each([
    [
      'a learned fact',
      learned,
      'Remember this?',
      ['Learned knowledge', 'You said so', 'Prefers mornings'],
      'Save knowledge',
      'Dismiss',
      'Knowledge saved'
    ],
    [
      'a learned edit of other content',
      { ...learned, expectedMemory: { state: 'suggested', content: 'Prefers evenings' } },
      'Update this knowledge?',
      ['Learned knowledge', 'You said so', 'Current knowledge: Prefers evenings', 'Prefers mornings'],
      'Update knowledge',
      'Keep current knowledge',
      'Knowledge updated'
    ],
    [
      'an addition',
      {
        type: 'memory',
        operation: 'add',
        source: 'conversation',
        title: 'Hours',
        reason: 'Asked',
        content: 'Open 9–5'
      },
      'Save this knowledge?',
      ['Hours', 'Asked', 'Open 9–5'],
      'Save knowledge',
      'Not now',
      'Knowledge saved'
    ],
    [
      'an edit',
      {
        type: 'memory',
        operation: 'edit',
        source: 'conversation',
        title: 'Hours',
        reason: 'Asked',
        content: 'Open 8–5',
        expectedMemory: { state: 'saved', content: 'Open 9–5' }
      },
      'Update this knowledge?',
      ['Hours', 'Asked', 'Current knowledge: Open 9–5', 'Open 8–5'],
      'Update knowledge',
      'Keep current knowledge',
      'Knowledge updated'
    ],
    [
      'a deletion',
      {
        type: 'memory',
        operation: 'delete',
        source: 'conversation',
        title: 'Hours',
        reason: 'Asked',
        content: 'Open 9–5',
        expectedMemory: { state: 'saved', content: 'Open 9–5', shareWithCalls: true }
      },
      'Delete this knowledge?',
      ['Hours', 'Asked', 'Open 9–5'],
      'Delete knowledge',
      'Keep current knowledge',
      'Knowledge deleted'
    ]
  ])('%s', (_, payload, title, texts, approve, reject, completed) => {
    const built = card(payload);
    expect(built).toMatchObject({ title, texts, buttons: { approve, reject } });
    expect(built.share === undefined).toBe(payload.operation === 'delete');
    expect(card(payload, 'completed').status).toBe(completed);
    expect(card(payload, 'completed').share).toBeUndefined();
  });

  const agent = (knowledgeIds?: string[]) =>
    ({ id: 'g', phone: knowledgeIds ? { knowledgeIds } : undefined }) as unknown as AgentRecord;

  it.each<[string, Record<string, unknown>, Partial<CardContext>, boolean]>([
    ['the choice made on the card wins', { expectedMemory: { shareWithCalls: true } }, { shareChoice: false }, false],
    ['then the proposal', { expectedMemory: { shareWithCalls: true, fileId: 'f1' } }, { agent: agent([]) }, true],
    [
      'then the phone list, by file id',
      { memoryId: 'm1', expectedMemory: { fileId: 'f1' } },
      { agent: agent(['f1']) },
      true
    ],
    [
      'the file id before the memory id',
      { memoryId: 'm1', expectedMemory: { fileId: 'f1' } },
      { agent: agent(['m1']) },
      false
    ],
    ['then the phone list, by memory id', { memoryId: 'm1' }, { agent: agent(['m1']) }, true],
    ['an agent without a phone list', { memoryId: 'm1' }, { agent: agent() }, false],
    ['no agent', { memoryId: 'm1' }, {}, false]
  ])('share with calls: %s', (_, payload, extra, shared) => {
    expect(shareWithCallsValue({ type: 'memory', operation: 'add', ...payload }, extra)).toBe(shared);
    expect(card({ type: 'memory', operation: 'add', ...payload }, undefined, extra).share).toEqual({
      label: 'Allow the assistant to use this knowledge on calls',
      checked: shared
    });
  });
});

describe('agent cards', () => {
  const expectedAgent = {
    name: 'Ava',
    voice: 'Female American',
    speed: '1',
    notifications: true,
    phone: { businessNumber: '+14155550100', knowledgeIds: ['k1'] }
  };
  const names = { 'knowledge:k1': 'Opening hours', 'knowledge:k2': 'Price list', 'calendar:c1': 'Bookings' };
  const texts = (changes: Record<string, unknown>, agent: Record<string, unknown> = expectedAgent) =>
    card({ type: 'agent', changes, expectedAgent: agent, phoneResourceNames: names }).texts;

  it('labels each change and shows speeds, switches and empty values as words', () => {
    expect(
      texts({ speed: '1.1', notifications: false, name: 'Bea', proactivity: 'High', instructions: 'Be kind' })
    ).toEqual([
      'Speaking speed: Normal → Fast',
      'Notifications: On → Off',
      'Name: Ava → Bea',
      'Proactivity: Standard → High',
      'Instructions: None → Be kind'
    ]);
    expect(texts({ speed: '0.75' }, { speed: 'odd' })).toEqual(['Speaking speed: odd → Slow']);
  });

  it('shows the changed phone fields in place of the phone entry', () => {
    expect(
      texts({
        name: 'Bea',
        phone: {
          businessNumber: '+44 20 7946 0123',
          knowledgeIds: ['k1', 'k2', 'k9'],
          calendarId: 'c1',
          recordCalls: false
        },
        voice: 'Male Irish'
      })
    ).toEqual([
      'Name: Ava → Bea',
      'Business number: +14155550100 → +442079460123',
      'Record calls: On → Off',
      'Calendar: primary → Bookings',
      'Call knowledge: Opening hours → Opening hours, Price list, k9',
      'Voice: Female American → Male Irish'
    ]);
    expect(texts({ phone: { knowledgeIds: [] } })).toEqual(['Call knowledge: Opening hours → None']);
  });

  it.each([
    ['names a field that cannot be patched', { version: 3 }],
    ['leaves an invalid record', { businessNumber: '12' }],
    ['is not an object', 'off']
  ])('drops the phone lines when the patch %s', (_, phone) => {
    expect(texts({ name: 'Bea', phone })).toEqual(['Name: Ava → Bea']);
    expect(phoneChangeLines(expectedAgent.phone, phone)).toEqual([]);
  });

  it('reads its buttons and status', () => {
    expect(card({ type: 'agent', changes: {} }).buttons).toEqual({
      approve: 'Approve changes',
      reject: 'Keep current settings'
    });
    expect(card({ type: 'agent', changes: {} }, 'completed').status).toBe('Agent updated');
  });
});
