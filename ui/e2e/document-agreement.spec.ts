// The interface's validators against the local service's, over every one-member change of the
// shared base documents (testdata/documents/): each member dropped or set to each value of a
// small pool, and a member added to each object. The service must store a changed document
// exactly when the client can read it. Plan-limit refusals say nothing about validity and are
// left out.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test, expect } from '@playwright/test';
import { readWorkspaceDocument } from '../assistant/workspace-document.ts';
import { readSettingsDocument } from '../repository/settings-document.ts';
import { createAccount, signedInToken } from './accounts';
import { startBackend } from './servers';

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

const CASES = join(import.meta.dirname, '../../testdata/documents/');
const POOL: Json[] = [
  null,
  true,
  0,
  1,
  1.5,
  -1,
  16,
  1e300,
  '',
  ' ',
  'x',
  'a1',
  '😀'.repeat(31),
  '1',
  'Auto',
  [],
  {},
  ['a1'],
  { a: 1 }
];

const baseOf = (kind: string): Json => JSON.parse(readFileSync(`${CASES}${kind}.json`, 'utf8')).base;

/** JSON pointers of every member and element below `value`. */
function pointers(value: Json, at = ''): string[] {
  const out = at === '' ? [] : [at];
  if (value !== null && typeof value === 'object') {
    for (const [key, child] of Object.entries(value)) out.push(...pointers(child, `${at}/${key}`));
  }
  return out;
}

/** JSON pointers of every object at or below `value`. */
function objects(value: Json, at = ''): string[] {
  if (value === null || typeof value !== 'object') return [];
  const out = Array.isArray(value) ? [] : [at];
  for (const [key, child] of Object.entries(value)) out.push(...objects(child, `${at}/${key}`));
  return out;
}

/** `base` with the member at `pointer` set to `value`, or removed when `value` is undefined. */
function changed(base: Json, pointer: string, value?: Json): Json {
  const root = structuredClone(base);
  const path = pointer.slice(1).split('/');
  let parent = root as Record<string, Json>;
  for (const key of path.slice(0, -1)) parent = parent[key] as Record<string, Json>;
  const last = path.at(-1)!;
  if (value !== undefined) parent[last] = structuredClone(value);
  else if (Array.isArray(parent)) parent.splice(Number(last), 1);
  else delete parent[last];
  return root;
}

function variants(base: Json): [string, Json][] {
  const out: [string, Json][] = [];
  for (const pointer of pointers(base)) {
    out.push([`drop ${pointer}`, changed(base, pointer)]);
    for (const value of POOL)
      out.push([`set ${pointer} to ${JSON.stringify(value).slice(0, 20)}`, changed(base, pointer, value)]);
  }
  for (const pointer of objects(base)) out.push([`add ${pointer}/extra`, changed(base, `${pointer}/extra`, 1)]);
  return out;
}

test('the service stores a changed document exactly when the client can read it', async () => {
  test.setTimeout(120_000);
  const backend = await startBackend();
  try {
    const email = await createAccount(backend, 'Ada Lovelace', 'correct horse battery');
    const token = await signedInToken(backend, email, 'correct horse battery');
    const versions: Record<string, number> = { workspace: 0, product: 0 };
    /** Whether the service stores `value`; null for a plan-limit refusal. */
    async function stores(key: string, value: Json): Promise<boolean | null> {
      const answer = await fetch(`${backend.url}/app/data/${key}`, {
        method: 'PUT',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ value, version: versions[key] })
      });
      const body = (await answer.json()) as { version?: number; code?: string };
      if (answer.ok) versions[key] = body.version!;
      else if (body.code === 'PLAN_LIMIT_EXCEEDED') return null;
      else expect(answer.status, JSON.stringify(body)).toBe(400);
      return answer.ok;
    }

    // One agent (a second one is a plan limit) with its phone record and a stored message of
    // every member.
    const workspace = baseOf('workspace') as { agents: Json[]; active: string; messages: Json };
    workspace.agents = [workspace.agents[0]];
    workspace.active = (workspace.agents[0] as { id: string }).id;
    workspace.messages = {
      [workspace.active]: [
        {
          id: 'm1',
          role: 'user',
          text: 'Hi',
          agentId: workspace.active,
          voice: { key: 'k', duration: 1 },
          attachments: ['f1']
        }
      ]
    };
    const documents: [string, Json, (value: unknown) => unknown][] = [
      ['workspace', workspace as unknown as Json, readWorkspaceDocument],
      ['product', baseOf('product'), readSettingsDocument]
    ];

    const disagreements: string[] = [];
    let compared = 0;
    for (const [key, base, read] of documents) {
      for (const [name, value] of variants(base)) {
        const stored = await stores(key, value);
        if (stored === null) continue;
        compared += 1;
        const readable = read(structuredClone(value)) !== null;
        if (readable !== stored)
          disagreements.push(
            `${key}: ${name}: client ${readable ? 'reads' : 'refuses'}, service ${stored ? 'stores' : 'refuses'}`
          );
      }
    }
    expect(compared).toBeGreaterThan(1000);
    expect(disagreements).toEqual([]);
  } finally {
    await backend.stop();
  }
});
