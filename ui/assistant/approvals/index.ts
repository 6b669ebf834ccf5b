// Proposed actions: what the conversation panel and its request views use.

export { default as ProposedActions } from './ProposedActions.svelte';
export { default as ProposedActionsError } from './ProposedActionsError.svelte';
export {
  provideProposedActions,
  findProposedActions,
  getProposedActions,
  setProposedActionsContext
} from './context.svelte';
export {
  ProposedActions as ProposedActionsController,
  POLL_INTERVAL_MS,
  type ProposedActionsOptions,
  type Timers
} from './proposed-actions.svelte';
export type { ProposedAction } from './proposed-action';
