// The local service's MCP server as an AI app meets it: the official MCP client connects over
// Streamable HTTP with the account's connection token, negotiates the protocol, lists the tools
// and reads the account through them. A revoked token ends the connection.
import { test, expect } from '@playwright/test';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { createAccount, signedInToken } from './accounts';
import { startBackend, type Backend } from './servers';

let backend: Backend;
test.beforeEach(async () => {
  backend = await startBackend();
});
test.afterEach(async () => {
  await backend.stop();
});

async function app(path: string, session: string, init: RequestInit = {}): Promise<Response> {
  return fetch(`${backend.url}${path}`, {
    ...init,
    headers: { Authorization: `Bearer ${session}`, 'Content-Type': 'application/json', ...init.headers }
  });
}

async function putDocument(session: string, key: string, value: unknown): Promise<void> {
  const current = (await (await app(`/app/data/${key}`, session)).json()) as { version: number };
  const answer = await app(`/app/data/${key}`, session, {
    method: 'PUT',
    body: JSON.stringify({ value, version: current.version })
  });
  expect(answer.status, await answer.clone().text()).toBe(200);
}

function connect(token: string): { client: Client; transport: StreamableHTTPClientTransport } {
  const transport = new StreamableHTTPClientTransport(new URL(`${backend.url}/api/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } }
  });
  return { client: new Client({ name: 'quorbell-e2e', version: '1.0.0' }), transport };
}

const contact = {
  id: 'c1',
  name: 'Maya Chen',
  phone: '+14155550101',
  rule: {
    action: 'Answer calls',
    allDay: true,
    assistant: 'Front desk',
    background: 'Default',
    callbacks: 'Default',
    days: ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'],
    end: '17:00',
    messages: 'Default',
    music: 'Default',
    recording: 'Don’t record',
    start: '09:00',
    timezone: 'Europe/London',
    transfer: 'Off',
    typing: 'Default',
    voicemail: 'Default'
  }
};

test('an AI app reads the account through the MCP server with its connection token', async () => {
  const email = await createAccount(backend, 'Ada Lovelace', 'correct horse battery');
  const session = await signedInToken(backend, email, 'correct horse battery');
  await putDocument(session, 'contacts', [contact]);

  // The app's own session token is not a connection token.
  const refused = connect(session);
  await expect(refused.client.connect(refused.transport)).rejects.toThrow();

  const created = await app('/app/settings/mcp-token', session, { method: 'POST', body: '{}' });
  const { token } = (await created.json()) as { token: string };
  const { client, transport } = connect(token);
  await client.connect(transport);
  expect(client.getServerVersion()?.name).toBe('quorbell-local');
  // The client asks for its newest version; the server answers one both sides support.
  expect(['2025-06-18', '2025-03-26', '2024-11-05']).toContain(transport.protocolVersion);
  await client.ping();

  const { tools } = await client.listTools();
  expect(tools.map((tool) => tool.name)).toEqual(['list_agents', 'list_contacts', 'list_calls', 'list_knowledge']);
  expect(tools.every((tool) => tool.annotations?.readOnlyHint === true)).toBe(true);

  const found = await client.callTool({ name: 'list_contacts', arguments: { query: 'maya' } });
  expect(found.isError).toBe(false);
  expect((found.structuredContent as { contacts: { name: string }[] }).contacts.map((c) => c.name)).toEqual([
    'Maya Chen'
  ]);
  const text = (found.content as { type: string; text: string }[])[0].text;
  expect(JSON.parse(text)).toEqual(found.structuredContent);
  const none = await client.callTool({ name: 'list_contacts', arguments: { query: 'nobody' } });
  expect((none.structuredContent as { contacts: unknown[] }).contacts).toEqual([]);
  const calls = await client.callTool({ name: 'list_calls', arguments: {} });
  expect(calls.structuredContent).toEqual({ calls: [] });
  await expect(client.callTool({ name: 'list_calls', arguments: { limit: 0 } })).rejects.toThrow(/limit/);

  // Revoking the token in the app ends the connection at the next request.
  expect((await app('/app/settings/mcp-token', session, { method: 'DELETE' })).ok).toBe(true);
  await expect(client.listTools()).rejects.toThrow();
  await client.close();
});
