// The command palette of the workspace: which entries it offers from the workspace's documents
// and what choosing each one does.

import { AGENT_TEMPLATES, templateChoice, type TemplateChoice } from '#assistant/templates.ts';
import { readMemoriesDocument } from '#assistant/knowledge/knowledge-item.ts';
import type { Repository } from '#repository/index.ts';
import { readContactsDocument } from '#settings/contacts/contact-record.ts';
import { SETTINGS_TABS } from '#settings/settings-tabs.ts';
import { CONNECTORS_PATH } from '#telephony/business-tools/business-tools.ts';
import { NAVIGATION_SECTIONS, sectionPath } from '../section';
import { paletteItems, type PaletteAction, type PaletteItem, type PaletteTarget } from './palette-items';

export interface WorkspacePaletteSources {
  repository: Repository;
  agents: () => readonly { id: string; name: string }[];
  /** Whether calls with an agent can be simulated here. */
  simulatedCalls: () => boolean;
}

function readOr<T>(read: () => T | null, fallback: T): T {
  try {
    return read() ?? fallback;
  } catch {
    return fallback;
  }
}

export function workspacePaletteItems({ repository, agents, simulatedCalls }: WorkspacePaletteSources): PaletteItem[] {
  const listed = agents();
  // The actions for an agent are offered once there is one.
  const actions: PaletteAction[] = ['create-agent'];
  if (simulatedCalls() && listed.length > 0) actions.push('simulated-call');
  if (listed.length > 0) actions.push('connect-calendar');
  actions.push('export-data', 'sign-out');
  const names = new Map(listed.map(({ id, name }) => [id, name]));
  return paletteItems({
    actions,
    pages: NAVIGATION_SECTIONS.map((section) => ({ label: section, path: sectionPath(section) })),
    agents: listed,
    settingsTabs: SETTINGS_TABS,
    knowledge: readOr(() => repository.read('memories', readMemoriesDocument), []).map(({ id, title, agentId }) => ({
      id,
      title,
      type: names.get(agentId)
    })),
    contacts: readOr(() => repository.read('contacts', readContactsDocument), []),
    templates: AGENT_TEMPLATES
  });
}

export interface PaletteHandlers {
  selectAgent: (agentId: string) => void;
  navigate: (path: string) => void;
  startCreation: (template?: TemplateChoice) => void;
  startSimulatedCall: () => void;
  exportData: () => void;
  signOut: () => void;
}

/** Carries out a chosen entry. */
export function carryOut(target: PaletteTarget, handlers: PaletteHandlers): void {
  switch (target.type) {
    case 'agent':
      return handlers.selectAgent(target.agentId);
    case 'page':
      return handlers.navigate(target.path);
    case 'call':
      return handlers.navigate(`/app/calls?call=${encodeURIComponent(target.callId)}`);
    case 'contact':
      return handlers.navigate(`/app/contacts?contact=${encodeURIComponent(target.contactId)}`);
    case 'knowledge':
      return handlers.navigate(`/app/memory?item=${encodeURIComponent(target.itemId)}`);
    case 'setting':
      return handlers.navigate(`/app/settings?tab=${encodeURIComponent(target.tab)}`);
    case 'template': {
      const template = AGENT_TEMPLATES.find(({ id }) => id === target.templateId);
      if (template) handlers.startCreation(templateChoice(template));
      return;
    }
    case 'action':
      switch (target.action) {
        case 'create-agent':
          return handlers.startCreation();
        case 'simulated-call':
          return handlers.startSimulatedCall();
        // Where the Business tools of an agent's phone setup send the owner to connect one.
        case 'connect-calendar':
          return handlers.navigate(CONNECTORS_PATH);
        case 'export-data':
          return handlers.exportData();
        case 'sign-out':
          return handlers.signOut();
      }
  }
}
