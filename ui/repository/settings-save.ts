// How the settings area saves the settings document: the repository's document saver with 400 ms
// after the last change, at once from "Retry saving" and from a repository flush, and one last
// time when the area closes with unsaved changes. The controller holds no Svelte state; it offers
// the store contract (`subscribe`) so the area's status line can follow it.

import type { Timers } from '#service/timers.ts';
import { createDocumentSaver } from './document-saver';
import { RepositoryError, type Repository } from './repository';
import { buildSettingsDocument, type SettingsFields } from './settings-document';

export const SETTINGS_KEY = 'product';
export const SETTINGS_SAVE_DELAY_MS = 400;
export const SETTINGS_SAVE_FAILED_MESSAGE = 'Changes could not be saved.';

export interface SettingsSaveState {
  /** The status line's text: empty, or why the last save failed. */
  status: string;
  /** The current document differs from the last saved one ("Retry saving" is offered). */
  unsaved: boolean;
}

export interface SettingsSaver {
  readonly state: SettingsSaveState;
  /** The store contract: `run` gets the state now and after every change of it. */
  subscribe(run: (state: SettingsSaveState) => void): () => void;
  /** The area's fields after a change; schedules a save when they differ from the last saved ones. */
  change(fields: SettingsFields): void;
  /** Saves now ("Retry saving"); resolves false when the save failed (the status says why). */
  saveNow(): Promise<boolean>;
  /** Shows the result of another settings action (export, import, clearing) until the next save. */
  announce(text: string): void;
  /** Unregisters the flush hook and starts one last save if changes are unsaved. */
  close(): void;
}

export interface SettingsSaverOptions {
  repository: Pick<Repository, 'write' | 'onFlush'>;
  /** The fields the area opened with; they count as saved. */
  initial: SettingsFields;
  timers?: Timers;
}

export function createSettingsSaver({ repository, initial, timers }: SettingsSaverOptions): SettingsSaver {
  let fields = initial;
  let closed = false;
  // The last export, import or clearing result: shown until the next save that writes.
  let announced = '';
  let state: SettingsSaveState = { status: '', unsaved: false };
  const listeners = new Set<(state: SettingsSaveState) => void>();
  const saver = createDocumentSaver({
    repository,
    key: SETTINGS_KEY,
    delayMs: SETTINGS_SAVE_DELAY_MS,
    current: () => buildSettingsDocument(fields),
    saved: JSON.stringify(buildSettingsDocument(initial)),
    failure: SETTINGS_SAVE_FAILED_MESSAGE,
    onsettled: () => {
      announced = '';
      publish();
    },
    timers
  });

  function publish(): void {
    const next = { status: saver.status !== '' ? saver.status : announced, unsaved: saver.dirty };
    if (next.status === state.status && next.unsaved === state.unsaved) return;
    state = next;
    for (const run of listeners) run(state);
  }

  async function saveNow(): Promise<boolean> {
    const outcome = await saver.save();
    publish();
    return outcome !== 'failed';
  }

  const unregister = repository.onFlush(async () => {
    if (!(await saveNow())) throw new RepositoryError(saver.status);
  });

  return {
    get state() {
      return state;
    },

    subscribe(run) {
      listeners.add(run);
      run(state);
      return () => void listeners.delete(run);
    },

    change(next) {
      if (closed) return;
      fields = next;
      saver.changed();
      publish();
    },

    saveNow,

    announce(text) {
      announced = text;
      publish();
    },

    close() {
      if (closed) return;
      closed = true;
      unregister();
      saver.stop();
      if (saver.dirty) void saveNow();
    }
  };
}
