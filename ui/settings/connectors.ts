// The Connectors tab's list: which services an agent can use, what each row says, and what its
// "Manage" button does. The Browser and Calendar states come from the settings document; the
// other connectors are not part of the Free plan.

import type { Connector, ConnectionState } from '#repository/settings-document.ts';

export type ConnectorName = Connector | 'Google My Business';

export const CONNECTOR_NAMES: readonly ConnectorName[] = [
  'Phone',
  'Browser',
  'iMessage',
  'WhatsApp',
  'Gmail',
  'Calendar',
  'Google My Business'
];

export const NO_MATCH = 'No connectors match your search.';

export type ConnectorAction =
  | { kind: 'navigate'; path: string }
  | { kind: 'preview'; connector: 'Browser' | 'Calendar' }
  | { kind: 'plan-limit'; feature: string };

export interface ConnectorState {
  connections: Record<Connector, ConnectionState>;
  /** The Calendar connector has a Google account connected. */
  calendarConnected: boolean;
}

/** The connectors whose name contains the search text, ignoring case, in list order. */
export function matchingConnectors(search: string): ConnectorName[] {
  const wanted = search.trim().toLowerCase();
  return CONNECTOR_NAMES.filter((name) => name.toLowerCase().includes(wanted));
}

function activity(state: ConnectionState): string {
  return state === 'Connected' ? 'Active' : 'Inactive · Free';
}

export function connectorStatus(name: ConnectorName, state: ConnectorState): string {
  switch (name) {
    case 'Phone':
      return 'Set up per agent';
    case 'Browser':
      return activity(state.connections.Browser);
    case 'Calendar':
      return state.calendarConnected ? activity(state.connections.Calendar) : 'Not connected · Free';
    case 'Google My Business':
      return 'Disconnected';
    default:
      return state.connections[name];
  }
}

export function connectorAction(name: ConnectorName): ConnectorAction {
  if (name === 'Phone') return { kind: 'navigate', path: '/app/assistants?phone=setup' };
  if (name === 'Browser' || name === 'Calendar') return { kind: 'preview', connector: name };
  return { kind: 'plan-limit', feature: `${name} connection` };
}
