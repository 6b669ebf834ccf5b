import { describe, expect, it } from 'vitest';
import {
  actionAnchors,
  createConversationLayout,
  isStreaming,
  layoutConversation,
  requestIdOf,
  type ConversationMessage
} from './conversation-layout';

interface FileRecord {
  id: string;
  name: string;
}

const FILES = new Map<string, FileRecord>([
  ['f1', { id: 'f1', name: 'quote.pdf' }],
  ['f3', { id: 'f3', name: 'plan.png' }]
]);

const QUESTION = { question: 'Which one?', choices: ['A', 'B'] };

const MESSAGES: ConversationMessage[] = [
  { id: 'r1-user', role: 'user', text: '  two  spaces\nand a line', attachments: ['f1', 'gone', 'f3'] },
  {
    id: 'r1-assistant',
    role: 'assistant',
    text: 'Found **three** quotes.',
    sources: ['https://www.a.example.com/', 'https://b.example.org/', 'https://c.example.net/'],
    taskId: 'task-9'
  },
  { id: 'r2-user', role: 'user', text: 'Pick one' },
  { id: 'r2-assistant', role: 'assistant', text: '', question: QUESTION, sources: ['https://a.example.com/'] },
  { id: 'recurring-5-assistant', role: 'assistant', text: 'Weekly summary' },
  { id: 'r3-user', role: 'user', text: 'And now?' }
];

const layout = (activeRequestId = 'r3', busy = true) =>
  layoutConversation(MESSAGES, { agentName: 'Ada', activeRequestId, busy, findFile: (id) => FILES.get(id) });

describe('laying out a conversation', () => {
  it('labels each message and marks the one with a question', () => {
    expect(layout().map(({ label, hasChoices }) => [label, hasChoices])).toEqual([
      ['You', false],
      ['Ada', false],
      ['You', false],
      ['Ada', true],
      ['Ada', false],
      ['You', false]
    ]);
  });

  it('shows the user text as written, with the cached attachments only', () => {
    expect(layout()[0].body).toEqual({
      kind: 'user',
      text: '  two  spaces\nand a line',
      attachments: [FILES.get('f1'), FILES.get('f3')]
    });
  });

  it('gives a reply its first two sources, its task and its text', () => {
    expect(layout()[1].body).toEqual({
      kind: 'assistant',
      text: 'Found **three** quotes.',
      badges: [
        { href: 'https://www.a.example.com/', label: 'example.com' },
        { href: 'https://b.example.org/', label: 'example.org' }
      ],
      taskId: 'task-9',
      streaming: false
    });
  });

  it('shows only the question of a reply without text', () => {
    const view = layout()[3];
    expect(view.body).toBeNull();
    expect(view.question).toEqual(QUESTION);
  });

  it('draws each request’s actions once, after its reply or else after its user message', () => {
    expect(layout().map((view) => view.actionsFor)).toEqual([null, 'r1', null, 'r2', 'recurring-5', 'r3']);
  });
});

describe('the streaming reply', () => {
  const reply = { id: 'r1-assistant', role: 'assistant' as const, text: 'Working on it' };

  it.each([
    ['r1', true, true],
    ['r1', false, false],
    ['r2', true, false],
    ['', true, false]
  ])('with active request %j and busy %s streams: %s', (active, busy, streams) => {
    expect(isStreaming(reply.id, active, busy)).toBe(streams);
    const [view] = layoutConversation([reply], {
      agentName: 'Ada',
      activeRequestId: active,
      busy,
      findFile: () => undefined
    });
    expect(view.body).toMatchObject({ kind: 'assistant', streaming: streams });
  });

  it('is never a user message of the active request', () => {
    expect(isStreaming('r1-user', 'r1', true)).toBe(false);
  });
});

describe('the request of a message', () => {
  it.each([
    ['r1-user', 'r1'],
    ['r1-assistant', 'r1'],
    ['recurring-7-assistant', 'recurring-7'],
    ['a-user-assistant', 'a-user'],
    ['-user', null],
    ['plain', null]
  ])('%j belongs to %j', (id, request) => {
    expect(requestIdOf(id)).toBe(request);
  });

  it('anchors actions to the reply even when it comes first', () => {
    expect([
      ...actionAnchors([
        { id: 'r1-assistant', role: 'assistant' },
        { id: 'r1-user', role: 'user' }
      ])
    ]).toEqual([['r1-assistant', 'r1']]);
  });
});

describe('layouts across reloads', () => {
  const context = { agentName: 'Ava', activeRequestId: 'r3', busy: true, findFile: (id: string) => FILES.get(id) };
  const reloaded = () => MESSAGES.map((message) => structuredClone(message));

  it('keep the view of every message that draws the same, and only those', () => {
    const layout = createConversationLayout<FileRecord>();
    const first = layout(reloaded(), context);
    const again = layout(reloaded(), context);
    expect(again.every((view, index) => view === first[index])).toBe(true);

    const changed = reloaded();
    changed[1] = { ...changed[1], text: 'Found **four** quotes.' };
    changed.push({ id: 'r3-assistant', role: 'assistant', text: 'Working on it' });
    const next = layout(changed, context);
    expect(next.map((view, index) => view === again[index])).toEqual([true, false, true, true, true, false, false]);
    // r3's proposed actions moved from its user message to its reply.
    expect(next[5].actionsFor).toBeNull();
    expect(next[6]).toMatchObject({ actionsFor: 'r3', body: { streaming: true } });
    expect(layout(changed, { ...context, busy: false })[6]).not.toBe(next[6]);
  });
});
