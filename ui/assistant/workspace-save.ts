// How the workspace document is saved: 450 ms after the last change that makes it differ from
// the last saved snapshot, at once from "Retry" and from a repository flush. The snapshot is the
// JSON text of the last document known to be on the service; creating and deleting an agent
// write their own documents and hand their text over as the new snapshot.

import { RepositoryError, type Repository } from '#repository/index.ts';
import { WORKSPACE_KEY } from './workspace-document';

export const WORKSPACE_SAVE_DELAY_MS = 450;
export const SAVE_NETWORK_FAILURE = 'Unable to save. Please retry.';

export interface Timers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const browserTimers: Timers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>)
};

export interface WorkspaceSaverOptions {
  repository: Pick<Repository, 'write'>;
  /** The document the workspace would write now. */
  current: () => unknown;
  /** The save error after each save: its text, or "" once a save succeeded. */
  onerror: (text: string) => void;
  timers?: Timers;
  /** The snapshot to start from; "" makes the first change save the document as normalised. */
  snapshot?: string;
}

export interface WorkspaceSaver {
  /** Call after every change: schedules a save when the document differs from the snapshot. */
  changed(): void;
  /** Saves now when the document differs from the snapshot. */
  save(): Promise<void>;
  /** The repository flush hook: saves now and fails while a save error remains. */
  flush(): Promise<void>;
  /** The text of a document written elsewhere (creation, deletion), which is now on the service. */
  saved(text: string): void;
  /** The document differs from the snapshot. */
  readonly dirty: boolean;
  /** Cancels the scheduled save. */
  stop(): void;
}

export function saveErrorText(error: unknown): string {
  return error instanceof RepositoryError ? error.message : SAVE_NETWORK_FAILURE;
}

export function createWorkspaceSaver({ repository, current, onerror, timers = browserTimers, snapshot = '' }: WorkspaceSaverOptions): WorkspaceSaver {
  let timer: unknown = null;
  let error = '';
  const text = () => JSON.stringify(current());

  function cancel(): void {
    if (timer !== null) timers.clear(timer);
    timer = null;
  }

  async function save(): Promise<void> {
    cancel();
    const saving = text();
    if (saving === snapshot) return;
    try {
      await repository.write(WORKSPACE_KEY, JSON.parse(saving));
      snapshot = saving;
      error = '';
    } catch (cause) {
      error = saveErrorText(cause);
    }
    onerror(error);
  }

  return {
    changed() {
      cancel();
      if (text() !== snapshot) timer = timers.set(() => void save(), WORKSPACE_SAVE_DELAY_MS);
    },
    save,
    async flush() {
      await save();
      if (error !== '') throw new RepositoryError(error);
    },
    saved(written) {
      snapshot = written;
      this.changed();
    },
    get dirty() {
      return text() !== snapshot;
    },
    stop: cancel
  };
}
