import { describe, expect, it } from 'vitest';
import { callItems, paletteItems, type PaletteItem } from './palette-items';
import { highlightRuns, IDLE_PER_KIND, movedIndex, rankItems } from './palette-match';

const items = paletteItems({
  actions: ['create-agent', 'export-data', 'sign-out'],
  agents: [
    { id: 'a1', name: 'Reception' },
    { id: 'a2', name: 'Night desk' }
  ],
  settingsTabs: [
    { id: 'account', label: 'Account' },
    { id: 'connectors', label: 'Connectors' },
    { id: 'ai', label: 'AI app connections' },
    { id: 'data', label: 'Data controls' }
  ],
  knowledge: [{ id: 'k1', title: 'Opening hours', type: 'Text' }],
  contacts: [
    { id: 'c1', name: 'Alice Smith', phone: '+1 555 0100' },
    { id: 'c2', name: '', phone: '+44 20 7946 0123' }
  ],
  templates: [{ id: 't1', name: 'Dental office', category: 'Health' }]
});

const labels = (ranked: { item: PaletteItem }[]) => ranked.map(({ item }) => item.label);

describe('ranking the palette', () => {
  it.each<[string, string[]]>([
    // A label that starts with the text beats one where it only appears later.
    ['dat', ['Data controls', 'Export data']],
    ['alice', ['Alice Smith']],
    // Fuzzy: letters in order, gaps allowed.
    ['expdat', ['Export data']],
    ['rcptn', ['Reception']],
    // Other words find an entry when its label does not.
    ['logout', ['Sign out']],
    ['health', ['Dental office']],
    ['7946', ['+44 20 7946 0123']],
    // A word of the label that starts with the text comes before looser matches.
    ['desk', ['Night desk']],
    ['conn', ['Connectors', 'AI app connections']],
    ['zzq', []]
  ])('%j lists %j', (query, expected) => {
    expect(labels(rankItems(items, query))).toEqual(expected);
  });

  it('breaks equal scores by kind, then by label', () => {
    const twins = paletteItems({
      actions: [],
      agents: [{ id: 'x', name: 'Billing' }],
      settingsTabs: [{ id: 'billing', label: 'Billing' }],
      knowledge: [{ id: 'k', title: 'Billing' }],
      contacts: [],
      templates: []
    });
    expect(rankItems(twins, 'billing').map(({ item }) => item.kind)).toEqual(['agent', 'setting', 'knowledge']);
  });

  it('lists a few of each kind by kind before anything is typed, and no calls', () => {
    const many = paletteItems({
      actions: ['create-agent'],
      agents: Array.from({ length: 10 }, (_, i) => ({ id: `a${i}`, name: `Agent ${i}` })),
      settingsTabs: [{ id: 'account', label: 'Account' }],
      knowledge: [],
      contacts: [{ id: 'c', name: 'Zed' }],
      templates: []
    });
    const calls = callItems([{ id: 'call-1', title: 'Zed', agentName: 'Agent 0', when: 'today' }]);
    const listed = rankItems(many, '  ', calls);
    expect(listed.map(({ item }) => item.kind)).toEqual([
      'action',
      ...Array<string>(IDLE_PER_KIND).fill('agent'),
      'setting',
      'contact'
    ]);
  });

  it('puts the calls the service found after the local matches, once each', () => {
    const calls = callItems([
      { id: 'call-1', title: 'Alice Smith', agentName: 'Reception', when: '3 Mar 2025' },
      { id: 'call-2', title: '', agentName: '', when: '' }
    ]);
    const listed = rankItems(items, 'alice', [...calls, calls[0]]);
    expect(listed.map(({ item }) => item.id)).toEqual(['contact:c1', 'call:call-1', 'call:call-2']);
    expect(listed[1].item.detail).toBe('Reception · 3 Mar 2025');
    expect(listed[2].item).toMatchObject({ label: 'Unknown caller', detail: undefined });
  });

  it('marks the matched letters of the label', () => {
    const [first] = rankItems(items, 'rcp');
    expect(highlightRuns(first.item.label, first.matched)).toEqual([
      { text: 'R', matched: true },
      { text: 'e', matched: false },
      { text: 'c', matched: true },
      { text: 'e', matched: false },
      { text: 'p', matched: true },
      { text: 'tion', matched: false }
    ]);
  });

  it.each([
    [-1, 1, 3, 0],
    [-1, -1, 3, 2],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [1, 1, 3, 2],
    [0, 1, 0, -1]
  ])('from %i by %i among %i goes to %i', (current, step, count, next) => {
    expect(movedIndex(current, step, count)).toBe(next);
  });
});
