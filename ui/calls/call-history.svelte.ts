// The state of one call-history view (the Calls page or an agent's call-log panel): the loaded
// pages, the expanded calls, search and agent filter, the held recording and the step-in
// controls' texts. Overlapping loads are ordered by a sequence number: only the latest may
// change the list or clear the loading flag.

import { SvelteSet } from 'svelte/reactivity';
import type { RequestFn } from '#service/request.ts';
import { sendCallControl, type CallControlAction } from './call-controls';
import { callListPath, readCallPage, type CallRecord } from './call-record';
import { HeldRecording, type ObjectUrls } from './recording.svelte';

export const REFRESH_MS = 15_000;
export const SEARCH_DEBOUNCE_MS = 250;
export const SEARCH_MAX_LENGTH = 200;

export interface CallHistoryOptions {
  request: RequestFn;
  /** The agent of the call-log panel; "" on the Calls page. */
  agentId: string;
  /** The Calls page's `call` parameter, sent with every list request; "" when none. */
  callParameter?: string;
  /** The call shown expanded when the view opens. */
  initialCallId?: string;
  urls?: ObjectUrls;
}

export class CallHistory {
  // Records are replaced whole, never changed in place: no deep proxy over a long list.
  calls = $state.raw<CallRecord[]>([]);
  /** Cursor of the earlier calls; null when the last page had none. */
  cursor = $state<string | null>(null);
  readonly expanded = new SvelteSet<string>();
  search = $state('');
  /** The Calls page's agent filter; "" for all agents. */
  agentFilter = $state('');
  loading = $state(false);
  error = $state('');
  notice = $state('');
  /** The call whose control request is pending; "" when none. */
  pendingCallId = $state('');
  readonly recording: HeldRecording;

  readonly #request: RequestFn;
  readonly #agentId: string;
  readonly #callParameter: string;
  #sequence = 0;
  #searchTimer: ReturnType<typeof setTimeout> | undefined;
  #refreshTimer: ReturnType<typeof setInterval> | undefined;

  constructor(options: CallHistoryOptions) {
    this.#request = options.request;
    this.#agentId = options.agentId;
    this.#callParameter = options.callParameter ?? '';
    this.recording = new HeldRecording(options.request, options.urls);
    if (options.initialCallId) this.expanded.add(options.initialCallId);
  }

  /** Loads the first page, or with `append` the calls before the held cursor. */
  async load(append = false): Promise<void> {
    const sequence = ++this.#sequence;
    this.loading = true;
    this.error = '';
    try {
      const before = append && this.cursor !== null ? this.cursor : undefined;
      const path = callListPath({
        agentId: this.#agentId || this.agentFilter,
        q: this.search,
        call: this.#callParameter || undefined,
        before
      });
      const response = await this.#request(path);
      if (!response.ok) return;
      const page = readCallPage(await response.json());
      if (page === null || sequence !== this.#sequence) return;
      if (append) {
        this.calls = [...this.calls, ...page.calls];
      } else {
        const ids = new Set(page.calls.map(({ id }) => id));
        for (const id of [...this.expanded]) if (!ids.has(id)) this.expanded.delete(id);
        this.recording.keepOnly(ids);
        this.calls = page.calls;
      }
      this.cursor = page.next;
    } catch {
      // The last good list stays; list loads report nothing.
    } finally {
      if (sequence === this.#sequence) this.loading = false;
    }
  }

  /** First load, then a refresh every 15 s while no earlier pages are held and nothing loads. */
  start(): void {
    void this.load();
    this.#refreshTimer = setInterval(() => {
      if (this.cursor === null && !this.loading) void this.load();
    }, REFRESH_MS);
  }

  destroy(): void {
    this.#sequence++;
    clearInterval(this.#refreshTimer);
    clearTimeout(this.#searchTimer);
    this.recording.discard();
  }

  /** Each keystroke restarts the wait; the list loads 250 ms after the last one. */
  setSearch(text: string): void {
    this.search = text;
    clearTimeout(this.#searchTimer);
    this.#searchTimer = setTimeout(() => void this.load(), SEARCH_DEBOUNCE_MS);
  }

  setAgentFilter(agentId: string): void {
    this.agentFilter = agentId;
    this.calls = [];
    this.expanded.clear();
    this.recording.discard();
    void this.load();
  }

  /** A row opened or closed; closing it releases its recording. */
  setExpanded(callId: string, open: boolean): void {
    if (open) {
      this.expanded.add(callId);
    } else {
      this.expanded.delete(callId);
      this.recording.discardFor(callId);
    }
  }

  async control(callId: string, action: CallControlAction, digits?: string): Promise<void> {
    this.pendingCallId = callId;
    this.error = '';
    this.notice = '';
    try {
      const result = await sendCallControl(this.#request, callId, action, digits);
      if (!result.ok) {
        this.error = result.error;
        return;
      }
      this.notice = result.notice;
      await this.load();
    } finally {
      this.pendingCallId = '';
    }
  }
}
