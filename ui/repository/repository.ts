// The workspace data repository: the client's copy of the versioned workspace documents and the
// one way to change them on the service (`/app/data/{key}`).
//
// Documents are kept as their JSON text, so every read and snapshot hands out a fresh copy and a
// write can be compared with the stored value without walking it. Writes of one key run one
// after another in call order, each based on the version the previous one left; writes of
// different keys run side by side. A key refused with 409 is conflicted for the life of the
// repository: the service holds changes this page has not seen, and only a reload reconciles.
// A write whose answer was lost is checked against the service's copy first, so that a save
// that did arrive is not taken for someone else's change.

import type { RequestFn } from '#service/request.ts';
import { raisePlanLimit } from './plan-limit';

export const DOCUMENT_KEYS = ['workspace', 'product', 'contacts', 'recurring', 'memories'] as const;
export type DocumentKey = (typeof DOCUMENT_KEYS)[number];

/** One document as the service keeps it: any JSON value (null when none exists yet) and its version. */
export interface StoredDocument {
  value: unknown;
  version: number;
}

/** The bootstrap's `dashboard`: the initial documents by key. */
export type Dashboard = Partial<Record<DocumentKey, StoredDocument>>;

/** Returns the normalised value, or null when the value breaks the document's rules. */
export type Validator<T> = (value: unknown) => T | null;

/** Saves edits that still wait for their debounce; a rejection fails the flush. */
export type FlushHook = () => Promise<void>;

export const READ_FAILED_MESSAGE = 'Saved data could not be read. Reload before making changes.';
export const CONFLICT_MESSAGE = 'Data changed in another tab. Reload before saving.';
export const REFRESH_FAILED_MESSAGE = 'Data could not be refreshed.';
export const SAVE_FAILED_MESSAGE = 'Changes could not be saved. Please retry.';

/**
 * A failure the repository reports itself (its message is for the user). Network failures are not
 * wrapped: they reach the caller as the rejection of `request`, so callers can tell the two apart.
 */
export class RepositoryError extends Error {
  override name = 'RepositoryError';
}

export interface Repository {
  /** The validated copy of the stored value, or null when no document exists. Throws a RepositoryError when the validator refuses it. */
  read<T>(key: DocumentKey, validator: Validator<T>): T | null;
  /** Copies of all stored documents with their versions. */
  snapshot(): Record<DocumentKey, StoredDocument>;
  /** Waits for the key's pending write, then loads the document from the service. */
  refresh(key: DocumentKey): Promise<void>;
  /** Queues a save of the value as it is now; resolves when that save has finished. */
  write(key: DocumentKey, value: unknown): Promise<void>;
  /** Registers a hook that every flush runs; returns the function that unregisters it. */
  onFlush(hook: FlushHook): () => void;
  /** Runs every hook, then waits for every pending write. */
  flush(): Promise<void>;
}

export interface RepositoryOptions {
  /** Where the plan-limit event is raised; the window unless a test gives another target. */
  events?: EventTarget;
}

interface Entry {
  text: string;
  version: number;
}

const NO_DOCUMENT: Entry = { text: 'null', version: 0 };
/** Documents the service may change as a consequence of a write, returned in its answer. */
const DEPENDENT_KEYS = ['recurring', 'memories'] as const satisfies readonly DocumentKey[];

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isVersion(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/** `{value, version}` with a numeric version; a missing value counts as no document. */
export function readStoredDocument(value: unknown): StoredDocument | null {
  if (!isRecord(value) || !isVersion(value.version)) return null;
  return { value: value.value ?? null, version: value.version };
}

function serialize(value: unknown): string {
  return JSON.stringify(value) ?? 'null';
}

/** The response body as a JSON object; anything unreadable counts as an empty one. */
async function answerOf(response: Response): Promise<Record<string, unknown>> {
  try {
    const body: unknown = JSON.parse(await response.text());
    return isRecord(body) ? body : {};
  } catch {
    return {};
  }
}

/** JSON text with every object's members in name order, to compare values the service re-sorted. */
function canonical(value: unknown): string {
  return JSON.stringify(value, (_, member: unknown) =>
    isRecord(member)
      ? Object.fromEntries(Object.entries(member).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)))
      : member
  );
}

function documentPath(key: DocumentKey): string {
  return `/app/data/${encodeURIComponent(key)}`;
}

function noop(): void {}

/** The first rejection among settled results, thrown; nothing when all were fulfilled. */
function throwFirstFailure(results: PromiseSettledResult<unknown>[]): void {
  const failure = results.find((result): result is PromiseRejectedResult => result.status === 'rejected');
  if (failure) throw failure.reason;
}

