// The "Set up incoming calls" card: a routing-number quote and its order while the line has no
// connection, refreshing the line while it has one, and the carrier guide's two choices. The
// card never sets the line's status: after an order or a refresh it reloads the summary.

import type { RequestFn } from '#service/request.ts';
import type { CarrierService, ForwardingCondition } from './carrier-instructions';
import { CONNECTION_FAILED, linePath, readOffers, sendJson, type RoutingOffer } from './line-records';

export interface LineCardOptions {
  agentId: string;
  request: RequestFn;
  /** Reloads the telephony summary. */
  reloadSummary: () => Promise<void>;
}

export class IncomingCalls {
  offers = $state<RoutingOffer[]>([]);
  consent = $state(false);
  busy = $state(false);
  alert = $state('');
  carrier = $state<CarrierService>('other');
  condition = $state<ForwardingCondition>('all');

  readonly #options: LineCardOptions;

  constructor(options: LineCardOptions) {
    this.#options = options;
  }

  get offer(): RoutingOffer | undefined {
    return this.offers[0];
  }

  async #run(work: () => Promise<void>): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.alert = '';
    try {
      await work();
    } finally {
      this.busy = false;
    }
  }

  search(): Promise<void> {
    return this.#run(async () => {
      const result = await sendJson(
        this.#options.request,
        linePath(this.#options.agentId, 'forwarding/search'),
        undefined,
        CONNECTION_FAILED
      );
      if (!result.ok) {
        this.alert = result.message;
        return;
      }
      this.offers = readOffers(result.body) ?? [];
      this.consent = false;
    });
  }

  order(): Promise<void> {
    const offer = this.offer;
    if (!offer || !this.consent) return Promise.resolve();
    return this.#run(async () => {
      const result = await sendJson(
        this.#options.request,
        linePath(this.#options.agentId, 'forwarding/order'),
        { quoteId: offer.id, acceptCharges: this.consent },
        CONNECTION_FAILED
      );
      if (!result.ok) {
        this.alert = result.message;
        return;
      }
      this.offers = [];
      await this.#options.reloadSummary();
    });
  }

  refresh(): Promise<void> {
    return this.#run(async () => {
      const result = await sendJson(
        this.#options.request,
        linePath(this.#options.agentId, 'forwarding/refresh'),
        undefined,
        CONNECTION_FAILED
      );
      if (!result.ok) {
        this.alert = result.message;
        return;
      }
      this.offers = [];
      await this.#options.reloadSummary();
    });
  }
}
