// How the workspace document is saved: the repository's document saver with the workspace's
// 450 ms, its network-failure text and its flush rule (a flush saves now and fails while a save
// error remains). Creating and deleting an agent write their own documents and hand their text
// over as the saved one.

import { createDocumentSaver, RepositoryError, type Repository } from '#repository/index.ts';
import type { Timers } from '#service/timers.ts';
import { WORKSPACE_KEY } from './workspace-document';

export const WORKSPACE_SAVE_DELAY_MS = 450;
export const SAVE_NETWORK_FAILURE = 'Unable to save. Please retry.';

export interface WorkspaceSaverOptions {
  repository: Pick<Repository, 'write'>;
  /** The document the workspace would write now. */
  current: () => unknown;
  /** The save error after each save: its text, or "" once a save succeeded. */
  onerror: (text: string) => void;
  timers?: Timers;
  /** The text of the document as read, serialised the way `current` is. */
  snapshot: string;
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

export function createWorkspaceSaver({
  repository,
  current,
  onerror,
  timers,
  snapshot
}: WorkspaceSaverOptions): WorkspaceSaver {
  const saver = createDocumentSaver({
    repository,
    key: WORKSPACE_KEY,
    delayMs: WORKSPACE_SAVE_DELAY_MS,
    current,
    saved: snapshot,
    failure: SAVE_NETWORK_FAILURE,
    onsettled: () => onerror(saver.status),
    timers
  });
  return {
    changed: () => saver.changed(),
    save: async () => void (await saver.save()),
    async flush() {
      await saver.save();
      if (saver.status !== '') throw new RepositoryError(saver.status);
    },
    saved: (text) => saver.saved(text),
    get dirty() {
      return saver.dirty;
    },
    stop: () => saver.stop()
  };
}
