// The session's bearer token: one state per document, kept in memory and mirrored to two
// persistent copies under the same key: the shell's store file (primary, inside the shell) and
// local storage (a mirror, and the only copy in a plain browser). A failure of either copy is
// ignored, so the current document keeps working and only persistence is lost.

import { isNative } from '#shell/bridge.ts';
import { loadStore, type ShellStore } from '#shell/store.ts';

export const TOKEN_KEY = 'quorbell_auth_token';
export const TOKEN_STORE_FILE = 'auth.json';

interface TokenState {
  token: string | null;
  /** The persistent copies have been read, or a token has been set or cleared since. */
  loaded: boolean;
  /** The store file handle, opened on first use and kept; dropped again if opening failed. */
  store: Promise<ShellStore> | null;
  /** Store-file writes, applied one after the other so the last call wins on disk too. */
  writes: Promise<void>;
}

function freshState(): TokenState {
  return { token: null, loaded: false, store: null, writes: Promise.resolve() };
}

let state = freshState();

/** Forgets everything, as a new document would. For tests. */
export function resetTokenState(): void {
  state = freshState();
}

function usable(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const trimmed = value.trim();
  return trimmed === '' ? null : trimmed;
}

function localCopy(): string | null {
  return usable(window.localStorage.getItem(TOKEN_KEY));
}

function shellStore(current: TokenState): Promise<ShellStore> {
  if (!current.store) {
    const opening = loadStore(TOKEN_STORE_FILE);
    current.store = opening;
    opening.catch(() => {
      if (current.store === opening) current.store = null;
    });
  }
  return current.store;
}

function persist(current: TokenState, local: () => void, shell: (store: ShellStore) => Promise<void>): Promise<void> {
  try {
    local();
  } catch {
    // Local storage unavailable or full.
  }
  if (!isNative()) return current.writes;
  current.writes = current.writes.then(async () => {
    try {
      await shell(await shellStore(current));
    } catch {
      // The store refused or could not be opened.
    }
  });
  return current.writes;
}

/** Reads the persistent copies once per document and returns the token, or null. */
export async function loadToken(): Promise<string | null> {
  const current = state;
  if (current.loaded) return current.token;
  let token: string | null = null;
  try {
    if (isNative()) token = usable(await (await shellStore(current)).get(TOKEN_KEY));
    if (token === null) token = localCopy();
  } catch {
    try {
      token = localCopy();
    } catch {
      // Neither copy is readable: signed out.
    }
  }
  // A token set or cleared while the copies were being read is newer than what was read.
  if (current.loaded) return current.token;
  current.token = token;
  current.loaded = true;
  return token;
}

/** The in-memory token; before the copies have been read, the local-storage copy. */
export function currentToken(): string | null {
  if (!state.loaded) {
    try {
      const local = localCopy();
      if (local !== null) state.token = local;
    } catch {
      // Local storage unavailable.
    }
  }
  return state.token;
}

/** Keeps `token` (trimmed) for this document and both copies; an empty value changes nothing. */
export async function storeToken(token: string): Promise<void> {
  const value = usable(token);
  if (value === null) return;
  const current = state;
  current.token = value;
  current.loaded = true;
  await persist(
    current,
    () => window.localStorage.setItem(TOKEN_KEY, value),
    async (store) => {
      await store.set(TOKEN_KEY, value);
      await store.save();
    }
  );
}

/** Forgets the token in memory and in both copies. */
export async function clearToken(): Promise<void> {
  const current = state;
  current.token = null;
  current.loaded = true;
  await persist(
    current,
    () => window.localStorage.removeItem(TOKEN_KEY),
    async (store) => {
      await store.delete(TOKEN_KEY);
      await store.save();
    }
  );
}
