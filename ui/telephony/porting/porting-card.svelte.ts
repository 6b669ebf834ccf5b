// The state of the "Porting details" card: the order loaded from the service, the form being
// edited with its passcodes and associated-numbers text, and the card's save, portability check
// and document actions. One busy flag covers every request except a download.

import type { RequestFn } from '#service/request.ts';
import type { SaveBytesFn } from '#service/files.ts';
import { loadJson } from '../telephony-request';
import {
  CHECK_FAILED,
  CHECK_UNAVAILABLE,
  DOCUMENT_TOO_LARGE,
  DOWNLOAD_FAILED,
  LINK_EXPIRED,
  REMOVE_FAILED,
  REMOVE_REFUSED,
  SAVE_BEFORE_UPLOAD,
  SAVE_FAILED,
  SAVED,
  UPLOAD_FAILED,
  defaultPortingForm,
  documentTooLarge,
  joinAssociatedNumbers,
  portabilityLine,
  portingSaveBody,
  readPortability,
  readPortingOrder,
  type CarrierReviewState,
  type PortingDocument,
  type PortingForm
} from './porting-rules';

export interface PortingCardOptions {
  agentId: string;
  request: RequestFn;
  saveBytesToFile: SaveBytesFn;
}

const messageOf = (body: unknown): string => {
  const message = typeof body === 'object' && body !== null ? (body as { message?: unknown }).message : undefined;
  return typeof message === 'string' ? message : '';
};

export class PortingCard {
  form = $state<PortingForm>(defaultPortingForm());
  pin = $state('');
  pac = $state('');
  associatedText = $state('');
  id = $state<string | null>(null);
  version = $state(0);
  /** "draft" until the first load. */
  status = $state('draft');
  secretsSaved = $state(false);
  documents = $state<PortingDocument[]>([]);
  provider = $state<CarrierReviewState | null>(null);
  busy = $state(false);
  alert = $state('');
  statusText = $state('');
  portability = $state('');

  readonly #options: PortingCardOptions;
  readonly #base: string;

  constructor(options: PortingCardOptions) {
    this.#options = options;
    this.#base = `/app/telephony/${encodeURIComponent(options.agentId)}`;
  }

  /** Loads the order; a failure changes nothing. */
  async load(): Promise<void> {
    const order = readPortingOrder(await loadJson(this.#options.request, `${this.#base}/porting`));
    if (!order) return;
    this.id = order.id;
    this.version = order.version;
    this.status = order.status;
    this.form = order.form;
    this.associatedText = joinAssociatedNumbers(order.form.associatedNumbers);
    this.secretsSaved = order.secretsSaved;
    this.documents = order.documents;
    this.provider = order.provider;
  }

  async #busyWith(work: () => Promise<void>): Promise<void> {
    this.busy = true;
    try {
      await work();
    } finally {
      this.busy = false;
    }
  }

  save(): Promise<void> {
    return this.#busyWith(async () => {
      this.alert = '';
      this.statusText = '';
      const body = portingSaveBody(this.id, this.version, this.form, this.associatedText, this.pin, this.pac);
      let answer: unknown;
      let response: Response;
      try {
        response = await this.#options.request(`${this.#base}/porting`, {
          method: 'PUT',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(body)
        });
        answer = await response.json();
      } catch {
        this.alert = SAVE_FAILED;
        return;
      }
      if (!response.ok) {
        this.alert = messageOf(answer) || SAVE_FAILED;
        return;
      }
      const saved = answer as { id?: unknown; version?: unknown };
      if (typeof saved.id === 'string') this.id = saved.id;
      if (typeof saved.version === 'number') this.version = saved.version;
      this.pin = '';
      this.pac = '';
      await this.load();
      this.statusText = SAVED;
    });
  }

  check(): Promise<void> {
    return this.#busyWith(async () => {
      this.alert = '';
      let response: Response;
      let answer: unknown;
      try {
        response = await this.#options.request(`${this.#base}/portability`, { method: 'POST' });
        answer = await response.json();
      } catch {
        this.alert = CHECK_UNAVAILABLE;
        return;
      }
      const result = readPortability(answer);
      if (!response.ok || !result) {
        this.alert = (!response.ok && messageOf(answer)) || CHECK_FAILED;
        return;
      }
      this.portability = portabilityLine(result);
    });
  }

  async upload(file: File): Promise<void> {
    if (this.id === null) {
      this.alert = SAVE_BEFORE_UPLOAD;
      return;
    }
    const orderId = this.id;
    await this.#busyWith(async () => {
      this.alert = '';
      if (documentTooLarge(file.size)) {
        this.alert = DOCUMENT_TOO_LARGE;
        return;
      }
      const path = `${this.#base}/documents/${encodeURIComponent(crypto.randomUUID())}?orderId=${encodeURIComponent(orderId)}`;
      let response: Response;
      let answer: unknown;
      try {
        response = await this.#options.request(path, {
          method: 'PUT',
          headers: {
            'Content-Type': file.type || 'application/octet-stream',
            'x-file-name': encodeURIComponent(file.name)
          },
          body: file
        });
        answer = await response.json();
      } catch {
        this.alert = UPLOAD_FAILED;
        return;
      }
      if (!response.ok) {
        this.alert = messageOf(answer) || UPLOAD_FAILED;
        return;
      }
      await this.load();
    });
  }

  /** Fetches the document through its link and saves it; does not set the busy flag. */
  async download(document: PortingDocument): Promise<void> {
    this.alert = '';
    let response: Response;
    let bytes: ArrayBuffer;
    try {
      response = await this.#options.request(document.url);
      if (!response.ok) {
        this.alert = LINK_EXPIRED;
        return;
      }
      bytes = await response.arrayBuffer();
    } catch {
      this.alert = DOWNLOAD_FAILED;
      return;
    }
    const type = response.headers.get('Content-Type') || 'application/octet-stream';
    await this.#options.saveBytesToFile(document.name, bytes, type);
  }

  remove(document: PortingDocument): Promise<void> {
    return this.#busyWith(async () => {
      this.alert = '';
      let response: Response;
      try {
        response = await this.#options.request(`${this.#base}/documents/${encodeURIComponent(document.id)}`, {
          method: 'DELETE'
        });
      } catch {
        this.alert = REMOVE_FAILED;
        return;
      }
      if (!response.ok) {
        this.alert = REMOVE_REFUSED;
        return;
      }
      await this.load();
    });
  }
}
