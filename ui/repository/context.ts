// The workspace layout provides its repository to every section through Svelte context; sections
// ask for it while they initialise.

import { getContext, hasContext, setContext } from 'svelte';
import type { Repository } from './repository';

export const REPOSITORY_CONTEXT_KEY: unique symbol = Symbol('quorbell-repository');

export const REPOSITORY_MISSING_MESSAGE = 'Workspace data repository must be provided by the workspace layout';

export function setRepositoryContext(repository: Repository): Repository {
  return setContext(REPOSITORY_CONTEXT_KEY, repository);
}

export function getRepository(): Repository {
  if (!hasContext(REPOSITORY_CONTEXT_KEY)) throw new Error(REPOSITORY_MISSING_MESSAGE);
  return getContext<Repository>(REPOSITORY_CONTEXT_KEY);
}
