// The connection test at the end of the carrier guide: the test calls of the open window, the
// chosen call and the one attestation, and the start, confirm and pause actions. New test calls
// appear when the user refreshes; nothing polls.

import { loadJson } from '../telephony-request';
import type { LineCardOptions } from './incoming-calls.svelte';
import { linePath, readTestCalls, sendJson, TEST_FAILED, type TestCall } from './line-records';

export class ConnectionTest {
  calls = $state<TestCall[]>([]);
  selected = $state('');
  attested = $state(false);
  busy = $state(false);
  alert = $state('');

  readonly #options: LineCardOptions;
  #sequence = 0;

  constructor(options: LineCardOptions) {
    this.#options = options;
  }

  get canConfirm(): boolean {
    return !this.busy && this.attested && this.calls.some((call) => call.id === this.selected);
  }

  /** Loads the test calls; a failed load keeps the list. */
  async load(): Promise<void> {
    const sequence = ++this.#sequence;
    const calls = readTestCalls(
      await loadJson(this.#options.request, linePath(this.#options.agentId, 'connection-test'))
    );
    if (calls && sequence === this.#sequence) this.calls = calls;
  }

  async refresh(): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    try {
      await this.load();
    } finally {
      this.busy = false;
    }
  }

  start(): Promise<void> {
    return this.#act({ action: 'start' });
  }

  confirm(): Promise<void> {
    if (!this.canConfirm) return Promise.resolve();
    return this.#act({
      action: 'confirm',
      sessionId: this.selected,
      calledBusinessNumber: this.attested,
      heardAudio: this.attested
    });
  }

  pause(): Promise<void> {
    return this.#act({ action: 'pause' });
  }

  async #act(body: Record<string, unknown>): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.alert = '';
    try {
      const result = await sendJson(
        this.#options.request,
        linePath(this.#options.agentId, 'connection-test'),
        body,
        TEST_FAILED
      );
      if (!result.ok) {
        this.alert = result.message;
        return;
      }
      this.attested = false;
      this.selected = '';
      await this.#options.reloadSummary();
      await this.load();
    } finally {
      this.busy = false;
    }
  }
}
