// The "Make a business call" form: recipient and purpose, one request at a time, and the
// request id that a retry of the same request reuses (so the service sees a repeat) and that an
// edit discards. Once a call has been requested the card offers no other.

import type { RequestFn } from '#service/request.ts';
import { normaliseE164 } from '../e164';
import { CALL_FAILED, linePath, outcomeLine, RECIPIENT_INVALID, sendJson } from './line-records';

export interface BusinessCallOptions {
  agentId: string;
  request: RequestFn;
  /** Whether the saved preferences switch outgoing calls off. */
  off: () => boolean;
  newId?: () => string;
}

export class BusinessCall {
  recipient = $state('');
  purpose = $state('');
  busy = $state(false);
  alert = $state('');
  status = $state('');
  requested = $state(false);
  requestId = $state('');

  readonly #options: BusinessCallOptions;

  constructor(options: BusinessCallOptions) {
    this.#options = options;
  }

  get canSubmit(): boolean {
    return !this.busy && !this.#options.off() && this.recipient.trim() !== '' && this.purpose.trim() !== '';
  }

  /** Typing before a request succeeded makes it a new request. */
  edit(field: 'recipient' | 'purpose', value: string): void {
    this[field] = value;
    if (this.requested) return;
    this.requestId = '';
    this.alert = '';
  }

  async submit(): Promise<void> {
    if (!this.canSubmit || this.requested) return;
    this.busy = true;
    this.alert = '';
    try {
      if (this.requestId === '') this.requestId = (this.#options.newId ?? (() => crypto.randomUUID()))();
      const to = normaliseE164(this.recipient);
      if (to === null) {
        this.alert = RECIPIENT_INVALID;
        return;
      }
      const result = await sendJson(
        this.#options.request,
        linePath(this.#options.agentId, 'outbound'),
        { id: this.requestId, to, purpose: this.purpose.trim() },
        CALL_FAILED
      );
      if (!result.ok) {
        this.alert = result.message;
        return;
      }
      this.requested = true;
      this.status = outcomeLine(result.body.outcome);
    } finally {
      this.busy = false;
    }
  }
}
