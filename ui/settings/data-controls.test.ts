import { describe, expect, it, vi } from 'vitest';
import { PLAN_LIMIT_EVENT } from '#repository/plan-limit.ts';
import type { DocumentKey, StoredDocument } from '#repository/repository.ts';
import {
  BACKUP_LIMIT_BYTES,
  EXPORTED,
  EXPORT_REFUSED,
  FILE_TOO_LARGE,
  REQUEST_TOO_LARGE,
  backupFileProblem,
  exportFileName,
  exportWorkspace,
  importWorkspace,
  clearCalls,
  CALLS_CLEARED,
  CLEAR_FAILED
} from './data-controls';

function snapshot(): Record<DocumentKey, StoredDocument> {
  return {
    workspace: { value: null, version: 3 },
    product: { value: null, version: 1 },
    contacts: { value: null, version: 0 },
    recurring: { value: null, version: 0 },
    memories: { value: null, version: 7 }
  };
}

function file(text: string, size = new TextEncoder().encode(text).byteLength) {
  return { size, text: async () => text };
}

function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

describe('export', () => {
  it.each([
    ['2025-03-04T00:00:00.000Z', 'quorbell-workspace-2025-03-04.json'],
    ['2025-03-04T23:59:59.999Z', 'quorbell-workspace-2025-03-04.json'],
    // Late evening in New York is already the next day in UTC.
    ['2025-12-31T23:30:00.000-05:00', 'quorbell-workspace-2026-01-01.json']
  ])('names the file of %s by its UTC date', (moment, name) => {
    expect(exportFileName(new Date(moment))).toBe(name);
  });

  it('flushes first, saves the body byte for byte, and says nothing when the dialog is cancelled', async () => {
    const order: string[] = [];
    const body = '{"kind":"quorbell-workspace-backup","name":"Zoë"}';
    const request = vi.fn(async () => {
      order.push('request');
      return new Response(body);
    });
    const saved: Uint8Array[] = [];
    let write = true;
    const deps = {
      flush: async () => void order.push('flush'),
      request,
      saveBytesToFile: vi.fn(async (name: string, bytes: ArrayBuffer | Uint8Array, type?: string) => {
        expect([name, type]).toEqual(['quorbell-workspace-2025-03-04.json', 'application/json']);
        saved.push(bytes as Uint8Array);
        return write;
      }),
      now: () => new Date('2025-03-04T12:00:00Z')
    };
    expect(await exportWorkspace(deps)).toBe(EXPORTED);
    expect(order).toEqual(['flush', 'request']);
    expect(new TextDecoder().decode(saved[0])).toBe(body);
    write = false;
    expect(await exportWorkspace(deps)).toBe('');
  });

  it('stops at a failed flush and refuses a failed answer', async () => {
    const request = vi.fn(async () => new Response('nope', { status: 500 }));
    const saveBytesToFile = vi.fn(async () => true);
    const failing = {
      flush: async () => Promise.reject(new Error('Changes could not be saved.')),
      request,
      saveBytesToFile
    };
    expect(await exportWorkspace(failing)).toBe('Changes could not be saved.');
    expect(request).not.toHaveBeenCalled();
    expect(await exportWorkspace({ ...failing, flush: async () => {} })).toBe(EXPORT_REFUSED);
    expect(saveBytesToFile).not.toHaveBeenCalled();
  });
});

describe('import', () => {
  function deps(answer: Response = json(200, { success: true })) {
    const events = new EventTarget();
    return {
      flush: vi.fn(async () => {}),
      snapshot,
      request: vi.fn(async () => answer),
      reload: vi.fn(),
      events
    };
  }

  it('accepts a file of exactly 5 MiB and refuses one byte more before reading it', () => {
    expect(backupFileProblem(BACKUP_LIMIT_BYTES)).toBeNull();
    expect(backupFileProblem(BACKUP_LIMIT_BYTES + 1)).toBe(FILE_TOO_LARGE);
  });

  it('refuses a large file without reading it or asking the service', async () => {
    const d = deps();
    const text = vi.fn(async () => '{}');
    expect(await importWorkspace({ size: BACKUP_LIMIT_BYTES + 1, text }, d)).toBe(FILE_TOO_LARGE);
    expect(text).not.toHaveBeenCalled();
    expect(d.request).not.toHaveBeenCalled();
  });

  it('refuses a small file whose request grows past 5 MiB, counting UTF-8 bytes', async () => {
    // 2.6 million "é" fit the file limit in UTF-8 bytes with 69 to spare; the action and the
    // versions then push the request past it. Counted in characters it would look half as big.
    const backup = JSON.stringify({ note: 'é'.repeat(2_621_400) });
    const small = file(backup);
    expect(small.size).toBeLessThanOrEqual(BACKUP_LIMIT_BYTES);
    const d = deps();
    expect(await importWorkspace(small, d)).toBe(REQUEST_TOO_LARGE);
    expect(d.request).not.toHaveBeenCalled();
    expect(d.reload).not.toHaveBeenCalled();
  });

  it('sends the backup with the version of every document and reloads on success', async () => {
    const d = deps();
    expect(await importWorkspace(file('{"kind":"quorbell-workspace-backup"}'), d)).toBe('');
    expect(d.flush).toHaveBeenCalledBefore(d.request);
    const [path, init] = d.request.mock.calls[0] as unknown as [string, RequestInit];
    expect(path).toBe('/app/data-controls');
    expect(JSON.parse(init.body as string)).toEqual({
      action: 'import',
      backup: { kind: 'quorbell-workspace-backup' },
      versions: { workspace: 3, product: 1, contacts: 0, recurring: 0, memories: 7 }
    });
    expect(d.reload).toHaveBeenCalledOnce();
  });

  it('announces a plan limit with the whole refusal and shows its message', async () => {
    const refusal = {
      code: 'PLAN_LIMIT_EXCEEDED',
      feature: 'additional agents',
      message: 'Your Free plan does not include additional agents.'
    };
    const d = deps(json(403, refusal));
    const seen: unknown[] = [];
    d.events.addEventListener(PLAN_LIMIT_EVENT, (event) => seen.push((event as CustomEvent).detail));
    expect(await importWorkspace(file('{}'), d)).toBe(refusal.message);
    expect(seen).toEqual([refusal]);
    expect(d.reload).not.toHaveBeenCalled();
  });

  it.each([
    [
      'a conflict with its message',
      json(409, { message: 'Data changed in another tab. Reload before importing.' }),
      'Data changed in another tab. Reload before importing.'
    ],
    ['a body that is not JSON', new Response('<html>', { status: 502 }), 'Import failed.']
  ])('fails on %s', async (_, answer, text) => {
    const d = deps(answer);
    expect(await importWorkspace(file('{}'), d)).toBe(text);
    expect(d.reload).not.toHaveBeenCalled();
  });

  it("shows the parser's message for a file that is not JSON", async () => {
    const d = deps();
    let parserMessage = '';
    try {
      JSON.parse('{oops');
    } catch (error) {
      parserMessage = (error as Error).message;
    }
    expect(await importWorkspace(file('{oops'), d)).toBe(parserMessage);
    expect(d.flush).not.toHaveBeenCalled();
  });
});

describe('clearing calls', () => {
  it.each([
    [async () => json(200, { success: true }), CALLS_CLEARED],
    [async () => json(500, { message: 'ignored' }), CLEAR_FAILED],
    [async () => Promise.reject(new TypeError('Load failed')), 'Load failed']
  ])('answers the status text', async (answer, text) => {
    expect(await clearCalls(vi.fn(answer))).toBe(text);
  });
});
