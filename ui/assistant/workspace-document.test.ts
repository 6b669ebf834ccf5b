import { describe, expect, it } from 'vitest';
import { defaultPhoneSettings } from '#telephony/phone-record.ts';
import { newAgentRecord, type AgentRecord } from './agent-record';
import { AVATAR_PALETTE, ORIGINAL_COLOR } from './palette';
import {
  creationWorkspaceDocument,
  deletionWorkspaceDocument,
  readWorkspaceDocument,
  savedWorkspaceDocument,
  workspaceState,
  type WorkspaceState
} from './workspace-document';

type Json = Record<string, any>;
type Edit = (doc: Json) => void;

function agent(id: string, extra: Json = {}): Json {
  return {
    id,
    name: `Agent ${id}`,
    instructions: 'Answer the phone.',
    color: ORIGINAL_COLOR,
    shape: 'square',
    emotion: 0,
    language: 'Auto-detect',
    voice: 'Female American',
    speed: '1',
    notifications: true,
    proactivity: 'Standard',
    ...extra
  };
}

/** Group agent "g" with members "a" and "b"; "b" has phone settings; one stored message list. */
function stored(edit: Edit = () => {}): Json {
  const doc: Json = {
    agents: [
      agent('g', { members: ['a', 'b'] }),
      agent('a'),
      agent('b', { phone: { ...defaultPhoneSettings(), businessNumber: '+12025550123' } })
    ],
    active: 'a',
    customVoices: [{ id: 'custom:1', name: 'My voice' }],
    editor: null,
    messages: {
      a: [
        { id: 'm1', role: 'user', text: 'Hello', agentId: 'a', attachments: ['file-1'] },
        { id: 'm2', role: 'assistant', text: 'Hi!', voice: { key: 'voice/m2', duration: 1.5 } }
      ]
    },
    model: 'Auto',
    permission: 'Ask before actions'
  };
  edit(doc);
  return doc;
}

const agentEdit =
  (index: number, field: string, value: unknown): Edit =>
  (doc) => {
    doc.agents[index][field] = value;
  };
const many = <T>(n: number, make: (i: number) => T): T[] => Array.from({ length: n }, (_, i) => make(i));

