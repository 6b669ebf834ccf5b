import { describe, expect, it } from 'vitest';
import { matchingAgents, previewText, readRoster, shownAgent, type AgentSummary } from './agents';

const agent = (id: string, name: string, extra: Partial<AgentSummary> = {}): AgentSummary => ({
  id,
  name,
  color: 'var(--color-logo-gold)',
  group: false,
  notifications: true,
  ...extra
});

describe('reading the agent list', () => {
  it('takes the agents in order with their colour, group mark and notifications', () => {
    const roster = readRoster({
      agents: [
        { id: 'a', name: 'Reception', color: 'var(--color-chart-1)', notifications: false },
        { id: 'b', name: 'Team', members: ['a'] }
      ],
      active: 'b'
    });
    expect(roster).toEqual({
      agents: [agent('a', 'Reception', { color: 'var(--color-chart-1)', notifications: false }), agent('b', 'Team', { group: true })],
      active: 'b'
    });
  });

  it.each([
    ['a value that is not a document', 'text'],
    ['a document without agents', { active: '' }],
    ['an agent without an id', { agents: [{ name: 'X' }], active: '' }],
    ['two agents with one id', { agents: [{ id: 'a', name: 'X' }, { id: 'a', name: 'Y' }], active: 'a' }]
  ])('refuses %s as a whole', (_, value) => {
    expect(readRoster(value)).toBeNull();
  });
});

describe('the agent shown and the sidebar list', () => {
  const agents = [agent('a', 'Front Desk'), agent('b', 'Sales desk'), agent('c', 'Follow-up')];

  it.each([
    ['b', 'b'],
    ['gone', 'a'],
    ['', 'a']
  ])('selected %j shows %s', (selected, shown) => {
    expect(shownAgent(agents, selected)?.id).toBe(shown);
  });

  it('shows no agent when there is none', () => {
    expect(shownAgent([], 'a')).toBeNull();
  });

  it.each([
    ['', ['a', 'b', 'c']],
    ['DESK', ['a', 'b']],
    ['w-u', ['c']],
    ['nobody', []]
  ])('searching %j lists %j', (search, ids) => {
    expect(matchingAgents(agents, search).map(({ id }) => id)).toEqual(ids);
  });

  it.each([
    [undefined, 'Edit agent configuration'],
    [[{ role: 'user' as const, text: 'Hi' }], 'Edit agent configuration'],
    [
      [
        { role: 'assistant' as const, text: 'First' },
        { role: 'assistant' as const, text: 'Latest' },
        { role: 'user' as const, text: 'Thanks' }
      ],
      'Latest'
    ]
  ])('previews %j as %j', (messages, text) => {
    expect(previewText(messages)).toBe(text);
  });
});
