// The conversation panel owns the proposed actions of the agent it shows and hands them to every
// "Proposed actions" group under its chat requests through Svelte context.

import { getContext, hasContext, setContext } from 'svelte';
import { ProposedActions, type ProposedActionsOptions } from './proposed-actions.svelte';

const PROPOSED_ACTIONS_KEY: unique symbol = Symbol('quorbell-proposed-actions');

export const PROPOSED_ACTIONS_MISSING = 'Proposed actions must be provided by the conversation panel';

/**
 * Call while the conversation panel initialises: creates the controller, provides it to the
 * panel's children, polls the agent `agentId()` names (none while it gives null) and stops when
 * the panel goes away.
 */
export function provideProposedActions(options: ProposedActionsOptions, agentId: () => string | null): ProposedActions {
  const controller = setProposedActionsContext(new ProposedActions(options));
  $effect(() => {
    controller.watch(agentId());
  });
  $effect(() => () => controller.stop());
  return controller;
}

export function setProposedActionsContext(controller: ProposedActions): ProposedActions {
  return setContext(PROPOSED_ACTIONS_KEY, controller);
}

/** The panel's controller, or null outside a conversation panel. */
export function findProposedActions(): ProposedActions | null {
  return hasContext(PROPOSED_ACTIONS_KEY) ? getContext<ProposedActions>(PROPOSED_ACTIONS_KEY) : null;
}

export function getProposedActions(): ProposedActions {
  if (!hasContext(PROPOSED_ACTIONS_KEY)) throw new Error(PROPOSED_ACTIONS_MISSING);
  return getContext<ProposedActions>(PROPOSED_ACTIONS_KEY);
}
