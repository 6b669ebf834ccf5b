import { describe, expect, it } from 'vitest';
import { groupMembers, matchingAgents, previewText, shownAgent, type AgentSummary } from './agents';

const agent = (id: string, name: string): AgentSummary => ({
  id,
  name,
  color: 'var(--color-logo-gold)',
  notifications: true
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
    ],
    [[{ role: 'assistant' as const, text: '### Voice\n\nPick a **voice** below.' }], 'Voice Pick a voice below.'],
    [
      [
        { role: 'assistant' as const, text: 'Earlier' },
        { role: 'assistant' as const, text: '<img src="x.png">' }
      ],
      'Earlier'
    ]
  ])('previews %j as %j', (messages, text) => {
    expect(previewText(messages)).toBe(text);
  });
});

it('lists the members of a group in its order, each once, skipping ids without an agent', () => {
  const agents = [agent('a', 'Front Desk'), agent('b', 'Sales desk'), agent('c', 'Follow-up')];
  expect(groupMembers({ ...agent('g', 'Team'), members: ['c', 'a', 'c', 'gone'] }, agents).map(({ id }) => id)).toEqual(
    ['c', 'a']
  );
});
