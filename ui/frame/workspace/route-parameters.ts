// The query parameters the workspace reads from its route.

import { sectionOf } from '../section';

export type EditorTab = 'profile' | 'setup' | 'calls' | 'follow-ups';

export interface PhoneSetupRequest {
  /** The agent named by `agent`, null for the current one. */
  agentId: string | null;
  tab: EditorTab;
}

/** `/app/assistants?phone=setup[&agent=id][&task]`: open the agent's phone setup. */
export function phoneSetupRequest(url: URL): PhoneSetupRequest | null {
  if (sectionOf(url.pathname) !== 'Assistants' || url.searchParams.get('phone') !== 'setup') return null;
  return {
    agentId: url.searchParams.get('agent') || null,
    tab: url.searchParams.has('task') ? 'follow-ups' : 'setup'
  };
}

/** `/app/assistants?debug=true`: the conversation's debug mode. */
export function debugMode(url: URL): boolean {
  return sectionOf(url.pathname) === 'Assistants' && url.searchParams.get('debug') === 'true';
}
