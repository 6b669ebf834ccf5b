// What the command palette offers: the workspace's sections, agents, contacts, knowledge items, templates,
// settings tabs and actions as plain entries, and the calls the service's search finds. Each
// entry names what choosing it does; the palette's owner carries that out.

export type PaletteKind = 'action' | 'page' | 'agent' | 'call' | 'contact' | 'knowledge' | 'template' | 'setting';

export type PaletteAction = 'create-agent' | 'simulated-call' | 'connect-calendar' | 'export-data' | 'sign-out';

export type PaletteTarget =
  | { type: 'action'; action: PaletteAction }
  | { type: 'page'; path: string }
  | { type: 'agent'; agentId: string }
  | { type: 'call'; callId: string }
  | { type: 'contact'; contactId: string }
  | { type: 'knowledge'; itemId: string }
  | { type: 'template'; templateId: string }
  | { type: 'setting'; tab: string };

export interface PaletteItem {
  /** Unique among the entries shown at once. */
  id: string;
  kind: PaletteKind;
  label: string;
  /** A second line: a phone number, a category, when a call was. */
  detail?: string;
  /** Other words the entry is found by. */
  keywords?: string;
  target: PaletteTarget;
}

/** What each kind is called beside its entries. */
export const KIND_LABELS: Readonly<Record<PaletteKind, string>> = {
  action: 'Action',
  page: 'Page',
  agent: 'Agent',
  call: 'Call',
  contact: 'Contact',
  knowledge: 'Knowledge',
  template: 'Template',
  setting: 'Settings'
};

/** Kinds in the order the palette lists them when the query is empty or scores tie. */
export const KIND_ORDER: readonly PaletteKind[] = [
  'action',
  'page',
  'agent',
  'setting',
  'knowledge',
  'contact',
  'template',
  'call'
];

export const ACTION_LABELS: Readonly<Record<PaletteAction, { label: string; keywords: string }>> = {
  'create-agent': { label: 'Create agent', keywords: 'new assistant add' },
  'simulated-call': { label: 'Start a simulated call', keywords: 'rehearse test phone call' },
  'connect-calendar': { label: 'Connect calendar', keywords: 'google availability bookings appointments connector' },
  'export-data': { label: 'Export data', keywords: 'backup download workspace json' },
  'sign-out': { label: 'Sign out', keywords: 'log out logout leave' }
};

export interface PaletteSources {
  actions: readonly PaletteAction[];
  /** The workspace's sections, with their addresses. */
  pages?: readonly { label: string; path: string }[];
  agents: readonly { id: string; name: string }[];
  settingsTabs: readonly { id: string; label: string }[];
  knowledge: readonly { id: string; title: string; type?: string }[];
  contacts: readonly { id: string; name: string; phone?: string }[];
  templates: readonly { id: string; name: string; category?: string }[];
}

/** The workspace's own entries, in listing order. */
export function paletteItems(sources: PaletteSources): PaletteItem[] {
  return [
    ...sources.actions.map((action): PaletteItem => ({
      id: `action:${action}`,
      kind: 'action',
      ...ACTION_LABELS[action],
      target: { type: 'action', action }
    })),
    ...(sources.pages ?? []).map(({ label, path }): PaletteItem => ({
      id: `page:${path}`,
      kind: 'page',
      label,
      keywords: 'go to open section',
      target: { type: 'page', path }
    })),
    ...sources.agents.map(({ id, name }): PaletteItem => ({
      id: `agent:${id}`,
      kind: 'agent',
      label: name || 'Untitled agent',
      keywords: 'conversation chat',
      target: { type: 'agent', agentId: id }
    })),
    ...sources.settingsTabs.map(({ id, label }): PaletteItem => ({
      id: `setting:${id}`,
      kind: 'setting',
      label,
      keywords: 'settings',
      target: { type: 'setting', tab: id }
    })),
    ...sources.knowledge.map(({ id, title, type }): PaletteItem => ({
      id: `knowledge:${id}`,
      kind: 'knowledge',
      label: title || 'Untitled',
      detail: type,
      target: { type: 'knowledge', itemId: id }
    })),
    ...sources.contacts.map(({ id, name, phone }): PaletteItem => ({
      id: `contact:${id}`,
      kind: 'contact',
      label: name || phone || 'Unnamed contact',
      detail: name && phone ? phone : undefined,
      keywords: phone,
      target: { type: 'contact', contactId: id }
    })),
    ...sources.templates.map(({ id, name, category }): PaletteItem => ({
      id: `template:${id}`,
      kind: 'template',
      label: name,
      detail: category,
      keywords: category,
      target: { type: 'template', templateId: id }
    }))
  ];
}

/** A call found by the service's search, as the palette lists it. */
export interface FoundCall {
  id: string;
  title: string;
  agentName: string;
  when: string;
}

export function callItems(calls: readonly FoundCall[]): PaletteItem[] {
  return calls.map(({ id, title, agentName, when }) => ({
    id: `call:${id}`,
    kind: 'call',
    label: title || 'Unknown caller',
    detail: [agentName, when].filter((part) => part !== '').join(' · ') || undefined,
    target: { type: 'call', callId: id }
  }));
}
