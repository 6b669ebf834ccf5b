// What the workspace needs of the workspace data repository, and the stand-in that serves the
// bootstrap documents until the repository proper is in place.

import { getContext, setContext } from 'svelte';
import type { StoredDocument } from '../bootstrap';

export const UNREADABLE_DATA = 'Saved data could not be read. Reload before making changes.';

export interface WorkspaceRepository {
  /** The stored value through `validator`; null when there is none. Throws when it is unreadable. */
  read<T>(key: string, validator: (value: unknown) => T | null): T | null;
  /** Runs every flush hook, then waits for every pending write. */
  flush(): Promise<void>;
  onFlush(hook: () => Promise<void>): () => void;
}

export function createBootstrapRepository(dashboard: Record<string, StoredDocument> | undefined): WorkspaceRepository {
  const documents = structuredClone(dashboard ?? {});
  const hooks = new Set<() => Promise<void>>();
  return {
    read(key, validator) {
      const value = documents[key]?.value ?? null;
      if (value === null) return null;
      const result = validator(structuredClone(value));
      if (result === null) throw new Error(UNREADABLE_DATA);
      return result;
    },
    async flush() {
      await Promise.all([...hooks].map((hook) => hook()));
    },
    onFlush(hook) {
      hooks.add(hook);
      return () => hooks.delete(hook);
    }
  };
}

const REPOSITORY_KEY = Symbol('workspace-repository');

export function provideRepository(repository: WorkspaceRepository): WorkspaceRepository {
  return setContext(REPOSITORY_KEY, repository);
}

export function useRepository(): WorkspaceRepository {
  const repository = getContext<WorkspaceRepository | undefined>(REPOSITORY_KEY);
  if (!repository) throw new Error('The workspace data repository is provided by the workspace layout');
  return repository;
}