export function createRepository(
  dashboard: Dashboard,
  request: RequestFn,
  options: RepositoryOptions = {}
): Repository {
  const stored = new Map<DocumentKey, Entry>();
  const pending = new Map<DocumentKey, Promise<void>>();
  const conflicted = new Set<DocumentKey>();
  // Keys whose last write lost its answer, with the text that write sent.
  const unsure = new Map<DocumentKey, string>();
  const hooks = new Set<{ run: FlushHook }>();
  // Counts, per key, the writes called and the documents replaced by another key's write, so a
  // refresh can tell whether its answer may be older than what is stored.
  const changes = new Map<DocumentKey, number>();

  for (const key of DOCUMENT_KEYS) {
    const doc = readStoredDocument(dashboard[key]);
    if (doc) stored.set(key, { text: serialize(doc.value), version: doc.version });
  }

  const entry = (key: DocumentKey): Entry => stored.get(key) ?? NO_DOCUMENT;
  const changeCount = (key: DocumentKey): number => changes.get(key) ?? 0;
  const changed = (key: DocumentKey): void => void changes.set(key, changeCount(key) + 1);

  // A write whose answer was lost (the connection broke, the body was cut) may have been saved
  // all the same; the next write would then be refused as a conflict for good. Such a key is
  // unsure until the service's copy has been read: when it holds exactly what was sent, at a
  // newer version, that version is taken. The write still reports its failure, since the caller
  // cannot know; the check runs at once and again before the key's next write.
  async function settleLostWrite(key: DocumentKey, sent: string): Promise<void> {
    const base = entry(key);
    const response = await request(documentPath(key));
    if (!response.ok) throw new RepositoryError(SAVE_FAILED_MESSAGE);
    const doc = readStoredDocument(await answerOf(response));
    if (doc === null) throw new RepositoryError(SAVE_FAILED_MESSAGE);
    if (unsure.get(key) !== sent) return;
    unsure.delete(key);
    if (doc.version > base.version && entry(key) === base && canonical(doc.value) === canonical(JSON.parse(sent))) {
      stored.set(key, { text: sent, version: doc.version });
    }
  }

  async function lost(key: DocumentKey, sent: string): Promise<void> {
    unsure.set(key, sent);
    await settleLostWrite(key, sent).catch(noop);
  }

  async function save(key: DocumentKey, text: string): Promise<void> {
    if (conflicted.has(key)) throw new RepositoryError(CONFLICT_MESSAGE);
    const sent = unsure.get(key);
    if (sent !== undefined) await settleLostWrite(key, sent);
    const base = entry(key);
    if (text === base.text) return;

    let response: Response;
    try {
      response = await request(documentPath(key), {
        method: 'PUT',
        headers: { 'Content-Type': 'application/json' },
        body: `{"value":${text},"version":${JSON.stringify(base.version)}}`
      });
    } catch (failure) {
      await lost(key, text);
      throw failure;
    }
    const answer = await answerOf(response);
    if (!response.ok) {
      if (response.status === 409) conflicted.add(key);
      if (answer.code === 'PLAN_LIMIT_EXCEEDED') {
        raisePlanLimit(typeof answer.feature === 'string' ? answer.feature : '', options.events);
      }
      const message =
        typeof answer.message === 'string' && answer.message.trim() !== '' ? answer.message : SAVE_FAILED_MESSAGE;
      throw new RepositoryError(message);
    }
    // Without the new version the next write could not say what it is based on.
    if (!isVersion(answer.version)) {
      await lost(key, text);
      throw new RepositoryError(SAVE_FAILED_MESSAGE);
    }
    stored.set(key, { text, version: answer.version });

    for (const dependent of DEPENDENT_KEYS) {
      const doc = dependent === key ? null : readStoredDocument(answer[dependent]);
      // A write of that key itself may have answered first with a newer version.
      if (doc === null || doc.version < entry(dependent).version) continue;
      stored.set(dependent, { text: serialize(doc.value), version: doc.version });
      changed(dependent);
    }
  }

  return {
    read<T>(key: DocumentKey, validator: Validator<T>): T | null {
      const value: unknown = JSON.parse(entry(key).text);
      if (value === null) return null;
      const result = validator(value);
      if (result === null) throw new RepositoryError(READ_FAILED_MESSAGE);
      return result;
    },

    snapshot(): Record<DocumentKey, StoredDocument> {
      const copy = {} as Record<DocumentKey, StoredDocument>;
      for (const key of DOCUMENT_KEYS) {
        const { text, version } = entry(key);
        copy[key] = { value: JSON.parse(text), version };
      }
      return copy;
    },

    async refresh(key: DocumentKey): Promise<void> {
      const before = changeCount(key);
      const writing = pending.get(key);
      if (writing) await writing;
      if (conflicted.has(key)) throw new RepositoryError(CONFLICT_MESSAGE);

      const response = await request(documentPath(key));
      if (!response.ok) throw new RepositoryError(REFRESH_FAILED_MESSAGE);
      const doc = readStoredDocument(await answerOf(response));
      if (doc === null) throw new RepositoryError(REFRESH_FAILED_MESSAGE);
      // A write called since the refresh began is newer than this answer, or will be.
      if (changeCount(key) !== before) return;
      stored.set(key, { text: serialize(doc.value), version: doc.version });
      unsure.delete(key);
    },

    async write(key: DocumentKey, value: unknown): Promise<void> {
      // Serialized before anything is awaited: later changes by the caller do not reach this save.
      const text = serialize(value);
      changed(key);
      const previous = pending.get(key) ?? Promise.resolve();
      const operation = previous.catch(noop).then(() => save(key, text));
      pending.set(key, operation);
      const settle = (): void => {
        if (pending.get(key) === operation) pending.delete(key);
      };
      operation.then(settle, settle);
      return operation;
    },

    onFlush(hook: FlushHook): () => void {
      const registration = { run: hook };
      hooks.add(registration);
      return () => void hooks.delete(registration);
    },

    async flush(): Promise<void> {
      throwFirstFailure(await Promise.allSettled([...hooks].map(async ({ run }) => run())));
      throwFirstFailure(await Promise.allSettled([...pending.values()]));
    }
  };
}