describe('readWorkspaceDocument', () => {
  it.each<[string, Edit]>([
    ['a full document', () => {}],
    ['an empty workspace', (d) => Object.assign(d, { agents: [], active: '', messages: {} })],
    ['no customVoices', (d) => delete d.customVoices],
    ['an editor naming an agent', (d) => (d.editor = 'b')],
    ['an agent with an empty name', agentEdit(1, 'name', '')],
    [
      'an agent without instructions, proactivity, members or phone',
      (d) => (d.agents[1] = agent('a', { instructions: undefined, proactivity: undefined }))
    ],
    ['an empty member list', agentEdit(0, 'members', [])],
    ['emotion 15', agentEdit(1, 'emotion', 15)],
    [
      'every palette colour',
      (d) =>
        Object.assign(d, {
          agents: AVATAR_PALETTE.map((c, i) => agent(`c${i}`, { color: c.value })),
          active: 'c0',
          messages: {}
        })
    ],
    ['a voice that is not a preset', agentEdit(1, 'voice', 'Studio voice 3')],
    ['instructions of 15002 characters', agentEdit(1, 'instructions', 'i'.repeat(15002))],
    ['200 agents', (d) => Object.assign(d, { agents: many(200, (i) => agent(`n${i}`)), active: 'n0', messages: {} })],
    ['50 custom voices', (d) => (d.customVoices = many(50, (i) => ({ id: `custom:${i}`, name: `Voice ${i}` })))],
    ['an empty conversation list', (d) => (d.messages.b = [])],
    ['equal message ids in different lists', (d) => (d.messages.b = [{ id: 'm1', role: 'user', text: '' }])]
  ])('accepts %s', (_, edit) => {
    expect(readWorkspaceDocument(JSON.parse(JSON.stringify(stored(edit))))).not.toBeNull();
  });

  it.each<[string, Edit]>([
    ['a member outside the document', (d) => (d.agent = d.agents[0])],
    ['no agents member', (d) => delete d.agents],
    ['201 agents', (d) => Object.assign(d, { agents: many(201, (i) => agent(`n${i}`)), active: 'n0', messages: {} })],
    ['two agents with one id', (d) => (d.agents[2].id = 'a')],
    [
      'an agent id of 101 characters',
      (d) => Object.assign(d, { agents: [agent('x'.repeat(101))], active: 'x'.repeat(101), messages: {} })
    ],
    ['an empty agent id', (d) => Object.assign(d, { agents: [agent('')], active: '', messages: {} })],
    ['an empty active with agents', (d) => (d.active = '')],
    ['an active naming no agent', (d) => (d.active = 'z')],
    ['an active without agents', (d) => Object.assign(d, { agents: [], active: 'a', messages: {} })],
    ['no active member', (d) => delete d.active],
    ['an editor naming no agent', (d) => (d.editor = 'z')],
    ['no editor member', (d) => delete d.editor],
    ['no messages member', (d) => delete d.messages],
    ['messages under an unknown agent', (d) => (d.messages.z = [])],
    ['messages that are not a list', (d) => (d.messages.a = {})],
    ['2001 stored messages', (d) => (d.messages.a = many(2001, (i) => ({ id: `m${i}`, role: 'user', text: '' })))],
    ['two messages with one id', (d) => (d.messages.a[1].id = 'm1')],
    ['a message role "system"', (d) => (d.messages.a[0].role = 'system')],
    ['a message text of 100001 characters', (d) => (d.messages.a[0].text = 't'.repeat(100001))],
    ['a message naming an unknown agent', (d) => (d.messages.a[0].agentId = 'z')],
    ['a message voice with a negative duration', (d) => (d.messages.a[1].voice.duration = -1)],
    ['a message voice without a key', (d) => delete d.messages.a[1].voice.key],
    ['101 attachments', (d) => (d.messages.a[0].attachments = many(101, (i) => `f${i}`))],
    ['an unknown message member', (d) => (d.messages.a[0].createdAt = '2024-01-01')],
    ['51 custom voices', (d) => (d.customVoices = many(51, (i) => ({ id: `custom:${i}`, name: `Voice ${i}` })))],
    ['a custom voice id without "custom:"', (d) => (d.customVoices[0].id = 'voice:1')],
    ['a custom voice id of 101 characters', (d) => (d.customVoices[0].id = `custom:${'v'.repeat(94)}`)],
    ['a blank custom voice name', (d) => (d.customVoices[0].name = '   ')],
    ['a custom voice name of 61 characters', (d) => (d.customVoices[0].name = 'n'.repeat(61))],
    ['two custom voices with one id', (d) => d.customVoices.push({ id: 'custom:1', name: 'Other' })],
    ['a blank model', (d) => (d.model = ' ')],
    ['a model of 101 characters', (d) => (d.model = 'm'.repeat(101))],
    ['an unknown permission', (d) => (d.permission = 'Always')],
    ['an unknown agent member', agentEdit(1, 'avatar', 'cat.png')],
    ['an agent without a voice', (d) => delete d.agents[1].voice],
    ['an agent name of 61 characters', agentEdit(1, 'name', 'n'.repeat(61))],
    ['instructions of 15003 characters', agentEdit(1, 'instructions', 'i'.repeat(15003))],
    ['a colour outside the palette', agentEdit(1, 'color', 'red')],
    ['shape "circle"', agentEdit(1, 'shape', 'circle')],
    ['emotion 16', agentEdit(1, 'emotion', 16)],
    ['emotion 1.5', agentEdit(1, 'emotion', 1.5)],
    ['a language of 101 characters', agentEdit(1, 'language', 'l'.repeat(101))],
    ['a voice of 301 characters', agentEdit(1, 'voice', 'v'.repeat(301))],
    ['speed "2"', agentEdit(1, 'speed', '2')],
    ['speed as a number', agentEdit(1, 'speed', 1)],
    ['speed " 1"', agentEdit(1, 'speed', ' 1')],
    ['notifications as a string', agentEdit(1, 'notifications', 'on')],
    ['proactivity "Medium"', agentEdit(1, 'proactivity', 'Medium')],
    ['a member naming an unknown agent', (d) => d.agents[0].members.push('z')],
    ['a group naming itself', (d) => d.agents[0].members.push('g')],
    [
      '201 members',
      agentEdit(
        0,
        'members',
        many(201, () => 'a')
      )
    ],
    ['a phone record that breaks a rule', (d) => (d.agents[2].phone.version = 2)],
    ['a phone record with an unknown holdMusic', (d) => (d.agents[2].phone.holdMusic = 'Jazz')]
  ])('refuses %s', (_, edit) => {
    expect(readWorkspaceDocument(JSON.parse(JSON.stringify(stored(edit))))).toBeNull();
  });

  it.each<[string, unknown]>([
    ['null', null],
    ['a string', JSON.stringify(stored())],
    ['an array', [stored()]]
  ])('refuses %s for the document', (_, value) => {
    expect(readWorkspaceDocument(value)).toBeNull();
  });

  it.each<[string, string]>([
    ['0.7', '0.9'],
    ['0.75', '0.9'],
    ['Slow', '0.9'],
    ['0.9', '0.9'],
    ['Normal', '1'],
    ['1', '1'],
    ['1.2', '1.1'],
    ['1.25', '1.1'],
    ['1.5', '1.1'],
    ['Fast', '1.1'],
    ['1.1', '1.1']
  ])('reads speed %j as %j', (speed, expected) => {
    expect(readWorkspaceDocument(stored(agentEdit(1, 'speed', speed)))?.agents[1].speed).toBe(expected);
  });

  it.each<[string, string]>([
    ['Female American (Southern)', 'Female American'],
    ['Female Canadian', 'Female American'],
    ['Female Brazilian', 'Female American'],
    ['Male American (Southern)', 'Male American'],
    ['Male Canadian', 'Male American'],
    ['Male Brazilian', 'Male American'],
    ['Male Filipino', 'Male Indian'],
    ['Female Irish', 'Female Irish'],
    ['Studio voice 3', 'Studio voice 3']
  ])('reads voice %j as %j', (voice, expected) => {
    expect(readWorkspaceDocument(stored(agentEdit(1, 'voice', voice)))?.agents[1].voice).toBe(expected);
  });

  it('drops label and description of agents and holdMusic of their phone settings, and keeps everything else', () => {
    const raw = stored((d) => {
      Object.assign(d.agents[2], { label: 'Front desk', description: { any: 'value' } });
      d.agents[2].phone.holdMusic = 'Default';
    });
    const expected = JSON.parse(JSON.stringify(raw));
    delete expected.agents[2].label;
    delete expected.agents[2].description;
    delete expected.agents[2].phone.holdMusic;

    expect(readWorkspaceDocument(raw)).toEqual(expected);
    expect(raw.agents[2].label).toBe('Front desk'); // the stored value itself is left alone
  });

  it('fills model and permission from their defaults when the document lacks them', () => {
    const read = readWorkspaceDocument(stored((d) => (delete d.model, delete d.permission)));
    expect(read).toMatchObject({ model: 'Auto', permission: 'Ask before actions' });
  });
});

