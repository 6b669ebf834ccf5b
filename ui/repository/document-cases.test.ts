// The document cases shared with the service's validator tests (testdata/documents/ at the
// repository root): whatever one side accepts the other must accept, with the same normalised
// members, and whatever one side refuses the other must refuse.

import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { readWorkspaceDocument } from '#assistant/workspace-document.ts';
import { normaliseE164 } from '#telephony/e164.ts';
import { validatePhoneSettings } from '#telephony/phone-record.ts';
import { readSettingsDocument } from './settings-document';
import { readRecurringDocument } from '#calls/tasks/recurring-task.ts';
import { readContactsDocument } from '#settings/contacts/contact-record.ts';
import { readMemoriesDocument } from '#assistant/knowledge/knowledge-item.ts';

const FOLDER = join(import.meta.dirname, '../../testdata/documents/');

type Edit = ['set', string, unknown] | ['drop', string] | ['repeat', string, string, number];

interface DocumentCase {
  name: string;
  edits: Edit[];
  accept: boolean;
  /** JSON pointer to the value the normalised document holds there. */
  normalised?: Record<string, unknown>;
  /** JSON pointers of members that reading drops. */
  dropped?: string[];
}

interface DocumentTable {
  kind: string;
  base: unknown;
  cases: DocumentCase[];
}

interface NumberTable {
  kind: 'phone-number';
  cases: { name: string; typed: string; normal: string | null }[];
}

/** The client's validator of each kind. */
const READERS: Record<string, ((value: unknown) => unknown) | null> = {
  workspace: readWorkspaceDocument,
  product: readSettingsDocument,
  'phone-settings': validatePhoneSettings,
  contacts: readContactsDocument,
  recurring: readRecurringDocument,
  memories: readMemoriesDocument
};

const tables = readdirSync(FOLDER)
  .filter((file) => file.endsWith('.json'))
  .sort()
  .map((file) => JSON.parse(readFileSync(FOLDER + file, 'utf8')) as { kind: string });
const numberTables = tables.filter((table): table is NumberTable => table.kind === 'phone-number');
const documentTables = tables.filter((table): table is DocumentTable => table.kind !== 'phone-number');

function tokens(pointer: string): string[] {
  return pointer === ''
    ? []
    : pointer
        .slice(1)
        .split('/')
        .map((t) => t.replace(/~1/g, '/').replace(/~0/g, '~'));
}

/** The value at `pointer`, or undefined. */
function at(value: unknown, pointer: string): unknown {
  let node = value;
  for (const token of tokens(pointer)) {
    if (node === null || typeof node !== 'object' || !Object.prototype.hasOwnProperty.call(node, token))
      return undefined;
    node = (node as Record<string, unknown>)[token];
  }
  return node;
}

function edited(base: unknown, edits: readonly Edit[]): unknown {
  let root = structuredClone(base);
  for (const edit of edits) {
    const path = tokens(edit[1]);
    const value =
      edit[0] === 'set' ? structuredClone(edit[2]) : edit[0] === 'repeat' ? edit[2].repeat(edit[3]) : undefined;
    if (path.length === 0) {
      root = value;
      continue;
    }
    let parent = root as Record<string, unknown>;
    for (const token of path.slice(0, -1)) {
      if (parent[token] === undefined) parent[token] = /^\d+$/.test(token) ? [] : {};
      parent = parent[token] as Record<string, unknown>;
    }
    const last = path.at(-1)!;
    if (edit[0] === 'drop') {
      if (Array.isArray(parent)) parent.splice(Number(last), 1);
      else delete parent[last];
    } else if (Array.isArray(parent) && last === '-') {
      parent.push(value);
    } else {
      parent[last] = value;
    }
  }
  return root;
}

it('every kind of the shared cases has its place here', () => {
  expect(tables.length).toBeGreaterThan(0);
  for (const table of tables) expect(table.kind === 'phone-number' || table.kind in READERS, table.kind).toBe(true);
});

for (const table of numberTables) {
  describe('phone-number cases', () => {
    it.each(table.cases.map((c) => [c.name, c] as const))('%s', (_, c) => {
      expect(normaliseE164(c.typed)).toBe(c.normal);
    });
  });
}

for (const table of documentTables) {
  const read = READERS[table.kind];
  if (!read) continue;
  describe(`${table.kind} cases`, () => {
    it('the base document is accepted', () => {
      expect(read(structuredClone(table.base))).not.toBeNull();
    });
    it.each(table.cases.map((c) => [c.name, c] as const))('%s', (_, c) => {
      const result = read(edited(table.base, c.edits));
      if (!c.accept) {
        expect(result).toBeNull();
        return;
      }
      expect(result).not.toBeNull();
      for (const [pointer, value] of Object.entries(c.normalised ?? {}))
        expect(at(result, pointer), pointer).toEqual(value);
      for (const pointer of c.dropped ?? []) expect(at(result, pointer), pointer).toBeUndefined();
    });
  });
}
