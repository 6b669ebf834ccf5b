// Facts an agent learned in conversation (`/app/agent-memory`): the list for the chosen agent,
// the subscriber's share choice per fact, the one fact being corrected, and the updates
// (confirm, correct, delete) that reload the list afterwards.

import type { RequestFn } from '#service/request.ts';
import { shareDefault } from './knowledge-item';

export const LOAD_REFUSED = 'Knowledge suggestions could not be loaded.';
export const LOAD_FAILED = 'Unable to load learned knowledge.';
export const UPDATE_REFUSED = 'Knowledge could not be updated. Please retry.';
export const UPDATE_FAILED = 'Unable to update knowledge.';
export const CORRECTION_MAX = 1000;

export type LearnedAction = 'confirm' | 'correct' | 'delete';

export interface LearnedItem {
  id: string;
  agentId: string;
  content: string;
  state: 'suggested' | 'confirmed';
  source: string;
  replaces?: string;
  shareWithCalls?: boolean;
}

class Failure extends Error {}

function readItem(value: unknown): LearnedItem | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== 'string' || typeof v.content !== 'string' || (v.state !== 'suggested' && v.state !== 'confirmed'))
    return null;
  return {
    id: v.id,
    agentId: typeof v.agentId === 'string' ? v.agentId : '',
    content: v.content,
    state: v.state,
    source: typeof v.source === 'string' ? v.source : '',
    ...(typeof v.replaces === 'string' && v.replaces !== '' ? { replaces: v.replaces } : {}),
    ...(typeof v.shareWithCalls === 'boolean' ? { shareWithCalls: v.shareWithCalls } : {})
  };
}

export interface LearnedKnowledgeOptions {
  request: RequestFn;
  /** The chosen agent; '' when none. */
  agentId: string;
  /** The agent's call knowledge ids, for the share default. */
  callKnowledgeIds: () => readonly string[] | undefined;
}

export class LearnedKnowledge {
  #items = $state.raw<LearnedItem[]>([]);
  #error = $state.raw('');
  #updating = $state.raw(false);
  #loaded = $state.raw(false);
  /** The subscriber's share choice, by item id, once made. */
  #choices = $state<Record<string, boolean>>({});
  #correctingId = $state.raw('');
  correction = $state('');
  readonly #options: LearnedKnowledgeOptions;

  constructor(options: LearnedKnowledgeOptions) {
    this.#options = options;
  }

  get items(): readonly LearnedItem[] {
    return this.#items;
  }
  get error(): string {
    return this.#error;
  }
  get updating(): boolean {
    return this.#updating;
  }
  get loaded(): boolean {
    return this.#loaded;
  }
  get correctingId(): string {
    return this.#correctingId;
  }

  /** The share checkbox of an item: the choice made, else its default. */
  shared(item: LearnedItem): boolean {
    return this.#choices[item.id] ?? shareDefault(item, this.#options.callKnowledgeIds());
  }

  choose(item: LearnedItem, shared: boolean): void {
    this.#choices[item.id] = shared;
  }

  async load(): Promise<void> {
    const agent = this.#options.agentId;
    const query = agent === '' ? '' : `?agent=${encodeURIComponent(agent)}`;
    try {
      const response = await this.#options.request(`/app/agent-memory${query}`, { method: 'GET' });
      if (!response.ok) throw new Failure(LOAD_REFUSED);
      const body: unknown = await response.json();
      this.#items = Array.isArray(body) ? body.map(readItem).filter((item): item is LearnedItem => item !== null) : [];
      this.#error = '';
    } catch (cause) {
      this.#error = cause instanceof Failure ? cause.message : LOAD_FAILED;
    } finally {
      this.#loaded = true;
    }
  }

  startCorrection(item: LearnedItem): void {
    this.#correctingId = item.id;
    this.correction = item.content;
  }

  cancelCorrection(): void {
    this.#correctingId = '';
    this.correction = '';
  }

  /** The text sent with an action: the correction field's value while correcting this item, else the item's content. */
  #content(item: LearnedItem): string {
    return this.#correctingId === item.id ? this.correction : item.content;
  }

  async update(item: LearnedItem, action: LearnedAction): Promise<void> {
    if (this.#updating) return;
    if (action === 'confirm' && this.#choices[item.id] === undefined) this.choose(item, this.shared(item));
    if (action === 'correct' && this.correction.trim() === '') return;
    this.#updating = true;
    try {
      const response = await this.#options.request('/app/agent-memory', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ id: item.id, action, content: this.#content(item), shareWithCalls: this.shared(item) })
      });
      if (!response.ok) throw new Failure(UPDATE_REFUSED);
      this.cancelCorrection();
      await this.load();
    } catch (cause) {
      this.#error = cause instanceof Failure ? cause.message : UPDATE_FAILED;
    } finally {
      this.#updating = false;
    }
  }
}