function state(doc: Json): WorkspaceState {
  return workspaceState(readWorkspaceDocument(doc));
}

describe('the saved document', () => {
  it('has the selection, model and permission, the agents, and nothing else of the stored document', () => {
    const s = state(stored((d) => Object.assign(d, { editor: 'b', model: 'Fast model', permission: 'Read only' })));
    const saved = savedWorkspaceDocument(s);

    expect(Object.keys(saved)).toEqual([
      'agents',
      'messages',
      'customVoices',
      'active',
      'editor',
      'model',
      'permission'
    ]);
    expect(saved).toEqual({
      agents: s.agents,
      messages: {},
      customVoices: [],
      active: 'a',
      editor: null,
      model: 'Fast model',
      permission: 'Read only'
    });
    expect(readWorkspaceDocument(JSON.parse(JSON.stringify(saved)))).toEqual(saved);
  });

  it('copies the agents, so later edits of the list do not reach a document already built', () => {
    const s = state(stored());
    const saved = savedWorkspaceDocument(s);
    (s.agents[2].phone as { carrier: string }).carrier = 'Changed';
    (s.agents[0].members as string[]).pop();

    expect(saved.agents[2].phone?.carrier).toBe('');
    expect(saved.agents[0].members).toEqual(['a', 'b']);
  });

  it('saves an older voice and speed under their current names', () => {
    const saved = savedWorkspaceDocument(
      state(stored((d) => Object.assign(d.agents[1], { voice: 'Male Filipino', speed: '1.25' })))
    );
    expect(saved.agents[1]).toMatchObject({ voice: 'Male Indian', speed: '1.1' });
  });

  it('describes an empty workspace when nothing is stored yet', () => {
    expect(savedWorkspaceDocument(workspaceState(null))).toEqual({
      agents: [],
      messages: {},
      customVoices: [],
      active: '',
      editor: null,
      model: 'Auto',
      permission: 'Ask before actions'
    });
  });
});

