import { describe, expect, it, vi } from 'vitest';
import { createRepository } from '#repository/index.ts';
import { defaultRule } from '#settings/contacts/contact-record.ts';
import { workspacePaletteItems } from './workspace-palette';

const repository = createRepository(
  {
    memories: {
      value: [{ id: 'hours', agentId: 'a1', kind: 'Text', title: 'Opening hours', content: 'Nine to five' }],
      version: 1
    },
    contacts: {
      value: [{ id: 'maya', name: 'Maya Chen', phone: '+14155550142', rule: defaultRule(['Reception'], 'UTC') }],
      version: 1
    }
  },
  vi.fn()
);

const actionsOf = (agents: { id: string; name: string }[], simulatedCalls = true) =>
  workspacePaletteItems({ repository, agents: () => agents, simulatedCalls: () => simulatedCalls })
    .filter(({ kind }) => kind === 'action')
    .map(({ label }) => label);

describe('the workspace palette', () => {
  it('offers every kind of entry, the knowledge with its agent', () => {
    const items = workspacePaletteItems({
      repository,
      agents: () => [{ id: 'a1', name: 'Reception' }],
      simulatedCalls: () => true
    });
    expect(new Set(items.map(({ kind }) => kind))).toEqual(
      new Set(['action', 'page', 'agent', 'setting', 'knowledge', 'contact', 'template'])
    );
    expect(items.find(({ id }) => id === 'knowledge:hours')).toMatchObject({
      label: 'Opening hours',
      detail: 'Reception'
    });
    expect(items.find(({ id }) => id === 'contact:maya')).toMatchObject({ label: 'Maya Chen' });
    expect(items.find(({ id }) => id === 'setting:connectors')).toMatchObject({ label: 'Connectors' });
  });

  it.each([
    [
      'an agent',
      [{ id: 'a1', name: 'Reception' }],
      true,
      ['Create agent', 'Start a simulated call', 'Connect calendar', 'Export data', 'Sign out']
    ],
    [
      'an agent, calls not simulated here',
      [{ id: 'a1', name: 'Reception' }],
      false,
      ['Create agent', 'Connect calendar', 'Export data', 'Sign out']
    ],
    ['no agent', [], true, ['Create agent', 'Export data', 'Sign out']]
  ])('with %s offers the actions that apply', (_, agents, simulated, expected) => {
    expect(actionsOf(agents, simulated)).toEqual(expected);
  });
});
