// The one recording a call-history view holds: its download (with the way to abort it) and the
// object URL it plays from. Discarding aborts the download and revokes the URL.

import type { RequestFn } from '#service/request.ts';
import { recordingPath } from './call-record';

export type RecordingState = 'none' | 'loading' | 'ready' | 'failed';

export interface ObjectUrls {
  create(blob: Blob): string;
  revoke(url: string): void;
}

export const BROWSER_OBJECT_URLS: ObjectUrls = {
  create: (blob) => URL.createObjectURL(blob),
  revoke: (url) => URL.revokeObjectURL(url)
};

export class HeldRecording {
  /** The call the recording is (being) loaded for; "" when none. */
  callId = $state('');
  state = $state<RecordingState>('none');
  url = $state('');

  readonly #request: RequestFn;
  readonly #urls: ObjectUrls;
  #download: AbortController | null = null;

  constructor(request: RequestFn, urls: ObjectUrls = BROWSER_OBJECT_URLS) {
    this.#request = request;
    this.#urls = urls;
  }

  /** What the call's recording control shows. */
  stateFor(callId: string): RecordingState {
    return this.callId === callId ? this.state : 'none';
  }

  async load(callId: string): Promise<void> {
    this.discard();
    const download = new AbortController();
    this.#download = download;
    this.callId = callId;
    this.state = 'loading';
    try {
      const response = await this.#request(recordingPath(callId), { signal: download.signal });
      if (!response.ok) throw new Error(`recording answered ${response.status}`);
      const blob = await response.blob();
      if (download.signal.aborted) return;
      this.url = this.#urls.create(blob);
      this.state = 'ready';
    } catch {
      if (!download.signal.aborted) this.state = 'failed';
    } finally {
      if (this.#download === download) this.#download = null;
    }
  }

  discard(): void {
    this.#download?.abort();
    this.#download = null;
    if (this.url) this.#urls.revoke(this.url);
    this.url = '';
    this.callId = '';
    this.state = 'none';
  }

  /** Discards the recording when it belongs to `callId`. */
  discardFor(callId: string): void {
    if (this.callId !== '' && this.callId === callId) this.discard();
  }

  /** Discards the recording unless its call is among `callIds`. */
  keepOnly(callIds: ReadonlySet<string>): void {
    if (this.callId !== '' && !callIds.has(this.callId)) this.discard();
  }
}
