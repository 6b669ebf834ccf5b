// A handle to one of the shell's key-value store files.

import { BridgeError, invoke } from './bridge';

export interface ShellStore {
  readonly rid: number;
  /** The stored value, or undefined when the key is absent. */
  get(key: string): Promise<unknown>;
  /** Changes the store in memory; `save` writes the file. */
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
  save(): Promise<void>;
}

/** Opens (creating if missing) the store file `path` in the shell's per-user data directory. */
export async function loadStore(path: string): Promise<ShellStore> {
  const rid = await invoke('plugin:store|load', { path });
  if (typeof rid !== 'number') throw new BridgeError(`plugin:store|load: unexpected handle for ${path}`);
  return {
    rid,
    async get(key) {
      const answer = await invoke('plugin:store|get', { rid, key });
      if (!Array.isArray(answer)) throw new BridgeError('plugin:store|get: unexpected answer');
      const [value, exists] = answer as [unknown, unknown];
      return exists === true ? value : undefined;
    },
    async set(key, value) {
      await invoke('plugin:store|set', { rid, key, value });
    },
    async delete(key) {
      await invoke('plugin:store|delete', { rid, key });
    },
    async save() {
      await invoke('plugin:store|save', { rid });
    }
  };
}
