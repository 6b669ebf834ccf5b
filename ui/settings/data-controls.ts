// Export, import and clearing of the whole workspace from the Data controls tab. Each operation
// answers the text for the settings area's status line ("" when there is nothing to say).

import { PLAN_LIMIT_EVENT } from '#repository/plan-limit.ts';
import type { DocumentKey, StoredDocument } from '#repository/repository.ts';
import type { SaveBytesFn } from '#service/files.ts';
import type { RequestFn } from '#service/request.ts';

/** The largest backup file, and separately the largest import request body. */
export const BACKUP_LIMIT_BYTES = 5 * 1024 * 1024;

export const EXPORTED = 'Workspace exported.';
export const EXPORT_REFUSED = 'Export failed. Please try again.';
export const EXPORT_FAILED = 'Export failed.';
export const FILE_TOO_LARGE = 'Choose a workspace backup smaller than 5 MB.';
export const REQUEST_TOO_LARGE = 'Workspace backup exceeds the 5 MB request limit.';
export const IMPORT_FAILED = 'Import failed.';
export const CALLS_CLEARED = 'Call data cleared.';
export const CLEAR_FAILED = 'Call data could not be cleared.';

const DATA_CONTROLS_PATH = '/app/data-controls';

/** "quorbell-workspace-2025-03-04.json" for any moment of 4 March 2025 in UTC. */
export function exportFileName(now: Date): string {
  return `quorbell-workspace-${now.toISOString().slice(0, 10)}.json`;
}

/** The size refusal of a chosen backup file, or null when it may be read. */
export function backupFileProblem(size: number): string | null {
  return size > BACKUP_LIMIT_BYTES ? FILE_TOO_LARGE : null;
}

export type ImportBody = { ok: true; body: string } | { ok: false; message: string };

/** The import request body, refused when its UTF-8 size is over the limit. */
export function importRequestBody(backup: unknown, versions: Partial<Record<DocumentKey, number>>): ImportBody {
  const body = JSON.stringify({ action: 'import', backup, versions });
  if (new TextEncoder().encode(body).byteLength > BACKUP_LIMIT_BYTES) return { ok: false, message: REQUEST_TOO_LARGE };
  return { ok: true, body };
}

function messageOf(cause: unknown, fallback: string): string {
  return cause instanceof Error && cause.message ? cause.message : fallback;
}

async function jsonBody(response: Response): Promise<Record<string, unknown>> {
  try {
    const body: unknown = await response.json();
    return body !== null && typeof body === 'object' && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function textMember(body: Record<string, unknown>, name: string): string | null {
  const value = body[name];
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}

export interface ExportDeps {
  flush(): Promise<void>;
  request: RequestFn;
  saveBytesToFile: SaveBytesFn;
  now?: () => Date;
}

export async function exportWorkspace({
  flush,
  request,
  saveBytesToFile,
  now = () => new Date()
}: ExportDeps): Promise<string> {
  try {
    await flush();
    const response = await request(DATA_CONTROLS_PATH);
    if (!response.ok) return EXPORT_REFUSED;
    const bytes = new Uint8Array(await response.arrayBuffer());
    const written = await saveBytesToFile(exportFileName(now()), bytes, 'application/json');
    return written ? EXPORTED : '';
  } catch (cause) {
    return messageOf(cause, EXPORT_FAILED);
  }
}

/** What importing needs of a chosen file. */
export interface BackupFile {
  readonly size: number;
  text(): Promise<string>;
}

export interface ImportDeps {
  flush(): Promise<void>;
  snapshot(): Record<DocumentKey, StoredDocument>;
  request: RequestFn;
  /** Reloads the whole page once the service holds the imported workspace. */
  reload(): void;
  events?: EventTarget;
}

/** Imports a backup; on success the page reloads and "" is answered, else the failure text. */
export async function importWorkspace(file: BackupFile, deps: ImportDeps): Promise<string> {
  const tooLarge = backupFileProblem(file.size);
  if (tooLarge) return tooLarge;
  try {
    let backup: unknown;
    try {
      backup = JSON.parse(await file.text());
    } catch (cause) {
      return messageOf(cause, IMPORT_FAILED);
    }
    await deps.flush();
    const versions = Object.fromEntries(Object.entries(deps.snapshot()).map(([key, doc]) => [key, doc.version]));
    const body = importRequestBody(backup, versions);
    if (!body.ok) return body.message;
    const response = await deps.request(DATA_CONTROLS_PATH, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: body.body
    });
    if (!response.ok) {
      const refusal = await jsonBody(response);
      if (refusal.code === 'PLAN_LIMIT_EXCEEDED') {
        (deps.events ?? window).dispatchEvent(new CustomEvent(PLAN_LIMIT_EVENT, { detail: refusal }));
      }
      return textMember(refusal, 'message') ?? IMPORT_FAILED;
    }
    deps.reload();
    return '';
  } catch (cause) {
    return messageOf(cause, IMPORT_FAILED);
  }
}

export async function clearCalls(request: RequestFn): Promise<string> {
  try {
    const response = await request(DATA_CONTROLS_PATH, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ action: 'clear-calls' })
    });
    return response.ok ? CALLS_CLEARED : CLEAR_FAILED;
  } catch (cause) {
    return messageOf(cause, CLEAR_FAILED);
  }
}
