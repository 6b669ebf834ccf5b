// The state of the carrier review under "Porting details": the chosen document, purpose,
// requirement and value, the attestation, and the actions that talk to the carrier through the
// service. After every action the order is reloaded before the busy flag clears.

import type { RequestFn } from '#service/request.ts';
import type { SaveBytesFn } from '#service/files.ts';
import { writeJson } from '../telephony-request';
import {
  ACTION_DONE,
  ACTION_FAILED,
  LOA_FAILED,
  LOA_FILE,
  PACKAGE_FAILED,
  PACKAGE_FILE,
  type ValueSource
} from './carrier-review-rules';

export interface CarrierReviewOrder {
  id: string;
  version: number;
}

export interface CarrierReviewOptions {
  agentId: string;
  request: RequestFn;
  saveBytesToFile: SaveBytesFn;
  /** The order's id and version as last read. */
  order: () => CarrierReviewOrder;
  /** Reloads the porting order (the card's load). */
  reload: () => Promise<void>;
}

export type ReviewAction = 'prepare' | 'refresh' | 'send-document' | 'fulfill' | 'submit' | 'cancel';

const messageOf = async (response: Response): Promise<string> => {
  try {
    const body = (await response.json()) as { message?: unknown };
    return typeof body?.message === 'string' ? body.message : '';
  } catch {
    return '';
  }
};

export class CarrierReview {
  busy = $state(false);
  alert = $state('');
  statusText = $state('');
  documentId = $state('');
  purpose = $state('loa');
  requirementId = $state('');
  source = $state<ValueSource>('text');
  value = $state('');
  attested = $state(false);

  readonly #options: CarrierReviewOptions;
  readonly #base: string;

  constructor(options: CarrierReviewOptions) {
    this.#options = options;
    this.#base = `/app/telephony/${encodeURIComponent(options.agentId)}/porting`;
  }

  /** The action's members beside id, version and action. */
  members(action: ReviewAction): Record<string, unknown> {
    switch (action) {
      case 'send-document':
        return { documentId: this.documentId, purpose: this.purpose };
      case 'fulfill':
        return { requirementId: this.requirementId, source: this.source, value: this.value };
      case 'submit':
        return { attested: this.attested };
      default:
        return {};
    }
  }

  async act(action: ReviewAction): Promise<void> {
    this.busy = true;
    this.alert = '';
    this.statusText = '';
    try {
      const { id, version } = this.#options.order();
      const failure = await writeJson(
        this.#options.request,
        `${this.#base}/actions`,
        'POST',
        { id, version, action, ...this.members(action) },
        ACTION_FAILED
      );
      if (failure) this.alert = failure;
      else this.statusText = ACTION_DONE;
      this.value = '';
      this.attested = false;
      await this.#options.reload();
    } finally {
      this.busy = false;
    }
  }

  async #download(kind: 'loa' | 'package', fallback: string, file: string, type: string): Promise<void> {
    this.busy = true;
    this.alert = '';
    try {
      const { id } = this.#options.order();
      let response: Response;
      try {
        response = await this.#options.request(`${this.#base}/${kind}?orderId=${encodeURIComponent(id)}`);
      } catch {
        this.alert = fallback;
        return;
      }
      if (!response.ok) {
        this.alert = (await messageOf(response)) || fallback;
        return;
      }
      let bytes: ArrayBuffer;
      try {
        bytes = await response.arrayBuffer();
      } catch {
        this.alert = fallback;
        return;
      }
      await this.#options.saveBytesToFile(file, bytes, type);
    } finally {
      this.busy = false;
    }
  }

  downloadAuthorization(): Promise<void> {
    return this.#download('loa', LOA_FAILED, LOA_FILE, 'application/pdf');
  }

  downloadPackage(): Promise<void> {
    return this.#download('package', PACKAGE_FAILED, PACKAGE_FILE, 'application/zip');
  }
}
