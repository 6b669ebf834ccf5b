// The command palette's state: open or closed, the typed text, the highlighted option, and the
// calls the service's full-text search found for the text (a short while after typing stops;
// an answer to an older text is dropped). Choosing hands the entry's target to the owner.

import { tick } from 'svelte';
import { callListPath, readCallPage } from '#calls/call-record.ts';
import { callTitle, formatCallTime } from '#calls/call-format.ts';
import type { RequestFn } from '#service/request.ts';
import { browserTimers, type Timers } from '#service/timers.ts';
import { callItems, type PaletteItem, type PaletteTarget } from './palette-items';
import { movedIndex, rankItems, type RankedItem } from './palette-match';

/** Typing pauses this long before the calls are searched. */
export const CALL_SEARCH_DELAY_MS = 250;
/** Calls listed at most. */
export const CALL_SEARCH_LIMIT = 5;
/** Texts shorter than this do not search the calls. */
export const CALL_SEARCH_MIN_LENGTH = 2;
export const CALLS_UNAVAILABLE = 'Calls could not be searched.';

export interface CommandPaletteOptions {
  request: RequestFn;
  /** The workspace's entries as they are now. */
  items: () => readonly PaletteItem[];
  /** Carries out a chosen entry (the palette has closed by then). */
  onchoose: (target: PaletteTarget) => void;
  /** Plays the interface's feedback for the palette. */
  feedback?: (kind: 'open' | 'close' | 'select') => void;
  timers?: Timers;
}

export class CommandPalette {
  #open = $state(false);
  #query = $state('');
  #active = $state(0);
  #calls = $state.raw<PaletteItem[]>([]);
  #searching = $state(false);
  #callError = $state('');
  /** Raised at every opening: the workspace's entries are read afresh. */
  #openings = $state(0);
  readonly #results = $derived.by(() => {
    void this.#openings;
    return rankItems(this.#options.items(), this.#query, this.#calls);
  });

  readonly #options: CommandPaletteOptions;
  readonly #timers: Timers;
  #searchTimer: unknown;
  #searchSequence = 0;
  #searchAbort: AbortController | null = null;

  constructor(options: CommandPaletteOptions) {
    this.#options = options;
    this.#timers = options.timers ?? browserTimers;
  }

  get open(): boolean {
    return this.#open;
  }

  get query(): string {
    return this.#query;
  }

  /** Typing: the first option is highlighted again and the calls are searched anew. */
  set query(text: string) {
    if (text === this.#query) return;
    this.#query = text;
    this.#active = 0;
    this.#scheduleCallSearch();
  }

  get results(): readonly RankedItem[] {
    return this.#results;
  }

  /** The highlighted option's index, -1 when nothing is listed. */
  get active(): number {
    return this.#results.length === 0 ? -1 : Math.min(this.#active, this.#results.length - 1);
  }

  get searching(): boolean {
    return this.#searching;
  }

  get callError(): string {
    return this.#callError;
  }

  show = (): void => {
    if (this.#open) return;
    this.#query = '';
    this.#active = 0;
    this.#calls = [];
    this.#callError = '';
    this.#openings++;
    this.#open = true;
    this.#options.feedback?.('open');
  };

  hide = (): void => {
    if (!this.#open) return;
    this.#open = false;
    this.#cancelSearch();
    this.#options.feedback?.('close');
  };

  /** The workspace closed: no sound, no search left running. */
  destroy(): void {
    this.#open = false;
    this.#cancelSearch();
  }

  toggle = (): void => (this.#open ? this.hide() : this.show());

  /** Arrow keys: the highlight moves cyclically. */
  move(step: number): void {
    const next = movedIndex(this.active, step, this.#results.length);
    if (next !== this.active && next >= 0) this.#options.feedback?.('select');
    this.#active = Math.max(next, 0);
  }

  /** Home and End. */
  moveTo(edge: 'first' | 'last'): void {
    if (this.#results.length === 0) return;
    this.#active = edge === 'first' ? 0 : this.#results.length - 1;
  }

  highlight(index: number): void {
    if (index >= 0 && index < this.#results.length) this.#active = index;
  }

  /**
   * Enter, or a press on an option: the palette closes, the focus is back where it was, and then
   * the entry is carried out (so that a dialog it opens returns the focus there too).
   */
  async choose(index = this.active): Promise<void> {
    const chosen = this.#results[index];
    if (!chosen || !this.#open) return;
    this.#open = false;
    this.#cancelSearch();
    this.#options.feedback?.('select');
    await tick();
    this.#options.onchoose(chosen.item.target);
  }

  #cancelSearch(): void {
    this.#timers.clear(this.#searchTimer);
    this.#searchAbort?.abort();
    this.#searchAbort = null;
    this.#searchSequence++;
    this.#searching = false;
  }

  #scheduleCallSearch(): void {
    this.#cancelSearch();
    this.#callError = '';
    const text = this.#query.trim();
    if (text.length < CALL_SEARCH_MIN_LENGTH) {
      this.#calls = [];
      return;
    }
    this.#searching = true;
    this.#searchTimer = this.#timers.set(() => void this.#searchCalls(text), CALL_SEARCH_DELAY_MS);
  }

  async #searchCalls(text: string): Promise<void> {
    const sequence = ++this.#searchSequence;
    const abort = new AbortController();
    this.#searchAbort = abort;
    let calls: PaletteItem[] | null = null;
    try {
      const response = await this.#options.request(callListPath({ agentId: '', q: text }), { signal: abort.signal });
      const page = response.ok ? readCallPage(await response.json()) : null;
      if (page !== null)
        calls = callItems(
          page.calls.slice(0, CALL_SEARCH_LIMIT).map((call) => ({
            id: call.id,
            title: callTitle(call),
            agentName: call.agentName,
            when: call.startedAt ? formatCallTime(call.startedAt, call.timezone) : ''
          }))
        );
    } catch {
      calls = null;
    }
    if (sequence !== this.#searchSequence) return;
    this.#searchAbort = null;
    this.#searching = false;
    this.#calls = calls ?? [];
    this.#callError = calls === null ? CALLS_UNAVAILABLE : '';
  }
}
