// The proposed actions of the agent the conversation panel shows: polled from the service, drawn
// as cards under the chat requests that proposed them, approved or rejected one at a time. A
// completed action makes the workspace take in the documents it may have changed, once per action.
// The conversation panel owns one controller for its whole life.

import { SvelteMap } from 'svelte/reactivity';
import type { RequestFn } from '#service/request.ts';
import { browserTimers, type Timers } from '#service/timers.ts';
import type { AgentRecord } from '#assistant/agent-record.ts';
import { buildCard, shareWithCallsValue, type ActionCard } from './action-cards';
import { AWAITING_APPROVAL, readProposedActions, takesShareChoice, type ProposedAction } from './proposed-action';

export const POLL_INTERVAL_MS = 2000;
export const UPDATE_FAILED = 'Action could not be updated. Please retry.';
export const UPDATE_NETWORK_FAILURE = 'Unable to update action.';

export type { Timers };
export type Decision = 'approve' | 'reject';

export interface ProposedActionsOptions {
  request: RequestFn;
  /** The workspace's reload after outside changes; awaited. */
  reload: () => Promise<void>;
  /** The agent as the workspace holds it now (its phone settings list the knowledge used on calls). */
  agent?: (agentId: string) => AgentRecord | null | undefined;
  timers?: Timers;
  now?: () => Date;
  formatDateTime?: (date: Date) => string;
}

export class ProposedActions {
  #actions = $state.raw<ProposedAction[]>([]);
  #agentId = $state.raw<string | null>(null);
  #updating = $state.raw(false);
  #error = $state.raw('');

  readonly #shareChoices = new SvelteMap<string, boolean>();
  readonly #seenCompleted = new Set<string>();
  readonly #options: ProposedActionsOptions;
  readonly #timers: Timers;
  #pass = 0;
  /** Counts decisions as they start and as they end: a listing asked for before the count moved may predate one. */
  #decisions = 0;
  #timer: unknown = null;

  constructor(options: ProposedActionsOptions) {
    this.#options = options;
    this.#timers = options.timers ?? browserTimers;
  }

  /** The actions of the watched agent, in the service's order. */
  get actions(): readonly ProposedAction[] {
    return this.#actions;
  }

  /** The agent being watched, or null while none is. */
  get agentId(): string | null {
    return this.#agentId;
  }

  /** Set while a decision is being sent: every button and checkbox of the cards is disabled. */
  get updating(): boolean {
    return this.#updating;
  }

  /** The failure text of the last decision, "" when none. */
  get error(): string {
    return this.#error;
  }

  /** Polls the agent's actions (at once, then after each load), stopping any other agent's; null stops. */
  watch(agentId: string | null): void {
    if (agentId === this.#agentId) return;
    this.stop();
    this.#agentId = agentId;
    if (agentId !== null) void this.#load(agentId, this.#pass);
  }

  stop(): void {
    this.#pass++;
    if (this.#timer !== null) this.#timers.clear(this.#timer);
    this.#timer = null;
    this.#agentId = null;
    this.#actions = [];
  }

  /** The actions a chat request proposed, latest first; an action listed twice counts once. */
  forRequest(requestId: string): ProposedAction[] {
    const seen = new Set<string>();
    return this.#actions
      .filter((action) => action.executionId === requestId && !seen.has(action.id) && seen.add(action.id))
      .reverse();
  }

  card(action: ProposedAction): ActionCard {
    return buildCard(action, {
      now: this.#options.now?.() ?? new Date(),
      agent: this.#agent(),
      shareChoice: this.#shareChoices.get(action.id),
      formatDateTime: this.#options.formatDateTime
    });
  }

  setShareChoice(actionId: string, checked: boolean): void {
    this.#shareChoices.set(actionId, checked);
  }

  approve = (actionId: string): Promise<void> => this.decide(actionId, 'approve');
  reject = (actionId: string): Promise<void> => this.decide(actionId, 'reject');

  async decide(actionId: string, decision: Decision): Promise<void> {
    const action = this.#actions.find((a) => a.id === actionId);
    if (this.#updating || !action || action.status !== AWAITING_APPROVAL) return;
    const body: { id: string; action: Decision; shareWithCalls?: boolean } = { id: actionId, action: decision };
    if (decision === 'approve' && takesShareChoice(action)) {
      body.shareWithCalls = shareWithCallsValue(action.payload, {
        agent: this.#agent(),
        shareChoice: this.#shareChoices.get(actionId)
      });
    }

    this.#updating = true;
    this.#error = '';
    this.#decisions++;
    try {
      const response = await this.#options.request('/app/agent-jobs', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body)
      });
      if (!response.ok) {
        this.#error = UPDATE_FAILED;
        return;
      }
      const status = decision === 'approve' ? 'queued' : 'cancelled';
      this.#actions = this.#actions.map((a) => (a.id === actionId ? { ...a, status } : a));
      this.#error = '';
    } catch {
      this.#error = UPDATE_NETWORK_FAILURE;
    } finally {
      this.#decisions++;
      this.#updating = false;
    }
  }

  #agent(): AgentRecord | null {
    return this.#agentId === null ? null : (this.#options.agent?.(this.#agentId) ?? null);
  }

  async #load(agentId: string, pass: number): Promise<void> {
    const decisions = this.#decisions;
    try {
      const response = await this.#options.request(`/app/agent-jobs?agent=${encodeURIComponent(agentId)}`);
      const listed = response.ok ? readProposedActions(await response.json()) : null;
      // A listing asked for before a decision was sent or answered may show the action undecided.
      if (listed && pass === this.#pass && decisions === this.#decisions && !this.#updating) {
        this.#actions = listed;
        await this.#reloadAfterCompleted(listed, pass);
      }
    } catch {
      // A failed load is retried with the next one.
    }
    if (pass === this.#pass) this.#timer = this.#timers.set(() => void this.#load(agentId, pass), POLL_INTERVAL_MS);
  }

  async #reloadAfterCompleted(listed: ProposedAction[], pass: number): Promise<void> {
    for (const action of listed) {
      if (pass !== this.#pass) return;
      if (action.status !== 'completed' || this.#seenCompleted.has(action.id)) continue;
      this.#seenCompleted.add(action.id);
      try {
        await this.#options.reload();
      } catch {
        // The workspace reports its own reload failures.
      }
    }
  }
}
