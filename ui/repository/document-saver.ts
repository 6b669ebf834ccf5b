// How a section saves one repository document that it builds from its own state: a save
// `delayMs` after the last change that makes the document differ from the last saved text, at
// once on demand ("Retry", a flush), and never while the document equals that text, unless the
// last save failed: a write whose answer was lost may have reached the service all the same, so
// coming back to the saved text is written too (the repository sends nothing when its copy
// already holds it), and the failure is not left standing. The saved text starts as the
// document the section opened with, serialised by the section itself, so opening writes nothing
// whatever member order the service stored.

import { browserTimers, type Timers } from '#service/timers.ts';
import { RepositoryError, type DocumentKey, type Repository } from './repository';

/** What a save did: nothing to save, saved, or failed (the status says why). */
export type SaveOutcome = 'unchanged' | 'saved' | 'failed';

export interface DocumentSaverOptions {
  repository: Pick<Repository, 'write'>;
  key: DocumentKey;
  delayMs: number;
  /** The document as the section would write it now. */
  current: () => unknown;
  /** The text of the document known to be on the service (what the section opened with). */
  saved: string;
  /** The status text of a failure that is not the repository's own (a network failure). */
  failure: string;
  /** Runs after every save that sent a write, once its outcome is known. */
  onsettled?: () => void;
  timers?: Timers;
}

export interface DocumentSaver {
  /** Call after every change: (re)schedules a save when the document differs from the saved text. */
  changed(): void;
  /** Saves now when the document differs from the saved text. */
  save(): Promise<SaveOutcome>;
  /** The text of a document written elsewhere, which is now on the service. */
  saved(text: string): void;
  /** The document differs from the saved text. */
  readonly dirty: boolean;
  /** Why the last save failed; empty once one succeeded. */
  readonly status: string;
  /** Cancels the scheduled save. */
  stop(): void;
}

export function createDocumentSaver(options: DocumentSaverOptions): DocumentSaver {
  const { repository, key, delayMs, current, failure, onsettled = () => {}, timers = browserTimers } = options;
  let saved = options.saved;
  let status = '';
  let timer: unknown = null;
  const text = () => JSON.stringify(current());

  function cancel(): void {
    if (timer !== null) timers.clear(timer);
    timer = null;
  }

  async function save(): Promise<SaveOutcome> {
    cancel();
    const saving = text();
    if (saving === saved && status === '') return 'unchanged';
    let outcome: SaveOutcome = 'saved';
    try {
      await repository.write(key, JSON.parse(saving));
      saved = saving;
      status = '';
    } catch (cause) {
      status = cause instanceof RepositoryError ? cause.message : failure;
      outcome = 'failed';
    }
    onsettled();
    return outcome;
  }

  return {
    changed() {
      cancel();
      if (text() !== saved || status !== '') timer = timers.set(() => void save(), delayMs);
    },
    save,
    saved(written) {
      saved = written;
      this.changed();
    },
    get dirty() {
      return text() !== saved;
    },
    get status() {
      return status;
    },
    stop: cancel
  };
}
