// The "Business caller ID" card: the status of the saved business number, a code requested by
// text or call, and the code typed back. Every action clears the code and reloads the status,
// whatever its outcome; each status read is reported to the phone editor.

import type { RequestFn } from '#service/request.ts';
import { loadJson } from '../telephony-request';
import {
  linePath,
  readCallerIdStatus,
  sendJson,
  VERIFICATION_FAILED,
  VERIFICATION_TRANSPORT_FAILED,
  type CallerIdStatus
} from './line-records';

export interface CallerIdOptions {
  agentId: string;
  request: RequestFn;
  /** Receives every status read. */
  onstatus: (status: CallerIdStatus) => void;
}

export const CODE_PATTERN = '[0-9]{4,10}';

export class CallerId {
  status = $state<CallerIdStatus>('unverified');
  code = $state('');
  busy = $state(false);
  alert = $state('');

  readonly #options: CallerIdOptions;
  #sequence = 0;

  constructor(options: CallerIdOptions) {
    this.#options = options;
  }

  get codeForm(): boolean {
    return this.status === 'pending' || this.status === 'uncertain';
  }

  #take(status: CallerIdStatus): void {
    this.status = status;
    this.#options.onstatus(status);
  }

  /** Loads the status; a failed load keeps it. */
  async load(): Promise<void> {
    const sequence = ++this.#sequence;
    const status = readCallerIdStatus(
      await loadJson(this.#options.request, linePath(this.#options.agentId, 'identity'))
    );
    if (status && sequence === this.#sequence) this.#take(status);
  }

  request(method: 'sms' | 'call'): Promise<void> {
    return this.#act({ action: 'request', method });
  }

  confirm(): Promise<void> {
    if (this.code === '') return Promise.resolve();
    return this.#act({ action: 'confirm', code: this.code });
  }

  check(): Promise<void> {
    return this.#act({ action: 'check' });
  }

  async #act(body: Record<string, unknown>): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.alert = '';
    try {
      const result = await sendJson(
        this.#options.request,
        linePath(this.#options.agentId, 'identity'),
        body,
        VERIFICATION_FAILED,
        VERIFICATION_TRANSPORT_FAILED
      );
      if (result.ok) {
        const status = readCallerIdStatus(result.body);
        if (status) this.#take(status);
      } else {
        this.alert = result.message;
      }
    } finally {
      this.code = '';
      this.busy = false;
    }
    await this.load();
  }
}
