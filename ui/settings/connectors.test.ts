import { describe, expect, it } from 'vitest';
import { settingsFields, readSettingsDocument, buildSettingsDocument } from '#repository/settings-document.ts';
import { connectorAction, connectorStatus, matchingConnectors, type ConnectorState } from './connectors';

function state(overrides: Partial<ConnectorState['connections']> = {}, calendarConnected = false): ConnectorState {
  return { connections: { ...settingsFields(null).connections, ...overrides }, calendarConnected };
}

describe('connector search', () => {
  it.each([
    ['mail', ['Gmail']],
    ['GOOGLE', ['Google My Business']],
    ['  ', ['Phone', 'Browser', 'iMessage', 'WhatsApp', 'Gmail', 'Calendar', 'Google My Business']],
    ['fax', []]
  ])('"%s" lists %j', (search, names) => {
    expect(matchingConnectors(search)).toEqual(names);
  });
});

describe('connector status', () => {
  it.each([
    ['Phone', state({ Phone: 'Connected' }), 'Set up per agent'],
    ['Browser', state({ Browser: 'Connected' }), 'Active'],
    ['Browser', state(), 'Inactive · Free'],
    ['Calendar', state({ Calendar: 'Connected' }), 'Not connected · Free'],
    ['Calendar', state({ Calendar: 'Connected' }, true), 'Active'],
    ['Calendar', state({}, true), 'Inactive · Free'],
    ['WhatsApp', state(), 'Disconnected'],
    ['Google My Business', state(), 'Disconnected']
  ] as const)('%s shows the right text', (name, given, text) => {
    expect(connectorStatus(name, given)).toBe(text);
  });

  it('shows iMessage stored as connected as disconnected, and the next save writes so', () => {
    const stored = readSettingsDocument({
      ...buildSettingsDocument(settingsFields(null)),
      connections: { iMessage: 'Connected', Browser: 'Connected' }
    });
    const fields = settingsFields(stored);
    expect(connectorStatus('iMessage', { connections: fields.connections, calendarConnected: false })).toBe(
      'Disconnected'
    );
    expect(buildSettingsDocument(fields).connections).toMatchObject({ iMessage: 'Disconnected', Browser: 'Connected' });
  });
});

describe('Manage', () => {
  it.each([
    ['Phone', { kind: 'navigate', path: '/app/assistants?phone=setup' }],
    ['Browser', { kind: 'preview', connector: 'Browser' }],
    ['Calendar', { kind: 'preview', connector: 'Calendar' }],
    ['WhatsApp', { kind: 'plan-limit', feature: 'WhatsApp connection' }],
    ['Google My Business', { kind: 'plan-limit', feature: 'Google My Business connection' }]
  ] as const)('%s', (name, action) => {
    expect(connectorAction(name)).toEqual(action);
  });
});