describe('creating an agent', () => {
  it('appends the agent, selects it and adds its empty conversation beside the cached ones', () => {
    const s = state(stored());
    const created = newAgentRecord(
      '  Front desk ',
      { instructions: 'Greet callers.', voice: 'Male Australian' },
      'new-id'
    );
    const cached = { a: [{ id: 'm1', role: 'user' as const, text: 'Hello' }] };
    const doc = creationWorkspaceDocument(s, created, cached);

    expect(doc.agents.map((a) => a.id)).toEqual(['g', 'a', 'b', 'new-id']);
    expect(doc.active).toBe('new-id');
    expect(doc.messages).toEqual({ a: cached.a, 'new-id': [] });
    expect(readWorkspaceDocument(JSON.parse(JSON.stringify(doc)))).not.toBeNull();
  });

  it.each<[string, Parameters<typeof newAgentRecord>[1], Partial<AgentRecord>]>([
    [
      'without a template',
      undefined,
      { instructions: '', language: 'Auto-detect', voice: 'Female American', color: ORIGINAL_COLOR, shape: 'square' }
    ],
    [
      'from a template',
      {
        instructions: 'Book appointments.',
        language: 'English',
        voice: 'Male Australian',
        color: 'var(--color-chart-7)',
        shape: 'star'
      },
      {
        instructions: 'Book appointments.',
        language: 'English',
        voice: 'Male Australian',
        color: 'var(--color-chart-7)',
        shape: 'star'
      }
    ]
  ])('builds a new agent %s', (_, template, expected) => {
    const created = newAgentRecord(' Scheduler ', template);
    expect(created).toEqual({
      id: created.id,
      name: 'Scheduler',
      emotion: 0,
      speed: '1',
      notifications: true,
      proactivity: 'Standard',
      ...expected
    });
    expect(created.id).toMatch(/^[0-9a-f-]{36}$/);
  });
});

describe('deleting an agent', () => {
  it.each<[string, string, string[], string, Record<string, string[] | undefined>]>([
    ['a member of a group leaves the group', 'a', ['g', 'b'], 'g', { g: ['b'], b: undefined }],
    ['the group itself leaves its members as they were', 'g', ['a', 'b'], 'a', { a: undefined, b: undefined }],
    ['an agent not in the list changes nothing but the messages', 'z', ['g', 'a', 'b'], 'g', { g: ['a', 'b'] }]
  ])('%s', (_, id, remaining, active, members) => {
    const doc = deletionWorkspaceDocument(state(stored()), id);

    expect(doc.agents.map((a) => a.id)).toEqual(remaining);
    expect(doc.active).toBe(active);
    expect(doc.messages).toEqual({});
    for (const [agentId, list] of Object.entries(members))
      expect(doc.agents.find((a) => a.id === agentId)?.members).toEqual(list);
    expect(readWorkspaceDocument(JSON.parse(JSON.stringify(doc)))).not.toBeNull();
  });

  it('removes the last member of a group and then the last agent, ending with an empty workspace', () => {
    let s = state(stored((d) => (d.agents[0].members = ['a'])));
    s = workspaceState(deletionWorkspaceDocument(s, 'a'));
    expect(s.agents.find((a) => a.id === 'g')?.members).toEqual([]);
    s = workspaceState(deletionWorkspaceDocument(s, 'b'));
    const last = deletionWorkspaceDocument(s, 'g');

    expect(last).toMatchObject({ agents: [], active: '', messages: {} });
    expect(readWorkspaceDocument(JSON.parse(JSON.stringify(last)))).not.toBeNull();
  });
});
